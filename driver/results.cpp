// Result sets: error retrieval, description, attributes, binding, fetching and reading column data.
#include "driver/sqltext.h"
#include "driver/types.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

// ---- Type mapping and the column lookup ----

SQLRETURN LookupColumn(LPSTMT lpstmt, SQLUSMALLINT icol, std::int32_t cMaxCol, const char* badNumberMsg,
                       const char* notAvailableMsg, m_field** ppField) {
    // Reaches column icol by stepping the result's field cursor from the start, since that cursor
    // is the one way used here to get at a column's description. The caller must have checked that
    // a result exists, and passes its own limit and message texts, so the diagnostic names the
    // ODBC call that was made. *ppField is set on success alone.
    m_result* pResult = lpstmt->pMsqlResult;
    msqlFieldSeek(pResult, 0);
    // icol counts from 1, so 0 is refused along with numbers above cMaxCol. The limit is the
    // caller's: SQLBindCol passes a smaller one than the description calls when the result has
    // more columns than there are binding slots.
    if (icol == 0 || icol > cMaxCol) return Fail(lpstmt, "S1002", badNumberMsg);
    msqlFieldSeek(pResult, 0);
    m_field* pField = nullptr;
    // Column 3 takes three fetches, and pField ends on the third description. The cursor is then
    // left just after that column, which is why the callers seek back to 0 before they return
    // successfully.
    for (SQLUSMALLINT i = 0; i < icol; i++) {
        pField = msqlFetchField(pResult);
        if (!pField) break;
    }
    // Reached when the result hands out fewer descriptions than its numFields promised. That gets
    // its own state, 07005, apart from the S1002 of a number out of range.
    if (!pField) return Fail(lpstmt, "07005", notAvailableMsg);
    *ppField = pField;
    return SQL_SUCCESS;
}

// Clears the five parallel arrays that describe the bound columns, entry icol - 1 belonging to
// column icol. They go together because FetchRow takes a non-null pResultVar as "bound" and then
// trusts the type, length and length pointer beside it. The pointers are the application's
// buffers, so they are dropped and not freed.
void ForgetColumnBindings(LPSTMT lpstmt) {
    std::memset(lpstmt->fSqlType, 0, sizeof lpstmt->fSqlType);
    std::memset(lpstmt->fCType, 0, sizeof lpstmt->fCType);
    std::memset(lpstmt->pResultVar, 0, sizeof lpstmt->pResultVar);
    std::memset(lpstmt->pResultLen, 0, sizeof lpstmt->pResultLen);
    std::memset(lpstmt->cbMaxLen, 0, sizeof lpstmt->cbMaxLen);
}

// ---- Description ----

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT hstmt, SQLSMALLINT* pccol) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLNumResultCols]  lpstmt = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                   *pccol  = $%08lX", (unsigned long)pccol);
    // The handle is tested before the lock is built, because the lock is made from the statement.
    // The lock object then lives until the function returns, so it covers each of the exits below
    // it. The other entry points follow the same order.
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLNumResultCols] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    if (!pccol) return Fail(lpstmt, "S1009", "[SQLNumResultCols] pccol must not be NULL");
    *pccol = 0;
    if (!lpstmt->pszQuery) return Fail(lpstmt, "S1010", "[SQLNumResultCols] no prepared statement");
    // A prepared statement without a result set, or one whose result has no fields, is no error:
    // the count stays at the 0 stored above and the call succeeds.
    if (lpstmt->pMsqlResult && lpstmt->pMsqlResult->numFields > 0)
        *pccol = ClampToSmallInt(static_cast<std::size_t>(lpstmt->pMsqlResult->numFields));
    LogEntry('o', "[SQLNumResultCols] columns = %d", *pccol);
    return Exit("SQLNumResultCols", SQL_SUCCESS);
}

// Describes one column of the current result. The application may pass null for any output it does
// not want, and each is handled on its own. The outputs are filled in order, name first, so a
// column type refused further down leaves the name already written while the type and the later
// outputs keep their cleared values.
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

    // The outputs are cleared before anything is checked, so a failed call leaves them empty.
    if (szColName && cbColNameMax > 0) szColName[0] = '\0';
    if (pcbColName) *pcbColName = 0;
    if (pfSqlType) *pfSqlType = 0;
    if (pcbColDef) *pcbColDef = 0;
    if (pibScale) *pibScale = 0;
    if (pfNullable) *pfNullable = 0;

    // The description comes from the stored result, so preparing alone is not enough here: the
    // statement must also hold a result set.
    if (!lpstmt->pszQuery || !lpstmt->pMsqlResult)
        return Fail(lpstmt, "S1010", "[SQLDescribeCol] no prepared statement");
    m_field* pField = nullptr;
    SQLRETURN rc =
        LookupColumn(lpstmt, icol, lpstmt->pMsqlResult->numFields, "[SQLDescribeCol] invalid column number",
                     "[SQLDescribeCol] column not available", &pField);
    if (rc != SQL_SUCCESS) return rc;

    // A name buffer is used only when its length is positive. The length is signed, and the test
    // must come before the casts to size_t, where a negative value would turn into a huge one.
    if (szColName && cbColNameMax > 0) {
        char* pszName = reinterpret_cast<char*>(szColName);
        // The whole buffer is zeroed, not just the part the name needs, so cbColNameMax must be
        // the true size of the application's buffer.
        std::memset(pszName, 0, static_cast<std::size_t>(cbColNameMax));
        CopyBounded(pszName, static_cast<std::size_t>(cbColNameMax), pField->name);
        LogEntry('o', "[SQLDescribeCol] name of col.  = %s", pszName);
        if (pcbColName) *pcbColName = ClampToSmallInt(std::strlen(pszName));
    }
    if (pfSqlType) {
        // This switch only traces the type and turns away those the driver has no SQL type for.
        // The value is stored after it, so *pfSqlType remains 0 when the type is refused.
        switch (SqlTypeOfMsqlType(pField->type)) {
        case SQL_INTEGER:
            LogEntry('o', "[SQLDescribeCol] SQL_INTEGER");
            break;
        case SQL_BIGINT:
            LogEntry('o', "[SQLDescribeCol] SQL_BIGINT");
            break;
        case SQL_REAL:
            LogEntry('o', "[SQLDescribeCol] SQL_REAL");
            break;
        case SQL_CHAR:
            LogEntry('o', "[SQLDescribeCol] SQL_CHAR");
            break;
        case SQL_DATE:
            LogEntry('o', "[SQLDescribeCol] SQL_DATE");
            break;
        case SQL_TIME:
            LogEntry('o', "[SQLDescribeCol] SQL_TIME");
            break;
        default:
            return Fail(lpstmt, "S1097", "[SQLDescribeCol] invalid column type detected");
        }
        *pfSqlType = SqlTypeOfMsqlType(pField->type);
    }
    if (pcbColDef) {
        *pcbColDef = static_cast<SQLULEN>(ColumnPrecision(pField));
        LogEntry('o', "[SQLDescribeCol] max col. len. = %d", (int)*pcbColDef);
    }
    if (pibScale) {
        *pibScale = 0;
        LogEntry('o', "[SQLDescribeCol] column scale  = %d", 0);
    }
    if (pfNullable) {
        // The server's flag says "not null", while ODBC asks whether NULL is allowed, so the sense
        // is turned round: flag set gives SQL_NO_NULLS, flag clear gives SQL_NULLABLE.
        const bool fNotNull = (pField->flags & NOT_NULL_FLAG) != 0;
        *pfNullable = fNotNull ? SQL_NO_NULLS : SQL_NULLABLE;
        LogEntry('o', "[SQLDescribeCol] NULLs allowed = %s", fNotNull ? "no" : "yes");
    }
    // LookupColumn left the field cursor behind the described column. It is put back so that the
    // next reader of the fields begins at the first one.
    msqlFieldSeek(lpstmt->pMsqlResult, 0);
    return Exit("SQLDescribeCol", SQL_SUCCESS);
}

