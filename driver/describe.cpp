// Describing a result: the number of columns, each column's name, type and size, and its attributes.
#include "driver/columns.h"
#include "driver/describe.h"
#include "driver/types.h"

#include <cstring>

// Tells an application what a statement's result looks like: how many columns it has, and for one
// column its name, type and size or a single attribute. The entry points check the handle and take
// the connection lock; DescribeColumn and ColumnAttribute do the work and take no lock themselves.
// Both find the column through LookupColumn, which moves the result's field position, and set it
// back to the first field on success. Attributes are table-driven: kColumnAttributes maps the
// number asked for to an Answer, whose place in the enum decides between NumberAnswer and
// TextAnswer.
SQLRETURN LookupColumn(LPSTMT lpstmt, SQLUSMALLINT icol, std::int32_t cMaxCol, const char* badNumberMsg,
                       const char* notAvailableMsg, m_field** ppField) {
    m_result* pResult = lpstmt->pMsqlResult;
    // The position is rewound before the number is checked, so a refused number leaves the result
    // at its first field too.
    msqlFieldSeek(pResult, 0);
    if (icol == 0 || icol > cMaxCol) return Fail(lpstmt, "S1002", badNumberMsg);
    msqlFieldSeek(pResult, 0);
    m_field* pField = nullptr;
    // Fields are handed out one after the other, so column 3 takes three fetches from the first
    // field, and pField ends as the third.
    for (SQLUSMALLINT i = 0; i < icol; i++) {
        pField = msqlFetchField(pResult);
        if (!pField) break;
    }
    // The result ran out of fields before icol although cMaxCol allowed the number. *ppField is
    // left as it was, here and above.
    if (!pField) return Fail(lpstmt, "07005", notAvailableMsg);
    *ppField = pField;
    return SQL_SUCCESS;
}

// ---- Description ----

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT hstmt, SQLSMALLINT* pccol) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLNumResultCols]  lpstmt = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                   *pccol  = $%08lX", (unsigned long)pccol);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLNumResultCols] NULL == lpstmt");
    // Taken only once the handle is known to be a statement, and held until the function returns.
    ConnectionLock lock(lpstmt);
    if (!pccol) return Fail(lpstmt, "S1009", "[SQLNumResultCols] pccol must not be NULL");
    *pccol = 0;
    if (!lpstmt->pszQuery) return Fail(lpstmt, "S1010", "[SQLNumResultCols] no prepared statement");
    // A query without a result, or with a result of no fields, is no error: the count stays 0.
    if (lpstmt->pMsqlResult && lpstmt->pMsqlResult->numFields > 0)
        *pccol = ClampToSmallInt(static_cast<std::size_t>(lpstmt->pMsqlResult->numFields));
    LogEntry('o', "[SQLNumResultCols] columns = %d", *pccol);
    return Exit("SQLNumResultCols", SQL_SUCCESS);
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLCHAR* szColName,
                                 SQLSMALLINT cbColNameMax, SQLSMALLINT* pcbColName, SQLSMALLINT* pfSqlType,
                                 SQLULEN* pcbColDef, SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLDescribeCol]  lpstmt       = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                  icol         =  %3d", icol);
    LogEntry(' ', "                  *szColName   = $%08lX", (unsigned long)szColName);
    LogEntry(' ', "                  cbColNameMax = $%08lX", (unsigned long)(std::uint16_t)cbColNameMax);
    LogEntry(' ', "                  *pcbColName  = $%08X", (unsigned)(std::uintptr_t)pcbColName);
    LogEntry(' ', "                  *pfSqlType   = $%08X", (unsigned)(std::uintptr_t)pfSqlType);
    LogEntry(' ', "                  *pcbColDef   = $%08X", (unsigned)(std::uintptr_t)pcbColDef);
    LogEntry(' ', "                  *pibScale    = $%08X", (unsigned)(std::uintptr_t)pibScale);
    LogEntry(' ', "                  *pfNullable  = $%08X", (unsigned)(std::uintptr_t)pfNullable);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLDescribeCol] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return DescribeColumn(lpstmt, icol, szColName, cbColNameMax, pcbColName, pfSqlType, pcbColDef, pibScale,
                          pfNullable);
}

