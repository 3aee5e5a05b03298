// The monitor's backslash commands beside \g, \p and \q: help, the list of tables and the shape of
// one table (its columns and indexes, as mSQL's relshow showed them).
#ifndef QUELMINT_TOOLS_MONITOR_META_COMMANDS_H
#define QUELMINT_TOOLS_MONITOR_META_COMMANDS_H

#include <string>

namespace monitor {

// Prints the commands the monitor knows (\h, \?).
void PrintHelp();

// Prints the tables of the database (\d without a table, \dt). False, with the error shown, when the
// client library refused.
bool ShowTables(int sock);

// Prints table's columns (name, type, length, not null) and indexes (name, unique, columns) (\d
// TABLE). False, with the error shown, for an unknown table.
bool DescribeTable(int sock, const std::string& database, const std::string& table);

} // namespace monitor

#endif
