// The trace log on standard error, and the handle tests every entry point makes.
#include "driver/driver.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

static char szPrgName[256] = "mSQL 2.x";
// Guards szPrgName and keeps the lines of threads tracing at once whole.
static std::mutex logMutex;
static std::atomic<std::int32_t> iIntLogLevel{0};

namespace {
// QUELMINT_TRACE (0, 1 or 2), read once when the library loads, raises the level.
struct TraceFromEnvironment {
    TraceFromEnvironment() {
        const char* level = std::getenv("QUELMINT_TRACE");
        if (level && *level) LogSetLevel(std::atoi(level));
    }
} traceFromEnvironment;
} // namespace

namespace {
// The line breaks a format itself ends with: they stay as they are, all others are escaped.
std::size_t TrailingNewlines(const char* format) {
    std::size_t n = std::strlen(format), count = 0;
    while (count < n && format[n - 1 - count] == '\n')
        count++;
    return count;
}
} // namespace

std::string EscapeControls(const char* text, std::size_t keepTrailingNewlines) {
    std::size_t len = std::strlen(text);
    std::size_t kept = 0;
    while (kept < keepTrailingNewlines && kept < len && text[len - 1 - kept] == '\n')
        kept++;
    std::string out;
    out.reserve(len + 16);
    for (std::size_t i = 0; i < len - kept; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7f) {
                static const char kHex[] = "0123456789abcdef";
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out.append(kept, '\n');
    return out;
}

SQLSMALLINT LogEntry(UCHAR_T cLogType, const char* pszLogEntry, ...) {
    if (iIntLogLevel == 0) return 0;
    if (cLogType == '\0') return -2;
    if (!pszLogEntry) return 100;
    if (iIntLogLevel == 1 && cLogType != '!' && cLogType != '>') return 0;
    char szBuffer[2048];
    va_list args;
    va_start(args, pszLogEntry);
    std::vsnprintf(szBuffer, sizeof szBuffer, pszLogEntry, args); // cuts to the buffer
    va_end(args);
    std::string line = EscapeControls(szBuffer, TrailingNewlines(pszLogEntry));
    std::lock_guard<std::mutex> lock(logMutex);
    std::fprintf(stderr, "%c [%s]%s\n", cLogType, szPrgName, line.c_str());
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
    std::lock_guard<std::mutex> lock(logMutex);
    CopyBounded(szPrgName, sizeof szPrgName, pszPrgName);
    return 0;
}

std::int32_t LogLevel() { return iIntLogLevel; }

bool IsEnv(const void* h) { return h && static_cast<const tagENV*>(h)->uTag == TAG_ENV; }
bool IsDbc(const void* h) {
    return h && static_cast<const tagDBC*>(h)->uTag == TAG_DBC && static_cast<const tagDBC*>(h)->pSqlEnv;
}
bool IsStmt(const void* h) { return h && static_cast<const tagSTMT*>(h)->uTag == TAG_STMT; }
