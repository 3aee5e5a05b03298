// Diagnostics: what a failed or warned call leaves on its handle, the trace lines that say so, and
// SQLError, which hands the pending diagnostic of a handle to the application once.
#include "driver/driver.h"

#include <cstdlib>
#include <cstring>

namespace {

// Copies exactly five characters, so state must hold at least five and buffer needs room for six
// with the terminator.
void SetState(SQLCHAR* buffer, const char* state) {
    std::memcpy(buffer, state, 5);
    buffer[5] = '\0';
}

// The length of the bracketed function name that starts msg ("[SQLConnect]" gives 12), 0 if none.
int NameLength(const char* msg) {
    // A result of 0 makes the "%.*s" in the callers print nothing, so a message without a
    // bracketed name still gives a valid trace line.
    if (msg[0] != '[') return 0;
    const char* close = std::strchr(msg, ']');
    return close ? static_cast<int>(close - msg + 1) : 0;
}

// The '<' line "[Fn] code (state)" that ends a call which recorded a diagnostic.
void ExitLine(const char* msg, const char* code, const SQLCHAR* state) {
    if (LogLevel() == 0) return;
    // The precision argument cuts msg down to its bracketed name: "[SQLConnect] text" is traced as
    // "[SQLConnect]", followed by the return code and the SQLSTATE.
    LogEntry('<', "%.*s %s (%s)", NameLength(msg), msg, code, reinterpret_cast<const char*>(state));
}

} // namespace

// Keeps the pointer msg and not a copy, so the text must stay valid until SQLError has delivered
// it; a string literal does. A later diagnostic on the same handle replaces one that was not yet
// fetched.
template <typename Handle> void Record(Handle* h, const char* state, const char* msg) {
    SetState(h->szSqlState, state);
    h->pszSqlMsg = msg;
}

// Record has to run before ExitLine, which reads the state back from the handle. The return value
// lets a caller record, trace and leave in one statement.
template <typename Handle> SQLRETURN Fail(Handle* h, const char* state, const char* msg) {
    Record(h, state, msg);
    LogEntry('!', "%s", msg);
    ExitLine(msg, "SQL_ERROR", h->szSqlState);
    return SQL_ERROR;
}

// Works like Fail, but the call still counts as done: the application gets SQL_SUCCESS_WITH_INFO
// and can fetch the message with SQLError.
template <typename Handle> SQLRETURN Warn(Handle* h, const char* state, const char* msg) {
    Record(h, state, msg);
    LogEntry('>', "%s", msg);
    ExitLine(msg, "SQL_SUCCESS_WITH_INFO", h->szSqlState);
    return SQL_SUCCESS_WITH_INFO;
}

