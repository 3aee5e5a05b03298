// Describing a result: the number of columns, each column's name, type and size, and its attributes.
#include "driver/types.h"
#include "driver/describe.h"

#include <cstring>

SQLRETURN LookupColumn(LPSTMT lpstmt, SQLUSMALLINT icol, std::int32_t cMaxCol, const char* badNumberMsg,
                       const char* notAvailableMsg, m_field** ppField) {
    m_result* pResult = lpstmt->pMsqlResult;
    msqlFieldSeek(pResult, 0);
    if (icol == 0 || icol > cMaxCol) return Fail(lpstmt, "S1002", badNumberMsg);
    msqlFieldSeek(pResult, 0);
    m_field* pField = nullptr;
    for (SQLUSMALLINT i = 0; i < icol; i++) {
        pField = msqlFetchField(pResult);
        if (!pField) break;
    }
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
    ConnectionLock lock(lpstmt);
    if (!pccol) return Fail(lpstmt, "S1009", "[SQLNumResultCols] pccol must not be NULL");
    *pccol = 0;
    if (!lpstmt->pszQuery) return Fail(lpstmt, "S1010", "[SQLNumResultCols] no prepared statement");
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
        std::memset(pszName, 0, static_cast<std::size_t>(cbColNameMax));
        CopyBounded(pszName, static_cast<std::size_t>(cbColNameMax), pField->name);
        LogEntry('o', "[SQLDescribeCol] name of col.  = %s", pszName);
        if (pcbColName) *pcbColName = ClampToSmallInt(std::strlen(pszName));
    }
    if (pfSqlType) {
        const SQLSMALLINT fSqlType = SqlTypeOfMsqlType(pField->type);
        if (fSqlType == 0) return Fail(lpstmt, "S1097", "[SQLDescribeCol] invalid column type detected");
        LogEntry('o', "[SQLDescribeCol] %s", SqlTypeName(fSqlType));
        *pfSqlType = fSqlType;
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
        const bool fNotNull = (pField->flags & NOT_NULL_FLAG) != 0;
        *pfNullable = fNotNull ? SQL_NO_NULLS : SQL_NULLABLE;
        LogEntry('o', "[SQLDescribeCol] NULLs allowed = %s", fNotNull ? "no" : "yes");
    }
    msqlFieldSeek(lpstmt->pMsqlResult, 0);
    return Exit("SQLDescribeCol", SQL_SUCCESS);
}

// ---- Column attributes ----

// Attribute numbers outside ODBC's list that applications of the ODBC 2 era ask for; each answers
// with the empty text.
enum : SQLUSMALLINT { COLUMN_ATTR_OLD_19 = 19, COLUMN_ATTR_OLD_20 = 20, COLUMN_ATTR_OLD_1250 = 1250 };