// Each output may be NULL and is then left out. Without a buffer for the name (szColName NULL or a
// size of 0 or less) its length is not reported either: *pcbColName stays 0.
SQLRETURN DescribeColumn(LPSTMT lpstmt, SQLUSMALLINT icol, SQLCHAR* szColName, SQLSMALLINT cbColNameMax,
                         SQLSMALLINT* pcbColName, SQLSMALLINT* pfSqlType, SQLULEN* pcbColDef,
                         SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable) {

    // The outputs are cleared before anything is checked, so a failed call leaves them empty.
    if (szColName && cbColNameMax > 0) szColName[0] = '\0';
    if (pcbColName) *pcbColName = 0;
    if (pfSqlType) *pfSqlType = 0;
    if (pcbColDef) *pcbColDef = 0;
    if (pibScale) *pibScale = 0;
    if (pfNullable) *pfNullable = 0;

    if (!lpstmt->pszQuery || !lpstmt->pMsqlResult)
        return Fail(lpstmt, "S1010", "[SQLDescribeCol] no prepared statement");
    m_field* pField = nullptr;
    SQLRETURN rc =
        LookupColumn(lpstmt, icol, lpstmt->pMsqlResult->numFields, "[SQLDescribeCol] invalid column number",
                     "[SQLDescribeCol] column not available", &pField);
    if (rc != SQL_SUCCESS) return rc;

    if (szColName && cbColNameMax > 0) {
        char* pszName = reinterpret_cast<char*>(szColName);
        // The whole buffer is zeroed first, so nothing of the caller's old contents remains behind
        // a short name.
        std::memset(pszName, 0, static_cast<std::size_t>(cbColNameMax));
        CopyBounded(pszName, static_cast<std::size_t>(cbColNameMax), pField->name);
        LogEntry('o', "[SQLDescribeCol] name of col.  = %s", pszName);
        if (pcbColName) *pcbColName = ClampToSmallInt(std::strlen(pszName));
    }
    if (pfSqlType) {
        // 0 means that the mSQL type has no SQL type to report; the call fails then, but only when
        // the type was asked for.
        const SQLSMALLINT fSqlType = SqlTypeOfMsqlType(pField->type);
        if (fSqlType == 0) return Fail(lpstmt, "S1097", "[SQLDescribeCol] invalid column type detected");
        LogEntry('o', "[SQLDescribeCol] %s", SqlTypeName(fSqlType));
        *pfSqlType = fSqlType;
    }
    if (pcbColDef) {
        *pcbColDef = static_cast<SQLULEN>(ColumnPrecision(pField));
        LogEntry('o', "[SQLDescribeCol] max col. len. = %d", (int)*pcbColDef);
    }
    // The scale is 0 for every column, whatever its type.
    if (pibScale) {
        *pibScale = 0;
        LogEntry('o', "[SQLDescribeCol] column scale  = %d", 0);
    }
    if (pfNullable) {
        const bool fNotNull = (pField->flags & NOT_NULL_FLAG) != 0;
        *pfNullable = fNotNull ? SQL_NO_NULLS : SQL_NULLABLE;
        LogEntry('o', "[SQLDescribeCol] NULLs allowed = %s", fNotNull ? "no" : "yes");
    }
    // LookupColumn left the position behind column icol; code that goes through the fields in turn
    // starts at the first again.
    msqlFieldSeek(lpstmt->pMsqlResult, 0);
    return Exit("SQLDescribeCol", SQL_SUCCESS);
}

// ---- Column attributes ----

