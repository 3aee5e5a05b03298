// The seam between the mSQL 2 translation and the database that stores and executes. The translation
// produces statements in a neutral SQL (double-quoted names, numbered parameters ?1, ?2 ..., the
// msql_like/msql_clike/msql_rlike/msql_slike functions, (1=1) and (1=0) for true and false, NULLS
// FIRST/LAST spelled out) and runs them through this interface only. Each statement outside
// BeginWrite/Commit and outside a transaction (BeginTransaction) is atomic and committed on its own.
// A backend serves one session; its calls are not made concurrently, except Cancel.
#ifndef QUELMINT_ENGINE_BACKEND_H
#define QUELMINT_ENGINE_BACKEND_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace engine {

// A value bound to a parameter or read from a row.
struct Value {
    enum Kind { Null, Int, Real, Text } kind = Null;
    std::int64_t i = 0;
    double r = 0;
    std::string s;

    static Value MakeNull() { return Value(); }
    static Value MakeInt(std::int64_t v) {
        Value x;
        x.kind = Int;
        x.i = v;
        return x;
    }
    static Value MakeReal(double v) {
        Value x;
        x.kind = Real;
        x.r = v;
        return x;
    }
    static Value MakeText(std::string v) {
        Value x;
        x.kind = Text;
        x.s = std::move(v);
        return x;
    }
};

// One cell of a row being read; text points into the backend's memory until the next row.
struct Cell {
    Value::Kind kind;
    std::int64_t i;
    double r;
    const char* text; // Text: the bytes (not necessarily terminated)
    std::size_t length;
};

// Receives the rows of a query, one call per row with `columns` cells. Returning false stops.
class RowSink {
  public:
    virtual ~RowSink() = default;
    virtual bool Row(const Cell* cells, int columns) = 0;
};

struct Status;

// The rows of a query read one at a time, as the caller asks for them (Backend::Open).
class RowCursor {
  public:
    virtual ~RowCursor() = default; // gives up the rows not read, and what the backend held for them
    // The next row: true with *cells (valid until the next call) and *columns set; false at the
    // end of the rows or on a failure, which *status then tells (ok at the end).
    virtual bool Next(const Cell** cells, int* columns, Status* status) = 0;
};

// What went wrong, in terms the translation can turn into mSQL's words and error kinds.
struct Status {
    enum Code {
        Ok,
        Unique,     // a unique index refused a duplicate
        NotNull,    // detail: the column
        Check,      // detail: the constraint
        Busy,       // a lock or serialisation conflict with another client
        Stale,      // the schema changed since SchemaVersion() told it: nothing ran; translate again
        Range,      // a number out of the stored type's range
        Lost,       // the connection to the server is gone
        Cancelled,  // Cancel() stopped the statement
        Timeout,    // the statement ran past the time SetTimeout() allows
        Denied,     // the server refused the login or the statement
        Connect,    // the server cannot be reached
        NoDatabase, // the database does not exist
        ReadOnly,   // a write where only reads are allowed (a standby server)
        Other
    } code = Ok;
    std::string detail;  // NotNull, Check: the column or constraint name
    std::string message; // the backend's own words
    bool ok() const { return code == Ok; }
    static Status Make(Code code, std::string message) {
        Status s;
        s.code = code;
        s.message = std::move(message);
        return s;
    }
};

// The isolation of a transaction, as the backend can give it.
enum class Isolation { ReadCommitted, RepeatableRead, Serializable };

// Storage classes a column can be declared with.
enum class Storage { Integer, Real, Text };