// ---- Column attributes ----

SQLRETURN SQL_API SQLColAttributes(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLUSMALLINT fDescType,
                                   SQLPOINTER rgbDesc, SQLSMALLINT cbDescMax, SQLSMALLINT* pcbDesc,
                                   SQLLEN* pfDesc) {
    // Works in three steps: find the column, let the switch choose the kind of answer and its
    // value without touching the application's memory, then check the output that kind needs and
    // write it. A new attribute therefore needs only a case that sets fKind and nValue or pszText.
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
    if (!lpstmt->pszQuery || !lpstmt->pMsqlResult)
        return Fail(lpstmt, "S1010", "[SQLColAttributes] no prepared statement");
    m_result* pResult = lpstmt->pMsqlResult;
    m_field* pField = nullptr;
    SQLRETURN rc = LookupColumn(lpstmt, icol, pResult->numFields, "[SQLColAttributes] invalid column number",
                                "[SQLColAttributes] column not available", &pField);
    if (rc != SQL_SUCCESS) return rc;

    // Number attributes answer in *pfDesc; text attributes in rgbDesc (fSetLength: and *pcbDesc).
    enum { kNumber, kText, kUnknown } fKind = kUnknown;
    // Tells the text attributes whose length goes to *pcbDesc from those that write their text and
    // leave *pcbDesc as it was.
    bool fSetLength = false;
    SQLLEN nValue = 0;
    const char* pszText = "";
    const std::int32_t fType = pField->type;
    // Null for a type code that the driver's type table does not hold. The cases below that use
    // pType each supply their own value for that, such as 0 or SQL_UNSEARCHABLE.
    const MsqlType* pType = MsqlTypeByCode(fType);
    switch (fDescType) {
    case SQL_COLUMN_COUNT:
        fKind = kNumber, nValue = pResult->numFields;
        break;
    case SQL_COLUMN_NAME:
    case SQL_COLUMN_LABEL:
        fKind = kText, fSetLength = true, pszText = pField->name ? pField->name : "";
        break;
    case SQL_COLUMN_TYPE:
        fKind = kNumber, nValue = pType ? pType->fSqlType : 0;
        break;
    case SQL_COLUMN_LENGTH:
        fKind = kNumber, nValue = pField->length;
        break;
    case SQL_COLUMN_PRECISION:
        fKind = kNumber, nValue = ColumnPrecision(pField);
        break;
    case SQL_COLUMN_DISPLAY_SIZE:
        // A type whose size is its length shows as many characters as the column is long, so a
        // char column of length 20 answers 20. Other known types have one display size from the
        // type table, and an unknown type answers 0.
        fKind = kNumber, nValue = !pType ? 0 : pType->fSizeIsLength ? pField->length : pType->cbDisplaySize;
        break;
    case SQL_COLUMN_SCALE:
        fKind = kNumber, nValue = 0;
        break;
    case SQL_COLUMN_NULLABLE:
        fKind = kNumber, nValue = (pField->flags & NOT_NULL_FLAG) ? SQL_NO_NULLS : SQL_NULLABLE;
        break;
    case SQL_COLUMN_UNSIGNED:
        fKind = kNumber, nValue = pType ? pType->fColumnUnsigned : 0;
        break;
    case SQL_COLUMN_MONEY:
        fKind = kNumber, nValue = 0;
        break;
    case SQL_COLUMN_UPDATABLE:
        fKind = kNumber, nValue = SQL_ATTR_READWRITE_UNKNOWN;
        break;
    case SQL_COLUMN_AUTO_INCREMENT:
        fKind = kNumber, nValue = 0;
        break;
    case SQL_COLUMN_CASE_SENSITIVE:
        fKind = kNumber, nValue = pType ? pType->fColumnCaseSensitive : 0;
        break;
    case SQL_COLUMN_SEARCHABLE:
        fKind = kNumber, nValue = pType ? pType->fColumnSearchable : SQL_UNSEARCHABLE;
        break;
    case SQL_COLUMN_TYPE_NAME:
        fKind = kText, fSetLength = true, pszText = pType ? pType->pszAttributeName : "";
        break;
    case SQL_COLUMN_TABLE_NAME:
    case SQL_COLUMN_OWNER_NAME:
    case SQL_COLUMN_QUALIFIER_NAME:
    case 19:
    case 20:
    case 1250:
        // pszText keeps its initial empty string here, so these attributes succeed with an empty
        // text, and fSetLength stays false.
        fKind = kText;
        break;
    default:
        break;
    }
    // The outputs are tested after the switch because only then is it known which one is needed: a
    // number attribute may come with a null rgbDesc, and a text attribute with a null pfDesc.
    if (fKind == kNumber && !pfDesc) return Fail(lpstmt, "S1090", "[SQLColAttributes] NULL == pfDesc");
    // A negative cbDescMax leaves no room for a copy either: refused like 0.
    if (fKind == kText && (!rgbDesc || cbDescMax <= 0))
        return Fail(lpstmt, "S1090", "[SQLColAttributes] NULL == rgbDesc");
    if (fKind == kUnknown) return Fail(lpstmt, "S1091", "[SQLColAttributes] invalid fDescType value");

    // Shown in the trace as the text answer when the attribute is a number. For a text attribute
    // it is replaced by the application's buffer, so the trace shows what was really delivered.
    const char* pszWritten = "<NULL>";
    if (fKind == kNumber) {
        *pfDesc = nValue;
    } else {
        char* pszDesc = static_cast<char*>(rgbDesc);
        // The cast is sound because a cbDescMax of 0 or less was turned away above for text
        // attributes.
        CopyBounded(pszDesc, static_cast<std::size_t>(cbDescMax), pszText);
        if (fSetLength && pcbDesc) *pcbDesc = ClampToSmallInt(std::strlen(pszDesc));
        pszWritten = pszDesc;
    }
    LogEntry('o', "[SQLColAttributes] rgbDesc = '%s'\n", pszWritten);
    LogEntry('o', "[SQLColAttributes] pcbDesc = %5d\n", pcbDesc ? *pcbDesc : 0);
    LogEntry('o', "[SQLColAttributes] pfDesc  = %5d\n", pfDesc ? (int)*pfDesc : 0);
    msqlFieldSeek(pResult, 0);
    return Exit("SQLColAttributes", SQL_SUCCESS);
}

// ---- Binding ----

// The buffer length a C type of fixed size needs; -1 for a C type SQLGetData cannot deliver.
// SQL_C_BINARY has no fixed size and answers 0: the application's length is used.
static SQLLEN FixedCTypeLength(SQLSMALLINT fCType) {
    // SQL_C_CHAR has no case and gives -1 as well, so callers must deal with text themselves.
    // SQLBindCol handles it before asking, and SQLExtendedFetch takes any answer that is not
    // positive to mean "use the bound buffer length".
    switch (fCType) {
    case SQL_C_BINARY:
        return 0;
    case SQL_C_BIT:
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
        return 1;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
        return 2;
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_FLOAT:
        return 4;
    case SQL_C_DOUBLE:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
        return 8;
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
        return sizeof(DATE_STRUCT);
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME:
        return sizeof(TIME_STRUCT);
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
        return sizeof(TIMESTAMP_STRUCT);
    default:
        return -1;
    }
}

