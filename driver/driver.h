// The driver's shared records (environment, connection, statement), the entry frame's helpers and
// the trace log. Every module of the driver includes this header.
#ifndef QUELMINT_DRIVER_H
#define QUELMINT_DRIVER_H

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "msql/msql.h"

typedef unsigned char UCHAR_T; // the byte type of the records' text buffers

// Tags in the first field of each record: set at allocation, cleared at release, so an entry point
// can tell a handle of the right kind from a stale or foreign one.
enum : std::uint32_t {
    TAG_ENV = 0x454e5631u,  // "ENV1"
    TAG_DBC = 0x44424331u,  // "DBC1"
    TAG_STMT = 0x53544d31u, // "STM1"
    TAG_FREED = 0
};

enum {
    STATEMENT_TEXT_LIMIT = MSQL_MAX_QUERY_LENGTH + 1, // the statement text SQLExecute builds, its terminator included
    CURSOR_NAME_MAX = 1022,       // the longest cursor name SQLSetCursorName takes (SQL_MAX_CURSOR_NAME_LEN)
    MSQL_ERROR_SIZE = 256,        // szMsqlErrorMsg
    MAX_BOUND_COLUMNS = 64,       // the column binding arrays
    MAX_PARAMS = 16               // the parameter arrays
};

struct tagENV;
struct tagDBC;
struct tagSTMT;
typedef tagENV* LPENV;
typedef tagDBC* LPDBC;
typedef tagSTMT* LPSTMT;

// A growable text buffer (malloc): empty and valid when zero-filled. Released by FreeTextBuffer.
struct TextBuffer {
    char* pszText;       // NULL until the first Reserve
    std::size_t cbAlloc; // bytes allocated
};
// Makes room for cb bytes; false (the buffer unchanged) when memory runs out.
bool ReserveText(TextBuffer* buffer, std::size_t cb);
void FreeTextBuffer(TextBuffer* buffer);
// Makes the buffer hold s[0..n) and a terminator; false (the buffer unchanged) when memory runs out.
bool AssignText(TextBuffer* buffer, const char* s, std::size_t n);
// The text the buffer holds; the empty text while it holds none.
inline const char* BufferText(const TextBuffer& buffer) {
    return buffer.pszText ? buffer.pszText : "";
}

// An environment. Its diagnostic is its own: connections and statements keep theirs.
struct tagENV {
    std::uint32_t uTag;                      // TAG_ENV while allocated
    UCHAR_T szSqlState[8];                   // SQLSTATE of the environment's last diagnostic
    const char* pszSqlMsg;                   // pending message on the environment; NULL when none
    std::atomic<std::uint32_t> ciConnections; // connections allocated on it (SQLAllocConnect/SQLFreeConnect)
    std::atomic<std::uint32_t> ciModeLinks;   // its connections whose link took a transaction mode
                                              // (fModeSent): only those can have a transaction open
};

