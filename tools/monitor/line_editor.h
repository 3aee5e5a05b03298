// The msql monitor's reading of lines typed at a terminal: editing (cursor keys, erasing, recalling
// earlier lines) and a history kept across sessions in ~/.msql_history, by libedit when the build has
// it. Only for a terminal: a script on standard input is read by the monitor itself, byte for byte.
#ifndef QUELMINT_TOOLS_MONITOR_LINE_EDITOR_H
#define QUELMINT_TOOLS_MONITOR_LINE_EDITOR_H

#include <string>

namespace monitor {

class LineEditor {
  public:
    // Loads the history (when enabled is true; otherwise the editor does nothing).
    explicit LineEditor(bool enabled);
    // Saves the history, readable by its owner only.
    ~LineEditor();
    LineEditor(const LineEditor&) = delete;
    LineEditor& operator=(const LineEditor&) = delete;

    // Shows prompt and reads one line into *line, with its newline. False at the end of input.
    // A line with more than blanks joins the history.
    bool ReadLine(const char* prompt, std::string* line);

  private:
    bool enabled_;
    std::string historyFile_;
};

} // namespace monitor

#endif
