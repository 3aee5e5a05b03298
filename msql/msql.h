// The mSQL client interface the driver relies on: the result records and the calls of the
// client library. The library in msql/ implements it; the unit tests link a scripted fake instead.
#ifndef QUELMINT_MSQL_H
#define QUELMINT_MSQL_H

#include <cstddef>
#include <cstdint>

// One row: a text pointer per field, NULL for SQL NULL.
typedef char** m_row;

// A row of a result and the link to the next one.
typedef struct m_data_s {
    std::int32_t width;    // number of fields in the row
    m_row data;            // the values
    struct m_data_s* next; // next row, NULL after the last
} m_data;

// The description of one field of a result or of a table.
typedef struct field_s {
    char* name;          // field name
    char* table;         // table the field comes from (may be NULL for computed fields)
    std::int32_t type;   // mSQL type code (INT_TYPE ... TIME_TYPE, IDX_TYPE for index entries)
    std::int32_t length; // declared length in bytes
    std::int32_t flags;  // NOT_NULL_FLAG, UNIQUE_FLAG
} m_field;

// A field description and the link to the next one.
typedef struct m_fdata_s {
    m_field field;           // the description, embedded
    struct m_fdata_s* next;  // next field, NULL after the last
} m_fdata;

// A whole result, held in client memory.
typedef struct result_s {
    m_data* queryData;    // first row
    m_data* cursor;       // next row msqlFetchRow delivers
    m_fdata* fieldData;   // first field
    m_fdata* fieldCursor; // next field msqlFetchField delivers
    std::int32_t numRows;   // rows in the result
    std::int32_t numFields; // fields per row
} m_result;

// mSQL type codes.
enum {
    INT_TYPE = 1,
    CHAR_TYPE = 2,
    REAL_TYPE = 3,
    IDENT_TYPE = 4,
    NULL_TYPE = 5,
    TEXT_TYPE = 6,
    DATE_TYPE = 7,
    UINT_TYPE = 8,
    MONEY_TYPE = 9,
    TIME_TYPE = 10,
    IDX_TYPE = 253
};

// Field flags.
enum { NOT_NULL_FLAG = 1, UNIQUE_FLAG = 2 };

// What kind of error the last failed call of this thread met, beside its text (msqlGetErrorKind).
enum {
    MSQL_ERR_NONE = 0,          // the last call succeeded
    MSQL_ERR_SYNTAX = 1,        // "Parse error ...", a name that is not allowed
    MSQL_ERR_UNKNOWN_TABLE = 2, // "Unknown table ...", also an unknown index
    MSQL_ERR_UNKNOWN_FIELD = 3, // "Unknown field ...", an unknown system variable
    MSQL_ERR_CONSTRAINT = 4,    // a unique index or NOT NULL refused the value
    MSQL_ERR_WRONG_TYPE = 5,    // "Literal value for 'f' is wrong type", incompatible types
    MSQL_ERR_OUT_OF_RANGE = 6,  // "Value for "f" is out of range" or "... is too large"
    MSQL_ERR_BAD_DATETIME = 7,  // "Invalid date format", "Invalid time format"
    MSQL_ERR_CONNECTION_LOST = 8, // the server went away during the call
    MSQL_ERR_CANCELLED = 9,     // msqlCancel stopped the call
    MSQL_ERR_TIMEOUT = 10,      // the call ran past the time set by msqlSetQueryTimeout
    MSQL_ERR_ACCESS_DENIED = 11, // a refused login, no right to the database or the statement
    MSQL_ERR_CANNOT_CONNECT = 12, // the server cannot be reached, an unknown host
    MSQL_ERR_OTHER = 13,        // anything else: the underlying engine's own words
    MSQL_ERR_READ_ONLY = 14     // a write where the server allows only reads (a standby)
};

// The longest statement msqlQuery accepts, in bytes; a longer one fails with "Query too long".
#define MSQL_MAX_QUERY_LENGTH (16 * 1024 * 1024)

// Every call is safe for one connection per thread, and for one connection used by several threads
// in turn (each call holds the connection for its duration); msqlCancel may run at any time.

// Connecting. Both return a connection handle of 0 or more, -1 on failure (text in msqlGetErrMsg).
// An empty or NULL host is the embedded engine on the data directory; any other host is a
// PostgreSQL server: "name", "name:port" or the absolute path of its socket directory (with
// ":port" when the server does not listen on libpq's default port). The user is
// the server's role (libpq's default when NULL or empty).
int msqlConnect(const char* host);
int msqlUserConnect(const char* host, const char* user);
// Selects database db on the connection: 0 on success, -1 on failure. On a server this opens the
// connection's session, so a refused login (MSQL_ERR_ACCESS_DENIED) or a server out of reach
// (MSQL_ERR_CANNOT_CONNECT) fails here.
int msqlSelectDB(int sock, const char* db);
// Closes the connection; a handle that is not open is ignored.
void msqlClose(int sock);
// As msqlUserConnect, with the password of the role on a server (NULL or empty: none given, so
// libpq's own means apply: PGPASSWORD, ~/.pgpass, PGPASSFILE). The password is kept in memory only
// as long as the connection needs it to open its database, and never written anywhere.
int msqlUserPassConnect(const char* host, const char* user, const char* password);
// The longest database name and server role (user) name, in bytes. A longer one is refused whole,
// never shortened (a PostgreSQL server would cut it to this length and find another one).
#define MSQL_MAX_NAME_LENGTH 63

// One setting of a server connection, given by name; msqlConnectWith takes a list of them.
typedef struct msql_setting_s {
    const char* name;  // one of the names below
    const char* value; // the value as text, passed to the server's client library unchanged
} msql_setting;

