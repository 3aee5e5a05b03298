// The PostgreSQL backend: one libpq connection per session, statements prepared once per text and
// parameter kinds and run with their values sent apart from the text, each committed on its own.
// Behind a pooler that hands the server connection to another client after each transaction
// (ServerLogin::transactionPooling), nothing outlives a transaction on the server: statements go as
// unnamed ones (parsed with each run, in the same round trip), and a statement's time limit is set
// inside its own transaction. Nothing is set on the session in either mode.
// The msql_* functions the neutral SQL calls are SQL functions created with the engine's catalog.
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
namespace {

using namespace postgres;

constexpr std::size_t kStatementCacheSize = 256;
// The most queries Open remembers as answering few rows (see OpenStored).
constexpr std::size_t kWholeResultsKept = 1024;
// The statements one pipeline of a batch takes: fewer after a failure, more after a batch that went
// through, within these bounds. The memory of a batch's values beyond kKeptBatchBytes is not kept.
constexpr std::size_t kBatchWindowMin = 16, kBatchWindowMax = 4096, kKeptBatchBytes = 1 << 20;
// A statement the backend runs: named when prepared on the server, else sent whole with each run.
struct Prepared {
    std::string name; // empty: unnamed
    std::string text; // with $N parameters
    std::vector<Oid> types;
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
                   std::int64_t* changes) override {
        if (batching_) return Enqueue(sql, params, sink);
        if (!transaction_ || writing_) return ExecuteTimed(sql, params, sink, changes);
        preamble_ = true;
        began_ = false;
        Status status = ExecuteTimed(sql, params, sink, changes);
        const bool sent = !preamble_;
        preamble_ = false;
        if (!status.ok() && sent && PQstatus(conn_) == CONNECTION_OK) UndoStatement();
        began_ = false;
        return status;
    }

    // A time limit travels inside the statement's transaction (SET LOCAL), never on the session: the
    // statement's own, begun and ended here, or the one open (the application's, after the
    // statement's savepoint, or the one BeginWrite opened). A limit set earlier in the application's
    // transaction is lifted for a statement without one.
    Status ExecuteTimed(const std::string& sql, const std::vector<Value>& params, RowSink* sink,
                        std::int64_t* changes) {
        if (timeoutMs_ <= 0 && !localTimeout_) return ExecuteStatement(sql, params, sink, changes);
        const bool own = PQtransactionStatus(conn_) == PQTRANS_IDLE && !transaction_;
        Status status = own ? Status() : FlushPreamble();
        if (status.ok())
            status = Run(std::string(own ? "BEGIN; " : "") + "SET LOCAL statement_timeout = " +
                         std::to_string(timeoutMs_ > 0 ? timeoutMs_ : 0));
        if (status.ok() && !own) localTimeout_ = timeoutMs_ > 0;
        if (status.ok()) status = ExecuteStatement(sql, params, sink, changes);
        if (own) {
            if (status.ok()) {
                status = Run("COMMIT");
            } else {
                Rollback();
            }
        }
        return status;
    }

