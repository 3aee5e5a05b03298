// The workers behind the statement entry points: handles, cursor names, SQLSetParam's bindings,
// direct execution and the native text. Each takes a tested statement (or connection) whose
// connection lock the caller holds, and writes the trace lines and diagnostics of the ODBC 2
// function it serves.
#ifndef QUELMINT_STATEMENTS_H
#define QUELMINT_STATEMENTS_H

#include "driver/driver.h"

// The argument lines SQLFreeStmt and SQLSetParam write.
void TraceFreeStmt(LPSTMT lpstmt, SQLUSMALLINT fOption);
void TraceSetParam(LPSTMT lpstmt, SQLUSMALLINT ipar, SQLSMALLINT fCType, SQLSMALLINT fSqlType,
                   SQLULEN cbColDef, SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN* pcbValue);

// SQLAllocStmt's work: a new statement on lpdbc in *phstmt.
SQLRETURN AllocStatement(LPDBC lpdbc, SQLHSTMT* phstmt);
// SQLFreeStmt's work: SQL_CLOSE, SQL_DROP (lpstmt is invalid afterwards), SQL_UNBIND, SQL_RESET_PARAMS.
SQLRETURN FreeStatement(LPSTMT lpstmt, SQLUSMALLINT fOption);
// The statement of the connection whose cursor name is name[0..cb) (ASCII letters in any case),
// other than lpstmtExcept; NULL when none.
LPSTMT FindCursorNamed(LPDBC lpdbc, const char* name, std::size_t cb, LPSTMT lpstmtExcept);
// SQLSetCursorName's work: the name is taken whole, or refused when longer than CURSOR_NAME_MAX
// (34000) or held by another statement of the connection (3C000).
SQLRETURN SetCursorName(LPSTMT lpstmt, const SQLCHAR* szCursor, SQLSMALLINT cbCursor);
// SQLGetCursorName's work: the name cut to cbCursorMax and terminated, its whole length in *pcbCursor.
SQLRETURN GetCursorName(LPSTMT lpstmt, SQLCHAR* szCursor, SQLSMALLINT cbCursorMax, SQLSMALLINT* pcbCursor);
// SQLSetParam's work: binds parameter ipar of the prepared text.
SQLRETURN SetParam(LPSTMT lpstmt, SQLUSMALLINT ipar, SQLSMALLINT fCType, SQLSMALLINT fSqlType,
                   SQLULEN cbColDef, SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN* pcbValue);
// SQLExecDirect's work: PrepareStatement, then (when it succeeded) SQLExecute's trace and work.
SQLRETURN PrepareAndExecute(LPSTMT lpstmt, const SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr);
// SQLNativeSql's work: the text as it is sent, cut to cbSqlStrMax and terminated ("01004").
SQLRETURN TranslateToNative(LPDBC lpdbc, const SQLCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn, SQLCHAR* szSqlStr,
                            SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr);

// SQLPrepare's trace of its arguments, and of a handle that is no statement (returns SQL_INVALID_HANDLE).
void TracePrepareArguments(LPSTMT lpstmt, const SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr);
SQLRETURN InvalidPrepareHandle();
// SQLPrepare's work on a tested, locked statement: the text becomes the prepared text with marker
// slots, and its trace lines end the call.
SQLRETURN PrepareStatement(LPSTMT lpstmt, const SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr);
// Releases a statement whole: its prepared text and result, its place in the connection's list and
// count, and the record. The handle is invalid afterwards.
void ReleaseStatement(LPSTMT lpstmt);

// Forgets every parameter binding of the statement (SQLSetParam's and SQLBindParameter's).
void ForgetParameters(LPSTMT lpstmt);

enum { MARKER_TARGET_UNKNOWN = -32768 };
// The SQL type of the table column the ipar-th marker (1-based) stands for, as SQLDescribeParam
// finds it (asking the server once per prepared text); MARKER_TARGET_UNKNOWN when it cannot be told.
SQLSMALLINT MarkerTargetSqlType(LPSTMT lpstmt, int ipar);

// The SQLSTATE of a statement the server refused, from the kind of error the client library reports
// (msqlGetErrorKind).
const char* StateOfErrorKind(int kind);

// Runs the prepared statement once per set of parameter values (SQL_ATTR_PARAMSET_SIZE above 1),
// through run (which runs it with the values the bindings point at and records its own
// diagnostic): fills the status array and the processed count, sums the rows touched into cRows.
// In auto-commit mode the sets run in one transaction. The texts of an INSERT, UPDATE or DELETE that
// run builds are gathered (pParamBatch) and sent together, each set with the status and diagnostic
// it would have had alone. SQL_SUCCESS when every set ran, SQL_ERROR
// (the last failure's diagnostic recorded) when one failed; the others are kept.
SQLRETURN RunParameterArray(LPSTMT lpstmt, SQLRETURN (*run)(LPSTMT));
// Queues the text run built for the set of values the bindings point at, to be sent with the other
// sets of the array; false when memory runs out.
struct ParamBatch;
bool QueueParameterSet(ParamBatch* batch, const char* text);

#endif
