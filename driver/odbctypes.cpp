// The tables of ODBC's SQL types and C types and their lookups.
#include "driver/odbctypes.h"

#include <cstddef>

namespace {

// One SQL type a parameter or a request can name.
struct SqlTypeFacts {
    // The lookup key, matched exactly. The ODBC 2 and ODBC 3 codes of a date or time are separate
    // rows, so SQL_DATE and SQL_TYPE_DATE must agree in their other columns.
    SQLSMALLINT fSqlType;
    bool fQuoted;              // its values go into statement text as quoted literals
    // Not the opposite of fQuoted: SQL_BIT has both false, so a caller cannot infer one from the
    // other.
    bool fNumeric;             // a number
    SQLSMALLINT fDefaultCType; // the C type SQL_C_DEFAULT stands for
    SQLSMALLINT fOdbc2Type;    // its ODBC 2 code
};

// clang-format off
const SqlTypeFacts kSqlTypes[] = {
    // SQL type,          quoted, numeric, default C type,  ODBC 2 code
    {SQL_CHAR,             true,  false, SQL_C_CHAR,      SQL_CHAR},
    {SQL_VARCHAR,          true,  false, SQL_C_CHAR,      SQL_VARCHAR},
    {SQL_LONGVARCHAR,      true,  false, SQL_C_CHAR,      SQL_LONGVARCHAR},
    {SQL_WCHAR,            true,  false, SQL_C_WCHAR,     SQL_WCHAR},
    {SQL_WVARCHAR,         true,  false, SQL_C_WCHAR,     SQL_WVARCHAR},
    {SQL_WLONGVARCHAR,     true,  false, SQL_C_WCHAR,     SQL_WLONGVARCHAR},
    {SQL_BINARY,           true,  false, SQL_C_CHAR,      SQL_BINARY},
    {SQL_VARBINARY,        true,  false, SQL_C_CHAR,      SQL_VARBINARY},
    {SQL_LONGVARBINARY,    true,  false, SQL_C_CHAR,      SQL_LONGVARBINARY},
    {SQL_DATE,             true,  false, SQL_C_DATE,      SQL_DATE},
    {SQL_TIME,             true,  false, SQL_C_TIME,      SQL_TIME},
    {SQL_TIMESTAMP,        true,  false, SQL_C_TIMESTAMP, SQL_TIMESTAMP},
    {SQL_TYPE_DATE,        true,  false, SQL_C_DATE,      SQL_DATE},
    {SQL_TYPE_TIME,        true,  false, SQL_C_TIME,      SQL_TIME},
    {SQL_TYPE_TIMESTAMP,   true,  false, SQL_C_TIMESTAMP, SQL_TIMESTAMP},
    {SQL_INTEGER,          false, true,  SQL_C_SLONG,     SQL_INTEGER},
    {SQL_SMALLINT,         false, true,  SQL_C_SLONG,     SQL_SMALLINT},
    {SQL_TINYINT,          false, true,  SQL_C_SLONG,     SQL_TINYINT},
    {SQL_BIT,              false, false, SQL_C_SLONG,     SQL_BIT},
    {SQL_BIGINT,           false, true,  SQL_C_SBIGINT,   SQL_BIGINT},
    {SQL_REAL,             false, true,  SQL_C_DOUBLE,    SQL_REAL},
    {SQL_FLOAT,            false, true,  SQL_C_DOUBLE,    SQL_FLOAT},
    {SQL_DOUBLE,           false, true,  SQL_C_DOUBLE,    SQL_DOUBLE},
    {SQL_NUMERIC,          false, true,  SQL_C_DOUBLE,    SQL_NUMERIC},
    {SQL_DECIMAL,          false, true,  SQL_C_DOUBLE,    SQL_DECIMAL},
};

// One C type an application can bind or ask for.
struct CTypeFacts {
    SQLSMALLINT fCType;
    CKind kind;   // the conversion it asks for
    // -1 is also what FixedCTypeLength answers for a type without a row, so the length alone does
    // not tell a character type from an unknown one; KindOfCType does.
    SQLLEN cbFixed; // its size; 0 for binary, -1 for the character types
};

// Synonyms each need their own row, since lookups compare codes exactly. SQL_C_LONG and
// SQL_C_SLONG are both 4 bytes but ask for different conversions, Long and Int32.
const CTypeFacts kCTypes[] = {
    // C type,               conversion,        size
    {SQL_C_CHAR,            CKind::Char,       -1},
    {C_CHAR_ALIAS,          CKind::Char,       -1},
    {SQL_C_WCHAR,           CKind::WChar,      -1},
    {SQL_C_BINARY,          CKind::Binary,     0},
    {SQL_C_BIT,             CKind::Bit,        1},
    {SQL_C_TINYINT,         CKind::Int8,       1},
    {SQL_C_STINYINT,        CKind::Int8,       1},
    {SQL_C_UTINYINT,        CKind::UInt8,      1},
    {SQL_C_SHORT,           CKind::Int16,      2},
    {SQL_C_SSHORT,          CKind::Int16,      2},
    {SQL_C_USHORT,          CKind::UInt16,     2},
    {SQL_C_LONG,            CKind::Long,       4},
    {SQL_C_SLONG,           CKind::Int32,      4},
    {SQL_C_ULONG,           CKind::UInt32,     4},
    {SQL_C_FLOAT,           CKind::Float,      4},
    {SQL_C_DOUBLE,          CKind::Double,     8},
    {SQL_C_SBIGINT,         CKind::Int64,      8},
    {SQL_C_UBIGINT,         CKind::UInt64,     8},
    {SQL_C_DATE,            CKind::Date,       sizeof(DATE_STRUCT)},
    {SQL_C_TYPE_DATE,       CKind::Date,       sizeof(DATE_STRUCT)},
    {SQL_C_TIME,            CKind::Time,       sizeof(TIME_STRUCT)},
    {SQL_C_TYPE_TIME,       CKind::Time,       sizeof(TIME_STRUCT)},
    {SQL_C_TIMESTAMP,       CKind::Timestamp,  sizeof(TIMESTAMP_STRUCT)},
    {SQL_C_TYPE_TIMESTAMP,  CKind::Timestamp,  sizeof(TIMESTAMP_STRUCT)},
};
// clang-format on

const SqlTypeFacts* SqlTypeOf(SQLSMALLINT fSqlType) {
    // A plain scan in which the first matching row wins; the pointer returned refers to the
    // constant table, so nobody frees it.
    for (const SqlTypeFacts& type : kSqlTypes)
        if (type.fSqlType == fSqlType) return &type;
    return nullptr;
}

// The C types by code, from kLowestCType on: every fetched column asks for its type's facts.
constexpr int kLowestCType = -32;
// Covers the codes -32 to 127. The highest in the table is SQL_C_TYPE_TIMESTAMP, 93, which lands
// in slot 125.
constexpr int kCTypeCodes = 160;
// Slot n holds the row of code n + kLowestCType, or null where the table has no such code. It
// points into kCTypes and copies nothing.
struct CTypeIndex {
    const CTypeFacts* byCode[kCTypeCodes] = {};
    CTypeIndex() {
        // A code outside the range is left out here and stays reachable through the scan in
        // CTypeOf. A slot already filled is kept, so the first of two equal codes wins, just as in
        // that scan.
        for (const CTypeFacts& type : kCTypes)
            if (type.fCType >= kLowestCType && type.fCType < kLowestCType + kCTypeCodes &&
                !byCode[type.fCType - kLowestCType])
                byCode[type.fCType - kLowestCType] = &type;
    }
};
const CTypeIndex kCTypeIndex;

// Within the indexed range the slot's answer is final, null included: SQL_C_WCHAR (-8) reads slot
// 24 and finds its row, while SQL_C_DEFAULT (99) reads slot 131, which is empty.
const CTypeFacts* CTypeOf(SQLSMALLINT fCType) {
    // Computed as int, so even the lowest SQLSMALLINT cannot overflow; codes below -32 give a
    // negative number, which the next test must reject before indexing.
    const int at = fCType - kLowestCType;
    if (at >= 0 && at < kCTypeCodes) return kCTypeIndex.byCode[at];
    // Reached just for codes outside the indexed range. No present row has one, but a row added
    // with such a code would still be found.
    for (const CTypeFacts& type : kCTypes)
        if (type.fCType == fCType) return &type;
    return nullptr;
}

} // namespace

