// The PostgreSQL backend's class, shared by the files that define its parts: statements and
// transactions (postgres_backend.cpp), pipelines of a statement with its savepoint and version
// check and batches of changes (postgres_pipeline.cpp), and results read as they are asked for
// (postgres_cursor.cpp). Private to the engine's PostgreSQL files.
#ifndef QUELMINT_ENGINE_POSTGRES_BACKEND_H
#define QUELMINT_ENGINE_POSTGRES_BACKEND_H

#include <libpq-fe.h>
#include <poll.h>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include "engine/backend.h"
#include "engine/postgres.h"

namespace engine {
namespace postgres {

constexpr std::size_t kStatementCacheSize = 256;
// The most queries Open remembers as answering few rows (see OpenStored).
constexpr std::size_t kWholeResultsKept = 1024;
// The statements one pipeline of a batch takes: fewer after a failure, more after a batch that went
// through, within these bounds. The memory of a batch's values beyond kKeptBatchBytes is not kept.
constexpr std::size_t kBatchWindowMin = 16, kBatchWindowMax = 4096, kKeptBatchBytes = 1 << 20;
// The sets one multi-row INSERT of a batch takes (see RowsForm).
constexpr std::size_t kRowsPerInsert = 100, kRowsFormsKept = 64;
// A statement the backend runs: named when prepared on the server, else sent whole with each run.
struct Prepared {
    std::string name; // empty: unnamed
    std::string text; // with $N parameters
    std::vector<Oid> types;
    bool pending = false; // named, not yet prepared on the server: prepared in its first run's pipeline
};

class PostgresBackend final : public Backend, private CursorOwner {
  public:
    PostgresBackend(PGconn* conn, bool transactionPooling)
        : conn_(conn), cancel_(PQgetCancel(conn)), unnamed_(transactionPooling) {}
    ~PostgresBackend() override {
        {
            std::lock_guard<std::mutex> lock(cancelMutex_);
            PQfreeCancel(cancel_);
            cancel_ = nullptr;
        }
        PQfinish(conn_);
    }

    // Inside the application's transaction each statement runs behind a savepoint of its own, so
    // that a failing one undoes only itself, as on SQLite, instead of aborting the transaction.
    // The savepoint travels in the statement's own pipeline (see SendPreamble), so it costs no
    // round trip of its own; anything that talks to the server before the statement sends it first.
    // The transaction's BEGIN travels the same way with its first statement, which needs no
    // savepoint: when it fails, the transaction, empty until then, is rolled back and begun anew
    // with the next statement.
    Status Execute(const std::string& sql, const std::vector<Value>& params, RowSink* sink,
                   std::int64_t* changes) override;

    // A time limit travels inside the statement's transaction (SET LOCAL), never on the session: the
    // statement's own, begun and ended here, or the one open (the application's, after the
    // statement's savepoint, or the one BeginWrite opened). A limit set earlier in the application's
    // transaction is lifted for a statement without one.
    Status ExecuteTimed(const std::string& sql, const std::vector<Value>& params, RowSink* sink,
                        std::int64_t* changes);

    Status ExecuteStatement(const std::string& sql, const std::vector<Value>& params, RowSink* sink,
                            std::int64_t* changes);

    // A SELECT read in chunks through a cursor (see OpenCursor): in a transaction of its own, or in
    // the application's behind the statement's savepoint as Execute runs it there. The check of the
    // schema version (see VersionFunctionsSql) follows the declaration in its pipeline: only once
    // the declaration has locked its tables has the server taken in the changes other clients made
    // to the schema since the transaction began, so a check ahead of it could pass on a function
    // already dropped. Where the catalog lacks those functions the check runs alone, before. The
    // declaration is parsed with each run: a prepared one would keep the tables its query read
    // when it was made. Behind a pooler (transaction pooling) results are stored as before: a
    // balancing pooler (pgpool-II) sends DECLARE and FETCH to the primary, where the plain SELECT
    // of a session that writes nothing goes to a standby.
    bool CanOpen() const override { return !unnamed_ && !batching_ && !writing_; }
    Status Open(const std::string& sql, const std::vector<Value>& params,
                std::unique_ptr<RowCursor>* cursor) override;

    // The parameters' types and texts for libpq in signature_, types_ and values_ (texts in texts_),
    // memory kept from one statement to the next.
    void BindParams(const std::vector<Value>& params);

