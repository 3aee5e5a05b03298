// Connection and statement options. The driver keeps the connection options an application sets
// and reports them back; of the statement options it honours the rowset size and answers every
// other one with the value it really works with.
#include "driver/options.h"

#include <cstring>

// Accepts every option, also on a handle that is not a connection (nothing is kept then): clients
// such as pyodbc switch autocommit off at every connect and give up when that fails. Each statement
// is committed when it runs whatever SQL_AUTOCOMMIT says; the value is only remembered.
SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLULEN vParam) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    if (!IsDbc(lpdbc)) return SQL_SUCCESS;
    ConnectionLock lock(lpdbc);
    return SetConnectOption(lpdbc, fOption, vParam);
}

SQLRETURN SetConnectOption(LPDBC lpdbc, SQLUSMALLINT fOption, SQLULEN vParam) {
    switch (fOption) {
    case SQL_AUTOCOMMIT:
        lpdbc->fAutocommit = vParam;
        break;
    case SQL_ACCESS_MODE:
        lpdbc->fAccessMode = vParam;
        break;
    case SQL_LOGIN_TIMEOUT:
        lpdbc->fLoginTimeout = vParam;
        break;
    case SQL_TXN_ISOLATION:
        lpdbc->fTxnIsolation = vParam;
        break;
    default:
        break;
    }
    return SQL_SUCCESS;
}

// Writes the connection option's value: 32-bit numbers, the database name as text (the caller's
// buffer holds SQL_MAX_OPTION_STRING_LENGTH bytes, as ODBC asks).
void TraceGetConnectOption(LPDBC lpdbc, SQLUSMALLINT fOption, SQLPOINTER pvParam) {
    LogEntry(' ', "[SQLGetConnectOption] lpdbc   = $%08lX", (unsigned long)lpdbc);
    LogEntry(' ', "                      fOption = %5d", fOption);
    LogEntry(' ', "                      pvParam = $%08lX", (unsigned long)pvParam);
}

SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLPOINTER pvParam) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    TraceGetConnectOption(lpdbc, fOption, pvParam);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLGetConnectOption] NULL == lpdbc");
    ConnectionLock lock(lpdbc);
    return GetConnectOption(lpdbc, fOption, pvParam);
}

SQLRETURN GetConnectOption(LPDBC lpdbc, SQLUSMALLINT fOption, SQLPOINTER pvParam) {
    if (!pvParam) return Fail(lpdbc, "S1009", "[SQLGetConnectOption] NULL == pvParam");
    SQLULEN value = 0;
    switch (fOption) {
    case SQL_AUTOCOMMIT:
        value = lpdbc->fAutocommit;
        break;
    case SQL_ACCESS_MODE:
        value = lpdbc->fAccessMode;
        break;
    case SQL_LOGIN_TIMEOUT:
        value = lpdbc->fLoginTimeout;
        break;
    case SQL_TXN_ISOLATION:
        value = lpdbc->fTxnIsolation;
        break;
    case SQL_CURRENT_QUALIFIER:
        CopyBounded(static_cast<char*>(pvParam), SQL_MAX_OPTION_STRING_LENGTH, lpdbc->szDatabase);
        LogEntry('o', "[SQLGetConnectOption] *pvParam = '%s'", lpdbc->szDatabase);
        return Exit("SQLGetConnectOption", SQL_SUCCESS);
    case SQL_OPT_TRACE:
    case SQL_OPT_TRACEFILE:
    case SQL_TRANSLATE_DLL:
    case SQL_TRANSLATE_OPTION:
    case SQL_ODBC_CURSORS:
    case SQL_QUIET_MODE:
    case SQL_PACKET_SIZE:
        return Fail(lpdbc, "S1C00", "[SQLGetConnectOption] option not supported by the driver");
    default:
        return Fail(lpdbc, "S1092", "[SQLGetConnectOption] option type out of range");
    }
    *static_cast<SQLUINTEGER*>(pvParam) = static_cast<SQLUINTEGER>(value);
    LogEntry('o', "[SQLGetConnectOption] *pvParam = %lu", (unsigned long)value);
    return Exit("SQLGetConnectOption", SQL_SUCCESS);
}

namespace {

// A statement option the driver knows, with the one value it works with (except the rowset size).
struct StmtOption {
    SQLUSMALLINT fOption;
    SQLULEN vValue;   // the value in force
    bool fSubstitute; // another value is replaced by vValue with "01S02"; else refused with "S1C00"
    bool fWide;       // reported as SQLULEN (64-bit); else as SQLUINTEGER
};

const StmtOption kStmtOptions[] = {
    {SQL_QUERY_TIMEOUT, 0, true, false},
    {SQL_MAX_ROWS, 0, true, true},
    {SQL_NOSCAN, SQL_NOSCAN_ON, true, false}, // escape clauses are never rewritten
    {SQL_MAX_LENGTH, 0, true, true},
    {SQL_ASYNC_ENABLE, SQL_ASYNC_ENABLE_OFF, true, false},
    {SQL_BIND_TYPE, SQL_BIND_BY_COLUMN, false, false},
    {SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, true, false},
    {SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY, true, false},
    {SQL_KEYSET_SIZE, 0, true, true},
    // The current-row condition of a positioned statement may match several equal rows.
    {SQL_SIMULATE_CURSOR, SQL_SC_NON_UNIQUE, true, false},
    {SQL_RETRIEVE_DATA, SQL_RD_ON, true, false},
    {SQL_USE_BOOKMARKS, SQL_UB_OFF, false, false},
};

const StmtOption* FindStmtOption(SQLUSMALLINT fOption) {
    for (const StmtOption& option : kStmtOptions)
        if (option.fOption == fOption) return &option;
    return nullptr;
}

} // namespace

