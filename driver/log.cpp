// The trace log on standard error, and the entry frame's helpers that record diagnostics on a
// handle and write their trace lines.
#include "driver/driver.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static char szPrgName[256] = "mSQL 2.x";
static std::int32_t iIntLogLevel = 0;

namespace {
// QUELMINT_TRACE (0, 1 or 2), read once when the library loads, raises the level.
struct TraceFromEnvironment {
    TraceFromEnvironment() {
        const char* level = std::getenv("QUELMINT_TRACE");
        if (level && *level) LogSetLevel(std::atoi(level));
    }
} traceFromEnvironment;
} // namespace

SQLSMALLINT LogEntry(UCHAR_T cLogType, const char* pszLogEntry, ...) {
    if (iIntLogLevel == 0) return 0;
    if (cLogType == '\0') return -2;
    if (!pszLogEntry) return 100;
    char szBuffer[2048];
    va_list args;
    va_start(args, pszLogEntry);
    std::vsnprintf(szBuffer, sizeof szBuffer, pszLogEntry, args); // cuts to the buffer
    va_end(args);
    if (iIntLogLevel == 1 && cLogType != '!' && cLogType != '>') return 0;
    std::fprintf(stderr, "%c [%s]%s\n", cLogType, szPrgName, szBuffer);
    std::fflush(stderr);
    return 0;
}

SQLSMALLINT LogSetLevel(std::int32_t iLogLevel) {
    if (iLogLevel < 0 || iLogLevel > 2) return -1;
    iIntLogLevel = iLogLevel;
    return 0;
}

SQLSMALLINT LogInit(const char* pszPrgName) {
    if (!pszPrgName || !*pszPrgName) return -1;
    CopyBounded(szPrgName, sizeof szPrgName, pszPrgName);
    return 0;
}

std::int32_t LogLevel() { return iIntLogLevel; }

void CopyBounded(char* dst, std::size_t size, const char* src) {
    if (size == 0) return;
    std::size_t n = 0;
    if (src) {
        const void* end = std::memchr(src, '\0', size - 1);
        n = end ? static_cast<std::size_t>(static_cast<const char*>(end) - src) : size - 1;
        std::memcpy(dst, src, n);
    }
    dst[n] = '\0';
}

void CopyArgument(char* dst, std::size_t size, const UCHAR_T* arg, SQLINTEGER cb) {
    if (size == 0) return;
    const char* src = reinterpret_cast<const char*>(arg);
    std::size_t n = 0;
    if (src) {
        std::size_t limit = size - 1;
        if (cb >= 0 && static_cast<std::size_t>(cb) < limit) limit = static_cast<std::size_t>(cb);
        const void* end = std::memchr(src, '\0', limit);
        n = end ? static_cast<std::size_t>(static_cast<const char*>(end) - src) : limit;
        std::memcpy(dst, src, n);
    }
    dst[n] = '\0';
}

static void SetState(UCHAR_T* buffer, const char* state) {
    std::memcpy(buffer, state, 5);
    buffer[5] = '\0';
}

void RecordEnv(LPENV lpenv, const char* state, const char* msg) {
    SetState(lpenv->szSqlState, state);
    lpenv->pszSqlMsg = msg;
}

void RecordDbc(LPDBC lpdbc, const char* state, const char* msg) {
    SetState(lpdbc->szSqlState, state);
    lpdbc->pszSqlMsg = msg;
}

void RecordStmt(LPSTMT lpstmt, const char* state, const char* msg) {
    SetState(lpstmt->szSqlState, state);
    lpstmt->pszSqlMsg = msg;
}

// The length of the bracketed function name that starts msg ("[SQLConnect]" gives 12), 0 if none.
static int NameLength(const char* msg) {
    if (msg[0] != '[') return 0;
    const char* close = std::strchr(msg, ']');
    return close ? static_cast<int>(close - msg + 1) : 0;
}

static void ExitLine(const char* msg, const char* code, const UCHAR_T* state) {
    if (iIntLogLevel == 0) return;
    LogEntry('<', "%.*s %s (%s)", NameLength(msg), msg, code, reinterpret_cast<const char*>(state));
}

