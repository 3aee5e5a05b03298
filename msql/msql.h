// The mSQL client interface the driver relies on: the result records and the calls of the
// client library. The library in msql/ implements it; the unit tests link a scripted fake instead.
#ifndef QUELMINT_MSQL_H
#define QUELMINT_MSQL_H

#include <cstddef>
#include <cstdint>

// The result records, the mSQL type codes and field flags, the error kinds (MSQL_ERR_...) and the
// calls that walk and release a result (msqlFetchRow ... msqlFreeResult, msqlAllocResultBlock).
#include "result/result.h"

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
// As msqlQuery, for a result read forward once: a SELECT's rows are not read here but by each
// msqlFetchRow, straight from the database, so memory stays that of one row however many rows
// the result has. *result (NULL after any other statement) receives the result, owned by the caller;
// its numRows is -1 until the last row has been fetched, and a SELECT returns 0 (a SELECT whose
// rows had to be read at once, a computed column whose type its values tell, returns its rows as
// msqlQuery does). While such a result is being read, any other call on the connection first reads
// the rest of its rows into memory, where the result then finds them.
int msqlStreamQuery(int sock, const char* query, m_result** result);
// Catalog lists, each a result owned by the caller.
m_result* msqlListDBs(int sock);
m_result* msqlListTables(int sock);
m_result* msqlListFields(int sock, const char* table);
// The columns of index `index` of `table`: one column "Index", a first row with the index's kind
// ("avl") and then a row per column it covers, in order. NULL (error text set) for an unknown one.
m_result* msqlListIndex(int sock, const char* table, const char* index);

#endif
