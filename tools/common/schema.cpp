/*
 * Turns the client library's result sets into plain lists and structs, and its type codes into the
 * dialect's words. A table's shape takes two steps: one listing yields the columns and the index
 * names, then a query for each index fills in its columns. The reading functions append to what
 * the caller passes in, and on failure they return false with the library's error text.
 */
#include "tools/common/schema.h"

#include "msql/msql.h"

namespace tools {

std::string ClientError() {
    char text[256];
    // The returned text becomes a std::string before the local buffer goes away.
    return msqlGetErrMsg(text);
}

std::string TypeName(int type) {
    switch (type) {
    case INT_TYPE:
        return "int";
    case CHAR_TYPE:
        return "char";
    case REAL_TYPE:
        return "real";
    case TEXT_TYPE:
        return "text";
    case DATE_TYPE:
        return "date";
    case UINT_TYPE:
        return "uint";
    case MONEY_TYPE:
        return "money";
    case TIME_TYPE:
        return "time";
    default:
        return "type " + std::to_string(type);
    }
}

std::string TypeDeclaration(const ColumnShape& column) {
    std::string name = TypeName(column.type);
    // Only these two types carry a length: a char column of length 10 gives "char(10)", while an
    // int gives "int" whatever its length.
    if (column.type == CHAR_TYPE || column.type == TEXT_TYPE)
        name += "(" + std::to_string(column.length) + ")";
    return name;
}

bool QuotedType(int type) {
    return type == CHAR_TYPE || type == TEXT_TYPE || type == DATE_TYPE || type == TIME_TYPE;
}

bool ListTableNames(int sock, std::vector<std::string>* names, std::string* error) {
    m_result* result = msqlListTables(sock);
    if (!result) {
        *error = ClientError();
        return false;
    }
    while (m_row row = msqlFetchRow(result))
        if (row[0]) names->push_back(row[0]);
    msqlFreeResult(result);
    return true;
}

bool ReadTableShape(int sock, const std::string& table, TableShape* shape, std::string* error) {
    m_result* fields = msqlListFields(sock, table.c_str());
    if (!fields) {
        *error = ClientError();
        return false;
    }
    shape->name = table;
    msqlFieldSeek(fields, 0);
    while (m_field* field = msqlFetchField(fields)) {
        // Takes the library's own spelling of the table name where it differs from the one asked
        // for; the index queries below use it.
        if (field->table && shape->name == table) shape->name = field->table;
        // The listing mixes indexes with columns, and only the type tells them apart.
        if (field->type == IDX_TYPE) {
            IndexShape index;
            index.name = field->name ? field->name : "";
            index.unique = (field->flags & UNIQUE_FLAG) != 0;
            shape->indexes.push_back(std::move(index));
        } else {
            ColumnShape column;
            column.name = field->name ? field->name : "";
            column.type = field->type;
            column.length = field->length;
            column.notNull = (field->flags & NOT_NULL_FLAG) != 0;
            shape->columns.push_back(std::move(column));
        }
    }
    msqlFreeResult(fields);
    // Each index's columns: its first row is the index's kind, the rest its columns in order.
    for (IndexShape& index : shape->indexes) {
        m_result* columns = msqlListIndex(sock, shape->name.c_str(), index.name.c_str());
        if (!columns) {
            *error = ClientError();
            // The columns and any indexes read so far stay in shape, so it is complete only when
            // the result is true.
            return false;
        }
        bool kind = true;
        while (m_row row = msqlFetchRow(columns)) {
            // Rows "kind", "id", "name" give the columns id and name.
            if (!kind && row[0]) index.columns.push_back(row[0]);
            kind = false;
        }
        msqlFreeResult(columns);
    }
    return true;
}

} // namespace tools