// A connection to the mSQL server. Every call that touches the connection or one of its statements
// holds mutex for its whole length (ConnectionLock), so the client library sees one call at a time.
struct tagDBC {
    std::uint32_t uTag;                     // TAG_DBC while allocated
    std::int32_t fConnect;                  // 1 while connected with a database selected
    std::int32_t ciActive;                  // statements allocated on the connection
    UCHAR_T szSqlState[8];                  // SQLSTATE of the connection's last diagnostic
    const char* pszSqlMsg;                  // pending message on the connection; NULL when none
    LPENV pSqlEnv;                          // the owning environment
    std::int32_t hDbSocket;                 // client library handle; negative when none is open
    char szMsqlErrorMsg[MSQL_ERROR_SIZE];   // last client library error text; empty when none
    // Connection options remembered for SQLGetConnectOption (set by SQLSetConnectOption).
    SQLULEN fAutocommit;                    // SQL_AUTOCOMMIT value
    SQLULEN fAccessMode;                    // SQL_ACCESS_MODE value
    SQLULEN fLoginTimeout;                  // SQL_LOGIN_TIMEOUT value
    SQLULEN fTxnIsolation;                  // SQL_TXN_ISOLATION value
    SQLULEN fConnectionTimeout;             // SQL_ATTR_CONNECTION_TIMEOUT value
    std::string sDatabase;                  // the selected database, for SQLGetInfo
    std::string sUser;                      // the user given at connect, for SQLGetInfo
    std::string sHost;                      // the host (list) given at connect (empty: local), for SQLGetInfo
    std::string sConnectMessage;            // the message of the last failed connect (pszSqlMsg points
                                            // here); kept until the next connect
    LPSTMT pFirstStmt;                      // the statements allocated on the connection (SQLAllocStmt)
    std::mutex mutex;                       // held by every call on the connection or its statements
    // Transactions (transact.cpp).
    bool fModeSent;                         // fAutocommit and fTxnIsolation were given to the client
                                            // library on this link (cleared at connect)
    bool fIsolationAsked;                   // the application set SQL_TXN_ISOLATION (else: the database's default)
    SQLULEN uTimeoutSent;                   // the statement time limit last given to the client library
};

