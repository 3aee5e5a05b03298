// Running statements: SQLExecute builds the statement text (paramtext.cpp), applies positioned
// statements and views, sends it and takes the result; data at execution, SQLCancel and SQLNativeSql.
#include "driver/cursor.h"
#include "driver/odbctypes.h"
#include "driver/paramtext.h"
#include "driver/positioned.h"
#include "driver/sqltext.h"
#include "driver/statements.h"
#include "driver/transact.h"
#include "driver/unicode.h"
#include "driver/views.h"

#include <cstdint>
#include <cstring>
#include <string>

// ---- Running statements ----

const char* StateOfErrorKind(int kind) {
    switch (kind) {
    case MSQL_ERR_SYNTAX:
    case MSQL_ERR_ACCESS_DENIED:
        return "37000";
    case MSQL_ERR_UNKNOWN_TABLE:
        return "S0002";
    case MSQL_ERR_UNKNOWN_FIELD:
        return "S0022";
    case MSQL_ERR_CONSTRAINT:
        return "23000";
    case MSQL_ERR_WRONG_TYPE:
        return "22005";
    case MSQL_ERR_OUT_OF_RANGE:
        return "22003";
    case MSQL_ERR_BAD_DATETIME:
        return "22008";
    case MSQL_ERR_CONNECTION_LOST:
    case MSQL_ERR_CANNOT_CONNECT:
        return "08S01";
    case MSQL_ERR_CANCELLED:
        return "S1008";
    case MSQL_ERR_TIMEOUT:
        return "S1T00";
    case MSQL_ERR_READ_ONLY:
        return "25006";
    default:
        return "S1000";
    }
}

// Writes the '+' trace line with the text about to be sent, cut to a bounded length on a character
// boundary of UTF-8.
static void TraceSentText(const char* text) {
    if (LogLevel() < 2) return;
    const std::size_t kMax = 1000;
    std::size_t n = std::strlen(text);
    const bool fCut = n > kMax;
    if (fCut) {
        n = kMax;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            n--;
    }
    LogEntry('+', "[SQLExecute] sending \"%.*s\"%s", static_cast<int>(n), text, fCut ? " (cut)" : "");
}

// The message of a failed substitution, recorded with its SQLSTATE.
static SQLRETURN FailSubstitution(LPSTMT lpstmt, SubstituteResult rc) {
    switch (rc) {
    case SUBST_NOT_A_NUMBER:
        return Fail(lpstmt, "22005", "[SQLExecute] parameter value is not a number");
    case SUBST_ZERO_BYTE:
        return Fail(lpstmt, "22005",
                    "[SQLExecute] parameter value holds a zero byte, which mSQL text cannot carry");
    case SUBST_BAD_LENGTH:
        return Fail(lpstmt, "S1090", "[SQLExecute] invalid parameter length");
    default:
        return Fail(lpstmt, "S1C00", "[SQLExecute] parameter C type is not supported");
    }
}

