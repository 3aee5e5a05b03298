// The records of an mSQL result and what they carry: rows, field descriptions, the mSQL type codes
// and field flags, the kinds of error a failed call reports, and the calls that walk and release a
// result. The bottom of the layers: the engine builds these records, the client library hands them
// on, and msql/msql.h, the client API, includes this header so that applications see them.
#ifndef QUELMINT_RESULT_RESULT_H
#define QUELMINT_RESULT_RESULT_H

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

// What kind of error the last failed call of this thread met, beside its text (msqlGetErrorKind).
enum {
    MSQL_ERR_NONE = 0,          // the last call succeeded
    MSQL_ERR_SYNTAX = 1,        // "Parse error ...", a name that is not allowed
    MSQL_ERR_UNKNOWN_TABLE = 2, // "Unknown table ...", also an unknown index
    MSQL_ERR_UNKNOWN_FIELD = 3, // "Unknown field ...", an unknown system variable
    MSQL_ERR_CONSTRAINT = 4,    // a unique index or NOT NULL refused the value
    MSQL_ERR_WRONG_TYPE = 5,    // "Literal value for 'f' is wrong type", incompatible types
    MSQL_ERR_OUT_OF_RANGE = 6,  // "Value for "f" is out of range" or "... is too large"
    MSQL_ERR_BAD_DATETIME = 7,  // "Invalid date format", "Invalid time format"
    MSQL_ERR_CONNECTION_LOST = 8, // the server went away during the call
    MSQL_ERR_CANCELLED = 9,     // msqlCancel stopped the call
    MSQL_ERR_TIMEOUT = 10,      // the call ran past the time set by msqlSetQueryTimeout
    MSQL_ERR_ACCESS_DENIED = 11, // a refused login, no right to the database or the statement
    MSQL_ERR_CANNOT_CONNECT = 12, // the server cannot be reached, an unknown host
    MSQL_ERR_OTHER = 13,        // anything else: the underlying engine's own words
    MSQL_ERR_READ_ONLY = 14     // a write where the server allows only reads (a standby)
};

// Walking a result.
m_row msqlFetchRow(m_result* result);
void msqlDataSeek(m_result* result, int row);
void msqlFieldSeek(m_result* result, int field);
m_field* msqlFetchField(m_result* result);
int msqlNumRows(const m_result* result);
int msqlNumFields(const m_result* result);
// Releases a whole result: one that the library built, or one built block by block with
// msqlAllocResultBlock (every row, row array, value, field node and name must then be such a block).
void msqlFreeResult(m_result* result);

// 1 when the last msqlFetchRow on result gave NULL because reading the rows failed (the error text
// and kind of this thread then tell why: a lost connection, a lock, a cancel), 0 for the end.
int msqlFetchFailed(const m_result* result);

// The typed form of a value: what the database holds, before it is written as text.
enum { MSQL_VALUE_NULL = 0, MSQL_VALUE_INT = 1, MSQL_VALUE_REAL = 2, MSQL_VALUE_TEXT = 3 };
typedef struct msql_value_s {
    std::int32_t kind; // MSQL_VALUE_...
    std::int64_t i;    // INT: the integer
    double r;          // REAL: the number
} msql_value;
// The typed values of the row msqlFetchRow gave last on a result of msqlStreamQuery, a value per
// field, valid as that row is; NULL for any other result or row (the text is then the value).
const msql_value* msqlRowValues(const m_result* result);

// A result of msqlStreamQuery may leave the text of a typed value unwritten until it is asked for:
// after msqlTextOnRequest(result) gave 1, a row of msqlFetchRow that has typed values holds NULL for
// a NULL value and an empty text for every other, and msqlRowText gives the text of each field of
// the row fetched last (terminated, valid until the next row). msqlTextOnRequest gives 0, and changes
// nothing, for any other result; msqlRowText then gives NULL.
int msqlTextOnRequest(m_result* result);
const char* msqlRowText(m_result* result, int field);

// Memory that msqlFreeResult can release. NULL when none is left.
void* msqlAllocResultBlock(std::size_t size);

#endif