bool IsTextAttribute(SQLUSMALLINT fDescType) {
    switch (fDescType) {
    case SQL_COLUMN_NAME:
    case SQL_COLUMN_LABEL:
    case SQL_COLUMN_TYPE_NAME:
    case SQL_DESC_NAME:
    case SQL_DESC_BASE_COLUMN_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
    case SQL_DESC_LOCAL_TYPE_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
    case SQL_COLUMN_TABLE_NAME:
    case SQL_COLUMN_OWNER_NAME:
    case SQL_COLUMN_QUALIFIER_NAME:
    case COLUMN_ATTR_OLD_19:
    case COLUMN_ATTR_OLD_20:
    case COLUMN_ATTR_OLD_1250:
        return true;
    default:
        return false;
    }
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

SQLRETURN ColumnAttribute(LPSTMT lpstmt, SQLUSMALLINT icol, SQLUSMALLINT fDescType, SQLPOINTER rgbDesc,
                          SQLSMALLINT cbDescMax, SQLSMALLINT* pcbDesc, SQLLEN* pfDesc) {
    if (!lpstmt->pszQuery || !lpstmt->pMsqlResult)
        return Fail(lpstmt, "S1010", "[SQLColAttributes] no prepared statement");
    m_result* pResult = lpstmt->pMsqlResult;
    m_field* pField = nullptr;
    SQLRETURN rc = LookupColumn(lpstmt, icol, pResult->numFields, "[SQLColAttributes] invalid column number",
                                "[SQLColAttributes] column not available", &pField);
    if (rc != SQL_SUCCESS) return rc;

    // Number attributes answer in *pfDesc; text attributes in rgbDesc (fSetLength: and *pcbDesc).
    enum { kNumber, kText, kUnknown } fKind = kUnknown;
    bool fSetLength = false;
    SQLLEN nValue = 0;
    const char* pszText = "";
    const std::int32_t fType = pField->type;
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
    case SQL_DESC_OCTET_LENGTH:
        fKind = kNumber, nValue = ColumnLength(pField);
        break;
    case SQL_COLUMN_PRECISION:
        fKind = kNumber, nValue = ColumnPrecision(pField);
        break;
    case SQL_COLUMN_DISPLAY_SIZE:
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
    // ODBC 3 field identifiers the driver manager passes on unchanged.
    case SQL_DESC_COUNT:
        fKind = kNumber, nValue = pResult->numFields;
        break;
    case SQL_DESC_NAME:
    case SQL_DESC_BASE_COLUMN_NAME:
        fKind = kText, fSetLength = true, pszText = pField->name ? pField->name : "";
        break;
    case SQL_DESC_BASE_TABLE_NAME:
        fKind = kText, fSetLength = true, pszText = pField->table ? pField->table : "";
        break;
    case SQL_DESC_LOCAL_TYPE_NAME:
        fKind = kText, fSetLength = true, pszText = pType ? pType->pszName : "";
        break;
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
        fKind = kText, fSetLength = true, pszText = pType && pType->pszQuote ? pType->pszQuote : "";
        break;
    case SQL_DESC_TYPE:
        fKind = kNumber, nValue = pType ? pType->fSqlDataType : 0;
        break;
    case SQL_DESC_LENGTH:
    case SQL_DESC_PRECISION:
        fKind = kNumber, nValue = ColumnPrecision(pField);
        break;
    case SQL_DESC_SCALE:
        fKind = kNumber, nValue = 0;
        break;
    case SQL_DESC_NULLABLE:
        fKind = kNumber, nValue = (pField->flags & NOT_NULL_FLAG) ? SQL_NO_NULLS : SQL_NULLABLE;
        break;
    case SQL_DESC_NUM_PREC_RADIX:
        fKind = kNumber, nValue = pType ? pType->iRadix : 0;
        break;
    case SQL_DESC_UNNAMED:
        fKind = kNumber, nValue = pField->name && *pField->name ? SQL_NAMED : SQL_UNNAMED;
        break;
    case SQL_COLUMN_TABLE_NAME:
    case SQL_COLUMN_OWNER_NAME:
    case SQL_COLUMN_QUALIFIER_NAME:
    case COLUMN_ATTR_OLD_19:
    case COLUMN_ATTR_OLD_20:
    case COLUMN_ATTR_OLD_1250:
        fKind = kText;
        break;
    default:
        break;
    }
    if (fKind == kNumber && !pfDesc) return Fail(lpstmt, "S1090", "[SQLColAttributes] NULL == pfDesc");
    // A negative cbDescMax leaves no room for a copy either: refused like 0.
    if (fKind == kText && (!rgbDesc || cbDescMax <= 0))
        return Fail(lpstmt, "S1090", "[SQLColAttributes] NULL == rgbDesc");
    if (fKind == kUnknown) return Fail(lpstmt, "S1091", "[SQLColAttributes] invalid fDescType value");

    const char* pszWritten = "<NULL>";
    if (fKind == kNumber) {
        *pfDesc = nValue;
    } else {
        char* pszDesc = static_cast<char*>(rgbDesc);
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
