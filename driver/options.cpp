// Connection and statement options. The driver keeps the connection options an application sets
// and reports them back; of the statement options it honours the rowset size, the cursor type
// (forward-only or static) and the query timeout, and answers every other one with the value it
// really works with.
#include "driver/options.h"
#include "driver/transact.h"

#include <cstring>

// Accepts every option, also on a handle that is not a connection (nothing is kept then): clients
// such as pyodbc switch autocommit off at every connect and give up when that fails. SQL_AUTOCOMMIT
// and SQL_TXN_ISOLATION are the connection's transaction mode (transact.cpp).
SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLULEN vParam) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    if (!IsDbc(lpdbc)) return SQL_SUCCESS;
    ConnectionLock lock(lpdbc);
    return SetConnectOptionValue(lpdbc, fOption, vParam, false);
}

SQLRETURN SetConnectOptionValue(LPDBC lpdbc, SQLUSMALLINT fOption, SQLULEN vParam, bool fAttr) {
    switch (fOption) {
    case SQL_AUTOCOMMIT:
    case SQL_TXN_ISOLATION:
        return SetTransactionOption(lpdbc, fOption, vParam, fAttr);
    case SQL_ATTR_RESET_CONNECTION:
        if (vParam == SQL_RESET_CONNECTION_YES) ResetConnectionForReuse(lpdbc);
        break;
    case SQL_ACCESS_MODE:
        lpdbc->fAccessMode = vParam;
        break;
    case SQL_LOGIN_TIMEOUT:
        lpdbc->fLoginTimeout = vParam;
        break;
    case SQL_ATTR_CONNECTION_TIMEOUT:
        lpdbc->fConnectionTimeout = vParam;
        break;
    default:
        break;
    }
    return SQL_SUCCESS;
}

// Writes the connection option's value: 32-bit numbers, the database name as text (the caller's
// buffer holds SQL_MAX_OPTION_STRING_LENGTH bytes, as ODBC asks).
SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC hdbc, SQLUSMALLINT fOption, SQLPOINTER pvParam) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLGetConnectOption] lpdbc   = $%08lX", (unsigned long)lpdbc);
    LogEntry(' ', "                      fOption = %s (%d)", AttributeName(fOption), fOption);
    LogEntry(' ', "                      pvParam = $%08lX", (unsigned long)pvParam);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLGetConnectOption] NULL == lpdbc");
    ConnectionLock lock(lpdbc);
    if (!pvParam) return Fail(lpdbc, "S1009", "[SQLGetConnectOption] NULL == pvParam");
    if (fOption == SQL_CURRENT_QUALIFIER) {
        CopyBounded(static_cast<char*>(pvParam), SQL_MAX_OPTION_STRING_LENGTH, lpdbc->sDatabase.c_str());
        LogEntry('o', "[SQLGetConnectOption] *pvParam = '%s'", lpdbc->sDatabase.c_str());
        return Exit("SQLGetConnectOption", SQL_SUCCESS);
    }
    SQLULEN value = 0;
    switch (GetConnectOptionValue(lpdbc, fOption, &value)) {
    case OptionAnswer::Known:
        break;
    case OptionAnswer::NotSupported:
        return Decline(lpdbc, "S1C00", "[SQLGetConnectOption] option not supported by the driver", fOption);
    default:
        return Fail(lpdbc, "S1092", "[SQLGetConnectOption] option type out of range");
    }
    *static_cast<SQLUINTEGER*>(pvParam) = static_cast<SQLUINTEGER>(value);
    LogEntry('o', "[SQLGetConnectOption] *pvParam = %lu", (unsigned long)value);
    return Exit("SQLGetConnectOption", SQL_SUCCESS);
}

OptionAnswer GetConnectOptionValue(LPDBC lpdbc, SQLUSMALLINT fOption, SQLULEN* pValue) {
    switch (fOption) {
    case SQL_AUTOCOMMIT:
        *pValue = lpdbc->fAutocommit;
        return OptionAnswer::Known;
    case SQL_ACCESS_MODE:
        *pValue = lpdbc->fAccessMode;
        return OptionAnswer::Known;
    case SQL_LOGIN_TIMEOUT:
        *pValue = lpdbc->fLoginTimeout;
        return OptionAnswer::Known;
    case SQL_TXN_ISOLATION:
        SyncTransactionMode(lpdbc); // the level in force, once the database is known
        *pValue = lpdbc->fTxnIsolation;
        return OptionAnswer::Known;
    case SQL_ATTR_CONNECTION_TIMEOUT:
        *pValue = lpdbc->fConnectionTimeout;
        return OptionAnswer::Known;
    case SQL_OPT_TRACE:
    case SQL_OPT_TRACEFILE:
    case SQL_TRANSLATE_DLL:
    case SQL_TRANSLATE_OPTION:
    case SQL_ODBC_CURSORS:
    case SQL_QUIET_MODE:
    case SQL_PACKET_SIZE:
        return OptionAnswer::NotSupported;
    default:
        return OptionAnswer::Unknown;
    }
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
    {SQL_MAX_ROWS, 0, true, true},
    {SQL_NOSCAN, SQL_NOSCAN_ON, true, false}, // escape clauses are never rewritten
    {SQL_MAX_LENGTH, 0, true, true},
    {SQL_ASYNC_ENABLE, SQL_ASYNC_ENABLE_OFF, true, false},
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

SQLRETURN SQL_API SQLSetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption, SQLULEN vParam) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLSetStmtOption] lpstmt  = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                   fOption = %s (%d)", AttributeName(fOption), fOption);
    LogEntry(' ', "                   vParam  = %lu", (unsigned long)vParam);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLSetStmtOption] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    static const OptionMessages kMessages = {"SQLSetStmtOption", "[SQLSetStmtOption] rowset size 0",
                                             "[SQLSetStmtOption] option type out of range",
                                             "[SQLSetStmtOption] option value changed",
                                             "[SQLSetStmtOption] option value not supported by the driver"};
    return SetStmtOptionValue(lpstmt, fOption, vParam, kMessages);
}

