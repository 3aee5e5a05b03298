// msql: the interactive monitor. Reads statements ending in \g or ';' from the terminal or from a
// script on standard input, sends them through the client library and prints each result as a table.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "msql/msql.h"
#include "tools/monitor/line_editor.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: msql [-h host] [-u user] DATABASE\n");
    return 2;
}

std::string ErrorText() {
    char text[256];
    return msqlGetErrMsg(text);
}

void PrintRule(const std::vector<std::size_t>& widths) {
    std::string line = " +";
    for (std::size_t w : widths)
        line += std::string(w + 2, '-') + "+";
    std::printf("%s\n", line.c_str());
}

void PrintCells(const std::vector<std::size_t>& widths, const std::vector<std::string>& cells) {
    std::string line = " |";
    for (std::size_t i = 0; i < widths.size(); i++) {
        line += " " + cells[i] + std::string(widths[i] - cells[i].size(), ' ') + " |";
    }
    std::printf("%s\n", line.c_str());
}

void PrintResult(m_result* result) {
    std::vector<std::string> names;
    std::vector<std::size_t> widths;
    msqlFieldSeek(result, 0);
    while (m_field* field = msqlFetchField(result)) {
        names.push_back(field->name ? field->name : "");
        widths.push_back(names.back().size());
    }
    std::vector<std::vector<std::string>> rows;
    while (m_row row = msqlFetchRow(result)) {
        std::vector<std::string> cells;
        for (std::size_t i = 0; i < names.size(); i++) {
            cells.push_back(row[i] ? row[i] : "NULL");
            if (cells.back().size() > widths[i]) widths[i] = cells.back().size();
        }
        rows.push_back(std::move(cells));
    }
    std::printf("\n");
    PrintRule(widths);
    PrintCells(widths, names);
    PrintRule(widths);
    for (const auto& cells : rows)
        PrintCells(widths, cells);
    PrintRule(widths);
    std::printf("\n");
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
        PrintResult(result);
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
    const char* host = nullptr;
    const char* user = std::getenv("USER");
    int opt;
    while ((opt = getopt(argc, argv, "h:u:")) != -1) {
        if (opt == 'h')
            host = optarg;
        else if (opt == 'u')
            user = optarg;
        else
            return Usage();
    }
    if (optind + 1 != argc) return Usage();
    const char* database = argv[optind];

    int sock = msqlUserConnect(host, user);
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
    if (interactive) std::printf("\nWelcome to the mSQL monitor.  Type \\q to quit, \\g or ; to go.\n\n");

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