namespace {

// What a column attribute answers with: a number in *pfDesc, or a text in rgbDesc (and its length
// in *pcbDesc, but for Empty).
enum class Answer {
    ColumnCount,     // the result's number of columns
    SqlType,         // the SQL type of the column's mSQL type
    DescType,        // SQL_DATA_TYPE of the type
    Length,          // ColumnLength
    Precision,       // ColumnPrecision
    DisplaySize,     // the field's length for char and text, the type's display size otherwise
    Nullable,        // SQL_NO_NULLS or SQL_NULLABLE from the field's flags
    Unsigned,        // SQL_COLUMN_UNSIGNED of the type
    CaseSensitive,   // SQL_COLUMN_CASE_SENSITIVE of the type
    Searchable,      // SQL_COLUMN_SEARCHABLE of the type
    Radix,           // NUM_PREC_RADIX of the type
    Unnamed,         // SQL_NAMED or SQL_UNNAMED
    Zero,            // 0: scale, money, auto-increment
    ReadWriteUnknown, // SQL_ATTR_READWRITE_UNKNOWN
    // The border between the two kinds: IsTextAnswer takes everything from here on as text. A new
    // number answer belongs above this line and a new text answer below it, or ColumnAttribute
    // fills the wrong output.
    FirstText,
    Name = FirstText, // the column's name
    TableName,        // the field's table
    AttributeTypeName, // the type's SQL_COLUMN_TYPE_NAME
    LocalTypeName,     // the type's mSQL name
    LiteralQuote,      // the type's literal prefix and suffix
    Empty              // the empty text, *pcbDesc not written
};

// Attribute numbers outside ODBC's list that applications of the ODBC 2 era ask for; each answers
// with the empty text.
enum : SQLUSMALLINT { COLUMN_ATTR_OLD_19 = 19, COLUMN_ATTR_OLD_20 = 20, COLUMN_ATTR_OLD_1250 = 1250 };

// One row of the table: the attribute number an application passes and the kind of answer it gets.
// Several numbers may share an answer, as SQL_COLUMN_NAME and SQL_COLUMN_LABEL do.
struct ColumnAttributeFacts {
    SQLUSMALLINT fDescType;
    Answer answer;
};

// The attributes SQLColAttributes answers: ODBC 2's SQL_COLUMN_* and the ODBC 3 field identifiers
// a driver manager passes on unchanged.
const ColumnAttributeFacts kColumnAttributes[] = {
    {SQL_COLUMN_COUNT, Answer::ColumnCount},
    {SQL_COLUMN_NAME, Answer::Name},
    {SQL_COLUMN_TYPE, Answer::SqlType},
    {SQL_COLUMN_LENGTH, Answer::Length},
    {SQL_COLUMN_PRECISION, Answer::Precision},
    {SQL_COLUMN_SCALE, Answer::Zero},
    {SQL_COLUMN_DISPLAY_SIZE, Answer::DisplaySize},
    {SQL_COLUMN_NULLABLE, Answer::Nullable},
    {SQL_COLUMN_UNSIGNED, Answer::Unsigned},
    {SQL_COLUMN_MONEY, Answer::Zero},
    {SQL_COLUMN_UPDATABLE, Answer::ReadWriteUnknown},
    {SQL_COLUMN_AUTO_INCREMENT, Answer::Zero},
    {SQL_COLUMN_CASE_SENSITIVE, Answer::CaseSensitive},
    {SQL_COLUMN_SEARCHABLE, Answer::Searchable},
    {SQL_COLUMN_TYPE_NAME, Answer::AttributeTypeName},
    {SQL_COLUMN_TABLE_NAME, Answer::Empty},
    {SQL_COLUMN_OWNER_NAME, Answer::Empty},
    {SQL_COLUMN_QUALIFIER_NAME, Answer::Empty},
    {SQL_COLUMN_LABEL, Answer::Name},
    {COLUMN_ATTR_OLD_19, Answer::Empty},
    {COLUMN_ATTR_OLD_20, Answer::Empty},
    {COLUMN_ATTR_OLD_1250, Answer::Empty},
    {SQL_DESC_COUNT, Answer::ColumnCount},
    {SQL_DESC_TYPE, Answer::DescType},
    {SQL_DESC_LENGTH, Answer::Precision},
    {SQL_DESC_PRECISION, Answer::Precision},
    {SQL_DESC_SCALE, Answer::Zero},
    {SQL_DESC_NULLABLE, Answer::Nullable},
    {SQL_DESC_NAME, Answer::Name},
    {SQL_DESC_UNNAMED, Answer::Unnamed},
    {SQL_DESC_OCTET_LENGTH, Answer::Length},
    {SQL_DESC_NUM_PREC_RADIX, Answer::Radix},
    {SQL_DESC_BASE_COLUMN_NAME, Answer::Name},
    {SQL_DESC_BASE_TABLE_NAME, Answer::TableName},
    {SQL_DESC_LOCAL_TYPE_NAME, Answer::LocalTypeName},
    {SQL_DESC_LITERAL_PREFIX, Answer::LiteralQuote},
    {SQL_DESC_LITERAL_SUFFIX, Answer::LiteralQuote},
};

// The first row with the number wins; a number the table does not hold gives NULL. The pointer
// leads into the constant table, so it stays valid and is not freed.
const ColumnAttributeFacts* ColumnAttributeOf(SQLUSMALLINT fDescType) {
    for (const ColumnAttributeFacts& attribute : kColumnAttributes)
        if (attribute.fDescType == fDescType) return &attribute;
    return nullptr;
}

bool IsTextAnswer(Answer answer) {
    return answer >= Answer::FirstText;
}

// The number an attribute answers for the column pField (of type pType, NULL for a code without a
// type) of the result pResult.
SQLLEN NumberAnswer(Answer answer, const m_result* pResult, const m_field* pField, const MsqlType* pType) {
    switch (answer) {
    case Answer::ColumnCount:
        return pResult->numFields;
    case Answer::SqlType:
        // 0 is ODBC's SQL_UNKNOWN_TYPE, the answer for a code without a type.
        return pType ? pType->fSqlType : 0;
    case Answer::DescType:
        return pType ? pType->fSqlDataType : 0;
    case Answer::Length:
        return ColumnLength(pField);
    case Answer::Precision:
        return ColumnPrecision(pField);
    case Answer::DisplaySize:
        // Read from the left: no type gives 0; a type whose size is its length gives the field's
        // own length, so a char(20) column answers 20; any other gives the fixed size of its type.
        return !pType ? 0 : pType->fSizeIsLength ? pField->length : pType->cbDisplaySize;
    case Answer::Nullable:
        return (pField->flags & NOT_NULL_FLAG) ? SQL_NO_NULLS : SQL_NULLABLE;
    case Answer::Unsigned:
        return pType ? pType->fColumnUnsigned : 0;
    case Answer::CaseSensitive:
        return pType ? pType->fColumnCaseSensitive : 0;
    case Answer::Searchable:
        return pType ? pType->fColumnSearchable : SQL_UNSEARCHABLE;
    case Answer::Radix:
        return pType ? pType->iRadix : 0;
    case Answer::Unnamed:
        return pField->name && *pField->name ? SQL_NAMED : SQL_UNNAMED;
    case Answer::ReadWriteUnknown:
        return SQL_ATTR_READWRITE_UNKNOWN;
    // Zero ends here. The text answers would too, but ColumnAttribute sends those to TextAnswer.
    default:
        return 0;
    }
}

// The text an attribute answers for the column pField (of type pType); never NULL.
const char* TextAnswer(Answer answer, const m_field* pField, const MsqlType* pType) {
    // Stays NULL for Empty, for a column or type that lacks the text and for a code without a
    // type; the last line turns all of these into the empty text.
    const char* pszText = nullptr;
    switch (answer) {
    case Answer::Name:
        pszText = pField->name;
        break;
    case Answer::TableName:
        pszText = pField->table;
        break;
    case Answer::AttributeTypeName:
        pszText = pType ? pType->pszAttributeName : nullptr;
        break;
    case Answer::LocalTypeName:
        pszText = pType ? pType->pszName : nullptr;
        break;
    // Prefix and suffix are the same text, so both attributes share this answer.
    case Answer::LiteralQuote:
        pszText = pType ? pType->pszQuote : nullptr;
        break;
    default:
        break;
    }
    return pszText ? pszText : "";
}

} // namespace