// A statement. The record is plain data: zero-filled memory is an empty statement.
struct tagSTMT {
    std::uint32_t uTag;                       // TAG_STMT while allocated
    TextBuffer sCursorName;                   // the cursor name: generated at allocation or given to
                                              // SQLSetCursorName; unique on the connection
    char* pszQuery;                           // prepared text (malloc); NULL when nothing is prepared
    LPDBC pSqlDbc;                            // the owning connection
    UCHAR_T* szSqlState;                      // where the statement's SQLSTATE is kept: szOwnSqlState
    const char* pszSqlMsg;                    // pending message on the statement; NULL when none
    char* szMsqlErrorMsg;                     // the connection's szMsqlErrorMsg
    m_result* pMsqlResult;                    // current result; NULL when none
    m_row sRow;                               // current row from msqlFetchRow; NULL when none
    std::int32_t cRows;                       // what msqlQuery returned for the last execution
    SQLSMALLINT fSqlType[MAX_BOUND_COLUMNS];  // per column: SQL type given at binding
    SQLSMALLINT fCType[MAX_BOUND_COLUMNS];    // per column: C type of the bound buffer
    void* pResultVar[MAX_BOUND_COLUMNS];      // per column: bound buffer; NULL when unbound
    SQLLEN* pResultLen[MAX_BOUND_COLUMNS];    // per column: where the value's length goes
    SQLLEN cbMaxLen[MAX_BOUND_COLUMNS];       // per column: length of the bound buffer
    void* pParamVar[MAX_PARAMS];              // per parameter: the value buffer
    SQLLEN cbParamLen[MAX_PARAMS];            // per parameter: the length of the value
    SQLLEN* pcbParam[MAX_PARAMS];             // per parameter: where SQLExecute stores cbParamLen
    std::int32_t ciParams;                    // markers in the prepared text (SQLPrepare)
    std::int32_t fParamNts[MAX_PARAMS];       // per parameter: 1 when its text was bound with SQL_NTS
    SQLSMALLINT fParamCType[MAX_PARAMS];      // per parameter: C type given to SQLBindParameter; 0 otherwise
    SQLSMALLINT fParamSqlType[MAX_PARAMS];    // per parameter: SQL type given to SQLBindParameter
    SQLLEN cbParamMax[MAX_PARAMS];            // per parameter: SQLBindParameter's buffer length
    SQLLEN* pParamInd[MAX_PARAMS];            // per parameter: SQLBindParameter's length/indicator, read at execution
    LPSTMT pNextStmt;                         // the next statement of the connection; NULL after the last
    LPSTMT pPrevStmt;                         // the one before; NULL for the first (release in one step)
    SQLSMALLINT fParamTarget[MAX_PARAMS];     // per marker: SQL type of the column it stands for, 0 when not yet
                                              // looked up, MARKER_TARGET_UNKNOWN when it cannot be told (SQLExecute)
    SQLLEN cbDelivered[MAX_BOUND_COLUMNS];    // per column: bytes of the value SQLGetData delivered in
                                              // pieces; -1 once the last piece went out (results)
    m_row sDeliveredRow;                      // the row cbDelivered belongs to; NULL: none (results)
    SQLULEN cRowsetSize;                      // SQL_ROWSET_SIZE (SQLSetStmtOption); 0 until set: read RowsetSize()
    UCHAR_T szOwnSqlState[8];                 // the statement's own SQLSTATE (szSqlState points here)
    TextBuffer sStatementText;                // where SQLExecute builds the text sent to the server
    // ---- The prepared text lower-cased ahead (prepare.cpp, execute.cpp) ----
    const char* pszQueryLower;                // pszQuery lower-cased outside literals (LowerPreparedText),
                                              // in pszQuery's own allocation after its terminator; NULL
                                              // when SQLExecute lower-cases the text it built instead
    // ---- Parameters: SQLSetParam's types and data at execution (prepare.cpp, execute.cpp) ----
    SQLSMALLINT fSetParamCType[MAX_PARAMS];   // per parameter: C type given to SQLSetParam; 0 otherwise
    std::int32_t iNeedData;                   // data at execution: 0 none; k+1 while parameter k takes
                                              // SQLPutData; -1 after SQLExecute asked for data
    std::int32_t fPutNull[MAX_PARAMS];        // per parameter: SQLPutData gave SQL_NULL_DATA
    std::int32_t fPutGiven[MAX_PARAMS];       // per parameter: SQLPutData was called for it
    TextBuffer sPutData[MAX_PARAMS];          // per parameter: the pieces SQLPutData appended
    std::size_t cbPutData[MAX_PARAMS];        // per parameter: bytes in sPutData
    std::atomic<std::int32_t> fExecuting;     // 1 while msqlQuery runs for the statement (SQLCancel)
    // ---- The cursor over the result (cursor.cpp) ----
    SQLULEN fCursorType;                      // SQL_CURSOR_FORWARD_ONLY (0) or SQL_CURSOR_STATIC
    SQLULEN uQueryTimeout;                    // SQL_QUERY_TIMEOUT in seconds; 0: no limit
    SQLLEN iRowsetStart;                      // first row (from 1) of the rowset delivered last; 0 before
                                              // the first row, numRows + 1 after the last
    SQLLEN iCurrentRow;                       // the row (from 1) sRow is; same conventions
    m_data** pRowIndex;                       // the result's rows in order (malloc), built at the first
                                              // jump of a static cursor; NULL until then
    bool fRowConditionDue;                    // sRowCondition is to be built from sRow before it is read
    TextBuffer sRowCondition;                 // the condition that identifies the row fetched last, whole
    bool fShowCondition;                      // SQLGetCursorName answers with sRowCondition: a row was
                                              // fetched since the name was last set
    // ---- Rowsets of SQLFetch and SQLFetchScroll (fetch.cpp) ----
    SQLULEN cRowArraySize;                    // SQL_ATTR_ROW_ARRAY_SIZE; 0 until set: read RowArraySize()
    SQLULEN* pcRowsFetched;                   // SQL_ATTR_ROWS_FETCHED_PTR; NULL: none
    SQLUSMALLINT* pRowStatus;                 // SQL_ATTR_ROW_STATUS_PTR; NULL: none
    SQLULEN uRowBindType;                     // SQL_BIND_TYPE: SQL_BIND_BY_COLUMN (0), or the size of the
                                              // structure that holds one row (row-wise binding)
    // ---- Arrays of parameter values (execute.cpp, paramarray.cpp) ----
    SQLULEN cParamsetSize;                    // SQL_ATTR_PARAMSET_SIZE; 0 until set: read ParamsetSize()
    SQLULEN uParamBindType;                   // SQL_ATTR_PARAM_BIND_TYPE: SQL_PARAM_BIND_BY_COLUMN (0), or
                                              // the size of the structure that holds one set (row-wise)
    SQLULEN* pParamBindOffset;                // SQL_ATTR_PARAM_BIND_OFFSET_PTR; NULL: none
    SQLUSMALLINT* pParamStatus;               // SQL_ATTR_PARAM_STATUS_PTR; NULL: none
    SQLULEN* pcParamsProcessed;               // SQL_ATTR_PARAMS_PROCESSED_PTR; NULL: none
    SQLUSMALLINT* pParamOperation;            // SQL_ATTR_PARAM_OPERATION_PTR; NULL: every set is run
    struct ParamBatch* pParamBatch;           // while an array's sets are gathered: the statement texts
                                              // are queued there instead of sent (paramarray.cpp)
};