SQLRETURN SetStmtOptionValue(LPSTMT lpstmt, SQLUSMALLINT fOption, SQLULEN vParam,
                             const OptionMessages& msgs) {
    if (fOption == SQL_ROWSET_SIZE) {
        if (vParam == 0) return Fail(lpstmt, "S1009", msgs.rowsetZero);
        lpstmt->cRowsetSize = vParam;
        return Exit(msgs.fn, SQL_SUCCESS);
    }
    if (fOption == SQL_QUERY_TIMEOUT) {
        lpstmt->uQueryTimeout = vParam;
        return Exit(msgs.fn, SQL_SUCCESS);
    }
    if (fOption == SQL_BIND_TYPE) {
        // Column-wise binding, or row-wise with rows of vParam bytes.
        lpstmt->uRowBindType = vParam;
        return Exit(msgs.fn, SQL_SUCCESS);
    }
    if (fOption == SQL_CURSOR_TYPE) {
        // The result is held whole in the client: a static cursor costs nothing, and stands in for
        // the keyset-driven and dynamic ones.
        lpstmt->fCursorType = vParam == SQL_CURSOR_FORWARD_ONLY ? SQL_CURSOR_FORWARD_ONLY : SQL_CURSOR_STATIC;
        if (vParam != SQL_CURSOR_FORWARD_ONLY && vParam != SQL_CURSOR_STATIC)
            return Warn(lpstmt, "01S02", msgs.changed);
        return Exit(msgs.fn, SQL_SUCCESS);
    }
    const StmtOption* pOption = FindStmtOption(fOption);
    if (!pOption) return Fail(lpstmt, "S1092", msgs.outOfRange);
    if (vParam != pOption->vValue) {
        if (!pOption->fSubstitute) return Fail(lpstmt, "S1C00", msgs.notSupported);
        return Warn(lpstmt, "01S02", msgs.changed);
    }
    return Exit(msgs.fn, SQL_SUCCESS);
}

// Writes the option's value: SQLULEN for the rowset size, row and length limits and the keyset
// size (as 64-bit ODBC passes them), SQLUINTEGER for the others.
SQLRETURN SQL_API SQLGetStmtOption(SQLHSTMT hstmt, SQLUSMALLINT fOption, SQLPOINTER pvParam) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLGetStmtOption] lpstmt  = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                   fOption = %s (%d)", AttributeName(fOption), fOption);
    LogEntry(' ', "                   pvParam = $%08lX", (unsigned long)pvParam);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLGetStmtOption] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    if (!pvParam) return Fail(lpstmt, "S1009", "[SQLGetStmtOption] NULL == pvParam");
    SQLULEN value = 0;
    bool fWide = true;
    switch (GetStmtOptionValue(lpstmt, fOption, &value, &fWide)) {
    case OptionAnswer::Known:
        break;
    case OptionAnswer::NotSupported:
        return Decline(lpstmt, "S1C00", "[SQLGetStmtOption] option not supported by the driver", fOption);
    default:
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

OptionAnswer GetStmtOptionValue(LPSTMT lpstmt, SQLUSMALLINT fOption, SQLULEN* pValue, bool* pfWide) {
    *pfWide = true;
    if (fOption == SQL_ROWSET_SIZE) {
        *pValue = RowsetSize(lpstmt);
    } else if (fOption == SQL_QUERY_TIMEOUT || fOption == SQL_CURSOR_TYPE) {
        *pValue = fOption == SQL_QUERY_TIMEOUT ? lpstmt->uQueryTimeout : lpstmt->fCursorType;
        *pfWide = false;
    } else if (fOption == SQL_BIND_TYPE) {
        *pValue = lpstmt->uRowBindType;
        *pfWide = false;
    } else if (const StmtOption* pOption = FindStmtOption(fOption)) {
        *pValue = pOption->vValue;
        *pfWide = pOption->fWide;
    } else if (fOption == SQL_ROW_NUMBER) {
        // The number (from 1) of the current row in the whole result: the first row of the rowset
        // delivered last; 0 before the first row, after the last and without a result.
        const SQLLEN iRow = lpstmt->iRowsetStart;
        // A result still read as it is fetched does not know its rows yet (numRows -1).
        const m_result* pResult = lpstmt->pMsqlResult;
        const bool fOnRow = pResult && iRow >= 1 &&
                            (pResult->numRows < 0 ? lpstmt->sRow != nullptr : iRow <= pResult->numRows);
        *pValue = fOnRow ? static_cast<SQLULEN>(iRow) : 0;
    } else if (fOption == SQL_GET_BOOKMARK) {
        return OptionAnswer::NotSupported;
    } else {
        return OptionAnswer::Unknown;
    }
    return OptionAnswer::Known;
}

// Read-only cursors, forward-only or static, with any rowset size: what SQLExtendedFetch offers.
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
    if (fConcurrency != SQL_CONCUR_READ_ONLY ||
        (crowKeyset != SQL_SCROLL_FORWARD_ONLY && crowKeyset != SQL_SCROLL_STATIC))
        return Fail(lpstmt, "S1C00",
                    "[SQLSetScrollOptions] only forward-only and static read-only cursors are supported");
    lpstmt->fCursorType = crowKeyset == SQL_SCROLL_STATIC ? SQL_CURSOR_STATIC : SQL_CURSOR_FORWARD_ONLY;
    lpstmt->cRowsetSize = crowRowset;
    return Exit("SQLSetScrollOptions", SQL_SUCCESS);
}