// Tells whether ColumnAttribute would answer fDescType in rgbDesc. False covers both a number
// attribute and one the table does not know, so it is no proof that the attribute exists.
bool IsTextAttribute(SQLUSMALLINT fDescType) {
    const ColumnAttributeFacts* attribute = ColumnAttributeOf(fDescType);
    return attribute && IsTextAnswer(attribute->answer);
}

SQLRETURN SQL_API SQLColAttributes(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLUSMALLINT fDescType,
                                   SQLPOINTER rgbDesc, SQLSMALLINT cbDescMax, SQLSMALLINT* pcbDesc,
                                   SQLLEN* pfDesc) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLColAttributes]  lpstmt     = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                    icol       =  %5d", icol);
    LogEntry(' ', "                    fDescType  = $%08lX", (unsigned long)fDescType);
    LogEntry(' ', "                    rgbDesc    = $%08lX", (unsigned long)rgbDesc);
    LogEntry(' ', "                    cbDescMax  =  %5d", cbDescMax);
    LogEntry(' ', "                    pcbDesc    = $%08lX", (unsigned long)pcbDesc);
    LogEntry(' ', "                    pfDesc     = $%08lX", (unsigned long)pfDesc);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLColAttributes] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return ColumnAttribute(lpstmt, icol, fDescType, rgbDesc, cbDescMax, pcbDesc, pfDesc);
}