// Builds the statement text in the statement's own buffer (grown as needed), lets the view
// emulation handle or rewrite it, sends it and takes the result. Every value, data at execution
// included, is at hand.
static SQLRETURN RunStatement(LPSTMT lpstmt) {
    LPDBC lpdbc = lpstmt->pSqlDbc;
    if (!SyncTransactionMode(lpdbc)) {
        msqlGetErrMsg(lpstmt->szMsqlErrorMsg);
        return FailWithCause(lpstmt, StateOfErrorKind(msqlGetErrorKind()), "[SQLExecute] cannot execute",
                             "[SQLExecute] cannot execute (%s)");
    }
    // Built in one pass behind the text the buffer holds, then moved to its front, so that a text
    // that cannot be built or would not fit leaves the buffer as it was. A text that did not fit
    // is built again once the buffer is grown to its measure (with room for a few more bytes, as
    // values change their lengths from one execution to the next).
    TextBuffer* buffer = &lpstmt->sStatementText;
    const std::size_t at = buffer->pszText ? std::strlen(buffer->pszText) + 1 : 0;
    TextSink sink = {buffer->pszText ? buffer->pszText + at : nullptr,
                     buffer->cbAlloc > at ? buffer->cbAlloc - at - 1 : 0, 0};
    SubstituteResult built = SubstituteParameters(sink, lpstmt);
    if (built != SUBST_OK) return FailSubstitution(lpstmt, built);
    if (sink.len + 1 > STATEMENT_TEXT_LIMIT)
        return Fail(lpstmt, "S1000", "[SQLExecute] statement too long (more than 16 MB)");
    if (sink.Overflowed() || !buffer->pszText) {
        const std::size_t cbSlack = sink.len < 4096 ? sink.len : 4096;
        if (!ReserveText(buffer, at + sink.len + 1 + cbSlack))
            return Fail(lpstmt, "S1001", "[SQLExecute] memory allocation error");
        sink = {buffer->pszText + at, sink.len, 0};
        built = SubstituteParameters(sink, lpstmt);
        if (built != SUBST_OK) return FailSubstitution(lpstmt, built);
    }
    std::memmove(buffer->pszText, buffer->pszText + at, sink.Written());
    buffer->pszText[sink.Written()] = '\0';
    char* T = buffer->pszText;
    if (!lpstmt->pszQueryLower) LowerCaseOutsideLiterals(T);

    // The time limit is the statement's own; the client library keeps the last one given.
    if (lpstmt->uQueryTimeout != 0 || lpdbc->uTimeoutSent != 0) {
        const SQLULEN uLimit = lpstmt->uQueryTimeout < 2000000 ? lpstmt->uQueryTimeout : 2000000;
        msqlSetQueryTimeout(lpdbc->hClient, static_cast<int>(uLimit));
        lpdbc->uTimeoutSent = uLimit;
    }
    // A positioned update or delete is turned onto its one row (asking the server which), before
    // a view it names is applied.
    bool fNoRow = false;
    lpstmt->fExecuting = 1;
    SQLRETURN rc = ApplyPositioned(lpstmt, &fNoRow);
    lpstmt->fExecuting = 0;
    if (rc != SQL_SUCCESS) return rc;
    if (fNoRow) {
        ReplaceResult(lpstmt, nullptr);
        lpstmt->cRows = 0;
        return Warn(lpstmt, "01001", "[SQLExecute] the cursor's row is no longer there; nothing was changed");
    }
    bool fDone = false;
    rc = EmulateViews(lpstmt, &fDone);
    if (rc != SQL_SUCCESS || fDone) return rc;

    TraceSentText(lpstmt->sStatementText.pszText);
    if (lpstmt->pParamBatch) // a set of an array: sent with the others (paramarray.cpp)
        return QueueParameterSet(lpstmt->pParamBatch, lpstmt->sStatementText.pszText)
                   ? SQL_SUCCESS
                   : Fail(lpstmt, "S1001", "[SQLExecute] memory allocation error");
    lpstmt->fExecuting = 1;
    // A forward-only result is read from the database as the application fetches it; a static
    // cursor's result is stored whole, to move about in.
    // A result still read from the database is let go first: run before, this statement would have
    // its rows read into memory.
    if (lpstmt->pMsqlResult && lpstmt->pMsqlResult->numRows < 0) ReplaceResult(lpstmt, nullptr);
    m_result* pResult = nullptr;
    std::int32_t cRows;
    if (lpstmt->fCursorType == SQL_CURSOR_STATIC) {
        cRows = msqlQuery(lpdbc->hClient, lpstmt->sStatementText.pszText);
        if (cRows >= 0) pResult = msqlStoreResult();
    } else {
        cRows = msqlStreamQuery(lpdbc->hClient, lpstmt->sStatementText.pszText, &pResult);
    }
    lpstmt->fExecuting = 0;
    lpstmt->cRows = cRows;
    if (cRows < 0) {
        msqlGetErrMsg(lpstmt->szMsqlErrorMsg);
        return FailWithCause(lpstmt, StateOfErrorKind(msqlGetErrorKind()), "[SQLExecute] cannot execute",
                             "[SQLExecute] cannot execute (%s)");
    }
    ReplaceResult(lpstmt, pResult);
    return Exit("SQLExecute", SQL_SUCCESS);
}

