// msql: the interactive monitor. Reads statements ending in \g or ';' from the terminal or from a
// script on standard input, sends them through the client library and prints each result as a table.
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "msql/msql.h"
#include "tools/common/login.h"
#include "tools/common/schema.h"
#include "tools/monitor/line_editor.h"
#include "tools/monitor/meta_commands.h"
#include "tools/monitor/table_printer.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: msql " TOOLS_LOGIN_USAGE " DATABASE\n");
    return 2;
}

std::string ErrorText() {
    return tools::ClientError();
}

// Takes the user's locale for reading and showing characters, with UTF-8 where the locale names no
// character set (the C and POSIX locales): what is typed and shown is UTF-8 text. Numbers stay in
// the C locale's form, for the embedded engine converts them in this process.
void SetLocale() {
    if (!std::setlocale(LC_ALL, "")) std::setlocale(LC_ALL, "C");
    std::setlocale(LC_NUMERIC, "C");
    const char* codeset = nl_langinfo(CODESET);
    if (std::strcmp(codeset, "UTF-8") != 0 && std::strcmp(codeset, "utf8") != 0)
        if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "C.utf8");
}

// The argument of a backslash command: the next word after position i of text, without a trailing
// ';'. *i moves to the end of the line: the command takes the rest of it.
std::string CommandArgument(const std::string& text, std::size_t* i) {
    std::size_t start = text.find_first_not_of(" \t", *i);
    std::size_t end = start == std::string::npos ? start : text.find_first_of(" \t\r\n;", start);
    std::string word = start == std::string::npos ? std::string() : text.substr(start, end - start);
    *i = text.size();
    return word;
}

// Sends one statement; false when it failed.
bool Run(int sock, const std::string& text) {
    std::size_t start = text.find_first_not_of(" \t\r\n");
    std::string statement = start == std::string::npos ? std::string() : text.substr(start);
    int rc = msqlQuery(sock, statement.c_str());
    if (rc < 0) {
        std::fflush(stdout);
        std::fprintf(stderr, "\nERROR : %s\n\n", ErrorText().c_str());
        return false;
    }
    std::printf("\nQuery OK.  %d row(s) modified or retrieved.\n", rc);
    if (m_result* result = msqlStoreResult()) {
        monitor::PrintResult(result);
        msqlFreeResult(result);
    } else {
        std::printf("\n");
    }
    std::fflush(stdout);
    return true;
}

// True when s holds nothing but blanks and comments.
bool Blank(const std::string& s) {
    for (std::size_t i = 0; i < s.size(); i++) {
        if (s[i] == '#') {
            while (i < s.size() && s[i] != '\n')
                i++;
        } else if (s[i] != ' ' && s[i] != '\t' && s[i] != '\r' && s[i] != '\n') {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    SetLocale();
    tools::Login login;
    if (int status = login.ParseCommandLine(argc, argv, "msql")) return status == 1 ? Usage() : status;
    std::string error;
    if (optind + 1 != argc) return Usage();
    const char* database = argv[optind];
    if (!login.AskPasswordIfWanted(&error)) {
        std::fprintf(stderr, "msql: %s\n", error.c_str());
        return 2;
    }

    int sock = login.Connect();
    if (sock < 0) {
        std::fprintf(stderr, "ERROR : %s\n", ErrorText().c_str());
        return 1;
    }
    if (msqlSelectDB(sock, database) < 0) {
        std::fprintf(stderr, "ERROR : %s\n", ErrorText().c_str());
        msqlClose(sock);
        return 1;
    }
    const bool interactive = isatty(0);
    if (interactive)
        std::printf("\nWelcome to the mSQL monitor.  Type \\h for help, \\q to quit, \\g or ; to go.\n\n");

    // The statement being read, and where the reading stands: inside a literal, after a backslash.
    std::string statement;
    bool inLiteral = false, escaped = false, failed = false, quit = false;
    char* line = nullptr;
    std::size_t capacity = 0;
    monitor::LineEditor editor(interactive);
    while (!quit) {
        std::string text;
        if (interactive) {
            if (!editor.ReadLine(Blank(statement) ? "mSQL > " : "    -> ", &text)) break;
        } else {
            ssize_t got = getline(&line, &capacity, stdin);
            if (got < 0) break;
            text.assign(line, static_cast<std::size_t>(got));
        }
        for (std::size_t i = 0; i < text.size(); i++) {
            char c = text[i];
            if (inLiteral) {
                statement.push_back(c);
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '\'')
                    inLiteral = false;
                continue;
            }
            if (c == '\'') {
                inLiteral = true;
                statement.push_back(c);
            } else if (c == '#') {
                statement.append(text, i, std::string::npos);
                break;
            } else if (c == ';' || (c == '\\' && i + 1 < text.size() && text[i + 1] == 'g')) {
                if (c == '\\') i++;
                if (!Blank(statement) && !Run(sock, statement)) failed = true;
                statement.clear();
            } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'q') {
                quit = true;
                break;
            } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'p') {
                i++;
                std::printf("\nQuery buffer\n------------\n%s\n", statement.c_str());
            } else if (c == '\\' && i + 1 < text.size() && (text[i + 1] == 'h' || text[i + 1] == '?')) {
                i = text.size();
                monitor::PrintHelp();
            } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'd') {
                i += i + 2 < text.size() && text[i + 2] == 't' ? 3 : 2;
                std::string table = CommandArgument(text, &i);
                if (!(table.empty() ? monitor::ShowTables(sock)
                                    : monitor::DescribeTable(sock, database, table)))
                    failed = true;
            } else if (c == '\\') {
                std::size_t end = text.find_first_of(" \t\r\n", i + 1);
                std::fflush(stdout);
                std::fprintf(stderr, "\nERROR : Unknown command %s: \\h lists the commands\n\n",
                             text.substr(i, end == std::string::npos ? end : end - i).c_str());
                failed = true;
                i = end == std::string::npos ? text.size() : end - 1;
            } else {
                statement.push_back(c);
            }
        }
    }
    std::free(line);
    if (!quit && !Blank(statement) && !Run(sock, statement)) failed = true;
    if (interactive) std::printf("\nBye!\n\n");
    msqlClose(sock);
    return failed ? 1 : 0;
}