SQLRETURN FailEnv(LPENV lpenv, const char* state, const char* msg) {
    RecordEnv(lpenv, state, msg);
    LogEntry('!', "%s", msg);
    ExitLine(msg, "SQL_ERROR", lpenv->szSqlState);
    return SQL_ERROR;
}

SQLRETURN FailDbc(LPDBC lpdbc, const char* state, const char* msg) {
    RecordDbc(lpdbc, state, msg);
    LogEntry('!', "%s", msg);
    ExitLine(msg, "SQL_ERROR", lpdbc->szSqlState);
    return SQL_ERROR;
}

SQLRETURN FailStmt(LPSTMT lpstmt, const char* state, const char* msg) {
    RecordStmt(lpstmt, state, msg);
    LogEntry('!', "%s", msg);
    ExitLine(msg, "SQL_ERROR", lpstmt->szSqlState);
    return SQL_ERROR;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
SQLRETURN FailDbcMsql(LPDBC lpdbc, const char* state, const char* msg, const char* msgWithCause) {
    RecordDbc(lpdbc, state, msg);
    LogEntry('!', msgWithCause, lpdbc->szMsqlErrorMsg);
    ExitLine(msg, "SQL_ERROR", lpdbc->szSqlState);
    return SQL_ERROR;
}

SQLRETURN FailStmtMsql(LPSTMT lpstmt, const char* state, const char* msg, const char* msgWithCause) {
    RecordStmt(lpstmt, state, msg);
    LogEntry('!', msgWithCause, lpstmt->szMsqlErrorMsg);
    ExitLine(msg, "SQL_ERROR", lpstmt->szSqlState);
    return SQL_ERROR;
}
#pragma GCC diagnostic pop

SQLRETURN WarnEnv(LPENV lpenv, const char* state, const char* msg) {
    RecordEnv(lpenv, state, msg);
    LogEntry('>', "%s", msg);
    ExitLine(msg, "SQL_SUCCESS_WITH_INFO", lpenv->szSqlState);
    return SQL_SUCCESS_WITH_INFO;
}

SQLRETURN WarnDbc(LPDBC lpdbc, const char* state, const char* msg) {
    RecordDbc(lpdbc, state, msg);
    LogEntry('>', "%s", msg);
    ExitLine(msg, "SQL_SUCCESS_WITH_INFO", lpdbc->szSqlState);
    return SQL_SUCCESS_WITH_INFO;
}

SQLRETURN WarnStmt(LPSTMT lpstmt, const char* state, const char* msg) {
    RecordStmt(lpstmt, state, msg);
    LogEntry('>', "%s", msg);
    ExitLine(msg, "SQL_SUCCESS_WITH_INFO", lpstmt->szSqlState);
    return SQL_SUCCESS_WITH_INFO;
}

SQLRETURN InvalidHandle(const char* msg) {
    LogEntry('!', "%s", msg);
    LogEntry('<', "%.*s SQL_INVALID_HANDLE", NameLength(msg), msg);
    return SQL_INVALID_HANDLE;
}

SQLRETURN Exit(const char* fn, SQLRETURN rc) {
    if (iIntLogLevel == 0) return rc;
    const char* code = "SQL_SUCCESS";
    switch (rc) {
    case SQL_SUCCESS_WITH_INFO: code = "SQL_SUCCESS_WITH_INFO"; break;
    case SQL_NO_DATA_FOUND: code = "SQL_NO_DATA_FOUND"; break;
    case SQL_ERROR: code = "SQL_ERROR"; break;
    case SQL_INVALID_HANDLE: code = "SQL_INVALID_HANDLE"; break;
    default: break;
    }
    LogEntry('<', "[%s] %s", fn, code);
    return rc;
}

bool IsEnv(const void* h) { return h && static_cast<const tagENV*>(h)->uTag == TAG_ENV; }
bool IsDbc(const void* h) {
    return h && static_cast<const tagDBC*>(h)->uTag == TAG_DBC && static_cast<const tagDBC*>(h)->pSqlEnv;
}
bool IsStmt(const void* h) { return h && static_cast<const tagSTMT*>(h)->uTag == TAG_STMT; }
