// The attribute calls of the wide interface. A driver manager that finds the wide entry points passes
// the application's attribute calls (ODBC 3 names) and option calls here rather than to the ODBC 2
// option functions, so these map them onto the same option workers: statement attributes are the
// statement options under their ODBC 3 numbers (the row array size is the rowset size), connection
// attributes the connection options. A number no option has is refused with "S1092".
#include "driver/options.h"
#include "driver/unicode.h"

namespace {

// The text options: the value is a wide text, not a number.
bool IsTextConnectOption(SQLINTEGER fAttribute) {
    return fAttribute == SQL_CURRENT_QUALIFIER || fAttribute == SQL_OPT_TRACEFILE || fAttribute == SQL_TRANSLATE_DLL;
}

// GetConnectOption's answer with its text converted into the caller's wide buffer of cbValueMax
// bytes (its length in bytes in *pcbValue).
SQLRETURN GetWideConnectOption(LPDBC lpdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValueMax,
                               SQLINTEGER* pcbValue) {
    if (fAttribute < 0 || fAttribute > 0xFFFF)
        return Fail(lpdbc, "S1092", "[SQLGetConnectAttrW] option type out of range");
    if (!IsTextConnectOption(fAttribute))
        return GetConnectOption(lpdbc, static_cast<SQLUSMALLINT>(fAttribute), rgbValue);
    char szText[SQL_MAX_OPTION_STRING_LENGTH + 1] = "";
    SQLRETURN rc = GetConnectOption(lpdbc, static_cast<SQLUSMALLINT>(fAttribute), rgbValue ? szText : nullptr);
    if (rc != SQL_SUCCESS) return rc;
    std::size_t cchWhole = 0;
    const std::size_t cchMax = cbValueMax > 0 ? static_cast<std::size_t>(cbValueMax) / WideUnitSize() : 0;
    const bool fCut = PutWideText(szText, static_cast<SQLWCHAR*>(rgbValue), cchMax, &cchWhole);
    if (pcbValue) *pcbValue = static_cast<SQLINTEGER>(cchWhole * WideUnitSize());
    return fCut ? Warn(lpdbc, "01004", "[SQLGetConnectAttrW] data truncated") : rc;
}

} // namespace

SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValue) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLSetStmtAttrW] lpstmt = $%08lX, fAttribute = %d, rgbValue = $%08lX, cbValue = %d",
             (unsigned long)lpstmt, (int)fAttribute, (unsigned long)rgbValue, (int)cbValue);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLSetStmtAttrW] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    SQLUSMALLINT fOption = 0;
    if (!StmtOptionOfAttribute(fAttribute, &fOption))
        return Fail(lpstmt, "S1092", "[SQLSetStmtAttrW] option type out of range");
    return SetStmtOption(lpstmt, fOption, static_cast<SQLULEN>(reinterpret_cast<std::uintptr_t>(rgbValue)));
}

SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValueMax,
                                  SQLINTEGER* pcbValue) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLGetStmtAttrW] lpstmt = $%08lX, fAttribute = %d, rgbValue = $%08lX, cbValueMax = %d",
             (unsigned long)lpstmt, (int)fAttribute, (unsigned long)rgbValue, (int)cbValueMax);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLGetStmtAttrW] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    SQLUSMALLINT fOption = 0;
    if (!StmtOptionOfAttribute(fAttribute, &fOption))
        return Fail(lpstmt, "S1092", "[SQLGetStmtAttrW] option type out of range");
    if (pcbValue) *pcbValue = 0; // every statement option is a number
    return GetStmtOption(lpstmt, fOption, rgbValue);
}

// Every connection attribute is accepted, as SQLSetConnectOption accepts every option; a text value
// is not kept.
SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValue) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLSetConnectAttrW] lpdbc = $%08lX, fAttribute = %d, rgbValue = $%08lX, cbValue = %d",
             (unsigned long)lpdbc, (int)fAttribute, (unsigned long)rgbValue, (int)cbValue);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLSetConnectAttrW] NULL == lpdbc");
    ConnectionLock lock(lpdbc);
    if (fAttribute < 0 || fAttribute > 0xFFFF || IsTextConnectOption(fAttribute)) return SQL_SUCCESS;
    return SetConnectOption(lpdbc, static_cast<SQLUSMALLINT>(fAttribute),
                            static_cast<SQLULEN>(reinterpret_cast<std::uintptr_t>(rgbValue)));
}

SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC hdbc, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValueMax,
                                     SQLINTEGER* pcbValue) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLGetConnectAttrW] lpdbc = $%08lX, fAttribute = %d, rgbValue = $%08lX, cbValueMax = %d",
             (unsigned long)lpdbc, (int)fAttribute, (unsigned long)rgbValue, (int)cbValueMax);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLGetConnectAttrW] NULL == lpdbc");
    ConnectionLock lock(lpdbc);
    return GetWideConnectOption(lpdbc, fAttribute, rgbValue, cbValueMax, pcbValue);
}

SQLRETURN SQL_API SQLSetConnectOptionW(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLULEN vParam) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLSetConnectOptionW] lpdbc = $%08lX, fOption = %d, vParam = %lu", (unsigned long)lpdbc, fOption,
             (unsigned long)vParam);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLSetConnectOptionW] NULL == lpdbc");
    ConnectionLock lock(lpdbc);
    if (IsTextConnectOption(fOption)) return SQL_SUCCESS;
    return SetConnectOption(lpdbc, fOption, vParam);
}

// A text option's buffer holds SQL_MAX_OPTION_STRING_LENGTH characters, as ODBC asks of the caller.
SQLRETURN SQL_API SQLGetConnectOptionW(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLPOINTER pvParam) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLGetConnectOptionW] lpdbc = $%08lX, fOption = %d, pvParam = $%08lX", (unsigned long)lpdbc,
             fOption, (unsigned long)pvParam);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLGetConnectOptionW] NULL == lpdbc");
    ConnectionLock lock(lpdbc);
    return GetWideConnectOption(lpdbc, fOption, pvParam, SQL_MAX_OPTION_STRING_LENGTH * WideUnitSize(), nullptr);
}
