/*
 * Carries out the monitor's help, table list and table description commands. The two database
 * commands first fetch everything through the tools helpers, then turn it into rows of text for
 * PrintTable, so a failed fetch prints an error and no partial table. Results go to stdout and
 * errors to stderr, and each command flushes stdout before it returns successfully.
 */
#include "tools/monitor/meta_commands.h"

#include <cstdio>
#include <vector>

#include "tools/common/schema.h"
#include "tools/monitor/table_printer.h"

namespace monitor {

namespace {

void ShowError(const std::string& text) {
    // stdout is flushed first because it may be buffered while stderr is not; otherwise the error
    // could show up ahead of output printed before it.
    std::fflush(stdout);
    std::fprintf(stderr, "\nERROR : %s\n\n", text.c_str());
}

} // namespace

void PrintHelp() {
    std::printf("\n"
                "Commands of the mSQL monitor:\n"
                "  \\g or ;      send the statement typed so far\n"
                "  \\p           print the statement typed so far\n"
                "  \\d or \\dt    list the tables of the database\n"
                "  \\d TABLE     show a table's columns and indexes\n"
                "  \\h or \\?     show this help\n"
                "  \\q           quit (the end of the input quits too)\n"
                "\n"
                "A statement may span lines. '#' begins a comment to the end of the line. A string\n"
                "literal is single-quoted; a backslash escapes the next character: \\' \\\\ \\n \\t.\n"
                "\n");
    std::fflush(stdout);
}

bool ShowTables(int sock) {
    std::vector<std::string> names;
    std::string error;
    if (!tools::ListTableNames(sock, &names, &error)) {
        ShowError(error);
        return false;
    }
    // PrintTable takes rows of cells, so each name becomes a row with a single cell.
    std::vector<std::vector<std::string>> rows;
    for (std::string& name : names)
        rows.push_back({std::move(name)});
    std::printf("\n");
    PrintTable({"Table"}, rows);
    std::printf("\n");
    std::fflush(stdout);
    return true;
}

bool DescribeTable(int sock, const std::string& database, const std::string& table) {
    tools::TableShape shape;
    std::string error;
    if (!tools::ReadTableShape(sock, table, &shape, &error)) {
        ShowError(error);
        return false;
    }
    // The heading shows the name held in shape, not the argument as typed.
    std::printf("\nDatabase = %s\nTable    = %s\n\n", database.c_str(), shape.name.c_str());
    std::vector<std::vector<std::string>> rows;
    for (const tools::ColumnShape& column : shape.columns)
        rows.push_back({column.name, tools::TypeName(column.type), std::to_string(column.length),
                        column.notNull ? "Y" : "N"});
    PrintTable({"Field", "Type", "Length", "Not Null"}, rows);
    if (!shape.indexes.empty()) {
        // The vector is used again for the second table. The column rows must go first, or they
        // would be printed among the indexes.
        rows.clear();
        for (const tools::IndexShape& index : shape.indexes) {
            std::string columns;
            // The separator goes in front of every column but the first: a and b give "a, b".
            for (const std::string& column : index.columns)
                columns += (columns.empty() ? "" : ", ") + column;
            rows.push_back({index.name, index.unique ? "Y" : "N", columns});
        }
        std::printf("\n");
        PrintTable({"Index", "Unique", "Fields"}, rows);
    }
    std::printf("\n");
    std::fflush(stdout);
    return true;
}

} // namespace monitor