// Gives names for the trace of SQLBindCol and decides nothing. Several C types share one name,
// such as the signed and unsigned short types.
static const char* CTypeName(SQLSMALLINT fCType) {
    switch (fCType) {
    case SQL_C_LONG:
        return "SQL_C_INTEGER";
    case SQL_C_FLOAT:
        return "SQL_C_REAL";
    case SQL_C_DATE:
        return "SQL_C_DATE";
    case SQL_C_TIME:
        return "SQL_C_TIME";
    case SQL_C_TIMESTAMP:
        return "SQL_C_TIMESTAMP";
    case SQL_C_DOUBLE:
        return "SQL_C_DOUBLE";
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
        return "SQL_C_SHORT";
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
        return "SQL_C_BIGINT";
    case SQL_C_BINARY:
        return "SQL_C_BINARY";
    default:
        // Separates types that can be delivered but have no name of their own here from those that
        // cannot: SQL_C_UTINYINT has a length of 1 and gives SQL_C_OTHER, while a type of length
        // -1 gives SQL_C_UNKNOWN.
        return FixedCTypeLength(fCType) < 0 ? "SQL_C_UNKNOWN" : "SQL_C_OTHER";
    }
}

// Names the SQL type for SQLBindCol's trace. A column type without a mapping shows as SQL_UNKNOWN.
static const char* SqlTypeName(SQLSMALLINT fSqlType) {
    switch (fSqlType) {
    case SQL_INTEGER:
        return "SQL_INTEGER";
    case SQL_BIGINT:
        return "SQL_BIGINT";
    case SQL_CHAR:
        return "SQL_CHAR";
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

SQLRETURN SQL_API SQLBindCol(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                             SQLLEN cbValueMax, SQLLEN* pcbValue) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLBindCol]  lpstmt     = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "              icol       =  %5d", icol);
    LogEntry(' ', "              fCType     = $%08lX", (unsigned long)(std::uint32_t)(std::int32_t)fCType);
    LogEntry(' ', "              rgbValue   = $%08lX", (unsigned long)rgbValue);
    LogEntry(' ', "              cbValueMax =  %5d", (int)cbValueMax);
    LogEntry(' ', "              pcbValue   = $%08lX", (unsigned long)pcbValue);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLBindCol] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    if (pcbValue) *pcbValue = 0;
    // Binding looks at the column's type, so a result must already be there. Unlike
    // SQLBindParameter, which may come before the statement is prepared, a column cannot be bound
    // ahead of its result.
    if (!lpstmt->pszQuery || !lpstmt->pMsqlResult)
        return Fail(lpstmt, "S1010", "[SQLBindCol] no prepared statement");
    std::int32_t cMaxCol = lpstmt->pMsqlResult->numFields;
    // The binding arrays hold MAX_BOUND_COLUMNS entries. Without this limit a column beyond them,
    // though present in the result, would index past their end.
    if (cMaxCol > MAX_BOUND_COLUMNS) cMaxCol = MAX_BOUND_COLUMNS;
    m_field* pField = nullptr;
    SQLRETURN rc = LookupColumn(lpstmt, icol, cMaxCol, "[SQLBindCol] invalid column number",
                                "[SQLBindCol] column not available", &pField);
    if (rc != SQL_SUCCESS) return rc;
    // Columns count from 1 and slots from 0. LookupColumn has refused 0 and anything above the
    // limit, so i is a valid index from here on.
    const int i = icol - 1;

    // Every column type can be bound; the value is converted by SQLGetData's rules on each fetch.
    lpstmt->fSqlType[i] = SqlTypeOfMsqlType(pField->type);
    LogEntry('+', "[SQLBindCol] SQL data type = %s", SqlTypeName(lpstmt->fSqlType[i]));

    lpstmt->fCType[i] = fCType;
    // Starts from the slot's earlier length, which stays in force when the requested C type turns
    // out to have no fixed length.
    SQLLEN cbComputed = lpstmt->cbMaxLen[i];
    switch (fCType) {
    case SQL_C_CHAR:
    case 16:
        LogEntry('+', "[SQLBindCol] C data type   = SQL_C_CHAR");
        if (const MsqlType* pType = MsqlTypeByCode(pField->type))
            cbComputed = pType->fSizeIsLength ? pField->length : pType->cbCharBinding;
        else
            cbComputed = 32;
        // A char column's values are at most its length: a shorter buffer is refused here. Other
        // values that do not fit are cut at fetch time.
        if (rgbValue && pField->type == CHAR_TYPE && cbComputed > cbValueMax) {
            lpstmt->cbMaxLen[i] = 0;
            return Fail(lpstmt, "S1090", "[SQLBindCol] result greater than allowed");
        }
        break;
    case SQL_C_DEFAULT:
        LogEntry('+', "[SQLBindCol] C data type   = SQL_C_DEFAULT");
        // The column's own length serves as the buffer length unless the application also passes
        // pcbValue, in which case cbValueMax replaces it further down.
        cbComputed = pField->length;
        // The default is settled now, from the column's type, and the concrete C type is stored.
        // FetchRow hands that to ReadColumn, which then has no default to resolve on each row.
        lpstmt->fCType[i] = DefaultCTypeOfMsqlType(pField->type);
        // When the mapping has no C type to offer it gives SQL_C_DEFAULT back. Changing that to 0
        // sends the call into the common refusal below.
        if (lpstmt->fCType[i] == SQL_C_DEFAULT) lpstmt->fCType[i] = 0;
        if (rgbValue && pField->type == CHAR_TYPE && cbValueMax < pField->length) {
            lpstmt->cbMaxLen[i] = 0;
            return Fail(lpstmt, "S1090", "[SQLBindCol] result greater than allowed");
        }
        break;
    default: {
        SQLLEN cbFixed = FixedCTypeLength(fCType);
        LogEntry('+', "[SQLBindCol] C data type   = %s", CTypeName(fCType));
        if (cbFixed < 0) {
            // 0 marks a C type that cannot be delivered. The error is raised after the switch, in
            // the one place that also serves a column type without an SQL type.
            lpstmt->fCType[i] = 0;
        } else {
            cbComputed = cbFixed;
        }
        break;
    }
    }
    lpstmt->cbMaxLen[i] = cbComputed;
    if (lpstmt->fSqlType[i] == 0 || lpstmt->fCType[i] == 0) {
        // A null pointer is what marks a slot as unbound, so FetchRow will pass over this column
        // and not convert into a buffer of an unsupported type.
        lpstmt->pResultVar[i] = nullptr;
        return Fail(lpstmt, "S1003", "[SQLBindCol] unsupported C data type");
    }
    if (rgbValue) lpstmt->pResultVar[i] = rgbValue;
    LogEntry('+', "[SQLBindCol] max. length   = %d", (int)lpstmt->cbMaxLen[i]);
    if (pcbValue) {
        // With a length variable given, the application's buffer length replaces the computed one.
        // That matters for text and binary, where ReadColumn copies up to this length. For types
        // of fixed size ReadColumn ignores it, and SQLExtendedFetch steps by the type's own size.
        lpstmt->cbMaxLen[i] = cbValueMax;
        lpstmt->pResultLen[i] = pcbValue;
        *pcbValue = 5;
    } else if (rgbValue && (lpstmt->fCType[i] == SQL_C_CHAR || lpstmt->fCType[i] == 16)) {
        // A character buffer is as long as the application says, length variable or not: the
        // type-derived length (2 for an integer column) would cut values that fit.
        lpstmt->cbMaxLen[i] = cbValueMax;
    }
    msqlFieldSeek(lpstmt->pMsqlResult, 0);
    return Exit("SQLBindCol", SQL_SUCCESS);
}

