// The facts about each mSQL column type, in one table: every function that describes a column, a
// type or a parameter, and the fetch path, reads them here and nowhere else.
#ifndef QUELMINT_TYPES_H
#define QUELMINT_TYPES_H

#include "driver/driver.h"

// How SQLFetch writes a column into the condition that identifies the current row.
enum class RowTerm {
    Range,       // name >= 'v' AND name <= 'v' (char and text)
    QuotedEqual, // name = 'v' (date and time)
    BareEqual,   // name = v (numbers)
    Null         // name = NULL (a NULL value of any type)
};

// One mSQL column type. Some answers differ between the functions that give them, as applications
// have always been told; those facts are kept apart and say which function gives them.
struct MsqlType {
    std::int32_t fMsqlType;        // mSQL type code
    const char* pszName;           // TYPE_NAME of SQLGetTypeInfo and SQLColumns: the mSQL name
    const char* pszAttributeName;  // SQL_COLUMN_TYPE_NAME of SQLColAttributes
    SQLSMALLINT fSqlType;          // the SQL type every function reports
    bool fSizeIsLength;            // char and text: a column's size and buffer length are its length
    std::int32_t cbPrecision;      // column size of SQLDescribeCol, SQLColAttributes, SQLDescribeParam
    std::int32_t cbDisplaySize;    // SQL_COLUMN_DISPLAY_SIZE (an int's sign takes a place of its own)
    long cbCatalogSize;            // COLUMN_SIZE of SQLGetTypeInfo (and SQLColumns for fixed sizes):
                                   // 15 digits for real and money where SQLDescribeCol says 16
    long cbBufferLength;           // BUFFER_LENGTH: bytes of the default C type
    int iDecimalDigits;            // DECIMAL_DIGITS and scale of the catalog; -1 when it does not apply
    int iParamScale;               // the scale SQLDescribeParam gives (SQLDescribeCol always gives 0)
    int iRadix;                    // NUM_PREC_RADIX; 0 when it does not apply
    const char* pszQuote;          // LITERAL_PREFIX and LITERAL_SUFFIX; NULL when none
    const char* pszCreateParams;   // CREATE_PARAMS; NULL when none
    int fCaseSensitive;            // CASE_SENSITIVE of SQLGetTypeInfo
    int fColumnCaseSensitive;      // SQL_COLUMN_CASE_SENSITIVE: char only (text says 0 here)
    int fUnsigned;                 // UNSIGNED_ATTRIBUTE of SQLGetTypeInfo; -1 when it does not apply
    int fColumnUnsigned;           // SQL_COLUMN_UNSIGNED: uint and also char say 1
    SQLSMALLINT fColumnSearchable; // SQL_COLUMN_SEARCHABLE (SQLGetTypeInfo says SQL_SEARCHABLE for all)
    int fFixedPrecScale;           // FIXED_PREC_SCALE
    SQLSMALLINT fSqlDataType;      // SQL_DATA_TYPE
    int iDatetimeSub;              // SQL_DATETIME_SUB; 0 when it does not apply
    SQLSMALLINT fDefaultCType;     // the C type SQL_C_DEFAULT stands for
    std::int32_t cbCharBinding;    // the buffer length SQLBindCol works with for SQL_C_CHAR
    RowTerm rowTerm;               // the current-row condition's term
};

// The eight mSQL column types, sorted by DATA_TYPE as SQLGetTypeInfo delivers them.
extern const MsqlType kMsqlTypes[8];

// The type of mSQL type code fType; NULL for codes no column has (ident, null, index entries).
const MsqlType* MsqlTypeByCode(std::int32_t fType);
// The SQL type of an mSQL type code; 0 for a code without a type.
SQLSMALLINT SqlTypeOfMsqlType(std::int32_t fMsqlType);
// The column size of a column (SQLDescribeCol's precision): the field's length for char and text,
// the type's size otherwise; 0 for a code without a type.
std::int32_t ColumnPrecision(const m_field* pField);
// SQL_COLUMN_LENGTH (bytes of a value): the field's length, the largest value for long text.
std::int32_t ColumnLength(const m_field* pField);
// The name of an SQL type a column can have, for traces; "SQL_UNKNOWN" for any other.
const char* SqlTypeName(SQLSMALLINT fSqlType);
// The C type SQL_C_DEFAULT stands for with a column of the code; SQL_C_DEFAULT when it has none.
SQLSMALLINT DefaultCTypeOfMsqlType(std::int32_t fMsqlType);

#endif