// The sets of parameter values one execution runs: SQL_ATTR_PARAMSET_SIZE as set, 1 while never set.
inline SQLULEN ParamsetSize(const tagSTMT* lpstmt) { return lpstmt->cParamsetSize ? lpstmt->cParamsetSize : 1; }

// Allocates a statement record on lpdbc as SQLAllocStmt leaves it, outside the connection's list
// and count (SQLAllocStmt adds it there); NULL when memory runs out. Released by FreeStatementRecord.
LPSTMT NewStatementRecord(LPDBC lpdbc);
void FreeStatementRecord(LPSTMT lpstmt);

// Holds a connection's mutex for the life of the object; a NULL connection holds nothing. Every
// entry point that touches a connection or one of its statements takes it after testing the handle.
class ConnectionLock {
  public:
    explicit ConnectionLock(LPDBC lpdbc) : lpdbc_(lpdbc) {
        if (lpdbc_) lpdbc_->mutex.lock();
    }
    explicit ConnectionLock(LPSTMT lpstmt) : ConnectionLock(lpstmt ? lpstmt->pSqlDbc : nullptr) {}
    ~ConnectionLock() {
        if (lpdbc_) lpdbc_->mutex.unlock();
    }
    ConnectionLock(const ConnectionLock&) = delete;
    ConnectionLock& operator=(const ConnectionLock&) = delete;

  private:
    LPDBC lpdbc_;
};

// ---- Trace log (log.cpp) ----

// Writes one trace line "%c [name]text" to the trace file (standard error unless one is set) when
// the level lets kind through: level 1 lets '!' and '>' through, level 2 every kind. Each line goes
// out whole in one write, under the log's lock. Control
// characters that the values bring are written escaped (\n, \r, \t, \xNN), so a value can never
// begin another line; line breaks the format itself ends with are kept.
// Returns 0 (written, filtered or off), -2 for a NUL kind, 100 for a NULL format.
SQLSMALLINT LogEntry(UCHAR_T cLogType, const char* pszLogEntry, ...)
    __attribute__((format(printf, 2, 3)));
// text with its control characters escaped as the trace writes them; up to keepTrailingNewlines line
// breaks at its end are kept as they are.
std::string EscapeControls(const char* text, std::size_t keepTrailingNewlines = 0);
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

// ---- Texts across the ODBC boundary (text.cpp) ----

// An ODBC text argument read by the one rule every entry point uses: SQL_NTS takes the text up to
// its terminator; a length of 0 or more takes at most that many characters and also ends at an
// earlier NUL; a NULL pointer is the empty text. Any other negative length is no length: fValid is
// false (and the text empty), and the entry point refuses it or reads it as it documents.
struct TextArgument {
    const char* p;  // the first character (never NULL)
    std::size_t cb; // the characters taken
    bool fValid;    // false for a negative length other than SQL_NTS
};
TextArgument ReadTextArgument(const SQLCHAR* psz, SQLINTEGER cb);