// ---- The current-row condition ----


// Builds the condition that identifies the current row of lpstmt into its szCursorName: for every
// named column whose value is not NULL a term (char and text: name >= 'v' AND name <= 'v'; date and
// time: name = 'v'; the others: name = v), joined by " AND ". The first term is taken whatever its
// length, a later one only while the condition and the term stay below 180 characters; a term that
// cannot be held in 1022 characters is left out. No term at all gives a single blank. The field
// stays zero after the condition.
static void BuildRowCondition(LPSTMT lpstmt) {
    // kCondMax limits the condition as terms are added, and kTermCap limits the first term alone,
    // leaving one byte of the field for the closing zero. On entry sRow must be a row and the
    // field cursor must stand on the first field. The result is what a "where current of"
    // statement is later matched with, so a column left out here makes the condition wider, and
    // ApplyPositioned deals with several matches.
    const std::size_t kCondMax = 180, kTermCap = CURSOR_NAME_SIZE - 1;
    m_result* pResult = lpstmt->pMsqlResult;
    const m_row sRow = lpstmt->sRow;
    char* Cursor = lpstmt->szCursorName;
    // The old length is taken before anything is overwritten, and with a bound. The clearing at
    // the end needs it, since a shorter new condition would otherwise be followed by the tail of
    // the old one.
    const std::size_t cbOld = strnlen(Cursor, CURSOR_NAME_SIZE);
    std::size_t cbHigh = cbOld; // how far this or the previous condition wrote
    std::size_t cbCursor = 0;
    bool ok = false;
    const std::int32_t cFields = pResult->numFields;
    for (std::int32_t i = 0; i < cFields; i++) {
        // One description is fetched for each turn of the loop, even for columns then skipped,
        // because this is what keeps the field cursor in step with sRow[i].
        const m_field* CurTableColumnInfo = msqlFetchField(pResult);
        if (!CurTableColumnInfo) break;
        const char* pszName = CurTableColumnInfo->name;
        const char* pszValue = sRow[i];
        // A NULL value gives no term at all, so the condition does not say that the column is
        // NULL. Rows that differ only there match as well.
        if (!pszName || !*pszName || !pszValue) continue;
        // The term is written in place after " AND " and kept only when it fits: the first in the
        // whole field, a later one only while the condition and the term stay below kCondMax.
        char* HelpCursor = Cursor + (ok ? cbCursor + 5 : 0);
        // A later term gets what remains below 180, the five characters of " AND " not counted.
        // With name = "Ann" and id = 7, the first term "name >= 'Ann' AND name <= 'Ann'" has 31
        // characters, so the next goes to offset 36 with room for 179 - 31 = 148. After a first
        // term of 180 characters or more the room is 0 and no further term is taken.
        const std::size_t cbCap = ok ? (cbCursor + 1 < kCondMax ? kCondMax - 1 - cbCursor : 0) : kTermCap;
        TextSink term{HelpCursor, cbCap, 0};
        const MsqlType* pType = MsqlTypeByCode(CurTableColumnInfo->type);
        // A type the table does not know is written bare, like a number. Quoted values go through
        // PutEscaped, because a quote within the value would otherwise end the literal early.
        switch (pType ? pType->rowTerm : RowTerm::BareEqual) {
        case RowTerm::Range:
            term.Put(pszName);
            term.Put(" >= '");
            term.PutEscaped(pszValue, std::strlen(pszValue));
            term.Put("' AND ");
            term.Put(pszName);
            term.Put(" <= '");
            term.PutEscaped(pszValue, std::strlen(pszValue));
            term.Put("'");
            break;
        case RowTerm::QuotedEqual:
            term.Put(pszName);
            term.Put(" = '");
            term.PutEscaped(pszValue, std::strlen(pszValue));
            term.Put("'");
            break;
        case RowTerm::BareEqual:
            term.Put(pszName);
            term.Put(" = ");
            term.Put(pszValue);
            break;
        }
        // How far into the field this term reached, whether it is kept or not. cbHigh remembers
        // the furthest such point for the clearing at the end.
        const std::size_t cbReached = static_cast<std::size_t>(HelpCursor - Cursor) + term.Written();
        if (cbReached > cbHigh) cbHigh = cbReached;
        // A term that did not fit is left where it was written, and cbCursor does not move. The
        // next term overwrites it, or the final memset does. The loop goes on, as a shorter term
        // from a later column may still fit.
        if (term.Overflowed()) continue;
        // The joining word is written only once the term behind it is accepted, into the gap of
        // five bytes kept for it. A rejected term therefore never leaves a dangling " AND ".
        if (ok) std::memcpy(Cursor + cbCursor, " AND ", 5);
        cbCursor = cbReached;
        ok = true;
    }
    // With every value NULL, or no term that fits, the field still holds one blank.
    // ApplyPositioned refuses a condition made of blanks alone, so such a row cannot turn into an
    // update of the whole table.
    if (!ok) Cursor[cbCursor++] = ' ';
    // Zero from the new end over everything this or the previous condition wrote (terms left out
    // included), so the field holds nothing but the condition.
    if (cbHigh < cbCursor + 1) cbHigh = cbCursor + 1;
    // After the adjustment above at least one byte is cleared, which ends the string even when
    // nothing longer was ever written.
    std::memset(Cursor + cbCursor, 0, cbHigh - cbCursor);
}

// ---- Reading column data ----

