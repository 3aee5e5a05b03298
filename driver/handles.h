// The driver's records behind the handles (environment, connection, statement), the tests that
// tell a live handle, and the lock every call on a connection or its statements holds.
#ifndef QUELMINT_HANDLES_H
#define QUELMINT_HANDLES_H

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "driver/text.h"
#include "msql/msql.h"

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

// An environment. Its diagnostic is its own: connections and statements keep theirs.
struct tagENV {
    std::uint32_t uTag;                      // TAG_ENV while allocated
    SQLCHAR szSqlState[8];                   // SQLSTATE of the environment's last diagnostic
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
    SQLCHAR szSqlState[8];                  // SQLSTATE of the connection's last diagnostic
    const char* pszSqlMsg;                  // pending message on the connection; NULL when none
    LPENV pSqlEnv;                          // the owning environment
    std::int32_t hClient;                   // client library handle; negative when none is open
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
    SQLCHAR* szSqlState;                      // where the statement's SQLSTATE is kept: szOwnSqlState
    const char* pszSqlMsg;                    // pending message on the statement; NULL when none
    char* szMsqlErrorMsg;                     // the connection's szMsqlErrorMsg
    m_result* pMsqlResult;                    // current result; NULL when none
    m_row sRow;                               // current row from msqlFetchRow; NULL when none
    std::int32_t cRows;                       // what msqlQuery returned for the last execution
    SQLSMALLINT fSqlType[MAX_BOUND_COLUMNS];  // per column: SQL type given at binding
    SQLSMALLINT fCType[MAX_BOUND_COLUMNS];    // per column: C type of the bound buffer
    void* pResultVar[MAX_BOUND_COLUMNS];      // per column: bound buffer; NULL when unbound
    std::int32_t cBoundSlots;                 // columns up to the last with a bound buffer (CountBoundSlots)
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
    std::uint64_t fDeliveredColumns;          // bit i: cbDelivered[i] is not 0 (cleared for the next row)
    SQLULEN cRowsetSize;                      // SQL_ROWSET_SIZE (SQLSetStmtOption); 0 until set: read RowsetSize()
    SQLCHAR szOwnSqlState[8];                 // the statement's own SQLSTATE (szSqlState points here)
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
    std::int32_t fFieldType[MAX_BOUND_COLUMNS]; // the mSQL type of each column of pFieldTypesOf
    m_result* pFieldTypesOf;                  // the result fFieldType was read from; NULL: none
    bool fTextOnRequest;                      // the result writes typed values' texts when RowText asks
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
// The rows one SQLExtendedFetch delivers: SQL_ROWSET_SIZE as set, 1 while it was never set.
inline SQLULEN RowsetSize(const tagSTMT* lpstmt) { return lpstmt->cRowsetSize ? lpstmt->cRowsetSize : 1; }
// The rows one SQLFetch or SQLFetchScroll delivers: SQL_ATTR_ROW_ARRAY_SIZE as set, 1 while it was never set.
inline SQLULEN RowArraySize(const tagSTMT* lpstmt) { return lpstmt->cRowArraySize ? lpstmt->cRowArraySize : 1; }

// Handle tests: true when h is a live record of that kind (DBC: with its environment set).
inline bool IsEnv(const void* h) { return h && static_cast<const tagENV*>(h)->uTag == TAG_ENV; }
inline bool IsDbc(const void* h) {
    return h && static_cast<const tagDBC*>(h)->uTag == TAG_DBC && static_cast<const tagDBC*>(h)->pSqlEnv;
}
inline bool IsStmt(const void* h) { return h && static_cast<const tagSTMT*>(h)->uTag == TAG_STMT; }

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

#endif
