// The mSQL client interface the driver relies on: the result records and the calls of the
// client library. The library in msql/ implements it; the unit tests link a scripted fake instead.
#ifndef QUELMINT_MSQL_H
#define QUELMINT_MSQL_H

#include <cstddef>
#include <cstdint>

// One row: a text pointer per field, NULL for SQL NULL.
typedef char** m_row;

// A row of a result and the link to the next one.
typedef struct m_data_s {
    std::int32_t width;    // number of fields in the row
    m_row data;            // the values
    struct m_data_s* next; // next row, NULL after the last
} m_data;

// The description of one field of a result or of a table.
typedef struct field_s {
    char* name;          // field name
    char* table;         // table the field comes from (may be NULL for computed fields)
    std::int32_t type;   // mSQL type code (INT_TYPE ... TIME_TYPE, IDX_TYPE for index entries)
    std::int32_t length; // declared length in bytes
    std::int32_t flags;  // NOT_NULL_FLAG, UNIQUE_FLAG
} m_field;

// A field description and the link to the next one.
typedef struct m_fdata_s {
    m_field field;           // the description, embedded
    struct m_fdata_s* next;  // next field, NULL after the last
} m_fdata;

// A whole result, held in client memory.
typedef struct result_s {
    m_data* queryData;    // first row
    m_data* cursor;       // next row msqlFetchRow delivers
    m_fdata* fieldData;   // first field
    m_fdata* fieldCursor; // next field msqlFetchField delivers
    std::int32_t numRows;   // rows in the result
    std::int32_t numFields; // fields per row
} m_result;

// mSQL type codes.
enum {
    INT_TYPE = 1,
    CHAR_TYPE = 2,
    REAL_TYPE = 3,
    IDENT_TYPE = 4,
    NULL_TYPE = 5,
    TEXT_TYPE = 6,
    DATE_TYPE = 7,
    UINT_TYPE = 8,
    MONEY_TYPE = 9,
    TIME_TYPE = 10,
    IDX_TYPE = 253
};

// Field flags.
enum { NOT_NULL_FLAG = 1, UNIQUE_FLAG = 2 };

// Connecting. Both return a connection handle of 0 or more, -1 on failure (text in msqlGetErrMsg).
// An empty or NULL host is the embedded engine on the data directory.
int msqlConnect(const char* host);
int msqlUserConnect(const char* host, const char* user);
// Selects database db on the connection: 0 on success, -1 on failure.
int msqlSelectDB(int sock, const char* db);
// Closes the connection; a handle that is not open is ignored.
void msqlClose(int sock);
// Copies the last error text of this thread (at most 255 characters and a NUL) into buf,
// which must hold 256 bytes; returns buf.
char* msqlGetErrMsg(char* buf);

// Queries. msqlQuery returns -1 on failure, else the rows a SELECT returned or the rows a
// change touched (0 for other statements).
int msqlQuery(int sock, const char* query);
// The result of the last SELECT on the most recently queried connection, handed over to the
// caller (release it with msqlFreeResult); NULL after any other statement.
m_result* msqlStoreResult();
// Catalog lists, each a result owned by the caller.
m_result* msqlListDBs(int sock);
m_result* msqlListTables(int sock);
m_result* msqlListFields(int sock, const char* table);
// The columns of index `index` of `table`: one column "Index", a first row with the index's kind
// ("avl") and then a row per column it covers, in order. NULL (error text set) for an unknown one.
m_result* msqlListIndex(int sock, const char* table, const char* index);

// Walking a result.
m_row msqlFetchRow(m_result* result);
void msqlDataSeek(m_result* result, int row);
void msqlFieldSeek(m_result* result, int field);
m_field* msqlFetchField(m_result* result);
int msqlNumRows(const m_result* result);
int msqlNumFields(const m_result* result);
// Releases a whole result: one that the library built, or one built block by block with
// gccmalloc (every row, row array, value, field node and name must then be such a block).
void msqlFreeResult(m_result* result);

// Memory that msqlFreeResult can release. NULL when none is left.
void* gccmalloc(std::size_t size);

#endif
