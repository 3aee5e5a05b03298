// Diagnostics (diagnostics.cpp): what a failed or warned call leaves on its handle, the trace
// lines that end each call, and SQLError's work.
#ifndef QUELMINT_DIAGNOSTICS_H
#define QUELMINT_DIAGNOSTICS_H

#include "driver/handles.h"

// Records SQLSTATE state and message msg on handle h (an LPENV, LPDBC or LPSTMT): the diagnostic
// belongs to that handle only. msg must be a constant text.
template <typename Handle> void Record(Handle* h, const char* state, const char* msg);
// Records an error on the handle and writes the '!' line with msg and the '<' line
// "[Fn] SQL_ERROR (state)", the function name taken from msg's leading brackets. Returns SQL_ERROR.
template <typename Handle> SQLRETURN Fail(Handle* h, const char* state, const char* msg);
// As Fail, for a failure the client library reported (connections and statements): the plain msg
// is recorded, the '!' line is msgWithCause filled with the client text already in szMsqlErrorMsg.
template <typename Handle>
SQLRETURN FailWithCause(Handle* h, const char* state, const char* msg, const char* msgWithCause);
// Records a warning and writes the '>' line and "[Fn] SQL_SUCCESS_WITH_INFO (state)".
// Returns SQL_SUCCESS_WITH_INFO.
template <typename Handle> SQLRETURN Warn(Handle* h, const char* state, const char* msg);
// As Fail, for a "no" to a question about what the driver supports (an attribute or option it does
// not have): the same error goes back, but the line is a '+' detail "msg: NAME (number)" that only
// level 2 shows, since driver managers and applications ask such questions routinely.
template <typename Handle> SQLRETURN Decline(Handle* h, const char* state, const char* msg, SQLINTEGER attribute);
// Writes the '!' line msg and the '<' line "[Fn] SQL_INVALID_HANDLE". Returns SQL_INVALID_HANDLE.
SQLRETURN InvalidHandle(const char* msg);
// Writes the '<' line "[fn] SQL_SUCCESS" (or SQL_NO_DATA_FOUND, ...) for rc and returns rc.
SQLRETURN Exit(const char* fn, SQLRETURN rc);

// SQLError's argument lines.
void TraceError(LPENV lpenv, LPDBC lpdbc, LPSTMT lpstmt, SQLCHAR* szSqlState, SQLINTEGER* pfNativeError,
                SQLCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax, SQLSMALLINT* pcbErrorMsg);
// SQLError's work: the most specific valid handle given answers (SQL_INVALID_HANDLE when none is);
// every valid handle given loses its pending message. The message is cut to cbErrorMsgMax.
SQLRETURN ReportError(LPENV lpenv, LPDBC lpdbc, LPSTMT lpstmt, SQLCHAR* szSqlState, SQLINTEGER* pfNativeError,
                      SQLCHAR* szErrorMsg, SQLSMALLINT cbErrorMsgMax, SQLSMALLINT* pcbErrorMsg);

#endif