namespace {

// What a C type asks for.
enum CKind {
    // ReadColumn turns this kind away before it touches any buffer, so its later switches carry an
    // empty case for it.
    kUnsupported,
    kChar,
    kBinary,
    kLong,
    kFloat,
    kDouble,
    kDate,
    kTime,
    kTimestamp,
    kInt8,
    kUInt8,
    kInt16,
    kUInt16,
    kInt32,
    kUInt32,
    kInt64,
    kUInt64,
    kBit
};

// Folds the C types into the conversions ReadColumn knows, the older and newer codes for date,
// time and timestamp meeting in one kind. SQL_C_LONG and SQL_C_SLONG stay apart although they
// convert alike, because the trace of a NULL value names only the first. SQL_C_DEFAULT is not
// known here and must be resolved beforehand.
CKind KindOfCType(SQLSMALLINT fCType) {
    switch (fCType) {
    case SQL_C_CHAR:
    case 16:
        return kChar;
    case SQL_C_BINARY:
        return kBinary;
    case SQL_C_LONG:
        return kLong;
    case SQL_C_FLOAT:
        return kFloat;
    case SQL_C_DOUBLE:
        return kDouble;
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
        return kDate;
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME:
        return kTime;
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
        return kTimestamp;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
        return kInt8;
    case SQL_C_UTINYINT:
        return kUInt8;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
        return kInt16;
    case SQL_C_USHORT:
        return kUInt16;
    case SQL_C_SLONG:
        return kInt32;
    case SQL_C_ULONG:
        return kUInt32;
    case SQL_C_SBIGINT:
        return kInt64;
    case SQL_C_UBIGINT:
        return kUInt64;
    case SQL_C_BIT:
        return kBit;
    default:
        return kUnsupported;
    }
}

// Blank, and the control characters from tab to carriage return. This is the set isspace has in
// the C locale, tested by hand so that the process's locale plays no part.
bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Reads text the way atoi reads a number (leading white space, an optional sign, digits up to the
// first other character; no digit gives 0) and holds the value to [lo, hi].
std::int64_t ReadInteger(const char* p, std::int64_t lo, std::int64_t hi) {
    // Some results: " 12abc" gives 12, "abc" gives 0, and for the range of a signed byte "300"
    // gives 127 and "-200" gives -128. Values out of range are held at the limit and not wrapped,
    // and the caller is not told.
    while (IsBlank(*p))
        p++;
    bool fNegative = false;
    if (*p == '+' || *p == '-') fNegative = *p++ == '-';
    std::uint64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        // Asks, before multiplying, whether magnitude * 10 + digit would pass UINT64_MAX
        // (18446744073709551615). With 1844674407370955161 read so far, a digit 5 still fits
        // exactly and a digit 6 does not. In that case the magnitude is pinned to the maximum,
        // which lies beyond any limit passed in, and the remaining digits are skipped.
        if (magnitude > (UINT64_MAX - digit) / 10) {
            magnitude = UINT64_MAX;
            while (*p >= '0' && *p <= '9')
                p++;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (fNegative) {
        // The size of lo as an unsigned number. Adding 1 before negating and again after keeps
        // INT64_MIN from being negated directly, which would overflow: -(INT64_MIN + 1) + 1 is
        // 9223372036854775808. For lo = 0 the result is 0, so every negative text gives 0.
        const std::uint64_t cbLow = lo < 0 ? static_cast<std::uint64_t>(-(lo + 1)) + 1 : 0;
        // A magnitude at or above the limit answers lo itself, so what is left to cast and negate
        // fits in 64 signed bits.
        return magnitude >= cbLow ? lo : -static_cast<std::int64_t>(magnitude);
    }
    return magnitude >= static_cast<std::uint64_t>(hi) ? hi : static_cast<std::int64_t>(magnitude);
}

// The same for an unsigned 64-bit value: a negative number gives 0, a larger one UINT64_MAX.
std::uint64_t ReadUnsigned(const char* p) {
    // Needed beside ReadInteger because that one returns a signed value and cannot go above
    // INT64_MAX.
    while (IsBlank(*p))
        p++;
    if (*p == '-') return 0;
    if (*p == '+') p++;
    std::uint64_t value = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        const unsigned digit = static_cast<unsigned>(*p - '0');
        // The same test before multiplying as in ReadInteger. The answer is known once it fails,
        // so the rest of the digits need not be read.
        if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

// Reads a decimal number at the start of the text (after white space), independent of the locale.
// False when the text does not begin with a number.
template <typename T> bool ReadFloating(const char* p, T* pValue) {
    while (IsBlank(*p))
        p++;
    // std::from_chars does not accept a leading plus sign, so it is skipped here. It stays when
    // another sign follows, so that "+-5" is rejected and not read as -5.
    if (*p == '+' && p[1] != '-' && p[1] != '+') p++;
    const char* end = p + std::strlen(p);
    T value{};
    std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond the type's range: what a conversion of the double gives (infinity or zero).
        double wide = 0;
        r = std::from_chars(p, end, wide, std::chars_format::general);
        if (r.ec == std::errc::result_out_of_range) wide = (*p == '-' ? -HUGE_VAL : HUGE_VAL);
        value = static_cast<T>(wide);
        *pValue = value;
        return true;
    }
    // The text did not begin with a number, and *pValue is left untouched. Callers that need a
    // defined value must set one beforehand, as the SQL_C_DOUBLE and SQL_C_BIT conversions do.
    if (r.ec != std::errc()) return false;
    *pValue = value;
    // What follows the number is not looked at: "12.5kg" succeeds with 12.5.
    return true;
}

// Copies bytes instead of assigning through a cast pointer, because the application's buffer need
// not be aligned for T. Exactly sizeof(T) bytes are written and no length is checked, so T must
// have the size of the C type the application asked for. Calls with a plain literal name T
// explicitly for that reason.
template <typename T> void Store(SQLPOINTER rgbValue, T value) {
    std::memcpy(rgbValue, &value, sizeof value);
}

} // namespace

// Writes the six argument lines of SQLGetData.
static void TraceGetDataArguments(LPSTMT lpstmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                                  SQLLEN cbValueMax, SQLLEN* pcbValue) {
    LogEntry(' ', "[SQLGetData]  lpstmt     = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "              icol       =  %5d", icol);
    LogEntry(' ', "              fCType     = $%08lX", (unsigned long)(std::uint32_t)(std::int32_t)fCType);
    LogEntry(' ', "              rgbValue   = $%08lX", (unsigned long)rgbValue);
    LogEntry(' ', "              cbValueMax =  %5d", (int)cbValueMax);
    LogEntry(' ', "              pcbValue   = $%08lX", (unsigned long)pcbValue);
}

// The work of SQLGetData after the handle check: checks, SQL_C_DEFAULT, NULL values and the
// conversion of column icol of the current row. fFromFetch: the transfer of a bound column by
// SQLFetch, which always delivers the value from its start and takes a cut value as delivered;
// otherwise a character or binary value that does not fit is delivered in pieces (SQL_SUCCESS_WITH_INFO,
// "01004"), the next call on the column continuing where the last stopped, and once the last piece
// went out the next call gives SQL_NO_DATA_FOUND.
static SQLRETURN ReadColumn(LPSTMT lpstmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                            SQLLEN cbValueMax, SQLLEN* pcbValue, bool fFromFetch, bool fTrace) {
    // SQLGetData and FetchRow both come through here, so bound and unbound columns convert alike.
    // The checks run from the statement to the column, the row, the C type and then the buffer,
    // and the first that fails decides the state reported.
    m_result* pResult = lpstmt->pMsqlResult;
    if (!lpstmt->pszQuery || !pResult) return Fail(lpstmt, "S1010", "[SQLGetData] no prepared statement");
    // Columns past MAX_BOUND_COLUMNS cannot be read even when the result has them, since the
    // progress of piecewise reads is kept in one slot per column.
    if (icol == 0 || icol > MAX_BOUND_COLUMNS)
        return Fail(lpstmt, "S1002", "[SQLGetData] invalid column number");
    if (icol > pResult->numFields) return Fail(lpstmt, "07005", "[SQLGetData] column not available");
    // sRow is null after a fetch that ran past the last row, so reading then ends here and not in
    // a null pointer.
    if (!lpstmt->sRow) return Fail(lpstmt, "24000", "[SQLGetData] no current row");
    // If the column's type has no default C type, fCType remains SQL_C_DEFAULT, which KindOfCType
    // does not know, and the call ends in S1003 below.
    if (fCType == SQL_C_DEFAULT) {
        msqlFieldSeek(pResult, icol - 1);
        const m_field* pField = msqlFetchField(pResult);
        if (pField) fCType = DefaultCTypeOfMsqlType(pField->type);
        msqlFieldSeek(pResult, 0);
    }
    const CKind fKind = KindOfCType(fCType);
    if (fKind == kUnsupported) return Fail(lpstmt, "S1003", "[SQLGetData] unsupported C data type");
    if (!rgbValue) return Fail(lpstmt, "S1009", "[SQLGetData] NULL == rgbValue");
    // Only text and binary look at cbValueMax. For the other kinds any value passes, as their size
    // follows from the C type. The test protects the cast to size_t further down.
    if ((fKind == kChar || fKind == kBinary) && cbValueMax < 0)
        return Fail(lpstmt, "S1090", "[SQLGetData] invalid buffer length");

    const int i = icol - 1;
    const char* pszText = lpstmt->sRow[i];
    if (!pszText) {
        if (fTrace) LogEntry('+', "[SQLGetData] NULL statement in column %d", icol);
        // pcbValue is optional. Without it the application sees only the filler stored below and
        // cannot tell a NULL from, say, a real 0.
        if (pcbValue) *pcbValue = SQL_NULL_DATA;
        switch (fKind) {
        case kLong:
            if (fTrace) LogEntry('+', "           (SQL_C_INTEGER)");
            Store<SQLINTEGER>(rgbValue, 0);
            break;
        case kFloat:
            if (fTrace) LogEntry('+', "           (SQL_C_REAL)");
            Store<SQLREAL>(rgbValue, 0.0f);
            break;
        case kDate:
            if (fTrace) LogEntry('+', "           (SQL_C_DATE)");
            // Dates and times get ones as filler, which for a date gives a day and month that
            // exist, where zeros would not.
            Store(rgbValue, DATE_STRUCT{1, 1, 1});
            break;
        case kTime:
            if (fTrace) LogEntry('+', "           (SQL_C_TIME)");
            Store(rgbValue, TIME_STRUCT{1, 1, 1});
            break;
        case kChar:
            if (fTrace) LogEntry('+', "           (SQL_C_(DB)CHAR)");
            // A buffer of length 0 is allowed and must not be written to, not even with the
            // terminator.
            if (cbValueMax > 0) static_cast<char*>(rgbValue)[0] = '\0';
            break;
        case kBinary:
            if (cbValueMax > 0) static_cast<char*>(rgbValue)[0] = '\0';
            break;
        case kDouble:
            Store<SQLDOUBLE>(rgbValue, 0.0);
            break;
        case kTimestamp:
            Store(rgbValue, TIMESTAMP_STRUCT{1, 1, 1, 1, 1, 1, 0});
            break;
        case kInt8:
        case kUInt8:
        case kBit:
            // Signed and unsigned types of one width share a case, since a zero has the same bytes
            // in both.
            Store<SQLCHAR>(rgbValue, 0);
            break;
        case kInt16:
        case kUInt16:
            Store<SQLSMALLINT>(rgbValue, 0);
            break;
        case kInt32:
        case kUInt32:
            Store<SQLINTEGER>(rgbValue, 0);
            break;
        case kInt64:
        case kUInt64:
            Store<SQLBIGINT>(rgbValue, 0);
            break;
        case kUnsupported:
            break;
        }
        return Exit("SQLGetData", SQL_SUCCESS);
    }

    if (fTrace) LogEntry('o', "[SQLGetData] col %d -> %s", icol, pszText);
    SQLLEN cbValue = 0;
    switch (fKind) {
    case kChar:
    case kBinary: {
        // Where this read starts: past the pieces delivered before on this row and column.
        std::size_t cbStart = 0;
        if (!fFromFetch) {
            // Progress belongs to one row and is recognised by the row's pointer. The first read
            // on another row clears it for all columns. FetchRow also sets sDeliveredRow to null,
            // so a new row counts as new even if it lies at the same address as the last.
            if (lpstmt->sDeliveredRow != lpstmt->sRow) {
                std::memset(lpstmt->cbDelivered, 0, sizeof lpstmt->cbDelivered);
                lpstmt->sDeliveredRow = lpstmt->sRow;
            }
            // -1 means that the last piece of a value read in pieces has gone out. The
            // application's loop of calls ends on this answer.
            if (lpstmt->cbDelivered[i] < 0) return Exit("SQLGetData", SQL_NO_DATA_FOUND);
            cbStart = static_cast<std::size_t>(lpstmt->cbDelivered[i]);
        }
        // Example with the text "abcdefgh" and a 4-byte SQL_C_CHAR buffer: the first call gives
        // "abc" with length 8, the second "def" with 5, the third "gh" with 2, and the fourth
        // SQL_NO_DATA_FOUND. In between, cbDelivered goes from 0 to 3, 6 and -1.
        const char* pszRest = pszText + cbStart;
        const std::size_t cbRest = std::strlen(pszRest);
        const std::size_t cbBuffer = static_cast<std::size_t>(cbValueMax);
        char* pBuffer = static_cast<char*>(rgbValue);
        std::size_t cbCopy;
        // Text gives up one byte of the buffer to the terminator. A length of 0 is taken out
        // first, because cbBuffer - 1 would wrap round to the largest size_t.
        if (fKind == kChar) {
            // Characters and a terminator, the rest of the buffer zero-filled.
            cbCopy = cbBuffer == 0 ? 0 : (cbRest < cbBuffer - 1 ? cbRest : cbBuffer - 1);
            std::memcpy(pBuffer, pszRest, cbCopy);
            if (cbBuffer > 0) std::memset(pBuffer + cbCopy, 0, cbBuffer - cbCopy);
        } else {
            // Binary data gets no terminator, so all of the buffer can hold data and the
            // application has to go by *pcbValue.
            cbCopy = cbRest < cbBuffer ? cbRest : cbBuffer;
            std::memcpy(pBuffer, pszRest, cbCopy);
        }
        // The length still to be read before this call, not the number of bytes copied. It can
        // therefore be larger than the buffer, which tells the application how much room the rest
        // needs.
        if (pcbValue) *pcbValue = static_cast<SQLLEN>(cbRest);
        // A transfer by SQLFetch leaves the progress alone, so SQLGetData on a bound column still
        // starts at the first character. It also reports success for a cut value, as FetchRow
        // takes any other return for a failed assignment.
        if (!fFromFetch) {
            if (cbCopy < cbRest) {
                lpstmt->cbDelivered[i] = static_cast<SQLLEN>(cbStart + cbCopy);
                return Warn(lpstmt, "01004", "[SQLGetData] data truncated");
            }
            // Only a value that took more than one call is marked as finished. One that fitted at
            // once keeps 0 and can be read again from its start.
            if (cbStart > 0) lpstmt->cbDelivered[i] = -1;
        }
        return Exit("SQLGetData", SQL_SUCCESS);
    }
    case kLong:
        // Numbers arrive as text from the server, and each integer type passes its own limits to
        // ReadInteger. Casting to the narrow type afterwards loses nothing, because the value
        // already lies within them.
        Store<SQLINTEGER>(rgbValue, static_cast<SQLINTEGER>(ReadInteger(pszText, INT32_MIN, INT32_MAX)));
        cbValue = 4;
        break;
    case kFloat: {
        SQLREAL value;
        if (ReadFloating(pszText, &value)) Store(rgbValue, value);
        cbValue = 4;
        break;
    }
    case kDouble: {
        SQLDOUBLE value = 0.0;
        // The result is not tested: text that is no number leaves the 0.0 set above, and that is
        // what gets stored.
        ReadFloating(pszText, &value);
        Store(rgbValue, value);
        cbValue = sizeof value;
        break;
    }
    case kDate: {
        if (fTrace) LogEntry('+', "           (SQL_C_DATE)");
        DATE_STRUCT sDate;
        ConvertmSQLDateToStandardSQLDate(pszText, &sDate);
        Store(rgbValue, sDate);
        cbValue = sizeof sDate;
        break;
    }
    case kTime: {
        if (fTrace) LogEntry('+', "           (SQL_C_TIME)");
        TIME_STRUCT sTime;
        ConvertmSQLTimeToStandardSQLTime(pszText, &sTime);
        Store(rgbValue, sTime);
        cbValue = sizeof sTime;
        break;
    }
    case kTimestamp: {
        TIMESTAMP_STRUCT sTimestamp;
        ConvertmSQLTextToTimestamp(pszText, &sTimestamp);
        Store(rgbValue, sTimestamp);
        cbValue = sizeof sTimestamp;
        break;
    }
    case kInt8:
        Store<SQLSCHAR>(rgbValue, static_cast<SQLSCHAR>(ReadInteger(pszText, INT8_MIN, INT8_MAX)));
        cbValue = 1;
        break;
    case kUInt8:
        // A lower limit of 0 makes negative numbers 0: "-1" gives 0 and "300" gives 255.
        Store<SQLCHAR>(rgbValue, static_cast<SQLCHAR>(ReadInteger(pszText, 0, UINT8_MAX)));
        cbValue = 1;
        break;
    case kInt16:
        Store<SQLSMALLINT>(rgbValue, static_cast<SQLSMALLINT>(ReadInteger(pszText, INT16_MIN, INT16_MAX)));
        cbValue = 2;
        break;
    case kUInt16:
        Store<SQLUSMALLINT>(rgbValue, static_cast<SQLUSMALLINT>(ReadInteger(pszText, 0, UINT16_MAX)));
        cbValue = 2;
        break;
    case kInt32:
        Store<SQLINTEGER>(rgbValue, static_cast<SQLINTEGER>(ReadInteger(pszText, INT32_MIN, INT32_MAX)));
        cbValue = 4;
        break;
    case kUInt32:
        Store<SQLUINTEGER>(rgbValue, static_cast<SQLUINTEGER>(ReadInteger(pszText, 0, UINT32_MAX)));
        cbValue = 4;
        break;
    case kInt64:
        Store<SQLBIGINT>(rgbValue, static_cast<SQLBIGINT>(ReadInteger(pszText, INT64_MIN, INT64_MAX)));
        cbValue = 8;
        break;
    case kUInt64:
        // An unsigned 64-bit value can exceed INT64_MAX, the most that ReadInteger can return,
        // hence the separate reader.
        Store<SQLUBIGINT>(rgbValue, static_cast<SQLUBIGINT>(ReadUnsigned(pszText)));
        cbValue = 8;
        break;
    case kBit: {
        // Read as a floating number so that any value other than zero counts as set: "0.5" gives
        // 1, where an integer reading would give 0. Text that is no number gives 0.
        double value = 0;
        ReadFloating(pszText, &value);
        Store<SQLCHAR>(rgbValue, value != 0 ? 1 : 0);
        cbValue = 1;
        break;
    }
    case kUnsupported:
        break;
    }
    // Reached by the kinds of fixed size, whose length is that of the structure or number stored.
    // Text and binary have returned earlier with a length of their own.
    if (pcbValue) *pcbValue = cbValue;
    return Exit("SQLGetData", SQL_SUCCESS);
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                             SQLLEN cbValueMax, SQLLEN* pcbValue) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    // The level is read once and passed on, so the trace lines of a call, and the work of
    // formatting them, are skipped together when tracing is off.
    const bool fTrace = LogLevel() != 0;
    if (fTrace) TraceGetDataArguments(lpstmt, icol, fCType, rgbValue, cbValueMax, pcbValue);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLGetData] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return ReadColumn(lpstmt, icol, fCType, rgbValue, cbValueMax, pcbValue, false, fTrace);
}

// ---- Fetching ----

// SQLFetch's work on a tested, locked statement, its argument line included (SQLExtendedFetch
// fetches each row of a rowset through it, with the same trace).
static SQLRETURN FetchRow(LPSTMT lpstmt) {
    // Moves to the next row, builds the row condition from it and then fills the bound buffers.
    // The caller must hold the connection's lock and have tested the handle.
    const bool fTrace = LogLevel() != 0;
    if (fTrace) LogEntry(' ', "[SQLFetch]  lpstmt = $%08lX", (unsigned long)lpstmt);
    m_result* pResult = lpstmt->pMsqlResult;
    if (!lpstmt->pszQuery || !pResult) return Fail(lpstmt, "S1010", "[SQLFetch] no prepared statement");
    lpstmt->sRow = msqlFetchRow(pResult);
    lpstmt->sDeliveredRow = nullptr; // a new row: every column is read from its start
    // sRow is now null, so a later SQLGetData answers 24000. The bound buffers are left as the
    // last row filled them.
    if (!lpstmt->sRow) return Exit("SQLFetch", SQL_NO_DATA_FOUND);

    SQLRETURN rc = SQL_SUCCESS;
    // BuildRowCondition reads the field descriptions from wherever the cursor stands, so it is set
    // to the first field here and put back afterwards.
    msqlFieldSeek(pResult, 0);
    const std::int32_t cFields = pResult->numFields;
    if (cFields > 0) BuildRowCondition(lpstmt);
    msqlFieldSeek(pResult, 0);

    // The lesser of the result's columns and the binding slots, and 0 if the field count is not
    // positive. Slots from here on have no column behind them and are treated separately below.
    const int cSlots = cFields < MAX_BOUND_COLUMNS ? (cFields > 0 ? cFields : 0) : MAX_BOUND_COLUMNS;
    for (int i = 0; i < cSlots; i++) {
        if (!lpstmt->pResultVar[i]) continue;
        if (fTrace)
            TraceGetDataArguments(lpstmt, static_cast<SQLUSMALLINT>(i + 1),
                                  static_cast<SQLSMALLINT>(lpstmt->fCType[i]), lpstmt->pResultVar[i],
                                  lpstmt->cbMaxLen[i], lpstmt->pResultLen[i]);
        if (ReadColumn(lpstmt, static_cast<SQLUSMALLINT>(i + 1), static_cast<SQLSMALLINT>(lpstmt->fCType[i]),
                       lpstmt->pResultVar[i], lpstmt->cbMaxLen[i], lpstmt->pResultLen[i], true,
                       fTrace) != SQL_SUCCESS) {
            // One failed column does not stop the row: the loop goes on to fill the other buffers
            // and the error is returned at the end. The row stays current, so SQLGetData can still
            // read it.
            Record(lpstmt, "22005", "[SQLFetch] error in assignment");
            LogEntry('!', "[SQLFetch] error in assignment");
            rc = SQL_ERROR;
        }
    }
    if (fTrace) LogEntry('+', "[SQLFetch] columns with result parameters = %d", cSlots);
    // Bound slots past the result's columns are delivered as NULL. Usually there are none: one
    // branch-free pass over the pointers finds that out.
    std::uintptr_t fAnyBound = 0;
    for (int i = cSlots; i < MAX_BOUND_COLUMNS; i++)
        fAnyBound |= reinterpret_cast<std::uintptr_t>(lpstmt->pResultVar[i]);
    // Starts at the limit, and so does nothing, when no slot past the result is bound. Such slots
    // can occur when bindings made for a wider result are still in place.
    for (int i = fAnyBound ? cSlots : MAX_BOUND_COLUMNS; i < MAX_BOUND_COLUMNS; i++) {
        void* pBuffer = lpstmt->pResultVar[i];
        if (!pBuffer) continue;
        if (lpstmt->pResultLen[i]) *lpstmt->pResultLen[i] = SQL_NULL_DATA;
        switch (lpstmt->fCType[i]) {
        case SQL_C_LONG:
            Store<SQLINTEGER>(pBuffer, 0);
            break;
        case SQL_C_FLOAT:
            Store<SQLREAL>(pBuffer, 0.0f);
            break;
        case SQL_C_DATE:
        case SQL_C_TIME:
            static_cast<char*>(pBuffer)[0] = '\0';
            break;
        default:
            // Other types are cleared by their first byte only, and only if the bound length
            // leaves room for it.
            if (lpstmt->cbMaxLen[i] > 0) static_cast<char*>(pBuffer)[0] = '\0';
            break;
        }
    }
    if (fTrace) LogEntry('+', "[SQLFetch] columns total = %d", MAX_BOUND_COLUMNS);
    msqlFieldSeek(pResult, 0);
    if (rc == SQL_ERROR) {
        if (fTrace)
            LogEntry('<', "[SQLFetch] SQL_ERROR (%s)", reinterpret_cast<const char*>(lpstmt->szSqlState));
        return rc;
    }
    return Exit("SQLFetch", SQL_SUCCESS);
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT hstmt) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    // FetchRow writes the argument line itself, so for a bad handle, where it is not reached, the
    // line has to be written here.
    if (!IsStmt(lpstmt)) {
        if (LogLevel() != 0) LogEntry(' ', "[SQLFetch]  lpstmt = $%08lX", (unsigned long)lpstmt);
        return InvalidHandle("[SQLFetch] NULL == lpstmt");
    }
    ConnectionLock lock(lpstmt);
    return FetchRow(lpstmt);
}