// The checks run in a fixed order: statement, column, output pointer, attribute number; with
// several things wrong, the first of them gives the error. A successful call writes its answer
// either to *pfDesc or to rgbDesc, never to both.
SQLRETURN ColumnAttribute(LPSTMT lpstmt, SQLUSMALLINT icol, SQLUSMALLINT fDescType, SQLPOINTER rgbDesc,
                          SQLSMALLINT cbDescMax, SQLSMALLINT* pcbDesc, SQLLEN* pfDesc) {
    if (!lpstmt->pszQuery || !lpstmt->pMsqlResult)
        return Fail(lpstmt, "S1010", "[SQLColAttributes] no prepared statement");
    m_result* pResult = lpstmt->pMsqlResult;
    m_field* pField = nullptr;
    // The column is looked up for every attribute, SQL_COLUMN_COUNT included, so icol must name an
    // existing column there as well.
    SQLRETURN rc = LookupColumn(lpstmt, icol, pResult->numFields, "[SQLColAttributes] invalid column number",
                                "[SQLColAttributes] column not available", &pField);
    if (rc != SQL_SUCCESS) return rc;

    const ColumnAttributeFacts* attribute = ColumnAttributeOf(fDescType);
    // An unknown number makes fText false, which is why the next test asks for attribute as well:
    // without that, an unknown number with no pfDesc would answer S1090 instead of S1091.
    const bool fText = attribute && IsTextAnswer(attribute->answer);
    if (attribute && !fText && !pfDesc) return Fail(lpstmt, "S1090", "[SQLColAttributes] NULL == pfDesc");
    // A negative cbDescMax leaves no room for a copy either: refused like 0.
    if (fText && (!rgbDesc || cbDescMax <= 0)) return Fail(lpstmt, "S1090", "[SQLColAttributes] NULL == rgbDesc");
    if (!attribute) return Fail(lpstmt, "S1091", "[SQLColAttributes] invalid fDescType value");

    // May be NULL. The call still succeeds then, with the fallback value or the empty text for
    // what depends on the type, unlike DescribeColumn, which fails with S1097 when asked for it.
    const MsqlType* pType = MsqlTypeByCode(pField->type);
    // Used in the trace only: a number answer has no text to show there.
    const char* pszWritten = "<NULL>";
    if (!fText) {
        *pfDesc = NumberAnswer(attribute->answer, pResult, pField, pType);
    } else {
        char* pszDesc = static_cast<char*>(rgbDesc);
        CopyBounded(pszDesc, static_cast<std::size_t>(cbDescMax), TextAnswer(attribute->answer, pField, pType));
        // For Empty the caller's *pcbDesc is left alone. For the other texts the length is counted
        // in the buffer after the copy, not in the source.
        if (attribute->answer != Answer::Empty && pcbDesc) *pcbDesc = ClampToSmallInt(std::strlen(pszDesc));
        pszWritten = pszDesc;
    }
    LogEntry('o', "[SQLColAttributes] rgbDesc = '%s'\n", pszWritten);
    LogEntry('o', "[SQLColAttributes] pcbDesc = %5d\n", pcbDesc ? *pcbDesc : 0);
    LogEntry('o', "[SQLColAttributes] pfDesc  = %5d\n", pfDesc ? (int)*pfDesc : 0);
    // Rewound for the next reader, as in DescribeColumn.
    msqlFieldSeek(pResult, 0);
    return Exit("SQLColAttributes", SQL_SUCCESS);
}