    // Inside the application's transaction a write is a savepoint of it.
    Status BeginWrite() override;
    Status Commit() override;
    void Rollback() override;

    Status BeginTransaction(Isolation isolation) override;
    // The server ends the transaction whatever the answer: a commit it refuses (a serialization
    // failure) rolls back.
    Status EndTransaction(bool commit) override;
    bool InTransaction() const override { return transaction_; }
    unsigned IsolationLevels() const override;
    Isolation DefaultIsolation() const override { return Isolation::ReadCommitted; }

    // The version last seen, checked on the server together with the next statement (see
    // ExecuteGuarded); read from the server when none was seen or the last check failed.
    Status SchemaVersion(const std::string& versionTable, bool exact, std::int64_t* version) override;

    std::string TypeName(Storage storage) const override;
    std::string RowIdDeclaration(const std::string& quotedName) const override;
    std::string ByteLength(const std::string& expr) const override { return "octet_length(" + expr + ")"; }
    // PostgreSQL makes a table's CHECK constraints again from their stored text for every statement,
    // which costs a one-row INSERT about a tenth of its time; the length is checked in the statement
    // instead, only where a value is computed.
    bool LengthInTable() const override { return false; }
    std::string FitText(const std::string& expr, int length, const std::string& column) const override;

    bool HasTable(const std::string& name) override;

    Status CreateFunctions(const std::string& versionTable) override;

    // The newest function decides; the version table's lock keeps two sessions from making them at
    // once. Without the right to make functions the catalog stays as it is: its tables keep their
    // constraints and the schema version is checked beside each statement.
    void UpdateFunctions(const std::string& versionTable) override;

    // The version table and the newest function asked in one statement: a connect's one round trip
    // for the catalog (UpdateFunctions only when the function is missing).
    bool HasCatalog(const std::string& versionTable) override;

    void Cancel() override;

    void SetTimeout(int ms) override { timeoutMs_ = ms; }

    // A batch goes as one pipeline inside the application's transaction, behind a savepoint of its
    // own: SAVEPOINT, the statements, RELEASE, one sync. A statement of it that fails aborts the
    // rest; back at the savepoint, the statements before it go again (they ran before, so they
    // should run again) and the caller runs the failing one alone. Batches are not made with a
    // time limit in force (that is set per statement) or for statements not yet prepared.
    bool StartBatch() override;
    std::size_t Batched() const override { return batch_.size(); }

    Status RunBatch(std::int64_t* changes, std::size_t* done) override;

    // PQstatus alone, or with `look`, also whatever the server sent meanwhile read without waiting
    // (a server that shut down or restarted has said so and closed the socket).
    bool Alive(bool look) override;

  private:
    // Open for a query whose rows came whole in the cursor's first chunk when it last ran: run as
    // Execute runs it (one round trip, prepared, no transaction of its own), its result kept whole
    // and handed out from memory. One that now answers a chunk's rows or more is read through a
    // cursor again from its next run.
    Status OpenStored(const std::string& sql, const std::vector<Value>& params,
                      std::unique_ptr<RowCursor>* cursor);

    // Undoes what a cursor that failed to open did (its own transaction, or the statement in the
    // application's, as Execute does); false when the connection is gone.
    bool UndoOpen();

    // The cursor's side of the backend (see CursorOwner).
    bool SendAhead() override;
    Status ReadAhead() override;
    bool CancelRequested() const override { return cancelRequested_.load(std::memory_order_relaxed); }
    void UndoCursor() override;

    // A statement of the batch: what runs, and where its values are in batchOffsets_.
    struct Queued {
        const Prepared* stmt;
        std::size_t firstValue;
        std::size_t values;
    };

    // Execute in a batch: queues a change that is prepared already; refuses anything else.
    Status Enqueue(const std::string& sql, const std::vector<Value>& params, RowSink* sink);

    // The statement Prepare made for sql with these parameter kinds; NULL when there is none yet.
    const Prepared* Lookup(const std::string& sql, const std::string& signature);

    // Sends a statement without parameters into the pipeline.
    bool SendPlain(const char* sql);

    // Reads one query's outcome from the pipeline (its result and the NULL after it).
    Status ReadPlain();

    // What one message of a batch's pipeline runs: sets [first, first + rows) of batch_, with stmt
    // (a multi-row INSERT when rows > 1).
    struct Unit {
        std::size_t first;
        std::size_t rows;
        const Prepared* stmt;
    };