    Status ExecuteStatement(const std::string& sql, const std::vector<Value>& params, RowSink* sink,
                            std::int64_t* changes) {
        Status status;
        BindParams(params);
        const std::string& signature = signature_;
        const std::vector<Oid>& types = types_;
        const std::vector<const char*>& values = values_;
        if (guarded_ && versionFunctions_ && Prefixable(sql)) {
            // The check travels in the statement itself (see VersionFunctionsSql).
            guarded_ = false;
            versionSql_.assign(versionPrefix_).append(sql);
            const Prepared* name = Prepare(versionSql_, signature, types, &status);
            if (name) {
                cancelRequested_ = false;
                status = ExecutePrepared(*name, values, sink, changes);
            }
            if (status.code != Status::Stale) return status;
            // Inside a transaction the failure aborted it: back to the statement's savepoint first,
            // so that the version can be asked and the statement run again.
            if (transaction_ && !writing_ && !preamble_) {
                const bool began = began_;
                UndoStatement();
                preamble_ = began; // the transaction begins again with what runs next
            }
            // The version's function is gone: another client changed the schema, or the catalog was
            // made before these functions existed; the version itself tells which.
            if (GuardFailed() || PQstatus(conn_) != CONNECTION_OK) return status;
            versionFunctions_ = false;
            guarded_ = true;
        }
        const Prepared* name = Prepare(sql, signature, types, &status);
        if (!name) {
            // Preparing reads the tables: a table another client dropped fails here, before the
            // guard could run, so the guard runs alone.
            if (guarded_ && GuardFailed()) return Status::Make(Status::Stale, "schema changed");
            guarded_ = false;
            return status;
        }
        cancelRequested_ = false;
        if (guarded_) return ExecuteGuarded(*name, values, sink, changes);
        return ExecutePrepared(*name, values, sink, changes);
    }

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
                std::unique_ptr<RowCursor>* cursor) override {
        cursor->reset();
        if (!CanOpen()) return Status::Make(Status::Other, "Reading rows as they are asked for is not offered");
        if (wholeResults_.count(sql)) return OpenStored(sql, params, cursor);
        for (int attempt = 0;; attempt++) {
            cursorOwn_ = !transaction_;
            preamble_ = !cursorOwn_;
            began_ = false;
            cancelRequested_ = false;
            const bool check = guarded_ && versionFunctions_;
            bool whole = false;
            Status status;
            if (guarded_ && !check && GuardFailed()) status = Status::Make(Status::Stale, "schema changed");
            guarded_ = false;
            if (status.ok()) {
                BindParams(params);
                versionSql_.assign("DECLARE ").append(kCursorName).append(" NO SCROLL CURSOR FOR ").append(Numbered(sql));
                status = OpenCursor(conn_, *this, versionSql_, types_, values_, check ? versionCheck_.c_str() : nullptr,
                                    cursorOwn_ ? "COMMIT" : kCloseCursor, cursor, &whole);
            }
            if (status.ok()) {
                if (whole) {
                    if (wholeResults_.size() >= kWholeResultsKept) wholeResults_.clear();
                    wholeResults_.insert(sql);
                }
                if (!cursorOwn_ && (timeoutMs_ > 0 || localTimeout_)) localTimeout_ = timeoutMs_ > 0;
                cursorBegan_ = began_;
                began_ = false;
                return status;
            }
            preambleQueries_ = 0;
            const bool began = began_;
            if (!UndoOpen()) return status;
            // As in ExecuteStatement: the version tells whether another client changed the schema
            // or the catalog lacks the version's functions, and the cursor is then opened behind the
            // check alone.
            if (status.code != Status::Stale || !check || attempt > 0) return status;
            preamble_ = !cursorOwn_ && began; // the transaction begins again with the check
            const bool stale = GuardFailed();
            if (stale || PQstatus(conn_) != CONNECTION_OK) {
                UndoOpen();
                return status;
            }
            preamble_ = false;
            began_ = false;
            versionFunctions_ = false;
            guarded_ = true;
        }
    }

    // The parameters' types and texts for libpq in signature_, types_ and values_ (texts in texts_),
    // memory kept from one statement to the next.
    void BindParams(const std::vector<Value>& params) {
        std::string& signature = signature_;
        std::vector<Oid>& types = types_;
        std::vector<const char*>& values = values_;
        std::vector<std::string>& texts = texts_;
        signature.clear();
        types.resize(params.size());
        values.resize(params.size());
        if (texts.size() < params.size()) texts.resize(params.size());
        for (std::size_t i = 0; i < params.size(); i++) {
            const Value& v = params[i];
            switch (v.kind) {
            case Value::Null:
                types[i] = 0;
                values[i] = nullptr;
                break;
            case Value::Int:
                // Small numbers as int4, so that functions taking an integer accept them.
                types[i] = v.i >= INT32_MIN && v.i <= INT32_MAX ? kOidInt4 : kOidInt8;
                values[i] = NumberText(v.i, &texts[i]);
                break;
            case Value::Real:
                types[i] = kOidFloat8;
                values[i] = NumberText(v.r, &texts[i]);
                break;
            case Value::Text:
                types[i] = kOidText;
                values[i] = v.s.c_str();
                break;
            }
            char code[16];
            signature.append(code, std::to_chars(code, code + sizeof code, types[i]).ptr).push_back(',');
        }
    }

    // Inside the application's transaction a write is a savepoint of it.
    Status BeginWrite() override {
        Status status = Run(!transaction_ ? "BEGIN"
                            : beginPending_ ? beginText_ + "; SAVEPOINT msql_write"
                                            : std::string("SAVEPOINT msql_write"));
        if (status.ok()) beginPending_ = false;
        writing_ = status.ok();
        return status;
    }
    Status Commit() override {
        knownVersion_ = -1; // the transaction changed the schema: read the version anew
        writing_ = false;
        if (!transaction_) localTimeout_ = false; // a SET LOCAL ends with its transaction
        return Run(transaction_ ? "RELEASE SAVEPOINT msql_write" : "COMMIT");
    }
    void Rollback() override {
        const bool wrote = writing_;
        writing_ = false;
        if (!transaction_) localTimeout_ = false;
        if (PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
        knownVersion_ = -1;
        if (!transaction_) {
            Run("ROLLBACK");
        } else if (wrote) {
            Run("ROLLBACK TO SAVEPOINT msql_write; RELEASE SAVEPOINT msql_write");
        }
    }

    Status BeginTransaction(Isolation isolation) override {
        if (transaction_) return Status();
        static const char* const kBegin[] = {"BEGIN ISOLATION LEVEL READ COMMITTED",
                                             "BEGIN ISOLATION LEVEL REPEATABLE READ",
                                             "BEGIN ISOLATION LEVEL SERIALIZABLE"};
        // Sent with the transaction's first statement (see Execute).
        beginText_ = kBegin[static_cast<int>(isolation)];
        beginPending_ = transaction_ = true;
        statementSavepoint_ = false;
        return Status();
    }
    // The server ends the transaction whatever the answer: a commit it refuses (a serialization
    // failure) rolls back.
    Status EndTransaction(bool commit) override {
        if (!transaction_) return Status();
        transaction_ = statementSavepoint_ = localTimeout_ = false;
        if (beginPending_) { // nothing was sent: nothing to end
            beginPending_ = false;
            return Status();
        }
        PGresult* res = PQexec(conn_, commit ? "COMMIT" : "ROLLBACK");
        Status status = Check(res);
        if (status.ok() && commit && res && std::strcmp(PQcmdStatus(res), "ROLLBACK") == 0)
            status = Status::Make(Status::Other, "The transaction was rolled back");
        PQclear(res);
        if (!commit || !status.ok()) {
            knownVersion_ = -1; // the schema may be back to what it was before the transaction
        }
        return status;
    }
    bool InTransaction() const override { return transaction_; }
    unsigned IsolationLevels() const override {
        return 1u << static_cast<int>(Isolation::ReadCommitted) | 1u << static_cast<int>(Isolation::RepeatableRead) |
               1u << static_cast<int>(Isolation::Serializable);
    }
    Isolation DefaultIsolation() const override { return Isolation::ReadCommitted; }

    // The version last seen, checked on the server together with the next statement (see
    // ExecuteGuarded); read from the server when none was seen or the last check failed.
    Status SchemaVersion(const std::string& versionTable, bool exact, std::int64_t* version) override {
        guarded_ = false;
        if (knownVersion_ >= 0 && !exact && !guardUnavailable_) {
            *version = knownVersion_;
            guarded_ = true;
            return Status();
        }
        struct One : RowSink {
            std::int64_t v = -1;
            bool Row(const Cell* cells, int) override {
                v = cells[0].kind == Value::Int ? cells[0].i : -1;
                return false;
            }
        } one;
        Status status = Execute("SELECT v FROM \"" + versionTable + "\"", {}, &one, nullptr);
        *version = one.v;
        if (status.ok() && one.v >= 0) {
            // A prepared statement keeps the result types its tables had: after a change of the
            // schema the same text must be prepared again.
            if (preparedVersion_ >= 0 && one.v != preparedVersion_) ForgetPrepared();
            preparedVersion_ = one.v;
            knownVersion_ = one.v;
            versionTable_ = "\"" + versionTable + "\"";
            guardSql_ =
                "SELECT CASE WHEN v = ?1 THEN true ELSE msql_schema_changed() END FROM " + versionTable_;
            versionPrefix_ = "WITH \"_msql_version_check\" AS (SELECT msql_schema_" + std::to_string(one.v) + "()) ";
            versionCheck_ = "SELECT msql_schema_" + std::to_string(one.v) + "()";
        }
        return status;
    }

    std::string TypeName(Storage storage) const override {
        switch (storage) {
        case Storage::Integer:
            return "BIGINT";
        case Storage::Real:
            return "DOUBLE PRECISION";
        case Storage::Text:
            break;
        }
        return "TEXT COLLATE \"C\"";
    }
    std::string RowIdDeclaration(const std::string& quotedName) const override {
        return quotedName + " BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
    }
    std::string ByteLength(const std::string& expr) const override { return "octet_length(" + expr + ")"; }
    // PostgreSQL makes a table's CHECK constraints again from their stored text for every statement,
    // which costs a one-row INSERT about a tenth of its time; the length is checked in the statement
    // instead, only where a value is computed.
    bool LengthInTable() const override { return false; }
    std::string FitText(const std::string& expr, int length, const std::string& column) const override {
        std::string name = "'";
        for (char c : column) {
            if (c == '\'') name += '\'';
            name += c;
        }
        return "msql_fit_text(" + expr + ", " + std::to_string(length) + ", " + name + "')";
    }

    bool HasTable(const std::string& name) override {
        return Answers("SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON "
                       "n.oid = c.relnamespace WHERE c.relname = ?1 AND n.nspname = current_schema()",
                       name);
    }

    Status CreateFunctions(const std::string& versionTable) override {
        Status status = Run(kFunctions);
        if (status.ok()) status = Run(VersionFunctionsSql("\"" + versionTable + "\""));
        return status;
    }

    // The newest function decides; the version table's lock keeps two sessions from making them at
    // once. Without the right to make functions the catalog stays as it is: its tables keep their
    // constraints and the schema version is checked beside each statement.
    void UpdateFunctions(const std::string& versionTable) override {
        if (HasFunction("msql_fit_text")) return;
        Status status = Run("BEGIN");
        if (status.ok()) status = Run("LOCK TABLE \"" + versionTable + "\" IN EXCLUSIVE MODE");
        if (status.ok() && !HasFunction("msql_fit_text")) status = CreateFunctions(versionTable);
        if (status.ok()) status = Run("COMMIT");
        if (!status.ok()) Rollback();
    }

    void Cancel() override {
        std::lock_guard<std::mutex> lock(cancelMutex_);
        if (!cancel_) return;
        cancelRequested_ = true;
        char buf[256];
        PQcancel(cancel_, buf, sizeof buf);
    }

    void SetTimeout(int ms) override { timeoutMs_ = ms; }

    // A batch goes as one pipeline inside the application's transaction, behind a savepoint of its
    // own: SAVEPOINT, the statements, RELEASE, one sync. A statement of it that fails aborts the
    // rest; back at the savepoint, the statements before it go again (they ran before, so they
    // should run again) and the caller runs the failing one alone. Batches are not made with a
    // time limit in force (that is set per statement) or for statements not yet prepared.
    bool StartBatch() override {
        if (!transaction_ || writing_ || timeoutMs_ > 0 || localTimeout_ || PQstatus(conn_) != CONNECTION_OK ||
            PQpipelineStatus(conn_) != PQ_PIPELINE_OFF || (guarded_ && !versionFunctions_))
            return false;
        batching_ = true;
        batch_.clear();
        batchValues_.clear();
        batchOffsets_.clear();
        return true;
    }
    std::size_t Batched() const override { return batch_.size(); }

    Status RunBatch(std::int64_t* changes, std::size_t* done) override {
        batching_ = false;
        guarded_ = false; // each statement queued carried the check of the schema version
        *done = 0;
        std::size_t count = batch_.size();
        Status result; // the failure of statement `count`, when it is not to be run again
        while (count > 0) {
            std::size_t failed = count;
            Status failure;
            Status status = RunPipeline(count, changes, &failed, &failure);
            if (!status.ok()) {
                result = status; // nothing of the batch is known to be kept
                *done = 0;
                break;
            }
            if (failed == count) {
                *done = count;
                break;
            }
            // Smaller batches while statements fail, so that each failure costs little.
            batchWindow_ = failed + 1 > kBatchWindowMin ? failed + 1 : kBatchWindowMin;
            Status undo = Run("ROLLBACK TO SAVEPOINT msql_batch; RELEASE SAVEPOINT msql_batch");
            if (!undo.ok()) {
                result = undo;
                *done = 0;
                break;
            }
            // A cancel or a time limit is not repeated: that statement fails once the ones before it are kept.
            const bool final = failure.code == Status::Cancelled || failure.code == Status::Timeout;
            result = final ? failure : Status();
            count = failed;
        }
        if (!batch_.empty() && *done == batch_.size() && batchWindow_ < kBatchWindowMax) batchWindow_ *= 2;
        batch_.clear();
        if (batchValues_.capacity() > kKeptBatchBytes) std::string().swap(batchValues_);
        return result;
    }

    // PQstatus alone, or with `look`, also whatever the server sent meanwhile read without waiting
    // (a server that shut down or restarted has said so and closed the socket).
    bool Alive(bool look) override {
        if (PQstatus(conn_) != CONNECTION_OK) return false;
        if (!look || PQtransactionStatus(conn_) == PQTRANS_ACTIVE) return true;
        for (int i = 0; i < 4 && PQstatus(conn_) == CONNECTION_OK; i++) {
            pollfd p{PQsocket(conn_), POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) break;
            if (PQconsumeInput(conn_) != 1) break;
            PQisBusy(conn_); // parses what came: an error of the server's ending is reported apart
            while (PGnotify* n = PQnotifies(conn_))
                PQfreemem(n);
        }
        return PQstatus(conn_) == CONNECTION_OK;
    }

  private:
    // Open for a query whose rows came whole in the cursor's first chunk when it last ran: run as
    // Execute runs it (one round trip, prepared, no transaction of its own), its result kept whole
    // and handed out from memory. One that now answers a chunk's rows or more is read through a
    // cursor again from its next run.
    Status OpenStored(const std::string& sql, const std::vector<Value>& params, std::unique_ptr<RowCursor>* cursor) {
        keep_ = true;
        Status status = Execute(sql, params, nullptr, nullptr);
        keep_ = false;
        PGresult* res = kept_;
        kept_ = nullptr;
        if (status.ok() && !res) status = Status::Make(Status::Other, "The query answered no rows");
        if (!status.ok()) {
            PQclear(res);
            return status;
        }
        if (PQntuples(res) >= kFirstChunkRows) wholeResults_.erase(sql);
        *cursor = StoredRows(res);
        return status;
    }

    // Undoes what a cursor that failed to open did (its own transaction, or the statement in the
    // application's, as Execute does); false when the connection is gone.
    bool UndoOpen() {
        const bool sent = !preamble_;
        preamble_ = false;
        if (PQstatus(conn_) != CONNECTION_OK) return false;
        if (cursorOwn_) {
            if (PQtransactionStatus(conn_) != PQTRANS_IDLE) Run("ROLLBACK");
        } else if (sent) {
            UndoStatement();
        }
        began_ = false;
        return true;
    }

    // The cursor's side of the backend (see CursorOwner).
    bool SendAhead() override {
        aheadQueries_ = 0;
        if (cursorOwn_) {
            if (!SendPlain("BEGIN")) return false;
            aheadQueries_++;
        } else if (!SendPreamble()) {
            return false;
        }
        if (timeoutMs_ > 0 || localTimeout_) {
            if (!SendPlain(("SET LOCAL statement_timeout = " + std::to_string(timeoutMs_ > 0 ? timeoutMs_ : 0)).c_str()))
                return false;
            aheadQueries_++;
        }
        return true;
    }
    Status ReadAhead() override {
        Status status = cursorOwn_ ? Status() : ReadPreamble();
        for (int i = 0; i < aheadQueries_; i++) {
            Status one = ReadPlain();
            if (status.ok()) status = one;
        }
        aheadQueries_ = 0;
        return status;
    }
    bool CancelRequested() const override { return cancelRequested_.load(std::memory_order_relaxed); }
    void UndoCursor() override {
        if (PQstatus(conn_) != CONNECTION_OK) return;
        if (cursorOwn_) {
            if (PQtransactionStatus(conn_) != PQTRANS_IDLE) Run("ROLLBACK");
            return;
        }
        began_ = cursorBegan_;
        UndoStatement();
        began_ = false;
    }

    // A statement of the batch: what runs, and where its values are in batchOffsets_.
    struct Queued {
        const Prepared* stmt;
        std::size_t firstValue;
        std::size_t values;
    };

    // Execute in a batch: queues a change that is prepared already; refuses anything else.
    Status Enqueue(const std::string& sql, const std::vector<Value>& params, RowSink* sink) {
        const Status refused = Status::Make(Status::Other, "The statement cannot run in a batch");
        if (sink || batch_.size() >= batchWindow_) return refused;
        BindParams(params);
        const std::string* text = &sql;
        if (guarded_) {
            if (!Prefixable(sql)) return refused;
            versionSql_.assign(versionPrefix_).append(sql);
            text = &versionSql_;
        }
        const Prepared* stmt = Lookup(*text, signature_);
        if (!stmt) return refused;
        batch_.push_back(Queued{stmt, batchOffsets_.size(), values_.size()});
        for (const char* value : values_) {
            if (!value) {
                batchOffsets_.push_back(-1);
                continue;
            }
            batchOffsets_.push_back(static_cast<std::ptrdiff_t>(batchValues_.size()));
            batchValues_.append(value).push_back('\0');
        }
        return Status();
    }

    // The statement Prepare made for sql with these parameter kinds; NULL when there is none yet.
    const Prepared* Lookup(const std::string& sql, const std::string& signature) {
        if (lastName_ && sql == lastSql_ && signature == lastSignature_) return lastName_;
        auto it = cache_.find(signature + "|" + sql);
        return it == cache_.end() ? nullptr : Remember(sql, signature, &it->second);
    }

    // Sends a statement without parameters into the pipeline.
    bool SendPlain(const char* sql) {
        return PQsendQueryParams(conn_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    }

    // Reads one query's outcome from the pipeline (its result and the NULL after it).
    Status ReadPlain() {
        PGresult* res = PQgetResult(conn_);
        Status status = res && PQresultStatus(res) == PGRES_PIPELINE_ABORTED
                            ? Status::Make(Status::Other, "The batch was aborted")
                            : Check(res);
        if (res) {
            PQclear(res);
            PQclear(PQgetResult(conn_));
        }
        return status;
    }

    // Runs batch_[0 .. count) in one pipeline behind savepoint msql_batch, released at its end when
    // all went well. *failed: the first statement that failed (count when none did), its failure in
    // *failure; the savepoint then stays, for the caller to go back to. A failure of the pipeline
    // itself (not sent, the connection lost, the savepoint refused) is the Status returned.
    Status RunPipeline(std::size_t count, std::int64_t* changes, std::size_t* failed, Status* failure) {
        if (PQenterPipelineMode(conn_) != 1) return Check(nullptr);
        const bool release = statementSavepoint_, begin = beginPending_;
        bool sent = (begin ? SendPlain(beginText_.c_str()) : !release || SendPlain("RELEASE SAVEPOINT msql_statement")) &&
                    SendPlain("SAVEPOINT msql_batch");
        std::vector<const char*>& values = values_;
        for (std::size_t i = 0; sent && i < count; i++) {
            const Queued& q = batch_[i];
            values.resize(q.values);
            for (std::size_t k = 0; k < q.values; k++) {
                const std::ptrdiff_t at = batchOffsets_[q.firstValue + k];
                values[k] = at < 0 ? nullptr : batchValues_.data() + at;
            }
            sent = Send(*q.stmt, values);
        }
        sent = sent && SendPlain("RELEASE SAVEPOINT msql_batch") && PQpipelineSync(conn_) == 1;
        if (!sent) {
            Status lost = Check(nullptr); // libpq's words, before leaving the pipeline replaces them
            PQexitPipelineMode(conn_);
            return lost.ok() ? Status::Make(Status::Lost, "the batch could not be sent") : lost;
        }
        Status preamble = release || begin ? ReadPlain() : Status();
        if (preamble.ok()) statementSavepoint_ = beginPending_ = false;
        Status savepoint = ReadPlain();
        if (preamble.ok()) preamble = savepoint;
        *failed = count;
        for (std::size_t i = 0; i < count; i++) {
            PGresult* res = PQgetResult(conn_);
            if (res && PQresultStatus(res) != PGRES_PIPELINE_ABORTED && *failed == count) {
                Status status = Check(res);
                if (status.ok()) {
                    changes[i] = std::strtoll(PQcmdTuples(res), nullptr, 10);
                } else {
                    *failed = i;
                    *failure = status;
                }
            } else if (!res && *failed == count) {
                *failed = i;
                *failure = Check(nullptr);
            }
            if (res) {
                PQclear(res);
                PQclear(PQgetResult(conn_));
            }
        }
        ReadPlain(); // RELEASE: aborted when a statement failed
        PGresult* sync = PQgetResult(conn_);
        const bool synced = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
        PQclear(sync);
        if (PQexitPipelineMode(conn_) != 1 || !synced || PQstatus(conn_) != CONNECTION_OK) {
            Status lost = Check(nullptr);
            return lost.ok() ? Status::Make(Status::Lost, "the batch's answers were lost") : lost;
        }
        if (!preamble.ok()) return preamble;
        if (*failed < count && failure->code == Status::Lost) return *failure;
        return Status();
    }

    // Undoes a statement that failed in the application's transaction: back to its savepoint, or,
    // when it began the transaction, the transaction rolled back, to begin anew with the next one.
    void UndoStatement() {
        if (began_) {
            Run("ROLLBACK");
            began_ = false;
            beginPending_ = true;
        } else if (statementSavepoint_) {
            Run("ROLLBACK TO SAVEPOINT msql_statement");
        }
    }

    // The statement's savepoint, sent in pipeline mode ahead of the statement: the earlier one
    // released and a new one taken. False when it could not be sent.
    bool SendPreamble() {
        if (!preamble_) return true;
        preamble_ = false;
        preambleQueries_ = 0;
        if (beginPending_) {
            beginPending_ = false;
            began_ = true;
            preambleQueries_++;
            return SendPlain(beginText_.c_str());
        }
        if (statementSavepoint_) {
            if (PQsendQueryParams(conn_, "RELEASE SAVEPOINT msql_statement", 0, nullptr, nullptr, nullptr, nullptr,
                                  0) != 1)
                return false;
            preambleQueries_++;
        }
        if (PQsendQueryParams(conn_, "SAVEPOINT msql_statement", 0, nullptr, nullptr, nullptr, nullptr, 0) != 1)
            return false;
        preambleQueries_++;
        return true;
    }

    // Reads the preamble's results from the pipeline; the first failure, if any.
    Status ReadPreamble() {
        Status status;
        for (int i = 0; i < preambleQueries_; i++) {
            PGresult* res = PQgetResult(conn_);
            Status one = Check(res);
            if (status.ok() && !one.ok()) status = one;
            if (res) {
                PQclear(res);
                PQclear(PQgetResult(conn_));
            }
        }
        if (preambleQueries_ > 0 && status.ok() && !began_) statementSavepoint_ = true;
        preambleQueries_ = 0;
        return status;
    }

    // Sends a pending preamble on its own, before the statement's first exchange with the server.
    Status FlushPreamble() {
        if (!preamble_) return Status();
        preamble_ = false;
        if (beginPending_) {
            beginPending_ = false;
            began_ = true;
            return Run(beginText_);
        }
        Status status = Run(statementSavepoint_ ? "RELEASE SAVEPOINT msql_statement; SAVEPOINT msql_statement"
                                                : "SAVEPOINT msql_statement");
        if (status.ok()) statementSavepoint_ = true;
        return status;
    }

    // The rows of a statement's result *res: kept whole in kept_ (taken from *res) while keep_ asks
    // for them (see Open), else handed to sink (may be NULL).
    void Deliver(PGresult** res, RowSink* sink) {
        if (keep_) {
            PQclear(kept_);
            kept_ = *res;
            *res = nullptr;
        } else if (sink) {
            DeliverRows(*res, sink);
        }
    }

    // Runs prepared statement `name` with values, on its own: rows go to sink and the rows changed to
    // *changes (each optional). A pending savepoint goes with it in one pipeline.
    Status ExecutePrepared(const Prepared& stmt, const std::vector<const char*>& values, RowSink* sink,
                           std::int64_t* changes) {
        if (preamble_) return ExecuteWithPreamble(stmt, values, sink, changes);
        PGresult* res = Exec(stmt, values);
        Status status = Check(res);
        if (status.ok()) {
            if (changes) *changes = std::strtoll(PQcmdTuples(res), nullptr, 10);
            Deliver(&res, sink);
        }
        PQclear(res);
        return status;
    }

    // ExecutePrepared with the statement's savepoint ahead of it in one pipeline.
    Status ExecuteWithPreamble(const Prepared& stmt, const std::vector<const char*>& values, RowSink* sink,
                               std::int64_t* changes) {
        if (PQenterPipelineMode(conn_) != 1) return Check(nullptr);
        bool sent = SendPreamble() && Send(stmt, values) && PQpipelineSync(conn_) == 1;
        if (!sent) {
            Status lost = Check(nullptr);
            preambleQueries_ = 0;
            PQexitPipelineMode(conn_);
            return lost;
        }
        Status preamble = ReadPreamble();
        Status status;
        PGresult* res = PQgetResult(conn_);
        const bool got = res != nullptr; // Deliver may take res
        if (res && PQresultStatus(res) != PGRES_PIPELINE_ABORTED) {
            status = Check(res);
            if (status.ok()) {
                if (changes) *changes = std::strtoll(PQcmdTuples(res), nullptr, 10);
                Deliver(&res, sink);
            }
        } else if (preamble.ok()) {
            status = Check(res);
        }
        if (got) {
            PQclear(res);
            PQclear(PQgetResult(conn_));
            PQclear(PQgetResult(conn_)); // PGRES_PIPELINE_SYNC
        }
        PQexitPipelineMode(conn_);
        return preamble.ok() ? status : preamble;
    }

    // Runs prepared statement `name` behind a check that the schema version is still the one the
    // translation used: both travel in one pipeline, so in one round trip and one implicit
    // transaction; when the check fails the statement is skipped and Stale returned.
    Status ExecuteGuarded(const Prepared& name, const std::vector<const char*>& values, RowSink* sink,
                          std::int64_t* changes) {
        guarded_ = false;
        Status status;
        const Prepared* guard = Prepare(guardSql_, std::to_string(kOidInt8) + ",", {kOidInt8}, &status);
        if (!guard) {
            if (PQstatus(conn_) != CONNECTION_OK) return status;
            // A catalog made before the guard's function existed: versions are read before each
            // statement instead.
            guardUnavailable_ = true;
            if (GuardFailed()) return Status::Make(Status::Stale, "schema changed");
            return ExecutePrepared(name, values, sink, changes);
        }
        std::string version = std::to_string(knownVersion_);
        const char* guardValues[1] = {version.c_str()};
        if (PQenterPipelineMode(conn_) != 1) return Check(nullptr);
        std::vector<const char*> guardArgs(guardValues, guardValues + 1);
        bool sent = SendPreamble() && Send(*guard, guardArgs) && Send(name, values) && PQpipelineSync(conn_) == 1;
        if (!sent) {
            Status lost = Check(nullptr); // libpq's words, before leaving the pipeline replaces them
            preambleQueries_ = 0;
            PQexitPipelineMode(conn_);
            return lost;
        }
        // The savepoint's results, the guard's, the statement's (aborted when the guard failed),
        // each ended by a NULL, then the pipeline's end.
        Status preamble = ReadPreamble();
        PGresult* res = PQgetResult(conn_);
        Status guardStatus = Check(res);
        const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
        bool stale = state && std::strcmp(state, "QM001") == 0;
        if (res) {
            PQclear(res);
            PQclear(PQgetResult(conn_));
        }
        Status stmtStatus;
        res = PQgetResult(conn_);
        const bool got = res != nullptr; // Deliver may take res
        if (res && PQresultStatus(res) != PGRES_PIPELINE_ABORTED) {
            stmtStatus = Check(res);
            if (stmtStatus.ok()) {
                if (changes) *changes = std::strtoll(PQcmdTuples(res), nullptr, 10);
                Deliver(&res, sink);
            }
        }
        if (got) {
            PQclear(res);
            PQclear(PQgetResult(conn_));
            PQclear(PQgetResult(conn_)); // PGRES_PIPELINE_SYNC
        }
        if (PQexitPipelineMode(conn_) != 1 && guardStatus.ok() && stmtStatus.ok()) return Check(nullptr);
        if (!preamble.ok()) return preamble;
        if (stale) {
            knownVersion_ = -1;
            return Status::Make(Status::Stale, "schema changed");
        }
        return guardStatus.ok() ? stmtStatus : guardStatus;
    }

    // Runs the schema version check alone: true (and the version forgotten) when the version is
    // no longer the one known.
    bool GuardFailed() {
        guarded_ = false;
        if (PQstatus(conn_) != CONNECTION_OK) return false; // the caller reports the lost connection
        FlushPreamble();
        Status status;
        const Prepared* guard =
            guardUnavailable_ ? nullptr
                              : Prepare(guardSql_, std::to_string(kOidInt8) + ",", {kOidInt8}, &status);
        if (!guard) {
            if (PQstatus(conn_) != CONNECTION_OK) return false;
            guardUnavailable_ = true;
            PGresult* res = PQexec(conn_, ("SELECT v FROM " + versionTable_).c_str());
            bool same = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) == 1 &&
                        std::strtoll(PQgetvalue(res, 0, 0), nullptr, 10) == knownVersion_;
            PQclear(res);
            if (!same) knownVersion_ = -1;
            return !same;
        }
        std::string version = std::to_string(knownVersion_);
        PGresult* res = Exec(*guard, {version.c_str()});
        const char* state = PQresultErrorField(res, PG_DIAG_SQLSTATE);
        bool stale = state && std::strcmp(state, "QM001") == 0;
        PQclear(res);
        if (stale) knownVersion_ = -1;
        return stale;
    }

    // True when a function of this name exists in the current schema.
    bool HasFunction(const std::string& name) {
        return Answers("SELECT 1 FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON "
                       "n.oid = p.pronamespace WHERE p.proname = ?1 AND n.nspname = current_schema()",
                       name);
    }

    // True when query, given name as its parameter, answers with a row.
    // Sent unnamed, in one round trip: these run a few times a session (at connect, before a
    // CREATE), so nothing is kept prepared for them.
    bool Answers(const std::string& query, const std::string& name) {
        const std::string text = Numbered(query);
        const char* values[1] = {name.c_str()};
        const Oid types[1] = {kOidText};
        PGresult* res = PQexecParams(conn_, text.c_str(), 1, types, values, nullptr, nullptr, 0);
        const bool found = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) > 0;
        PQclear(res);
        return found;
    }

    // True when sql is a statement a WITH clause may precede: SELECT, INSERT, UPDATE or DELETE.
    static bool Prefixable(const std::string& sql) {
        for (const char* verb : {"SELECT ", "INSERT ", "UPDATE ", "DELETE "})
            if (sql.compare(0, 7, verb) == 0) return true;
        return false;
    }

    // Runs stmt with values and waits for its result: by name, or parsed anew when unnamed.
    PGresult* Exec(const Prepared& stmt, const std::vector<const char*>& values) {
        const int n = static_cast<int>(values.size());
        if (!stmt.name.empty()) return PQexecPrepared(conn_, stmt.name.c_str(), n, values.data(), nullptr, nullptr, 0);
        return PQexecParams(conn_, stmt.text.c_str(), n, stmt.types.data(), values.data(), nullptr, nullptr, 0);
    }

    // Queues stmt with values in the pipeline; false when libpq could not.
    bool Send(const Prepared& stmt, const std::vector<const char*>& values) {
        const int n = static_cast<int>(values.size());
        if (!stmt.name.empty())
            return PQsendQueryPrepared(conn_, stmt.name.c_str(), n, values.data(), nullptr, nullptr, 0) == 1;
        return PQsendQueryParams(conn_, stmt.text.c_str(), n, stmt.types.data(), values.data(), nullptr, nullptr,
                                 0) == 1;
    }

    // Drops every prepared statement; each is prepared again at its next use. Unnamed statements
    // leave nothing on the server (and behind a pooler, DEALLOCATE ALL would reach another
    // client's statements).
    void ForgetPrepared() {
        if (!unnamed_) Run("DEALLOCATE ALL");
        cache_.clear();
        lastName_ = nullptr;
    }

    // The statement for sql with these parameter kinds: prepared by name at first use, or, under
    // transaction pooling, kept here only and sent unnamed with each run.
    const Prepared* Prepare(const std::string& sql, const std::string& signature, const std::vector<Oid>& types,
                            Status* status) {
        // The statement of the last call again (a prepared statement run row after row).
        if (lastName_ && sql == lastSql_ && signature == lastSignature_) return lastName_;
        std::string key = signature + "|" + sql;
        auto it = cache_.find(key);
        if (it != cache_.end()) return Remember(sql, signature, &it->second);
        // A statement that fails to prepare inside a transaction aborts it: the savepoint goes first.
        *status = FlushPreamble();
        if (!status->ok()) return nullptr;
        if (cache_.size() >= kStatementCacheSize) {
            if (!unnamed_) {
                *status = Run("DEALLOCATE ALL");
                if (!status->ok()) return nullptr;
            }
            cache_.clear();
            lastName_ = nullptr;
        }
        Prepared stmt;
        stmt.text = Numbered(sql);
        stmt.types = types;
        if (!unnamed_) {
            stmt.name = "q" + std::to_string(++prepared_);
            PGresult* res = PQprepare(conn_, stmt.name.c_str(), stmt.text.c_str(), static_cast<int>(types.size()),
                                      types.data());
            *status = Check(res);
            PQclear(res);
            if (!status->ok()) return nullptr;
        }
        return Remember(sql, signature, &cache_.emplace(std::move(key), std::move(stmt)).first->second);
    }

    const Prepared* Remember(const std::string& sql, const std::string& signature, const Prepared* name) {
        lastSql_.assign(sql);
        lastSignature_.assign(signature);
        lastName_ = name;
        return name;
    }

    // The text of a number for the server, in *text; returns its characters. A double is written in
    // the shortest form that reads back to the same value.
    template <typename Number>
    static const char* NumberText(Number n, std::string* text) {
        char buf[40];
        text->assign(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
        return text->c_str();
    }

    // The neutral SQL's ?N parameters as PostgreSQL's $N; quoted names and literals are left alone.
    static std::string Numbered(const std::string& sql) {
        std::string out;
        out.reserve(sql.size());
        char quote = 0;
        for (char c : sql) {
            if (quote) {
                if (c == quote) quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '?') {
                c = '$';
            }
            out += c;
        }
        return out;
    }

    // Runs a statement without parameters or rows.
    Status Run(const std::string& sql) {
        PGresult* res = PQexec(conn_, sql.c_str());
        Status status = Check(res);
        PQclear(res);
        return status;
    }

    // The outcome of a result, in the translation's terms.
    Status Check(const PGresult* res) override {
        ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return Status();
        Status status;
        status.code = Status::Other;
        if (PQstatus(conn_) == CONNECTION_BAD) {
            status.code = Status::Lost;
            status.message = OneLine(PQerrorMessage(conn_));
            return status;
        }
        status.message = FirstLine(res ? PQresultErrorMessage(res) : PQerrorMessage(conn_));
        const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
        std::string code = state ? state : "";
        auto field = [&](int which) {
            const char* v = PQresultErrorField(res, which);
            return std::string(v ? v : "");
        };
        if (code == "23505") {
            status.code = Status::Unique;
        } else if (code == "23502") {
            status.code = Status::NotNull;
            status.detail = field(PG_DIAG_COLUMN_NAME);
        } else if (code == "23514") {
            status.code = Status::Check;
            status.detail = field(PG_DIAG_CONSTRAINT_NAME);
        } else if (code == "40001" || code == "40P01" || code == "55P03") {
            status.code = Status::Busy;
        } else if (code == "22003") {
            status.code = Status::Range;
        } else if (code == "57014") {
            status.code = cancelRequested_ ? Status::Cancelled : Status::Timeout;
        } else if (code == "25006") {
            status.code = Status::ReadOnly; // a write on a standby, or in a read-only transaction
        } else if (code.compare(0, 3, "57P") == 0 || code.compare(0, 2, "08") == 0) {
            status.code = Status::Lost;
        } else if (code == "42501" || code.compare(0, 2, "28") == 0) {
            status.code = Status::Denied;
            // The engine's own tables are no business of the user's: say what the role lacks.
            if (code == "42501" && status.message.find("_msql_") != std::string::npos)
                status.message = "Permission denied: the role may not use the tables of this database (its "
                                 "owner grants them: GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN "
                                 "SCHEMA public TO the role)";
        } else if (code == "42883" && status.message.find("msql_schema_") != std::string::npos) {
            status.code = Status::Stale; // another client changed the schema (see VersionFunctionsSql)
        } else if (code == "2201B") {
            status.message = "Invalid regular expression";
        }
        return status;
    }

    PGconn* conn_;
    std::mutex cancelMutex_; // guards cancel_ against the destructor
    PGcancel* cancel_;
    std::atomic<bool> cancelRequested_{false};
    int timeoutMs_ = 0;
    bool localTimeout_ = false; // a SET LOCAL statement_timeout is in force in the application's transaction
    const bool unnamed_; // transaction pooling: no statement prepared by name
    std::int64_t knownVersion_ = -1;    // the schema version last read from the server
    std::int64_t preparedVersion_ = -1; // the schema version the statements in cache_ were prepared at
    bool guarded_ = false;              // the next Execute checks knownVersion_ on the server
    bool transaction_ = false;          // the application's transaction is open (BeginTransaction)
    bool statementSavepoint_ = false;   // savepoint msql_statement exists in it
    bool beginPending_ = false;         // its BEGIN (beginText_) is not sent yet
    bool began_ = false;                // the statement running sent that BEGIN
    std::string beginText_;
    bool preamble_ = false;             // the statement Execute runs is to take that savepoint first
    int preambleQueries_ = 0;           // the savepoint's queries sent in the pipeline, not yet read
    bool writing_ = false;              // between BeginWrite and Commit or Rollback
    bool guardUnavailable_ = false;     // the database lacks the guard's function
    bool versionFunctions_ = true;      // the database has a function for each version (else: the guard)
    std::string versionTable_, guardSql_, versionPrefix_;
    std::string versionCheck_; // the version's function called alone (see Open)
    std::string versionSql_; // the statement behind versionPrefix_, or a cursor's declaration; memory kept
    std::string signature_;  // Execute's parameters, their memory kept for the next
    std::vector<Oid> types_;
    std::vector<const char*> values_;
    std::vector<std::string> texts_;
    const Prepared* lastName_ = nullptr; // the statement Prepare answered last, in cache_
    std::string lastSql_, lastSignature_;
    std::unordered_map<std::string, Prepared> cache_; // signature|sql -> statement
    bool keep_ = false;                 // a statement's result goes to kept_, not to its sink (OpenStored)
    PGresult* kept_ = nullptr;
    std::unordered_set<std::string> wholeResults_; // queries whose rows all came in a cursor's first chunk
    bool cursorOwn_ = false;            // the cursor open (Open) is in a transaction of its own
    bool cursorBegan_ = false;          // its statement sent the application's BEGIN
    int aheadQueries_ = 0;              // the queries SendAhead sent besides the savepoint's
    bool batching_ = false;             // Execute queues changes (StartBatch to RunBatch)
    std::vector<Queued> batch_;         // the queued statements, in order
    std::string batchValues_;           // their values' texts, each ended by a NUL
    std::vector<std::ptrdiff_t> batchOffsets_; // a value's place in batchValues_; -1: NULL
    std::size_t batchWindow_ = kBatchWindowMin * 16; // the most statements a batch takes
    std::uint64_t prepared_ = 0;
};

} // namespace

std::unique_ptr<Backend> OpenPostgres(const ServerLogin& login, const std::string& database, Status* status) {
    PGconn* conn = Connect(login, database, status);
    if (!conn) return nullptr;
    // Notices of every level are the server's business, not the client's: they are dropped here, in
    // the client, so that nothing needs setting on the session (a pooler may hand it to another).
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    return std::make_unique<PostgresBackend>(conn, login.transactionPooling);
}

} // namespace engine