template <typename Handle> SQLRETURN Decline(Handle* h, const char* state, const char* msg, SQLINTEGER attribute) {
    Record(h, state, msg);
    // The diagnostic is already recorded here, so the log level changes only the trace and never
    // what SQLError will report. Below level 2 the attribute's name is not even looked up.
    if (LogLevel() < 2) return SQL_ERROR;
    LogEntry('+', "%s: %s (%d)", msg, AttributeName(attribute), static_cast<int>(attribute));
    ExitLine(msg, "SQL_ERROR", h->szSqlState);
    return SQL_ERROR;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
// msgWithCause is a format string with one %s for the client library's text, and it is used for
// the trace only. The handle keeps the plain msg, because SQLError appends szMsqlErrorMsg itself
// and would otherwise report the cause twice.
template <typename Handle>
SQLRETURN FailWithCause(Handle* h, const char* state, const char* msg, const char* msgWithCause) {
    Record(h, state, msg);
    LogEntry('!', msgWithCause, static_cast<const char*>(h->szMsqlErrorMsg));
    ExitLine(msg, "SQL_ERROR", h->szSqlState);
    return SQL_ERROR;
}
#pragma GCC diagnostic pop

// The template bodies exist only in this source file, so other files can link only to the handle
// types instantiated here. A new handle type needs its own lines.
template void Record(tagENV*, const char*, const char*);
template void Record(tagDBC*, const char*, const char*);
template void Record(tagSTMT*, const char*, const char*);
template SQLRETURN Fail(tagENV*, const char*, const char*);
template SQLRETURN Fail(tagDBC*, const char*, const char*);
template SQLRETURN Fail(tagSTMT*, const char*, const char*);
template SQLRETURN Warn(tagENV*, const char*, const char*);
template SQLRETURN Warn(tagDBC*, const char*, const char*);
template SQLRETURN Warn(tagSTMT*, const char*, const char*);
template SQLRETURN Decline(tagDBC*, const char*, const char*, SQLINTEGER);
template SQLRETURN Decline(tagSTMT*, const char*, const char*, SQLINTEGER);
template SQLRETURN FailWithCause(tagDBC*, const char*, const char*, const char*);
template SQLRETURN FailWithCause(tagSTMT*, const char*, const char*, const char*);

// There is no usable handle to record a diagnostic on, so the log is the only place where the
// reason appears.
SQLRETURN InvalidHandle(const char* msg) {
    LogEntry('!', "%s", msg);
    LogEntry('<', "%.*s SQL_INVALID_HANDLE", NameLength(msg), msg);
    return SQL_INVALID_HANDLE;
}

// Ends a call without recording anything; rc passes through unchanged, and the switch only picks
// its name for the trace.
SQLRETURN Exit(const char* fn, SQLRETURN rc) {
    if (LogLevel() == 0) return rc;
    const char* code = "SQL_SUCCESS";
    switch (rc) {
    case SQL_SUCCESS_WITH_INFO:
        code = "SQL_SUCCESS_WITH_INFO";
        break;
    case SQL_NO_DATA_FOUND:
        code = "SQL_NO_DATA_FOUND";
        break;
    case SQL_ERROR:
        code = "SQL_ERROR";
        break;
    case SQL_INVALID_HANDLE:
        code = "SQL_INVALID_HANDLE";
        break;
    default:
        break;
    }
    LogEntry('<', "[%s] %s", fn, code);
    return rc;
}

// ---- SQLError ----

namespace {

// Where SQLError finds a handle's diagnostic: its SQLSTATE, its pending message and the client
// library's text that goes with it (NULL for an environment).
struct PendingDiagnostic {
    SQLCHAR* pszState = nullptr;
    const char* pszMessage = nullptr;
    char* pszClientText = nullptr;
};

// Takes the pending message off the handle (it is delivered once).
template <typename Handle> void TakePending(Handle* h, char* pszClientText, PendingDiagnostic* pending) {
    // Points into the handle itself, which lets ReportError reset the state there and not just in
    // a copy.
    pending->pszState = h->szSqlState;
    pending->pszMessage = h->pszSqlMsg;
    pending->pszClientText = pszClientText;
    h->pszSqlMsg = nullptr;
}

// "[mSQL 2.x]" and the message, cut to cbMax - 1 characters and terminated, then the client
// library's text in parentheses when all of it and the NUL fit. Returns the count *pcbErrorMsg gets.
std::size_t WriteMessage(char* out, std::size_t cbMax, const char* pszMessage, const char* pszClientText) {
    static const char kPrefix[] = "[mSQL 2.x]";
    const std::size_t cbPrefix = sizeof kPrefix - 1;
    const std::size_t cbMsg = std::strlen(pszMessage);
    std::size_t n = cbPrefix < cbMax - 1 ? cbPrefix : cbMax - 1;
    std::memcpy(out, kPrefix, n);
    // With cbMax 20 and a 12-character message, the 10-character prefix leaves 19 - 10 = 9
    // characters for the message, and the NUL lands at index 19.
    std::size_t m = cbPrefix + cbMsg < cbMax - 1 ? cbMsg : (cbMax - 1 > cbPrefix ? cbMax - 1 - cbPrefix : 0);
    std::memcpy(out + n, pszMessage, m);
    out[n + m] = '\0';
    // Counts the uncut length, 10 + 12 = 22 in that example. A count of cbMax or more therefore
    // tells the application that the text was cut.
    std::size_t ci = cbMax <= cbPrefix ? cbPrefix : cbPrefix + cbMsg;
    if (pszClientText && pszClientText[0]) {
        std::size_t cbClient = std::strlen(pszClientText);
        // The 4 covers the space, both parentheses and the NUL. The test also fails whenever the
        // message itself was cut, so the client text never follows a partial message.
        if (ci + 4 + cbClient < cbMax) {
            std::size_t at = n + m;
            out[at++] = ' ';
            out[at++] = '(';
            std::memcpy(out + at, pszClientText, cbClient);
            at += cbClient;
            out[at++] = ')';
            out[at] = '\0';
            ci = at;
        }
    }
    return ci;
}

} // namespace

SQLRETURN ReportError(LPENV lpenv, LPDBC lpdbc, LPSTMT lpstmt, SQLCHAR* szSqlState, SQLINTEGER* pfNativeError,
                      SQLCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax, SQLSMALLINT* pcbErrorMsg) {
    PendingDiagnostic pending;
    // The three tests run from the widest handle to the narrowest and each overwrites pending, so
    // a valid statement wins over a connection, and a connection over an environment.
    if (IsEnv(lpenv)) TakePending(lpenv, nullptr, &pending);
    if (IsDbc(lpdbc)) TakePending(lpdbc, lpdbc->szMsqlErrorMsg, &pending);
    if (IsStmt(lpstmt)) TakePending(lpstmt, lpstmt->szMsqlErrorMsg, &pending);
    // Each valid handle sets pszState to its own buffer, so NULL here means that none of the three
    // was valid.
    if (!pending.pszState) return InvalidHandle("[SQLError] no valid handle(s)");

    // Nothing is pending, either because no call left a diagnostic or because an earlier SQLError
    // took it. The handle's state goes back to "00000" and leftover client text is emptied.
    if (!pending.pszMessage) {
        if (pending.pszClientText) pending.pszClientText[0] = '\0';
        std::memcpy(pending.pszState, "00000", 6);
        if (szSqlState) std::memcpy(szSqlState, pending.pszState, 6);
        if (pfNativeError) *pfNativeError = 0;
        if (szErrorMsg && cbErrorMsgMax > 0) {
            szErrorMsg[0] = '\0';
            if (pcbErrorMsg) *pcbErrorMsg = 0;
        }
        return Exit("SQLError", SQL_NO_DATA_FOUND);
    }

    if (szSqlState) {
        std::memcpy(szSqlState, pending.pszState, 5);
        szSqlState[5] = '\0';
    }
    // The native error is the SQLSTATE read as a number: "08001" gives 8001, while "S1010" gives 0
    // because it starts with a letter.
    if (pfNativeError) *pfNativeError = std::atoi(reinterpret_cast<const char*>(pending.pszState));
    if (szErrorMsg && cbErrorMsgMax > 0) {
        std::size_t ci =
            WriteMessage(reinterpret_cast<char*>(szErrorMsg), static_cast<std::size_t>(cbErrorMsgMax),
                         pending.pszMessage, pending.pszClientText);
        if (pcbErrorMsg) *pcbErrorMsg = ClampToSmallInt(ci);
    }
    // Must come after WriteMessage, which reads this buffer. Emptying it keeps the text from being
    // attached to a later, unrelated message.
    if (pending.pszClientText) pending.pszClientText[0] = '\0';
    return Exit("SQLError", SQL_SUCCESS);
}

// Runs before the handles are checked, so it prints the pointer values and never follows them.
void TraceError(LPENV lpenv, LPDBC lpdbc, LPSTMT lpstmt, SQLCHAR* szSqlState, SQLINTEGER* pfNativeError,
                SQLCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax, SQLSMALLINT* pcbErrorMsg) {
    LogEntry(' ', "[SQLError] lpenv         = $%08lX", (unsigned long)lpenv);
    LogEntry(' ', "           lpdbc         = $%08lX", (unsigned long)lpdbc);
    LogEntry(' ', "           lpstmt        = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "           szSqlState    = $%08lX", (unsigned long)szSqlState);
    LogEntry(' ', "           pfNativeError = $%08lX", (unsigned long)pfNativeError);
    LogEntry(' ', "           szErrorMsg    = $%08lX", (unsigned long)szErrorMsg);
    LogEntry(' ', "           cbErrorMsgMax =  %d", cbErrorMsgMax);
    LogEntry(' ', "           pcbErrorMsg   = $%08lX", (unsigned long)pcbErrorMsg);
}

SQLRETURN SQL_API SQLError(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt, SQLCHAR* szSqlState,
                           SQLINTEGER* pfNativeError, SQLCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax,
                           SQLSMALLINT* pcbErrorMsg) {
    LPENV lpenv = static_cast<LPENV>(henv);
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    TraceError(lpenv, lpdbc, lpstmt, szSqlState, pfNativeError, szErrorMsg, cbErrorMsgMax, pcbErrorMsg);
    // The statement's connection, else the connection given: the one whose texts are read.
    ConnectionLock lock(IsStmt(lpstmt) ? lpstmt->pSqlDbc : (IsDbc(lpdbc) ? lpdbc : nullptr));
    // The lock object lives until this return completes, so taking the message, copying the texts
    // and clearing them happen as one step under it.
    return ReportError(lpenv, lpdbc, lpstmt, szSqlState, pfNativeError, szErrorMsg, cbErrorMsgMax,
                       pcbErrorMsg);
}