    // The multi-row form of stmt, an INSERT of one VALUES tuple of parameters alone: the tuple
    // repeated `rows` times with its parameters numbered on, so that one execution inserts the rows
    // of that many sets (the server runs one statement instead of `rows`). Kept in rowsForms_;
    // named statements are prepared inside the pipeline that first uses them, behind the batch's
    // savepoint, so that a failure to prepare aborts nothing of the application's transaction
    // (under transaction pooling it goes unnamed, parsed with each run). NULL when stmt has no such
    // form.
    const Prepared* RowsForm(const Prepared& stmt, std::size_t rows);

    // Splits batch_[0 .. count) into units: runs of sets of one INSERT in its multi-row form, the
    // rest one set a unit.
    std::vector<Unit> PlanUnits(std::size_t count);

    // Runs batch_[0 .. count) in one pipeline behind savepoint msql_batch, released at its end when
    // all went well. *failed: the first statement that failed (count when none did), its failure in
    // *failure; the savepoint then stays, for the caller to go back to. A failure of the pipeline
    // itself (not sent, the connection lost, the savepoint refused) is the Status returned.
    Status RunPipeline(std::size_t count, std::int64_t* changes, std::size_t* failed, Status* failure);

    // Undoes a statement that failed in the application's transaction: back to its savepoint, or,
    // when it began the transaction, the transaction rolled back, to begin anew with the next one.
    void UndoStatement();

    // The statement's savepoint, sent in pipeline mode ahead of the statement: the earlier one
    // released and a new one taken. False when it could not be sent.
    bool SendPreamble();

    // Reads the preamble's results from the pipeline; the first failure, if any.
    Status ReadPreamble();

    // Sends a pending preamble on its own, before the statement's first exchange with the server.
    Status FlushPreamble();

    // The rows of a statement's result *res: kept whole in kept_ (taken from *res) while keep_ asks
    // for them (see Open), else handed to sink (may be NULL).
    void Deliver(PGresult** res, RowSink* sink);

    // Runs prepared statement `name` with values, on its own: rows go to sink and the rows changed to
    // *changes (each optional). A pending savepoint, and the statement's preparation when it is
    // pending, go with it in one pipeline.
    Status ExecutePrepared(const Prepared& stmt, const std::vector<const char*>& values, RowSink* sink,
                           std::int64_t* changes);

    // ExecutePrepared with the statement's savepoint (if due) and preparation (if pending) ahead of
    // it in one pipeline.
    Status ExecuteWithPreamble(const Prepared& stmt, const std::vector<const char*>& values, RowSink* sink,
                               std::int64_t* changes);

    // Runs prepared statement `name` behind a check that the schema version is still the one the
    // translation used: both travel in one pipeline, so in one round trip and one implicit
    // transaction; when the check fails the statement is skipped and Stale returned.
    Status ExecuteGuarded(const Prepared& name, const std::vector<const char*>& values, RowSink* sink,
                          std::int64_t* changes);

    // Runs the schema version check alone: true (and the version forgotten) when the version is
    // no longer the one known.
    bool GuardFailed();

    // True when a function of this name exists in the current schema.
    bool HasFunction(const std::string& name);

    // True when query, given name as its parameter, answers with a row.
    // Sent unnamed, in one round trip: these run a few times a session (at connect, before a
    // CREATE), so nothing is kept prepared for them.
    bool Answers(const std::string& query, const std::string& name);

    // True when sql is a statement a WITH clause may precede: SELECT, INSERT, UPDATE or DELETE.
    static bool Prefixable(const std::string& sql);

    // Runs stmt with values and waits for its result: by name, or parsed anew when unnamed.
    PGresult* Exec(const Prepared& stmt, const std::vector<const char*>& values);

    // Queues stmt with values in the pipeline; false when libpq could not.
    bool Send(const Prepared& stmt, const std::vector<const char*>& values);

    // Drops every prepared statement; each is prepared again at its next use. Unnamed statements
    // leave nothing on the server (and behind a pooler, DEALLOCATE ALL would reach another
    // client's statements).
    void ForgetPrepared();

    // The statement for sql with these parameter kinds: prepared by name at first use, or, under
    // transaction pooling, kept here only and sent unnamed with each run. `deferred`: a statement
    // new to the server is only named here (pending) and prepared in the pipeline of its first run
    // (see SendPrepare), which saves its round trip; else it is prepared before this returns.
    const Prepared* Prepare(const std::string& sql, const std::string& signature,
                            const std::vector<Oid>& types, Status* status, bool deferred = false);