// ---- Row count ----

SQLRETURN SQL_API SQLRowCount(SQLHSTMT hstmt, SQLLEN* pcrow) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLRowCount]  lpstmt = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "              *pcrow  = $%08lX", (unsigned long)pcrow);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLRowCount] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    // With a result set the answer is the number of rows stored in it. Without one it is cRows,
    // the count kept on the statement.
    if (!pcrow) return Fail(lpstmt, "S1009", "[SQLRowCount] pcrow must not be NULL");
    *pcrow = 0;
    *pcrow = lpstmt->pMsqlResult ? lpstmt->pMsqlResult->numRows : lpstmt->cRows;
    LogEntry('o', "[SQLRowCount] rows    = %d", (int)*pcrow);
    return Exit("SQLRowCount", SQL_SUCCESS);
}

// Fetches the next rowset: SQL_ROWSET_SIZE rows, forward only. Column-wise binding: row r of a bound
// column goes r elements into its buffer (elements of the buffer length for text and binary, of the
// C type's size otherwise) and into its length array. pcrow and rgfRowStatus are optional.
SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN* pcrow,
                                   SQLUSMALLINT* rgfRowStatus) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLExtendedFetch] lpstmt       = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                   fFetchType   =  %5d", fFetchType);
    LogEntry(' ', "                   irow         =  %5ld", (long)irow);
    LogEntry(' ', "                   pcrow        = $%08lX", (unsigned long)pcrow);
    LogEntry(' ', "                   rgfRowStatus = $%08lX", (unsigned long)rgfRowStatus);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLExtendedFetch] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    if (fFetchType != SQL_FETCH_NEXT)
        return Fail(lpstmt, "S1106", "[SQLExtendedFetch] fetch type out of range (only SQL_FETCH_NEXT)");
    if (!lpstmt->pszQuery || !lpstmt->pMsqlResult)
        return Fail(lpstmt, "S1010", "[SQLExtendedFetch] no prepared statement");

    // Each row of the rowset goes through FetchRow. For more than one row the binding arrays are
    // moved along before each fetch and restored afterwards, so the conversion code needs to know
    // nothing of rowsets.
    const SQLULEN cRowset = RowsetSize(lpstmt);
    if (pcrow) *pcrow = 0;
    void* pBase[MAX_BOUND_COLUMNS];
    SQLLEN* pLenBase[MAX_BOUND_COLUMNS];
    SQLLEN cbStride[MAX_BOUND_COLUMNS];
    // With a single row the bindings are used as they are. The three arrays then stay unset, and
    // each later use of them stands behind the same test.
    if (cRowset > 1) {
        for (int i = 0; i < MAX_BOUND_COLUMNS; i++) {
            pBase[i] = lpstmt->pResultVar[i];
            pLenBase[i] = lpstmt->pResultLen[i];
            SQLSMALLINT fCType = static_cast<SQLSMALLINT>(lpstmt->fCType[i]);
            SQLLEN cbFixed = FixedCTypeLength(fCType);
            // The step from one row's value to the next: 4 bytes for SQL_C_LONG, so row index 2
            // lies 8 bytes in, and the bound length for text, so with 20-byte buffers it lies 40
            // bytes in.
            cbStride[i] = cbFixed > 0 ? cbFixed : lpstmt->cbMaxLen[i];
        }
    }
    SQLRETURN rc = SQL_SUCCESS;
    SQLULEN cFetched = 0;
    for (SQLULEN r = 0; r < cRowset; r++) {
        if (cRowset > 1) {
            for (int i = 0; i < MAX_BOUND_COLUMNS; i++) {
                // Computed from the saved base each time and not added to the last pointer, so r
                // alone decides the place. Unbound columns are left null, as an offset would make
                // them look bound.
                if (pBase[i]) lpstmt->pResultVar[i] = static_cast<char*>(pBase[i]) + r * cbStride[i];
                if (pLenBase[i]) lpstmt->pResultLen[i] = pLenBase[i] + r;
            }
        }
        SQLRETURN rcRow = FetchRow(lpstmt);
        // The end of the result is not an error for rows already fetched: with a rowset of 10 and
        // 4 rows left, the call succeeds with *pcrow = 4, and the next call gives
        // SQL_NO_DATA_FOUND.
        if (rcRow == SQL_NO_DATA_FOUND) break;
        if (rgfRowStatus) rgfRowStatus[r] = rcRow == SQL_ERROR ? SQL_ROW_ERROR : SQL_ROW_SUCCESS;
        // A row that failed is counted too, since the result has moved past it and it has a status
        // of its own. The rowset stops there.
        cFetched++;
        if (rcRow == SQL_ERROR) {
            rc = SQL_ERROR;
            break;
        }
        if (rcRow == SQL_SUCCESS_WITH_INFO) rc = SQL_SUCCESS_WITH_INFO;
    }
    // Must run however the loop ended. Otherwise the next fetch would take the shifted pointers as
    // its base and write further and further beyond the application's arrays.
    if (cRowset > 1) {
        for (int i = 0; i < MAX_BOUND_COLUMNS; i++) {
            lpstmt->pResultVar[i] = pBase[i];
            lpstmt->pResultLen[i] = pLenBase[i];
        }
    }
    if (rgfRowStatus)
        for (SQLULEN r = cFetched; r < cRowset; r++) rgfRowStatus[r] = SQL_ROW_NOROW;
    if (pcrow) *pcrow = cFetched;
    // FetchRow has already recorded the diagnostic and traced the error, so it is passed on
    // without a second exit line.
    if (rc == SQL_ERROR) return rc;
    if (cFetched == 0) return Exit("SQLExtendedFetch", SQL_NO_DATA_FOUND);
    return Exit("SQLExtendedFetch", rc);
}

// A statement has one result: there is never a next one.
SQLRETURN SQL_API SQLMoreResults(SQLHSTMT hstmt) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLMoreResults] lpstmt = $%08lX", (unsigned long)lpstmt);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLMoreResults] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    // Answered without looking at the statement's state, so an application that loops over results
    // stops after the first.
    return Exit("SQLMoreResults", SQL_NO_DATA_FOUND);
}
// Rowsets are read forward only and rows change only through SQL: positioning within a rowset is
// not offered (positioned updates go through the cursor name).
SQLRETURN SQL_API SQLSetPos(SQLHSTMT hstmt, SQLSETPOSIROW irow, SQLUSMALLINT fOption, SQLUSMALLINT fLock) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLSetPos] lpstmt  = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "            irow    =  %5lu", (unsigned long)irow);
    LogEntry(' ', "            fOption =  %5d", fOption);
    LogEntry(' ', "            fLock   =  %5d", fLock);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLSetPos] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    // Refused whatever the row, option or lock, but only after the handle was tested, so that the
    // diagnostic has a statement to be recorded on.
    return Fail(lpstmt, "S1C00", "[SQLSetPos] positioning in a rowset is not supported");
}
