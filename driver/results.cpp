// Result sets: error retrieval, description, attributes, binding, fetching and reading column data.
#include "driver/driver.h"

#include <cstdlib>
#include <cstring>

SQLRETURN SQL_API SQLError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLCHAR* szSqlState, SQLINTEGER* pfNativeError,
                           SQLCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax, SQLSMALLINT* pcbErrorMsg) {
    LPENV lpenv = static_cast<LPENV>(henv);
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLError] lpenv         = $%08lX", (unsigned long)lpenv);
    LogEntry(' ', "           lpdbc         = $%08lX", (unsigned long)lpdbc);
    LogEntry(' ', "           lpstmt        = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "           szSqlState    = $%08lX", (unsigned long)szSqlState);
    LogEntry(' ', "           pfNativeError = $%08lX", (unsigned long)pfNativeError);
    LogEntry(' ', "           szErrorMsg    = $%08lX", (unsigned long)szErrorMsg);
    LogEntry(' ', "           cbErrorMsgMax =  %d", cbErrorMsgMax);
    LogEntry(' ', "           pcbErrorMsg   = $%08lX", (unsigned long)pcbErrorMsg);

    UCHAR_T* pszState = nullptr;
    const char* pszErrMsg = nullptr;
    char* pszMsqlMsg = nullptr;
    if (IsEnv(lpenv)) {
        pszState = lpenv->szSqlState;
        pszErrMsg = lpenv->pszSqlMsg;
        pszMsqlMsg = nullptr;
        lpenv->pszSqlMsg = nullptr;
    }
    if (IsDbc(lpdbc)) {
        pszState = lpdbc->szSqlState;
        pszErrMsg = lpdbc->pszSqlMsg;
        pszMsqlMsg = lpdbc->szMsqlErrorMsg;
        lpdbc->pszSqlMsg = nullptr;
    }
    if (IsStmt(lpstmt)) {
        pszState = lpstmt->szSqlState;
        pszErrMsg = lpstmt->pszSqlMsg;
        pszMsqlMsg = lpstmt->szMsqlErrorMsg;
        lpstmt->pszSqlMsg = nullptr;
    }
    if (!pszState) return InvalidHandle("[SQLError] no valid handle(s)");

    if (!pszErrMsg) {
        if (pszMsqlMsg) pszMsqlMsg[0] = '\0';
        std::memcpy(pszState, "00000", 6);
        if (szSqlState) std::memcpy(szSqlState, pszState, 6);
        if (pfNativeError) *pfNativeError = 0;
        if (szErrorMsg && cbErrorMsgMax > 0) {
            szErrorMsg[0] = '\0';
            if (pcbErrorMsg) *pcbErrorMsg = 0;
        }
        return Exit("SQLError", SQL_NO_DATA_FOUND);
    }

    if (szSqlState) {
        std::memcpy(szSqlState, pszState, 5);
        szSqlState[5] = '\0';
    }
    if (pfNativeError) *pfNativeError = std::atoi(reinterpret_cast<const char*>(pszState));
    if (szErrorMsg && cbErrorMsgMax > 0) {
        static const char kPrefix[] = "[mSQL 2.x]";
        const std::size_t cbPrefix = sizeof kPrefix - 1;
        const std::size_t cbMax = static_cast<std::size_t>(cbErrorMsgMax);
        const std::size_t cbMsg = std::strlen(pszErrMsg);
        char* out = reinterpret_cast<char*>(szErrorMsg);
        // "[mSQL 2.x]" and the message, cut to cbMax - 1 characters and terminated.
        std::size_t n = cbPrefix < cbMax - 1 ? cbPrefix : cbMax - 1;
        std::memcpy(out, kPrefix, n);
        std::size_t m = cbPrefix + cbMsg < cbMax - 1 ? cbMsg : (cbMax - 1 > cbPrefix ? cbMax - 1 - cbPrefix : 0);
        std::memcpy(out + n, pszErrMsg, m);
        out[n + m] = '\0';
        std::size_t ci = cbMax <= cbPrefix ? cbPrefix : cbPrefix + cbMsg;
        // The client library's text, in parentheses, when all of it and the NUL fit.
        if (pszMsqlMsg && pszMsqlMsg[0]) {
            std::size_t cbMsql = std::strlen(pszMsqlMsg);
            if (ci + 4 + cbMsql < cbMax) {
                std::size_t at = n + m;
                out[at++] = ' ';
                out[at++] = '(';
                std::memcpy(out + at, pszMsqlMsg, cbMsql);
                at += cbMsql;
                out[at++] = ')';
                out[at] = '\0';
                ci = at;
            }
        }
        if (pcbErrorMsg) *pcbErrorMsg = static_cast<SQLSMALLINT>(ci);
    }
    if (pszMsqlMsg) pszMsqlMsg[0] = '\0';
    return Exit("SQLError", SQL_SUCCESS);
}

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT, SQLSMALLINT*) { return SQL_ERROR; }
SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*, SQLULEN*,
                                 SQLSMALLINT*, SQLSMALLINT*) {
    return SQL_ERROR;
}
SQLRETURN SQL_API SQLColAttributes(SQLHSTMT, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*,
                                   SQLLEN*) {
    return SQL_ERROR;
}
SQLRETURN SQL_API SQLBindCol(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) { return SQL_ERROR; }
SQLRETURN SQL_API SQLFetch(SQLHSTMT) { return SQL_ERROR; }
SQLRETURN SQL_API SQLGetData(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) { return SQL_ERROR; }
SQLRETURN SQL_API SQLRowCount(SQLHSTMT, SQLLEN*) { return SQL_ERROR; }
SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT, SQLUSMALLINT, SQLLEN, SQLULEN*, SQLUSMALLINT*) { return SQL_ERROR; }
SQLRETURN SQL_API SQLMoreResults(SQLHSTMT) { return SQL_NO_DATA_FOUND; }
SQLRETURN SQL_API SQLSetPos(SQLHSTMT, SQLSETPOSIROW, SQLUSMALLINT, SQLUSMALLINT) { return SQL_ERROR; }
