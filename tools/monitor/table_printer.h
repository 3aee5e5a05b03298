// The monitor's tables: a header and rows of text cells between ruled borders, each column as wide
// as its widest cell on the screen (characters measured in the locale's display width, so that
// UTF-8 text keeps the borders aligned).
#ifndef QUELMINT_TOOLS_MONITOR_TABLE_PRINTER_H
#define QUELMINT_TOOLS_MONITOR_TABLE_PRINTER_H

#include <string>
#include <vector>

#include "msql/msql.h"

namespace monitor {

// The columns text takes on a terminal in the current locale: wide characters count 2, combining
// ones 0; a byte that does not decode, or a character without a width (a control), counts 1.
std::size_t DisplayWidth(const std::string& text);

// Prints names and rows (each with names.size() cells) as a ruled table on stdout.
void PrintTable(const std::vector<std::string>& names, const std::vector<std::vector<std::string>>& rows);

// Prints a query's result as a table, NULL for SQL NULL.
void PrintResult(m_result* result);

} // namespace monitor

#endif