    // Prepares a pending statement on its own, in a round trip; a failure leaves it pending.
    Status PrepareNow(const Prepared& stmt);

    // Sends the preparation of stmt into the pipeline ahead of its run, when it is pending;
    // *preparing tells that it was. False when libpq could not send it.
    bool SendPrepare(const Prepared& stmt, bool* preparing);

    // Reads what SendPrepare sent (nothing when !preparing): the statement is prepared from then on,
    // or stays pending when preparing failed or was skipped (the pipeline aborted ahead of it).
    Status ReadPrepare(const Prepared& stmt, bool preparing);

    const Prepared* Remember(const std::string& sql, const std::string& signature, const Prepared* name);

    // The text of a number for the server, in *text; returns its characters. A double is written in
    // the shortest form that reads back to the same value.
    template <typename Number> static const char* NumberText(Number n, std::string* text) {
        char buf[40];
        text->assign(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
        return text->c_str();
    }

    // The neutral SQL's ?N parameters as PostgreSQL's $N; quoted names and literals are left alone.
    static std::string Numbered(const std::string& sql);

    // Runs a statement without parameters or rows.
    Status Run(const std::string& sql);

    // The outcome of a result, in the translation's terms.
    Status Check(const PGresult* res) override;

    PGconn* conn_;
    std::mutex cancelMutex_; // guards cancel_ against the destructor
    PGcancel* cancel_;
    std::atomic<bool> cancelRequested_{false};
    int timeoutMs_ = 0;
    bool localTimeout_ = false; // a SET LOCAL statement_timeout is in force in the application's transaction
    const bool unnamed_;        // transaction pooling: no statement prepared by name
    std::int64_t knownVersion_ = -1;    // the schema version last read from the server
    std::int64_t preparedVersion_ = -1; // the schema version the statements in cache_ were prepared at
    bool guarded_ = false;              // the next Execute checks knownVersion_ on the server
    bool transaction_ = false;          // the application's transaction is open (BeginTransaction)
    bool statementSavepoint_ = false;   // savepoint msql_statement exists in it
    bool beginPending_ = false;         // its BEGIN (beginText_) is not sent yet
    bool began_ = false;                // the statement running sent that BEGIN
    std::string beginText_;
    bool preamble_ = false;         // the statement Execute runs is to take that savepoint first
    int preambleQueries_ = 0;       // the savepoint's queries sent in the pipeline, not yet read
    bool writing_ = false;          // between BeginWrite and Commit or Rollback
    bool guardUnavailable_ = false; // the database lacks the guard's function
    bool versionFunctions_ = true;  // the database has a function for each version (else: the guard)
    std::string versionTable_, guardSql_, versionPrefix_;
    std::string versionCheck_; // the version's function called alone (see Open)
    std::string versionSql_;   // the statement behind versionPrefix_, or a cursor's declaration; memory kept
    std::string signature_;    // Execute's parameters, their memory kept for the next
    std::vector<Oid> types_;
    std::vector<const char*> values_;
    std::vector<std::string> texts_;
    const Prepared* lastName_ = nullptr; // the statement Prepare answered last, in cache_
    std::string lastSql_, lastSignature_;
    std::unordered_map<std::string, Prepared> cache_; // signature|sql -> statement
    bool keep_ = false; // a statement's result goes to kept_, not to its sink (OpenStored)
    PGresult* kept_ = nullptr;
    std::unordered_set<std::string> wholeResults_;   // queries whose rows all came in a cursor's first chunk
    bool cursorOwn_ = false;                         // the cursor open (Open) is in a transaction of its own
    bool cursorBegan_ = false;                       // its statement sent the application's BEGIN
    int aheadQueries_ = 0;                           // the queries SendAhead sent besides the savepoint's
    bool batching_ = false;                          // Execute queues changes (StartBatch to RunBatch)
    std::vector<Queued> batch_;                      // the queued statements, in order
    std::string batchValues_;                        // their values' texts, each ended by a NUL
    std::vector<std::ptrdiff_t> batchOffsets_;       // a value's place in batchValues_; -1: NULL
    std::size_t batchWindow_ = kBatchWindowMin * 16; // the most statements a batch takes
    std::uint64_t prepared_ = 0;
    std::unordered_map<std::string, Prepared> rowsForms_; // multi-row INSERTs by rows|types|text (RowsForm)
};

} // namespace postgres
} // namespace engine

#endif