// As msqlUserPassConnect, with settings for a PostgreSQL server's connection (the embedded engine
// has no use for them and ignores them). The names known: target_session_attrs, sslmode,
// sslrootcert, sslcert, sslkey, connect_timeout, application_name; each is handed to libpq as a
// value of its own, so no value can add another setting. Any other name fails the connect. The
// host may name several servers, "host[:port],host[:port],..." (an IPv6 address in brackets,
// "[::1]:5432"): they are tried in turn, each with its own port, and without a
// target_session_attrs setting the first one that accepts writes is taken. A user name longer than
// MSQL_MAX_NAME_LENGTH fails the connect (kind MSQL_ERR_ACCESS_DENIED).
int msqlConnectWith(const char* host, const char* user, const char* password, const msql_setting* settings,
                    int count);

// Copies the last error text of this thread (at most 255 characters and a NUL) into buf,
// which must hold 256 bytes; returns buf.
char* msqlGetErrMsg(char* buf);
// The whole last error text of this thread, however long (a failed connect to several servers
// names each server's reason); valid until this thread's next call into the library.
const char* msqlGetErrText(void);

// The kind (MSQL_ERR_...) of the error whose text msqlGetErrMsg gives: this thread's last failed
// call, MSQL_ERR_NONE after a call that succeeded.
int msqlGetErrorKind(void);

// Stops the statement running on connection sock, from any thread: its call fails with the kind
// MSQL_ERR_CANCELLED and leaves nothing half done. 0 when the request was passed on (also when no
// statement was running), -1 for a connection that is not open.
int msqlCancel(int sock);
// Limits how long each following statement on sock may run: seconds > 0, or 0 for no limit. A
// statement that runs past it fails with the kind MSQL_ERR_TIMEOUT and leaves nothing half done.
int msqlSetQueryTimeout(int sock, int seconds);
// How the connection's server is reached, for the databases selected after it: "session" (the
// default: a session of its own, statements stay prepared on it) or "transaction" (a pooler such as
// PgBouncer with pool_mode=transaction hands the server session to other clients between
// transactions: nothing is left on it beyond a transaction). 0 on success, -1 for another mode.
int msqlSetPoolMode(int sock, const char* mode);
// 1 while the connection may still serve, 0 once it is known to be gone (the server shut down or
// restarted under it); answered from what the server already sent, without a round trip.
int msqlConnectionAlive(int sock);

// Transactions on the selected database (a database selected anew starts in autocommit mode). In
// autocommit mode, the default, each statement is committed as it runs. With autocommit off, the
// first statement after the last commit or rollback opens a transaction that holds every statement
// up to msqlCommit or msqlRollback; msqlBegin opens one at once, also in autocommit mode. Inside a
// transaction a statement that fails undoes only itself. A connection closed, lost or ended with its
// process keeps nothing of an open transaction. Each returns 0 on success (also when there was no
// transaction to end), -1 with the error text set.
int msqlSetAutoCommit(int sock, int on); // on: commits an open transaction first
int msqlBegin(int sock);
int msqlCommit(int sock);
int msqlRollback(int sock); // also forgets what the client library cached of a schema it undid
// 1 while a transaction is open, 0 when none is, -1 for a connection without a selected database.
int msqlInTransaction(int sock);

// Isolation levels of transactions, as bits.
enum { MSQL_TXN_READ_COMMITTED = 1, MSQL_TXN_REPEATABLE_READ = 2, MSQL_TXN_SERIALIZABLE = 4 };
// The levels the selected database gives (bits), with its default in *pDefault (may be NULL); -1
// for a connection without a selected database.
int msqlIsolationLevels(int sock, int* pDefault);
// The level (one bit) of the transactions opened from now on: -1 while a transaction is open or for a
// level the database does not give.
int msqlSetIsolation(int sock, int level);

// Database administration on the connection's server (the embedded engine's data directory when the
// host is empty): 0 on success, -1 with the error text set.
int msqlCreateDB(int sock, const char* name);
int msqlDropDB(int sock, const char* name);

// Queries. msqlQuery returns -1 on failure, else the rows a SELECT returned or the rows a
// change touched (0 for other statements).
int msqlQuery(int sock, const char* query);
// Runs count statements in order as msqlQuery runs each, the changes among them sent to a server
// together (one pipeline, not a round trip each) inside the open transaction; meant for the sets of a
// parameter array. rows[i] gets what msqlQuery returns for statement i; a SELECT's rows are not kept.
// Stops at the first statement that fails, with the error text and kind msqlQuery would set for it;
// the statements after it are not run. Returns the number of statements that succeeded (count
// when all did).
int msqlQueryBatch(int sock, const char* const* queries, int count, int* rows);
// The result of the last SELECT on the most recently queried connection, handed over to the
// caller (release it with msqlFreeResult); NULL after any other statement.
m_result* msqlStoreResult();
// Catalog lists, each a result owned by the caller.
m_result* msqlListDBs(int sock);
m_result* msqlListTables(int sock);
m_result* msqlListFields(int sock, const char* table);
// The columns of index `index` of `table`: one column "Index", a first row with the index's kind
// ("avl") and then a row per column it covers, in order. NULL (error text set) for an unknown one.
m_result* msqlListIndex(int sock, const char* table, const char* index);

// Walking a result.
m_row msqlFetchRow(m_result* result);
void msqlDataSeek(m_result* result, int row);
void msqlFieldSeek(m_result* result, int field);
m_field* msqlFetchField(m_result* result);
int msqlNumRows(const m_result* result);
int msqlNumFields(const m_result* result);
// Releases a whole result: one that the library built, or one built block by block with
// gccmalloc (every row, row array, value, field node and name must then be such a block).
void msqlFreeResult(m_result* result);

// Memory that msqlFreeResult can release. NULL when none is left.
void* gccmalloc(std::size_t size);

#endif