// The next parameter at or after k whose value comes at execution; -1 when none.
static int NextAtExecParameter(const LPSTMT lpstmt, int k) {
    const int ciMarkers = CountMarkers(lpstmt->pszQuery);
    for (; k < MAX_PARAMS && k < ciMarkers; k++)
        if (lpstmt->fParamCType[k] != 0 && lpstmt->pParamInd[k] && IsAtExecLength(*lpstmt->pParamInd[k]))
            return k;
    return -1;
}

// SQLExecute's work on a tested, locked statement: asks for the values that come at execution
// (SQL_NEED_DATA; SQLParamData runs the statement once they are in), or runs it.
static SQLRETURN ExecuteStatement(LPSTMT lpstmt) {
    LPDBC lpdbc = lpstmt->pSqlDbc;
    if (lpdbc->hClient < 0) return Fail(lpstmt, "40003", "[SQLExecute] no connection to database");
    if (!lpstmt->pszQuery) return Fail(lpstmt, "S1010", "[SQLExecute] no prepared statement");
    if (lpstmt->iNeedData != 0) return Fail(lpstmt, "S1010", "[SQLExecute] data at execution is pending");
    // The bindings of an array may point at nothing until the bind offset is added (paramarray.cpp).
    if (ParamsetSize(lpstmt) > 1) return RunParameterArray(lpstmt, RunStatement);
    if (NextAtExecParameter(lpstmt, 0) >= 0) {
        for (int k = 0; k < MAX_PARAMS; k++) {
            lpstmt->fPutGiven[k] = lpstmt->fPutNull[k] = 0;
            lpstmt->cbPutData[k] = 0;
        }
        lpstmt->iNeedData = -1;
        return Exit("SQLExecute", SQL_NEED_DATA);
    }
    return RunStatement(lpstmt);
}

static void TraceExecuteArguments(LPSTMT lpstmt) {
    LogEntry(' ', "[SQLExecute] lpstmt = $%08lX", (unsigned long)lpstmt);
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT hstmt) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    TraceExecuteArguments(lpstmt);
    if (!IsStmt(lpstmt) || !IsDbc(lpstmt->pSqlDbc)) return InvalidHandle("[SQLExecute] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return ExecuteStatement(lpstmt);
}

SQLRETURN PrepareAndExecute(LPSTMT lpstmt, const SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
    SQLRETURN rc = PrepareStatement(lpstmt, szSqlStr, cbSqlStr);
    if (rc != SQL_SUCCESS) return rc;
    TraceExecuteArguments(lpstmt);
    return IsDbc(lpstmt->pSqlDbc) ? ExecuteStatement(lpstmt) : InvalidHandle("[SQLExecute] NULL == lpstmt");
}

// Prepares and executes under one lock. The trace is that of SQLPrepare and SQLExecute called in
// turn, between SQLExecDirect's arguments and its own closing line.
SQLRETURN SQL_API SQLExecDirect(SQLHSTMT hstmt, SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLExecDirect] lpstmt   = $%08lX", (unsigned long)hstmt);
    LogEntry(' ', "                szSqlStr = $%08lX", (unsigned long)szSqlStr);
    LogEntry(' ', "                cbSqlStr =  %5d", cbSqlStr);
    TracePrepareArguments(lpstmt, szSqlStr, cbSqlStr);
    SQLRETURN rc = SQL_INVALID_HANDLE;
    if (!IsStmt(lpstmt)) {
        InvalidPrepareHandle();
    } else {
        ConnectionLock lock(lpstmt);
        rc = PrepareAndExecute(lpstmt, szSqlStr, cbSqlStr);
    }
    if (rc != SQL_SUCCESS) {
        LogEntry('<', "[SQLExecDirect] SQL_??? (%d)", rc);
        return rc;
    }
    LogEntry('<', "[SQLExecute] SQL_SUCCESS");
    return SQL_SUCCESS;
}