class Backend {
  public:
    virtual ~Backend() = default;
    // Runs one statement with its parameters. Rows go to sink (may be NULL); changes receives the
    // rows an INSERT, UPDATE or DELETE touched (may be NULL).
    virtual Status Execute(const std::string& sql, const std::vector<Value>& params, RowSink* sink,
                           std::int64_t* changes) = 0;
    // True when Open reads rows as they are asked for; false: Open is not offered.
    virtual bool CanOpen() const { return false; }
    // Runs a query (as Execute) whose rows the cursor then reads as the caller asks for them; the
    // first row is read here, so a failure to start comes back here as Execute's would. While the
    // cursor is open no other call is made on the backend except Cancel; it is destroyed before
    // the backend.
    virtual Status Open(const std::string& sql, const std::vector<Value>& params,
                        std::unique_ptr<RowCursor>* cursor);
    // Transactions around statements that must be atomic (DDL with its catalog rows, sequences).
    // BeginWrite takes the write lock at once. Inside a transaction of BeginTransaction they are a
    // savepoint of it: Commit keeps the work for that transaction, Rollback undoes it alone.
    virtual Status BeginWrite() = 0;
    virtual Status Commit() = 0;
    virtual void Rollback() = 0;
    // The application's transaction: every statement from BeginTransaction to EndTransaction is in
    // it, kept by EndTransaction(true) and undone by EndTransaction(false). A statement that fails
    // inside it undoes only itself; when the engine had to give up the whole transaction (an
    // interrupted write on SQLite), every later statement and the commit fail until it is ended.
    // A connection that closes or is lost with a transaction open leaves nothing of it behind.
    virtual Status BeginTransaction(Isolation isolation) = 0;
    virtual Status EndTransaction(bool commit) = 0;
    virtual bool InTransaction() const = 0;
    // The isolation levels the backend gives (a bit per Isolation value, 1 << value) and the one it
    // gives by default.
    virtual unsigned IsolationLevels() const = 0;
    virtual Isolation DefaultIsolation() const = 0;
    // A number that changes whenever any client changes the database's schema; versionTable is the
    // catalog's one-row table whose column v every change of the schema raises. A backend may
    // answer from what it last saw and check it together with the next Execute, which then fails
    // with Stale, having done nothing, when the schema changed meanwhile; `exact` asks the server now.
    virtual Status SchemaVersion(const std::string& versionTable, bool exact, std::int64_t* version) = 0;
    // The column type to declare for a storage class, and the declaration of the row-number column.
    virtual std::string TypeName(Storage storage) const = 0;
    virtual std::string RowIdDeclaration(const std::string& quotedName) const = 0;
    // The expression for the length in bytes of the text value of expr.
    virtual std::string ByteLength(const std::string& expr) const = 0;
    // How a char(length) column keeps its values within length bytes. True: by a CHECK constraint of
    // the table, named after the column. False: literal values are checked before they are sent, and
    // any other value written into the column goes through FitText(expr, length, column), which fails
    // the statement (Check, detail column) for a longer one, as the constraint would.
    virtual bool LengthInTable() const = 0;
    virtual std::string FitText(const std::string& expr, int length, const std::string& column) const = 0;
    // True when a table of this name exists in the backend (engine catalog tables included).
    virtual bool HasTable(const std::string& name) = 0;
    // Makes the msql_* functions the neutral SQL calls, where they live in the database (run inside
    // the catalog's creation, after versionTable, the table of SchemaVersion, was made).
    virtual Status CreateFunctions(const std::string& versionTable) = 0;
    // Brings the functions of a catalog made by an earlier release up to those CreateFunctions
    // makes; nothing when they are there. A failure leaves the catalog as it was.
    virtual void UpdateFunctions(const std::string& versionTable) = 0;
    // True when the catalog is there (versionTable exists), its functions then brought up to date
    // (UpdateFunctions). This one asks HasTable; a server answers both questions in one statement.
    virtual bool HasCatalog(const std::string& versionTable);
    // Stops the statement running now, from any thread; it fails with Cancelled.
    virtual void Cancel() = 0;
    // Limits each following statement to ms milliseconds (0: no limit); one past it fails with Timeout.
    virtual void SetTimeout(int ms) = 0;
    // Batches of changes inside the application's transaction (a server's pipeline). After
    // StartBatch answers true, Execute without a sink does not run its statement: it queues it and
    // answers Ok with no rows counted, or fails, queueing nothing, when the statement cannot go in
    // the batch (the caller then runs it on its own after RunBatch). RunBatch runs the queue in
    // order, empties it and ends the batch: *done gets how many statements from the first ran and
    // are kept, their row counts in changes[0 .. *done - 1]; the statement after them and every one
    // after that leave nothing behind. The Status is Ok when that statement is to be run again on
    // its own for its exact answer, else its failure, not to be repeated (a cancel, its time limit,
    // a lost connection). A backend without batches answers false, and runs each statement alone.
    virtual bool StartBatch() { return false; }
    virtual std::size_t Batched() const { return 0; }
    virtual Status RunBatch(std::int64_t* changes, std::size_t* done) {
        (void)changes;
        *done = 0;
        return Status();
    }
    // False when the connection to the database is known to be gone; never waits on the server.
    // With `look`, what the server sent meanwhile (the notice of its ending) is read first.
    virtual bool Alive(bool look) {
        (void)look;
        return true;
    }
};

// Opens the SQLite database file at path (it must exist): WAL mode, a bounded wait for another
// connection's lock that a cancel or the statement's time limit ends, the msql_* functions. A file
// of ours that others may read is made private (0600) first. Where this process may not write the
// file or its directory, the database is opened read-only and every write fails with Denied and a
// message that names the file or directory. NULL with error set on failure.
std::unique_ptr<Backend> OpenSqlite(const std::string& path, std::string* error);
// Creates a new SQLite database file at path in WAL mode, readable and writable by its owner only
// (its journals too) whatever the umask. False with error set on failure, leaving nothing behind;
// *existed (may be NULL) then tells that the file was there already, and it is left alone.
bool CreateSqlite(const std::string& path, std::string* error, bool* existed = nullptr);
// The file that holds SQLite database name of data directory `directory`; SQLite keeps an open
// database's journals beside it.
std::string SqliteFile(const std::string& directory, const std::string& name);
// Removes the database file at path and its journals. False with error set when the file cannot be
// removed.
bool DropSqlite(const std::string& path, std::string* error);
// The names of the databases whose files (see SqliteFile) are in directory, in no order; none when
// the directory cannot be read.
std::vector<std::string> ListSqlite(const std::string& directory);

// Where and as whom to reach a PostgreSQL server. host: a name, "name:port" or the absolute path of
// a socket directory. Empty user or password: libpq's own means (PGUSER, PGPASSWORD, ~/.pgpass).
struct ServerLogin {
    std::string host; // "host[:port]", a socket directory "/dir[:port]", or a list of them "h1:p1,h2:p2"
    std::string user;
    std::string password;
    std::vector<std::pair<std::string, std::string>> settings; // further libpq keywords and values
    // A pooler between here and the server gives the server connection to another client after
    // each transaction: nothing may stay on the server session beyond a transaction.
    bool transactionPooling = false;
};

// Opens a connection to database `database` on the server. NULL with status set on failure: Denied
// for a refused login or database, Connect for a server out of reach, NoDatabase, with libpq's words.
std::unique_ptr<Backend> OpenPostgres(const ServerLogin& login, const std::string& database, Status* status);
// Administration of the server's databases. A database made here stores text as bytes and compares
// it bytewise, as SQLite does.
Status CreatePostgresDatabase(const ServerLogin& login, const std::string& name);
Status DropPostgresDatabase(const ServerLogin& login, const std::string& name);
// The databases on the server, in name order, that the role may connect to and that hold a table
// named markerTable.
Status ListPostgresDatabases(const ServerLogin& login, const std::string& markerTable,
                             std::vector<std::string>* names);

} // namespace engine

#endif
