/*
 * Reads the monitor's terminal lines and carries their history from one session to the next. The
 * constructor loads the saved lines, ReadLine adds to them in memory, and the destructor writes
 * them back, so a process that ends without running it saves nothing new. The history sits in
 * libedit's process-wide state, not in the object.
 */
#include "tools/monitor/line_editor.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef QUELMINT_LIBEDIT
#include <editline/readline.h>
#endif

namespace monitor {

namespace {
constexpr int kHistoryLines = 500;

bool HasText(const char* s) {
    // strspn counts the leading blanks; for a line of blanks alone that index is the terminator,
    // so the result is false.
    return s[std::strspn(s, " \t\r\n")] != '\0';
}
} // namespace

LineEditor::LineEditor(bool enabled) : enabled_(enabled) {
    if (!enabled_) return;
    if (const char* home = std::getenv("HOME"); home && *home)
        historyFile_ = std::string(home) + "/.msql_history";
#ifdef QUELMINT_LIBEDIT
    using_history();
    stifle_history(kHistoryLines);
    if (!historyFile_.empty()) read_history(historyFile_.c_str());
#endif
}

LineEditor::~LineEditor() {
    if (!enabled_ || historyFile_.empty()) return;
#ifdef QUELMINT_LIBEDIT
    // Statements may hold private data: the file is its owner's alone, from its creation on.
    mode_t old = umask(077);
    write_history(historyFile_.c_str());
    umask(old);
    chmod(historyFile_.c_str(), 0600);
#endif
}

bool LineEditor::ReadLine(const char* prompt, std::string* line) {
#ifdef QUELMINT_LIBEDIT
    if (enabled_) {
        std::fflush(stdout);
        char* text = readline(prompt);
        if (!text) return false;
        if (HasText(text)) add_history(text);
        line->assign(text);
        // readline drops the newline, which the statement loop needs to end comments.
        line->push_back('\n');
        std::free(text);
        return true;
    }
#endif
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    char* text = nullptr;
    std::size_t capacity = 0;
    ssize_t got = getline(&text, &capacity, stdin);
    // At the end of input *line keeps its old content; the buffer is freed either way.
    if (got >= 0) line->assign(text, static_cast<std::size_t>(got));
    std::free(text);
    return got >= 0;
}

} // namespace monitor