// From another thread while the statement runs: asks the client library to stop it (the running
// call then fails with "S1008"); the connection's lock is not taken, since the running call holds it.
// Otherwise ends an exchange of data at execution.
SQLRETURN SQL_API SQLCancel(SQLHSTMT hstmt) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLCancel] lpstmt = $%08lX", (unsigned long)lpstmt);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLCancel] NULL == lpstmt");
    if (lpstmt->fExecuting) {
        msqlCancel(lpstmt->pSqlDbc->hClient);
        return Exit("SQLCancel", SQL_SUCCESS);
    }
    ConnectionLock lock(lpstmt);
    lpstmt->iNeedData = 0;
    return Exit("SQLCancel", SQL_SUCCESS);
}

// Data at execution: each call hands back the next such parameter's rgbValue (SQL_NEED_DATA) for
// SQLPutData to fill; the call after the last one runs the statement.
SQLRETURN SQL_API SQLParamData(SQLHSTMT hstmt, SQLPOINTER* prgbValue) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLParamData] lpstmt    = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "               prgbValue = $%08lX", (unsigned long)prgbValue);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLParamData] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    if (lpstmt->iNeedData == 0)
        return Fail(lpstmt, "S1010", "[SQLParamData] no data at execution is pending");
    const int next = NextAtExecParameter(lpstmt, lpstmt->iNeedData < 0 ? 0 : lpstmt->iNeedData);
    if (next >= 0) {
        lpstmt->iNeedData = next + 1;
        if (prgbValue) *prgbValue = lpstmt->pParamVar[next];
        return Exit("SQLParamData", SQL_NEED_DATA);
    }
    lpstmt->iNeedData = 0;
    if (lpstmt->pSqlDbc->hClient < 0)
        return Fail(lpstmt, "40003", "[SQLExecute] no connection to database");
    return RunStatement(lpstmt);
}

// Appends a piece of the value of the parameter SQLParamData named: text and binary values in
// pieces (SQL_NTS: to the terminator), any other C type whole; SQL_NULL_DATA makes it NULL.
SQLRETURN SQL_API SQLPutData(SQLHSTMT hstmt, SQLPOINTER rgbValue, SQLLEN cbValue) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLPutData] lpstmt   = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "             rgbValue = $%08lX", (unsigned long)rgbValue);
    LogEntry(' ', "             cbValue  =  %5ld", (long)cbValue);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLPutData] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    if (lpstmt->iNeedData <= 0) return Fail(lpstmt, "S1010", "[SQLPutData] no parameter is waiting for data");
    const int k = lpstmt->iNeedData - 1;
    lpstmt->fPutGiven[k] = 1;
    if (cbValue == SQL_NULL_DATA) {
        lpstmt->fPutNull[k] = 1;
        return Exit("SQLPutData", SQL_SUCCESS);
    }
    SQLSMALLINT fCType = lpstmt->fParamCType[k];
    if (fCType == SQL_C_DEFAULT) fCType = DefaultCTypeOfSqlType(lpstmt->fParamSqlType[k]);
    std::size_t n = 0;
    bool fWhole = false;
    if (fCType == SQL_C_CHAR || fCType == SQL_C_BINARY || fCType == SQL_C_WCHAR) {
        if (cbValue == SQL_NTS && rgbValue) {
            if (fCType == SQL_C_WCHAR) {
                n = WideTextLength(static_cast<const SQLWCHAR*>(rgbValue), SIZE_MAX) * WideUnitSize();
            } else {
                n = std::strlen(static_cast<const char*>(rgbValue));
            }
        } else if (cbValue < 0) {
            return Fail(lpstmt, "S1090", "[SQLPutData] invalid string or buffer length");
        } else {
            n = static_cast<std::size_t>(cbValue);
        }
    } else {
        const SQLLEN cbFixed = FixedCTypeLength(fCType);
        if (cbFixed <= 0) return Fail(lpstmt, "S1C00", "[SQLPutData] parameter C type is not supported");
        n = static_cast<std::size_t>(cbFixed);
        fWhole = true;
    }
    if (n > 0 && !rgbValue) return Fail(lpstmt, "S1009", "[SQLPutData] NULL == rgbValue");
    TextBuffer* piece = &lpstmt->sPutData[k];
    const std::size_t at = fWhole ? 0 : lpstmt->cbPutData[k];
    if (at + n + 1 > STATEMENT_TEXT_LIMIT)
        return Fail(lpstmt, "S1000", "[SQLPutData] value too long (more than 16 MB)");
    if (!ReserveText(piece, at + n + 1)) return Fail(lpstmt, "S1001", "[SQLPutData] memory allocation error");
    if (n > 0) std::memcpy(piece->pszText + at, rgbValue, n);
    piece->pszText[at + n] = '\0';
    lpstmt->cbPutData[k] = at + n;
    lpstmt->fPutNull[k] = 0;
    return Exit("SQLPutData", SQL_SUCCESS);
}

