// The attribute and option calls of the wide interface. A driver manager that finds the wide entry
// points passes the application's attribute calls, and its connection option calls, here rather
// than to the narrow ones, so these share the workers of the attribute calls. Only the current
// catalog is a text: it comes back in wide units, its length in bytes.
#include "driver/options.h"
#include "driver/unicode.h"

namespace {

// The text connection attributes: their values are wide texts, which the driver does not keep.
bool IsTextConnectAttribute(SQLINTEGER fAttribute) {
    return fAttribute == SQL_ATTR_CURRENT_CATALOG || fAttribute == SQL_ATTR_TRACEFILE ||
           fAttribute == SQL_ATTR_TRANSLATE_LIB;
}

// GetConnectAttribute with the current catalog written into the caller's wide buffer of
// cbValueMax bytes.
SQLRETURN GetWideConnectAttribute(LPDBC lpdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                  SQLINTEGER cbValueMax, SQLINTEGER* pcbValue) {
    if (fAttribute != SQL_ATTR_CURRENT_CATALOG)
        return GetConnectAttribute(lpdbc, fAttribute, rgbValue, cbValueMax, pcbValue);
    char szText[SQL_MAX_OPTION_STRING_LENGTH + 1] = "";
    SQLRETURN rc = GetConnectAttribute(lpdbc, fAttribute, rgbValue ? szText : nullptr,
                                       cbValueMax < 0 ? cbValueMax : SQLINTEGER{sizeof szText}, nullptr);
    if (rc != SQL_SUCCESS) return rc;
    std::size_t cchWhole = 0;
    const std::size_t cchMax = static_cast<std::size_t>(cbValueMax) / WideUnitSize();
    const bool fCut = PutWideText(szText, static_cast<SQLWCHAR*>(rgbValue), cchMax, &cchWhole);
    if (pcbValue) *pcbValue = static_cast<SQLINTEGER>(cchWhole * WideUnitSize());
    return fCut ? Warn(lpdbc, "01004", "[SQLGetConnectAttrW] data truncated") : rc;
}

} // namespace

SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                  SQLINTEGER cbValue) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLSetStmtAttrW] lpstmt = $%08lX, fAttribute = %s (%d), rgbValue = $%08lX, cbValue = %d",
             (unsigned long)lpstmt, AttributeName(fAttribute), (int)fAttribute, (unsigned long)rgbValue, (int)cbValue);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLSetStmtAttrW] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return SetStmtAttribute(lpstmt, fAttribute, rgbValue, cbValue);
}

SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                  SQLINTEGER cbValueMax, SQLINTEGER* pcbValue) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLGetStmtAttrW] lpstmt = $%08lX, fAttribute = %s (%d), rgbValue = $%08lX, cbValueMax = %d",
             (unsigned long)lpstmt, AttributeName(fAttribute), (int)fAttribute, (unsigned long)rgbValue, (int)cbValueMax);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLGetStmtAttrW] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return GetStmtAttribute(lpstmt, fAttribute, rgbValue, cbValueMax, pcbValue);
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                     SQLINTEGER cbValue) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLSetConnectAttrW] lpdbc = $%08lX, fAttribute = %s (%d), rgbValue = $%08lX, cbValue = %d",
             (unsigned long)lpdbc, AttributeName(fAttribute), (int)fAttribute, (unsigned long)rgbValue, (int)cbValue);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLSetConnectAttrW] NULL == lpdbc");
    ConnectionLock lock(lpdbc);
    if (IsTextConnectAttribute(fAttribute)) return Exit("SQLSetConnectAttrW", SQL_SUCCESS);
    return SetConnectAttribute(lpdbc, fAttribute, rgbValue, cbValue);
}

SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue,
                                     SQLINTEGER cbValueMax, SQLINTEGER* pcbValue) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLGetConnectAttrW] lpdbc = $%08lX, fAttribute = %s (%d), rgbValue = $%08lX, cbValueMax = %d",
             (unsigned long)lpdbc, AttributeName(fAttribute), (int)fAttribute, (unsigned long)rgbValue, (int)cbValueMax);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLGetConnectAttrW] NULL == lpdbc");
    ConnectionLock lock(lpdbc);
    return GetWideConnectAttribute(lpdbc, fAttribute, rgbValue, cbValueMax, pcbValue);
}

SQLRETURN SQL_API SQLSetConnectOptionW(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLULEN vParam) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLSetConnectOptionW] lpdbc = $%08lX, fOption = %s (%d), vParam = %lu",
             (unsigned long)lpdbc, AttributeName(fOption), fOption, (unsigned long)vParam);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLSetConnectOptionW] NULL == lpdbc");
    ConnectionLock lock(lpdbc);
    if (IsTextConnectAttribute(fOption)) return Exit("SQLSetConnectOptionW", SQL_SUCCESS);
    return SetConnectAttribute(lpdbc, fOption,
                               reinterpret_cast<SQLPOINTER>(static_cast<std::uintptr_t>(vParam)), 0);
}

// A text option's buffer holds SQL_MAX_OPTION_STRING_LENGTH characters, as ODBC asks of the caller.
SQLRETURN SQL_API SQLGetConnectOptionW(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLPOINTER pvParam) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLGetConnectOptionW] lpdbc = $%08lX, fOption = %s (%d), pvParam = $%08lX",
             (unsigned long)lpdbc, AttributeName(fOption), fOption, (unsigned long)pvParam);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLGetConnectOptionW] NULL == lpdbc");
    ConnectionLock lock(lpdbc);
    const SQLINTEGER cbMax = static_cast<SQLINTEGER>(SQL_MAX_OPTION_STRING_LENGTH * WideUnitSize());
    return GetWideConnectAttribute(lpdbc, fOption, pvParam, cbMax, nullptr);
}