// A type without a row is neither quoted nor numeric, so false here does not mean that the value
// is a number.
bool IsQuotedSqlType(SQLSMALLINT fSqlType) {
    const SqlTypeFacts* type = SqlTypeOf(fSqlType);
    return type && type->fQuoted;
}

bool IsNumericSqlType(SQLSMALLINT fSqlType) {
    const SqlTypeFacts* type = SqlTypeOf(fSqlType);
    return type && type->fNumeric;
}

SQLSMALLINT DefaultCTypeOfSqlType(SQLSMALLINT fSqlType) {
    const SqlTypeFacts* type = SqlTypeOf(fSqlType);
    return type ? type->fDefaultCType : SQL_C_CHAR;
}

// A code without a row comes back unchanged, so the result is no proof that the type is known.
// SQL_TYPE_DATE (91) gives SQL_DATE (9), and 9 gives 9 again, so converting twice does no harm.
SQLSMALLINT Odbc2Type(SQLSMALLINT fSqlType) {
    const SqlTypeFacts* type = SqlTypeOf(fSqlType);
    return type ? type->fOdbc2Type : fSqlType;
}

CKind KindOfCType(SQLSMALLINT fCType) {
    const CTypeFacts* type = CTypeOf(fCType);
    return type ? type->kind : CKind::Unsupported;
}

// Decided by conversion and not by code, so a further character alias needs just its row in
// kCTypes.
bool IsCharCType(SQLSMALLINT fCType) {
    const CKind kind = KindOfCType(fCType);
    return kind == CKind::Char || kind == CKind::WChar;
}

// Test for 0 and -1 before using the result as a size: SQL_C_SBIGINT gives 8, SQL_C_BINARY 0 and
// SQL_C_CHAR -1.
SQLLEN FixedCTypeLength(SQLSMALLINT fCType) {
    const CTypeFacts* type = CTypeOf(fCType);
    return type ? type->cbFixed : -1;
}