// The text as SQLExecute sends it when no view is involved: lower-cased outside single-quoted
// literals, markers left as they are. Cut to the buffer with "01004".
SQLRETURN SQL_API SQLNativeSql(SQLHDBC hdbc, SQLCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn, SQLCHAR* szSqlStr,
                               SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLNativeSql] lpdbc       = $%08lX", (unsigned long)lpdbc);
    LogEntry(' ', "               szSqlStrIn  = $%08lX", (unsigned long)szSqlStrIn);
    LogEntry(' ', "               cbSqlStrIn  =  %5d", (int)cbSqlStrIn);
    LogEntry(' ', "               szSqlStr    = $%08lX", (unsigned long)szSqlStr);
    LogEntry(' ', "               cbSqlStrMax =  %5d", (int)cbSqlStrMax);
    LogEntry(' ', "               pcbSqlStr   = $%08lX", (unsigned long)pcbSqlStr);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLNativeSql] NULL == lpdbc");
    ConnectionLock lock(lpdbc);
    return TranslateToNative(lpdbc, szSqlStrIn, cbSqlStrIn, szSqlStr, cbSqlStrMax, pcbSqlStr);
}

SQLRETURN TranslateToNative(LPDBC lpdbc, const SQLCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn, SQLCHAR* szSqlStr,
                            SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr) {
    if (!szSqlStrIn) return Fail(lpdbc, "S1009", "[SQLNativeSql] NULL == szSqlStrIn");
    const TextArgument in = ReadTextArgument(szSqlStrIn, cbSqlStrIn);
    if (!in.fValid) return Fail(lpdbc, "S1090", "[SQLNativeSql] invalid string length");
    std::string text(in.p, in.cb);
    LowerCaseOutsideLiterals(&text[0]);
    if (pcbSqlStr) *pcbSqlStr = static_cast<SQLINTEGER>(text.size());
    if (!szSqlStr) return Exit("SQLNativeSql", SQL_SUCCESS);
    if (cbSqlStrMax <= 0) return Fail(lpdbc, "S1090", "[SQLNativeSql] invalid buffer length");
    CopyBounded(reinterpret_cast<char*>(szSqlStr), static_cast<std::size_t>(cbSqlStrMax), text.c_str());
    if (text.size() >= static_cast<std::size_t>(cbSqlStrMax))
        return Warn(lpdbc, "01004", "[SQLNativeSql] data truncated");
    return Exit("SQLNativeSql", SQL_SUCCESS);
}
