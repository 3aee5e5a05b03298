// The table of mSQL column types and the lookups the describing functions and the fetch path use.
#include "driver/types.h"

// clang-format off
const MsqlType kMsqlTypes[8] = {
    // code, name, attribute name, SQL type, size is length, precision, display, catalog size, buffer,
    // decimal digits, parameter scale, radix, quote, create params, case sensitive (type info, column),
    // unsigned (type info, column), searchable, fixed, SQL_DATA_TYPE, datetime sub, default C type,
    // SQL_C_CHAR binding length, row term
    {UINT_TYPE, "uint", "UINTTYPE", SQL_BIGINT, false, 10, 10, 10, 8,
     0, 0, 10, nullptr, nullptr, 0, 0, 1, 1, SQL_ALL_EXCEPT_LIKE, 0, SQL_BIGINT, 0, SQL_C_SBIGINT, 12, RowTerm::BareEqual},
    // text(n) is long text: n is only the part kept in the row, a value may be of any length.
    {TEXT_TYPE, "text", "TEXTTYPE", SQL_LONGVARCHAR, false, 2147483647, 2147483647, 2147483647, 2147483647,
     -1, 0, 0, "'", "length", 1, 0, -1, 0, SQL_SEARCHABLE, 0, SQL_LONGVARCHAR, 0, SQL_C_CHAR, 0, RowTerm::Range},
    {CHAR_TYPE, "char", "CHARACTERTYPE", SQL_CHAR, true, 0, 0, 255, 255,
     -1, 0, 0, "'", "length", 1, 1, -1, 1, SQL_SEARCHABLE, 0, SQL_CHAR, 0, SQL_C_CHAR, 0, RowTerm::Range},
    {INT_TYPE, "int", "INTEGERTYPE", SQL_INTEGER, false, 10, 11, 10, 4,
     0, 0, 10, nullptr, nullptr, 0, 0, 0, 0, SQL_ALL_EXCEPT_LIKE, 0, SQL_INTEGER, 0, SQL_C_LONG, 12, RowTerm::BareEqual},
    {REAL_TYPE, "real", "REALTYPE", SQL_REAL, false, 16, 16, 15, 8,
     -1, 0, 10, nullptr, nullptr, 0, 0, 0, 0, SQL_ALL_EXCEPT_LIKE, 0, SQL_REAL, 0, SQL_C_FLOAT, 32, RowTerm::BareEqual},
    {MONEY_TYPE, "money", "MONEYTYPE", SQL_REAL, false, 16, 16, 15, 8,
     2, 2, 10, nullptr, nullptr, 0, 0, 0, 0, SQL_ALL_EXCEPT_LIKE, 1, SQL_REAL, 0, SQL_C_FLOAT, 32, RowTerm::BareEqual},
    // A date's text is ODBC's 1999-12-31 (mSQL's own 31-Dec-1999 is converted as it is read).
    {DATE_TYPE, "date", "DATETYPE", SQL_DATE, false, 10, 10, 10, 6,
     -1, 0, 0, "'", nullptr, 0, 0, -1, 0, SQL_ALL_EXCEPT_LIKE, 0, SQL_DATETIME, SQL_CODE_DATE, SQL_C_DATE, 32, RowTerm::QuotedEqual},
    {TIME_TYPE, "time", "TIMETYPE", SQL_TIME, false, 8, 8, 8, 6,
     0, 0, 0, "'", nullptr, 0, 0, -1, 0, SQL_ALL_EXCEPT_LIKE, 0, SQL_DATETIME, SQL_CODE_TIME, SQL_C_TIME, 32, RowTerm::QuotedEqual},
};
// clang-format on

const MsqlType* MsqlTypeByCode(std::int32_t fType) {
    for (const MsqlType& type : kMsqlTypes)
        if (type.fMsqlType == fType) return &type;
    return nullptr;
}

SQLSMALLINT SqlTypeOfMsqlType(std::int32_t fMsqlType) {
    const MsqlType* pType = MsqlTypeByCode(fMsqlType);
    return pType ? pType->fSqlType : 0;
}

std::int32_t ColumnPrecision(const m_field* pField) {
    const MsqlType* pType = MsqlTypeByCode(pField->type);
    if (!pType) return 0;
    return pType->fSizeIsLength ? pField->length : pType->cbPrecision;
}

SQLSMALLINT DefaultCTypeOfMsqlType(std::int32_t fMsqlType) {
    const MsqlType* pType = MsqlTypeByCode(fMsqlType);
    return pType ? pType->fDefaultCType : static_cast<SQLSMALLINT>(SQL_C_DEFAULT);
}

std::int32_t ColumnLength(const m_field* pField) {
    const MsqlType* pType = MsqlTypeByCode(pField->type);
    return pType && pType->fSqlType == SQL_LONGVARCHAR ? pType->cbPrecision : pField->length;
}

const char* SqlTypeName(SQLSMALLINT fSqlType) {
    switch (fSqlType) {
    case SQL_INTEGER:
        return "SQL_INTEGER";
    case SQL_BIGINT:
        return "SQL_BIGINT";
    case SQL_CHAR:
        return "SQL_CHAR";
    case SQL_LONGVARCHAR:
        return "SQL_LONGVARCHAR";
    case SQL_REAL:
        return "SQL_REAL";
    case SQL_DATE:
        return "SQL_DATE";
    case SQL_TIME:
        return "SQL_TIME";
    default:
        return "SQL_UNKNOWN";
    }
}