void TraceSetStmtOption(LPSTMT lpstmt, SQLUSMALLINT fOption, SQLULEN vParam) {
    LogEntry(' ', "[SQLSetStmtOption] lpstmt  = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                   fOption = %5d", fOption);
    LogEntry(' ', "                   vParam  = %lu", (unsigned long)vParam);
}

bool StmtOptionOfAttribute(SQLINTEGER fAttribute, SQLUSMALLINT* pfOption) {
    if (fAttribute < 0 || fAttribute > 0xFFFF) return false;
    *pfOption =
        fAttribute == SQL_ATTR_ROW_ARRAY_SIZE ? SQL_ROWSET_SIZE : static_cast<SQLUSMALLINT>(fAttribute);
    return true;
}

SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption, SQLULEN vParam) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    TraceSetStmtOption(lpstmt, fOption, vParam);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLSetStmtOption] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return SetStmtOption(lpstmt, fOption, vParam);
}

SQLRETURN SetStmtOption(LPSTMT lpstmt, SQLUSMALLINT fOption, SQLULEN vParam) {
    if (fOption == SQL_ROWSET_SIZE) {
        if (vParam == 0) return Fail(lpstmt, "S1009", "[SQLSetStmtOption] rowset size 0");
        lpstmt->cRowsetSize = vParam;
        return Exit("SQLSetStmtOption", SQL_SUCCESS);
    }
    const StmtOption* pOption = FindStmtOption(fOption);
    if (!pOption) return Fail(lpstmt, "S1092", "[SQLSetStmtOption] option type out of range");
    if (vParam != pOption->vValue) {
        if (!pOption->fSubstitute)
            return Fail(lpstmt, "S1C00", "[SQLSetStmtOption] option value not supported by the driver");
        return Warn(lpstmt, "01S02", "[SQLSetStmtOption] option value changed");
    }
    return Exit("SQLSetStmtOption", SQL_SUCCESS);
}

// Writes the option's value: SQLULEN for the rowset size, row and length limits and the keyset
// size (as 64-bit ODBC passes them), SQLUINTEGER for the others.
void TraceGetStmtOption(LPSTMT lpstmt, SQLUSMALLINT fOption, SQLPOINTER pvParam) {
    LogEntry(' ', "[SQLGetStmtOption] lpstmt  = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                   fOption = %5d", fOption);
    LogEntry(' ', "                   pvParam = $%08lX", (unsigned long)pvParam);
}

SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption, SQLPOINTER pvParam) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    TraceGetStmtOption(lpstmt, fOption, pvParam);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLGetStmtOption] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return GetStmtOption(lpstmt, fOption, pvParam);
}

SQLRETURN GetStmtOption(LPSTMT lpstmt, SQLUSMALLINT fOption, SQLPOINTER pvParam) {
    if (!pvParam) return Fail(lpstmt, "S1009", "[SQLGetStmtOption] NULL == pvParam");
    SQLULEN value = 0;
    bool fWide = true;
    if (fOption == SQL_ROWSET_SIZE) {
        value = RowsetSize(lpstmt);
    } else if (const StmtOption* pOption = FindStmtOption(fOption)) {
        value = pOption->vValue;
        fWide = pOption->fWide;
    } else if (fOption == SQL_GET_BOOKMARK || fOption == SQL_ROW_NUMBER) {
        return Fail(lpstmt, "S1C00", "[SQLGetStmtOption] option not supported by the driver");
    } else {
        return Fail(lpstmt, "S1092", "[SQLGetStmtOption] option type out of range");
    }
    if (fWide) {
        *static_cast<SQLULEN*>(pvParam) = value;
    } else {
        *static_cast<SQLUINTEGER*>(pvParam) = static_cast<SQLUINTEGER>(value);
    }
    LogEntry('o', "[SQLGetStmtOption] *pvParam = %lu", (unsigned long)value);
    return Exit("SQLGetStmtOption", SQL_SUCCESS);
}

// Forward-only, read-only cursors with any rowset size: what SQLExtendedFetch offers.
SQLRETURN SQL_API SQLSetScrollOptions(SQLHSTMT hstmt, SQLUSMALLINT fConcurrency, SQLLEN crowKeyset,
                                      SQLUSMALLINT crowRowset) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLSetScrollOptions] lpstmt       = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                      fConcurrency =  %5d", fConcurrency);
    LogEntry(' ', "                      crowKeyset   =  %5ld", (long)crowKeyset);
    LogEntry(' ', "                      crowRowset   =  %5d", crowRowset);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLSetScrollOptions] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    if (crowRowset == 0) return Fail(lpstmt, "S1107", "[SQLSetScrollOptions] row value out of range");
    if (fConcurrency != SQL_CONCUR_READ_ONLY || crowKeyset != SQL_SCROLL_FORWARD_ONLY)
        return Fail(lpstmt, "S1C00",
                    "[SQLSetScrollOptions] only forward-only read-only cursors are supported");
    lpstmt->cRowsetSize = crowRowset;
    return Exit("SQLSetScrollOptions", SQL_SUCCESS);
}
