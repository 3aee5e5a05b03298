/*
 * Prints ruled tables whose columns line up on the screen even when bytes and screen columns
 * differ in number. PrintResult turns a query result into text cells and hands them to PrintTable,
 * which measures them all with DisplayWidth before it prints a line. The measuring follows the
 * process's LC_CTYPE locale, so that must be set before the first table is printed.
 */
#include "tools/monitor/table_printer.h"

#include <cstdio>
#include <cwchar>

namespace monitor {

std::size_t DisplayWidth(const std::string& text) {
    std::mbstate_t state{};
    std::size_t width = 0;
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        wchar_t wc;
        std::size_t n = std::mbrtowc(&wc, p, left, &state);
        // The two values are mbrtowc's codes for an invalid sequence and for one cut off by the
        // end of the text.
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
            // Not a character of this locale: one column for the byte, and decoding starts afresh.
            state = std::mbstate_t{};
            width++;
            p++;
            left--;
            continue;
        }
        // mbrtowc returns 0 for a NUL; without a step of one byte the loop would never end.
        if (n == 0) n = 1; // an embedded NUL
        int w = wcwidth(wc);
        width += w < 0 ? 1 : static_cast<std::size_t>(w);
        p += n;
        left -= n;
    }
    return width;
}

namespace {

void PrintRule(const std::vector<std::size_t>& widths) {
    std::string line = " +";
    for (std::size_t w : widths)
        line += std::string(w + 2, '-') + "+";
    std::printf("%s\n", line.c_str());
}

void PrintCells(const std::vector<std::size_t>& widths, const std::vector<std::string>& cells) {
    std::string line = " |";
    // The subtraction is unsigned, so widths[i] must be at least the cell's width. PrintTable
    // ensures this by widening over the names and all rows first.
    for (std::size_t i = 0; i < widths.size(); i++)
        line += " " + cells[i] + std::string(widths[i] - DisplayWidth(cells[i]), ' ') + " |";
    std::printf("%s\n", line.c_str());
}

} // namespace

void PrintTable(const std::vector<std::string>& names, const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const std::string& name : names)
        widths.push_back(DisplayWidth(name));
    for (const auto& cells : rows)
        for (std::size_t i = 0; i < widths.size(); i++)
            if (std::size_t w = DisplayWidth(cells[i]); w > widths[i]) widths[i] = w;
    PrintRule(widths);
    PrintCells(widths, names);
    PrintRule(widths);
    for (const auto& cells : rows)
        PrintCells(widths, cells);
    PrintRule(widths);
}

void PrintResult(m_result* result) {
    std::vector<std::string> names;
    // Back to the first field, so that the names are complete even if fields were fetched before.
    msqlFieldSeek(result, 0);
    while (m_field* field = msqlFetchField(result))
        names.push_back(field->name ? field->name : "");
    std::vector<std::vector<std::string>> rows;
    while (m_row row = msqlFetchRow(result)) {
        std::vector<std::string> cells;
        for (std::size_t i = 0; i < names.size(); i++)
            cells.push_back(row[i] ? row[i] : "NULL");
        rows.push_back(std::move(cells));
    }
    std::printf("\n");
    PrintTable(names, rows);
    std::printf("\n");
}

} // namespace monitor