// Copies at most size-1 bytes of src (up to its NUL) into dst and terminates it. size 0 writes nothing.
void CopyBounded(char* dst, std::size_t size, const char* src);
// Copies the text argument arg of length cb (read as ReadTextArgument reads it; any negative
// length as SQL_NTS) into dst, cut to size-1 characters and terminated.
void CopyArgument(char* dst, std::size_t size, const UCHAR_T* arg, SQLINTEGER cb);
// A length for an SQLSMALLINT output: n, or 32767 when n is larger.
SQLSMALLINT ClampToSmallInt(std::size_t n);

// ---- Diagnostics (diagnostics.cpp) ----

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

// Handle tests: true when h is a live record of that kind (DBC: with its environment set).
bool IsEnv(const void* h);
bool IsDbc(const void* h);
bool IsStmt(const void* h);

// ---- Statements: preparation and execution (statements.cpp, prepare.cpp, execute.cpp) ----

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

// ---- Arrays of parameter values (paramarray.cpp) ----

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
bool QueueParameterSet(ParamBatch* batch, const char* text);

// ---- Transactions (transact.cpp) ----

// Gives the connection's SQL_AUTOCOMMIT and SQL_TXN_ISOLATION to the client library once per link,
// before the first statement (and whenever they change): true when done or not connected; false
// with the client library's error text pending.
bool SyncTransactionMode(LPDBC lpdbc);
// SQL_AUTOCOMMIT or SQL_TXN_ISOLATION set by SQLSetConnectOption (fAttr false) or SQLSetConnectAttr:
// remembered, and given to the client library at once when connected (switching auto-commit on
// commits the open transaction). An isolation level the database lacks is replaced by the weakest
// stronger one it gives ("01S02"); none can be set while a transaction is open ("S1011").
SQLRETURN SetTransactionOption(LPDBC lpdbc, SQLUSMALLINT fOption, SQLULEN vParam, bool fAttr);
// SQL_ATTR_RESET_CONNECTION (a driver manager's pool taking the connection back): rolls back an
// open transaction and returns to auto-commit and the database's isolation.
void ResetConnectionForReuse(LPDBC lpdbc);
// True while the connection has a transaction open (SQLDisconnect then answers "25000").
bool TransactionOpen(LPDBC lpdbc);
// SQLDisconnect closed the link: its transaction mode goes with it.
void ForgetTransactionLink(LPDBC lpdbc);
// SQLGetInfo's SQL_DEFAULT_TXN_ISOLATION and SQL_TXN_ISOLATION_OPTION for the connected database;
// value for any other item.
SQLUINTEGER TransactionInfo(LPDBC lpdbc, SQLUSMALLINT fInfoType, SQLUINTEGER value);

// ---- Result sets (describe.cpp) ----

// Forgets every column binding of the statement (SQLFreeStmt's SQL_UNBIND); executions keep them.
void ForgetColumnBindings(LPSTMT lpstmt);

// The column lookup of the result functions: rewinds the field cursor, refuses an icol of 0 or above
// cMaxCol with "S1002" and badNumberMsg, fetches the description of column icol and refuses a field
// list that ends before it with "07005" and notAvailableMsg. On success *ppField is the description
// and SQL_SUCCESS is returned (the field cursor stands after the column); on failure the diagnostic
// is recorded on lpstmt and traced, and SQL_ERROR is returned.
SQLRETURN LookupColumn(LPSTMT lpstmt, SQLUSMALLINT icol, std::int32_t cMaxCol, const char* badNumberMsg,
                       const char* notAvailableMsg, m_field** ppField);

// ---- Fetching and reading column data (fetch.cpp, getdata.cpp) ----

// The buffer length a C type of fixed size needs; -1 for a C type SQLGetData cannot deliver.
// SQL_C_BINARY has no fixed size and answers 0: the application's length is used.
SQLLEN FixedCTypeLength(SQLSMALLINT fCType);
// Writes the six argument lines of SQLBindCol or SQLGetData (fn, a name of ten characters; SQLFetch
// writes SQLGetData's for every bound column too).
void TraceColumnArguments(const char* fn, LPSTMT lpstmt, SQLUSMALLINT icol, SQLSMALLINT fCType,
                          SQLPOINTER rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue);
