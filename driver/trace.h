// The trace log (log.cpp): one line per event, filtered by level, to standard error or the trace
// file; and the names of attributes for its lines (attrnames.cpp).
#ifndef QUELMINT_TRACE_H
#define QUELMINT_TRACE_H

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>

// Writes one trace line "%c [name]text" to the trace file (standard error unless one is set) when
// the level lets kind through: level 1 lets '!' and '>' through, level 2 every kind. Each line goes
// out whole in one write, under the log's lock. Control
// characters that the values bring are written escaped (\n, \r, \t, \xNN), so a value can never
// begin another line; line breaks the format itself ends with are kept.
// Returns 0 (written, filtered or off), -2 for a NUL kind, 100 for a NULL format.
SQLSMALLINT LogEntry(char cLogType, const char* pszLogEntry, ...)
    __attribute__((format(printf, 2, 3)));
// Sets the level (0 off, 1 errors and warnings, 2 everything): 0, or -1 for any other value.
SQLSMALLINT LogSetLevel(std::int32_t iLogLevel);
// Sets the name written in brackets (at most 255 characters kept): 0, or -1 for NULL or empty.
SQLSMALLINT LogInit(const char* pszPrgName);
// The current level, so callers can skip formatting work the log would throw away.
std::int32_t LogLevel();
// Sends the trace to file path (opened for append, created with mode 0600), or back to standard
// error for NULL or empty. A file that cannot be opened leaves the trace on standard error and writes
// one '>' line saying so. Returns 0, or -1 when the file could not be opened.
SQLSMALLINT LogSetFile(const char* path);
// Applies a data source's TraceLevel and TraceFile keys (empty: not given). The environment's
// QUELMINT_TRACE and QUELMINT_TRACE_FILE, read when the library loads, take precedence over them.
void LogConfigure(const std::string& level, const std::string& file);
// The name of a statement or connection attribute or option ("SQL_ATTR_QUERY_TIMEOUT" for 0), or
// "unknown" (attrnames.cpp). The trace writes it with its number: "SQL_ATTR_QUERY_TIMEOUT (0)".
const char* AttributeName(SQLINTEGER number);

#endif
