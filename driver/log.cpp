// The trace log: standard error, or the trace file.
#include "driver/driver.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

static char szPrgName[256] = "mSQL 2.x";
// Guards szPrgName, the trace file, and keeps the lines of threads tracing at once whole.
static std::mutex logMutex;
static std::atomic<std::int32_t> iTraceLevel{0};
// The descriptor the lines go to (standard error, or the trace file) and the file's path.
static int iTraceFd = STDERR_FILENO;
static std::string sTracePath;
// Whether the environment set the level or the file: a data source's keys then leave them alone.
static bool fLevelFromEnvironment = false;
static bool fFileFromEnvironment = false;

namespace {
// QUELMINT_TRACE (0, 1 or 2) and QUELMINT_TRACE_FILE, read once when the library loads: the level,
// and the file the trace goes to instead of standard error.
struct TraceFromEnvironment {
    TraceFromEnvironment() {
        const char* level = std::getenv("QUELMINT_TRACE");
        if (level && *level) fLevelFromEnvironment = LogSetLevel(std::atoi(level)) == 0;
        const char* file = std::getenv("QUELMINT_TRACE_FILE");
        if (file && *file) {
            fFileFromEnvironment = true;
            LogSetFile(file);
        }
    }
} traceFromEnvironment;

// Writes all of text to fd: one write for a line, more only if the system takes part of it.
void WriteWhole(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // nowhere to write: the trace never stops the driver
        done += static_cast<std::size_t>(n);
    }
}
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

// text with its control characters escaped as the trace writes them (\n, \r, \t, \xNN); up to
// keepTrailingNewlines line breaks at its end are kept as they are.
static std::string EscapeControls(const char* text, std::size_t keepTrailingNewlines) {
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

SQLSMALLINT LogEntry(char cLogType, const char* pszLogEntry, ...) {
    if (iTraceLevel == 0) return 0;
    if (cLogType == '\0') return -2;
    if (!pszLogEntry) return 100;
    if (iTraceLevel == 1 && cLogType != '!' && cLogType != '>') return 0;
    char szBuffer[2048];
    va_list args;
    va_start(args, pszLogEntry);
    std::vsnprintf(szBuffer, sizeof szBuffer, pszLogEntry, args); // cuts to the buffer
    va_end(args);
    std::string text = EscapeControls(szBuffer, TrailingNewlines(pszLogEntry));
    std::lock_guard<std::mutex> lock(logMutex);
    std::string line;
    line.reserve(text.size() + 300);
    line += static_cast<char>(cLogType);
    line += " [";
    line += szPrgName;
    line += "]";
    line += text;
    line += "\n";
    if (iTraceFd == STDERR_FILENO) std::fflush(stderr); // after what the program itself wrote there
    WriteWhole(iTraceFd, line);
    return 0;
}

SQLSMALLINT LogSetFile(const char* path) {
    std::string wanted = path ? path : "";
    int error = 0;
    {
        std::lock_guard<std::mutex> lock(logMutex);
        if (wanted == sTracePath) return 0;
        int fd = STDERR_FILENO;
        if (!wanted.empty()) {
            fd = ::open(wanted.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
            if (fd < 0) error = errno;
        }
        if (iTraceFd != STDERR_FILENO) ::close(iTraceFd);
        iTraceFd = fd < 0 ? STDERR_FILENO : fd;
        sTracePath = fd < 0 ? std::string() : wanted;
    }
    if (!error) return 0;
    char szReason[128];
    const char* reason = strerror_r(error, szReason, sizeof szReason); // the GNU form: thread-safe
    LogEntry('>', "trace file \"%s\" cannot be opened (%s): tracing to standard error", wanted.c_str(), reason);
    return -1;
}

void LogConfigure(const std::string& level, const std::string& file) {
    if (!level.empty() && !fLevelFromEnvironment) LogSetLevel(std::atoi(level.c_str()));
    if (!file.empty() && !fFileFromEnvironment) LogSetFile(file.c_str());
}

SQLSMALLINT LogSetLevel(std::int32_t iLogLevel) {
    if (iLogLevel < 0 || iLogLevel > 2) return -1;
    iTraceLevel = iLogLevel;
    return 0;
}

SQLSMALLINT LogInit(const char* pszPrgName) {
    if (!pszPrgName || !*pszPrgName) return -1;
    std::lock_guard<std::mutex> lock(logMutex);
    CopyBounded(szPrgName, sizeof szPrgName, pszPrgName);
    return 0;
}

std::int32_t LogLevel() { return iTraceLevel; }