// The work of SQLGetData after the handle check: checks, SQL_C_DEFAULT, NULL values and the
// conversion of column icol of the current row. fFromFetch: the transfer of a bound column by
// SQLFetch, which always delivers the value from its start and takes a cut value as delivered
// (SQL_SUCCESS_WITH_INFO with nothing recorded: SQLFetch warns once for the row);
// otherwise a character or binary value that does not fit is delivered in pieces (SQL_SUCCESS_WITH_INFO,
// "01004"), the next call on the column continuing where the last stopped, and once the last piece
// went out the next call gives SQL_NO_DATA_FOUND.
SQLRETURN ReadColumn(LPSTMT lpstmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                     SQLLEN* pcbValue, bool fFromFetch, bool fTrace);
// Reads text the way atoi reads a number (leading white space, an optional sign, digits up to the
// first other character; no digit gives 0) and holds the value to [lo, hi].
std::int64_t ReadInteger(const char* p, std::int64_t lo, std::int64_t hi);
// Writes value into a caller's buffer that may not be aligned for T.
template <typename T> void Store(SQLPOINTER rgbValue, T value) {
    std::memcpy(rgbValue, &value, sizeof value);
}

// ---- Date and time text (datetime.cpp) ----

// mSQL date text (05-Jan-1997), or ODBC's (1997-01-05), to a DATE_STRUCT: 0 valid, -1 wrong shape,
// -2 unknown month (name or number), -3 day out of range. The structure is always filled: year 1, month 1, day 1 on any failure.
int ConvertmSQLDateToStandardSQLDate(const char* mSQLDate, DATE_STRUCT* SQLDate);
// mSQL time text (10:30:00) to a TIME_STRUCT: 0 valid, -1 wrong shape, -2 out of range. The
// structure is always filled: 1, 1, 1 on any failure.
int ConvertmSQLTimeToStandardSQLTime(const char* mSQLTime, TIME_STRUCT* SQLTime);
// True when year is a leap year of the Gregorian calendar.
bool IsLeapYear(std::int32_t year);
// A date or time text to a TIMESTAMP_STRUCT: a date gives midnight of that day, a time gives that
// time on today's (local) date. 0 when the text was a valid date or time, else -1 and 1 in every
// field but the fraction, which is 0.
int ConvertmSQLTextToTimestamp(const char* pszText, TIMESTAMP_STRUCT* pTimestamp);
// mSQL's date text of a day (05-Jan-1997); an impossible month gives a text the server refuses as a date.
std::string MsqlDateText(int year, int month, int day);
// The date a column of type date holds, in mSQL's text (31-Dec-1999), as ODBC's text (1999-12-31):
// 10 characters and a terminator into pszIso (at least 11 bytes). False, nothing written, for any
// other text.
bool MsqlDateToIsoText(const char* pszText, char* pszIso);
// mSQL's time text (10:30:00).
std::string MsqlTimeText(int hour, int minute, int second);
// ODBC's date and time text (1998-05-13, 10:30:00, 1998-05-13 10:30:00[.fff]) in s[0..n) as mSQL's
// text: cKind 'd' a date (a timestamp gives its day), 't' a time, 's' a timestamp (its day alone at
// midnight, else day and time). False, *out untouched, when the text is not in ODBC's form.
bool IsoToMsqlText(const char* s, std::size_t n, char cKind, std::string* out);
// The rows one SQLExtendedFetch delivers: SQL_ROWSET_SIZE as set, 1 while it was never set.
inline SQLULEN RowsetSize(const tagSTMT* lpstmt) { return lpstmt->cRowsetSize ? lpstmt->cRowsetSize : 1; }
// The rows one SQLFetch or SQLFetchScroll delivers: SQL_ATTR_ROW_ARRAY_SIZE as set, 1 while it was never set.
inline SQLULEN RowArraySize(const tagSTMT* lpstmt) { return lpstmt->cRowArraySize ? lpstmt->cRowArraySize : 1; }

#endif
