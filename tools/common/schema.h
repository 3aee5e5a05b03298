// A table's shape as the client library describes it (msqlListFields, msqlListIndex): its columns with
// their mSQL types, and its indexes with the columns they cover. Shared by the monitor's \d and msqldump.
#ifndef QUELMINT_TOOLS_COMMON_SCHEMA_H
#define QUELMINT_TOOLS_COMMON_SCHEMA_H

#include <string>
#include <vector>

namespace tools {

struct ColumnShape {
    std::string name;
    int type = 0;   // INT_TYPE ... TIME_TYPE
    int length = 0; // declared length (n of char(n) and text(n))
    bool notNull = false;
};

struct IndexShape {
    std::string name;
    bool unique = false;
    std::vector<std::string> columns; // in the index's order
};

struct TableShape {
    std::string name;
    std::vector<ColumnShape> columns;
    std::vector<IndexShape> indexes;
};

// The dialect's name of a type code ("int", "char", ...), "type N" for a code it does not know.
std::string TypeName(int type);
// The type as a create table declares it: "char(10)", "text(200)", "int".
std::string TypeDeclaration(const ColumnShape& column);
// True for the types whose literals are quoted (char, text, date, time).
bool QuotedType(int type);

// The tables of the connection's database, in name order. False with *error.
bool ListTableNames(int sock, std::vector<std::string>* names, std::string* error);
// The shape of table `table`. False with *error (an unknown table: the client library's words).
bool ReadTableShape(int sock, const std::string& table, TableShape* shape, std::string* error);

// The text of the client library's last error in this thread.
std::string ClientError();

} // namespace tools

#endif
