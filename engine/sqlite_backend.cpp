// The SQLite backend: one database file per mSQL database, WAL mode with a bounded wait for another
// process's write lock so that several processes can share a data directory, prepared statements
// cached by their text. Database files are private to their owner (0600, their journals alike); a
// database whose file or directory this process cannot write is opened read-only.
#include <dirent.h>
#include <fcntl.h>
#include <re2/re2.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>
#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unordered_map>

#include "engine/backend.h"
#include "engine/match.h"

namespace engine {
namespace {

// How long a statement without a time limit waits for another connection's write lock.
constexpr int kLockWaitMs = 10000;
constexpr std::size_t kStatementCacheSize = 256;

bool ArgsNull(int argc, sqlite3_value** argv) {
    for (int i = 0; i < argc; i++)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
    return false;
}

// msql_like(value, pattern) and msql_clike: 1 or 0, NULL when either is NULL.
void LikeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (ArgsNull(argc, argv)) return sqlite3_result_null(ctx);
    const char* value = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    int valueLen = sqlite3_value_bytes(argv[0]);
    const char* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    int patternLen = sqlite3_value_bytes(argv[1]);
    if (!value || !pattern) return sqlite3_result_error_nomem(ctx);
    bool caseless = sqlite3_user_data(ctx) != nullptr;
    sqlite3_result_int(ctx, LikeMatch(value, valueLen, pattern, patternLen, caseless) ? 1 : 0);
}

void FreeRegex(void* p) {
    delete static_cast<re2::RE2*>(p);
}

// Compiles an RLIKE pattern as a POSIX extended regular expression for RE2, whose matching time is
// linear in the value's length whatever the pattern (stacked quantifiers such as a** collapse; nested
// repetitions whose program would pass the memory bound are refused). The options give POSIX ERE's
// meaning: leftmost-longest, '^' and '$' only at the ends of the value, '.' matching a newline too,
// bytes as characters unless the locale's characters are multibyte (then UTF-8), as the C library's
// regcomp does. \w \s \d and \b, which glibc also knows, are accepted. On failure *error is the
// message for the statement's diagnostic.
re2::RE2* CompileRlike(const char* pattern, const char** error) {
    re2::RE2::Options options;
    options.set_posix_syntax(true);
    options.set_longest_match(true);
    options.set_one_line(true);
    options.set_dot_nl(true);
    options.set_never_capture(true);
    options.set_perl_classes(true);
    options.set_word_boundary(true);
    options.set_log_errors(false);
    options.set_max_mem(4 << 20);
    options.set_encoding(MB_CUR_MAX > 1 ? re2::RE2::Options::EncodingUTF8
                                        : re2::RE2::Options::EncodingLatin1);
    auto* re = new (std::nothrow) re2::RE2(pattern, options);
    if (!re) {
        *error = "out of memory";
        return nullptr;
    }
    if (!re->ok()) {
        // RE2 names a count over its bound and a reversed interval such as {2,1} alike.
        bool tooBig = re->error_code() == re2::RE2::ErrorPatternTooLarge;
        if (re->error_code() == re2::RE2::ErrorRepeatSize) {
            unsigned long low = 0, high = 0;
            tooBig = std::sscanf(re->error_arg().c_str(), "{%lu,%lu}", &low, &high) != 2 || low <= high;
        }
        *error = tooBig ? "Regular expression too complex" : "Invalid regular expression";
        delete re;
        return nullptr;
    }
    return re;
}

// msql_rlike(value, pattern): POSIX extended regular expression, unanchored.
void RlikeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (ArgsNull(argc, argv)) return sqlite3_result_null(ctx);
    auto* re = static_cast<re2::RE2*>(sqlite3_get_auxdata(ctx, 1));
    if (!re) {
        const char* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
        if (!pattern) return sqlite3_result_error_nomem(ctx);
        const char* error = nullptr;
        re = CompileRlike(pattern, &error);
        if (!re) return sqlite3_result_error(ctx, error, -1);
        sqlite3_set_auxdata(ctx, 1, re, FreeRegex);
        re = static_cast<re2::RE2*>(sqlite3_get_auxdata(ctx, 1));
        if (!re) return sqlite3_result_error_nomem(ctx);
    }
    // The value as a C string, as regexec saw it: it ends at its first NUL.
    const char* value = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    if (!value) return sqlite3_result_error_nomem(ctx);
    sqlite3_result_int(ctx, re2::RE2::PartialMatch(value, *re) ? 1 : 0);
}

// msql_slike(value, pattern): the same soundex code.
void SlikeFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (ArgsNull(argc, argv)) return sqlite3_result_null(ctx);
    const char* a = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    int aLen = sqlite3_value_bytes(argv[0]);
    const char* b = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    int bLen = sqlite3_value_bytes(argv[1]);
    if (!a || !b) return sqlite3_result_error_nomem(ctx);
    sqlite3_result_int(ctx, Soundex(a, aLen) == Soundex(b, bLen) ? 1 : 0);
}

class SqliteBackend : public Backend {
  public:
    // readOnly: why the database was opened read-only (the text a write fails with); empty otherwise.
    SqliteBackend(sqlite3* db, std::string readOnly) : db_(db), readOnly_(std::move(readOnly)) {
        sqlite3_progress_handler(db_, 1000, Progress, this);
        sqlite3_busy_handler(db_, WaitForLock, this);
    }
    ~SqliteBackend() override {
        ClearCache();
        sqlite3_close_v2(db_);
    }

    Status Execute(const std::string& sql, const std::vector<Value>& params, RowSink* sink,
                   std::int64_t* changes) override {
        if (abandoned_) return Abandoned();
        StartClock();
        bool schemaChanged = false;
        Status status = Run(sql, params, sink, changes, &schemaChanged);
        // Inside a write of BeginWrite nobody else can change the schema: only this connection's own
        // CREATE or DROP made the statement out of date, and it is compiled again and run.
        if (schemaChanged && writing_ && !sqlite3_get_autocommit(db_)) {
            schemaChanged = false;
            status = Run(sql, params, sink, changes, &schemaChanged);
        }
        if (schemaChanged) return Status::Make(Status::Stale, "schema changed");
        return Abandon(status);
    }

    // SQLite gives up the whole transaction after some failures (an interrupted write, a full
    // disk): the application hears it now and at every statement until it ends the transaction.
    Status Abandon(Status status) {
        if (!status.ok() && transaction_ && sqlite3_get_autocommit(db_)) {
            abandoned_ = true;
            ForgetSchema();
            status.message += " (the transaction was rolled back)";
        }
        return status;
    }

    // The failure of a step past the first row of an open cursor (busy, locked, interrupted).
    Status StepFailure(sqlite3_stmt* stmt, int rc) {
        const int detailed = sqlite3_reset(stmt);
        return Abandon(Failure(detailed != SQLITE_OK ? detailed : rc));
    }

    bool CanOpen() const override { return true; }

    // A query's rows stepped as they are asked for. The compiled statement stays in the cache; it
    // is reset (and its read snapshot given up) when the rows end, fail or the cursor goes.
    class Cursor : public RowCursor {
      public:
        Cursor(SqliteBackend& backend, std::vector<Value> params) : backend_(backend), params_(std::move(params)) {}
        ~Cursor() override { Finish(); }
        bool Next(const Cell** cells, int* columns, Status* status) override {
            *status = Status();
            if (!stmt_) return false;
            if (pending_) {
                pending_ = false;
            } else {
                backend_.RestartDeadline();
                const int rc = sqlite3_step(stmt_);
                if (rc != SQLITE_ROW) {
                    if (rc != SQLITE_DONE) *status = backend_.StepFailure(stmt_, rc);
                    Finish();
                    return false;
                }
            }
            ReadCells(stmt_, cells_.data(), static_cast<int>(cells_.size()));
            *cells = cells_.data();
            *columns = static_cast<int>(cells_.size());
            return true;
        }
        // Steps to the first row: false with *status set (or *schemaChanged) when it fails.
        bool Start(const std::string& sql, bool* schemaChanged, Status* status) {
            stmt_ = backend_.Compile(sql, params_, status, schemaChanged);
            if (!stmt_) return false;
            cells_.resize(static_cast<std::size_t>(sqlite3_column_count(stmt_)));
            const int rc = sqlite3_step(stmt_);
            if (rc == SQLITE_ROW) {
                pending_ = true;
                return true;
            }
            if (rc == SQLITE_DONE) {
                Finish();
                return true;
            }
            const int detailed = sqlite3_reset(stmt_);
            if ((detailed & 0xff) == SQLITE_SCHEMA) {
                sqlite3_clear_bindings(stmt_);
                stmt_ = nullptr;
                backend_.ForgetSchema();
                *schemaChanged = true;
                return false;
            }
            *status = backend_.Failure(detailed != SQLITE_OK ? detailed : rc);
            Finish();
            return false;
        }

      private:
        void Finish() {
            if (!stmt_) return;
            sqlite3_reset(stmt_);
            sqlite3_clear_bindings(stmt_);
            stmt_ = nullptr;
        }
        SqliteBackend& backend_;
        std::vector<Value> params_; // the bound values: texts are bound where they are kept here
        sqlite3_stmt* stmt_ = nullptr;
        std::vector<Cell> cells_;
        bool pending_ = false; // the first row was stepped to by Start and not yet handed out
    };

    Status Open(const std::string& sql, const std::vector<Value>& params,
                std::unique_ptr<RowCursor>* cursor) override {
        cursor->reset();
        if (abandoned_) return Abandoned();
        StartClock();
        for (int attempt = 0; attempt < 2; attempt++) {
            auto opened = std::make_unique<Cursor>(*this, params);
            bool schemaChanged = false;
            Status status;
            if (opened->Start(sql, &schemaChanged, &status)) {
                *cursor = std::move(opened);
                return status;
            }
            // As in Execute: within a write only this connection's own change made it out of date.
            if (schemaChanged && writing_ && !sqlite3_get_autocommit(db_) && attempt == 0) continue;
            if (schemaChanged) return Status::Make(Status::Stale, "schema changed");
            return Abandon(status);
        }
        return Status::Make(Status::Stale, "schema changed");
    }

    // Compiles (or finds) sql and binds params: the statement, or NULL with *status set, or NULL
    // with *schemaChanged set when the catalog version the text was translated from is out of date.
    sqlite3_stmt* Compile(const std::string& sql, const std::vector<Value>& params, Status* status,
                          bool* schemaChanged) {
        auto cached = cache_.find(sql);
        sqlite3_stmt* stmt = cached != cache_.end() ? cached->second : nullptr;
        // A text not compiled yet was translated from a catalog of the version last read: compiled
        // now it would take the schema as it is, so that version is confirmed first.
        if (!stmt && knownVersion_ >= 0) {
            const std::int64_t known = knownVersion_;
            std::int64_t now = -1;
            *status = SchemaVersion(std::string(), true, &now);
            if (!status->ok()) return nullptr;
            if (now != known) {
                ForgetSchema();
                *schemaChanged = true;
                return nullptr;
            }
        }
        if (!stmt) stmt = Prepare(sql, true, status);
        if (!stmt) return nullptr;
        for (std::size_t i = 0; i < params.size(); i++) {
            const Value& v = params[i];
            int idx = static_cast<int>(i + 1);
            switch (v.kind) {
            case Value::Null:
                sqlite3_bind_null(stmt, idx);
                break;
            case Value::Int:
                sqlite3_bind_int64(stmt, idx, v.i);
                break;
            case Value::Real:
                sqlite3_bind_double(stmt, idx, v.r);
                break;
            case Value::Text:
                sqlite3_bind_text64(stmt, idx, v.s.data(), v.s.size(), SQLITE_STATIC, SQLITE_UTF8);
                break;
            }
        }
        return stmt;
    }

    // Reads the current row of stmt into cells (one per column). Each column's value is taken once
    // and read through it: the connection has no mutex (it is opened NOMUTEX and used by one thread
    // at a time), so the value needs no protection.
    static void ReadCells(sqlite3_stmt* stmt, Cell* cells, int columns) {
        for (int c = 0; c < columns; c++) {
            Cell& cell = cells[c];
            sqlite3_value* value = sqlite3_column_value(stmt, c);
            switch (sqlite3_value_type(value)) {
            case SQLITE_NULL:
                cell.kind = Value::Null;
                break;
            case SQLITE_INTEGER:
                cell.kind = Value::Int;
                cell.i = sqlite3_value_int64(value);
                break;
            case SQLITE_FLOAT:
                cell.kind = Value::Real;
                cell.r = sqlite3_value_double(value);
                break;
            default:
                cell.kind = Value::Text;
                cell.text = reinterpret_cast<const char*>(sqlite3_value_text(value));
                cell.length = static_cast<std::size_t>(sqlite3_value_bytes(value));
                if (!cell.text) {
                    cell.text = "";
                    cell.length = 0;
                }
                break;
            }
        }
    }

    // Compiles (or finds) sql, binds params and steps it, handing each row to sink. *schemaChanged:
    // the statement stopped before doing anything because the schema changed since it was compiled.
    Status Run(const std::string& sql, const std::vector<Value>& params, RowSink* sink, std::int64_t* changes,
               bool* schemaChanged) {
        Status status;
        sqlite3_stmt* stmt = Compile(sql, params, &status, schemaChanged);
        if (!stmt) return status;
        int columns = sqlite3_column_count(stmt);
        std::vector<Cell> cells(static_cast<std::size_t>(columns));
        int rc;
        bool stopped = false;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (!sink) continue;
            ReadCells(stmt, cells.data(), columns);
            if (!sink->Row(cells.data(), columns)) {
                stopped = true;
                break;
            }
        }
        if (!stopped && rc != SQLITE_DONE) {
            // A guarded statement tells what failed at its reset. SQLITE_SCHEMA: the schema changed
            // since it was compiled (another process's change, seen as its transaction began), and it
            // stopped before doing anything; every compiled statement is out of date.
            const int detailed = sqlite3_reset(stmt);
            if ((detailed & 0xff) == SQLITE_SCHEMA) {
                ForgetSchema();
                *schemaChanged = true;
                return status;
            }
            status = Failure(detailed != SQLITE_OK ? detailed : rc);
        }
        if (status.ok() && changes) *changes = sqlite3_changes64(db_);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        return status;
    }

    // Writes in a transaction of their own change the schema (CREATE, DROP and the catalog's
    // rows): the version is read again afterwards and statements compiled before are dropped.
    // Inside the application's transaction they are a savepoint of it.
    Status BeginWrite() override {
        StartClock();
        ForgetSchema();
        if (abandoned_) return Abandoned();
        Status status = Exec(transaction_ ? "SAVEPOINT msql_write" : "BEGIN IMMEDIATE");
        writing_ = status.ok();
        return status;
    }
    Status Commit() override {
        StartClock();
        ForgetSchema();
        writing_ = false;
        return Exec(transaction_ ? "RELEASE msql_write" : "COMMIT");
    }
    void Rollback() override {
        ForgetSchema();
        const bool wrote = writing_;
        writing_ = false;
        if (sqlite3_get_autocommit(db_)) return;
        if (!transaction_) {
            Exec("ROLLBACK");
        } else if (wrote) {
            Exec("ROLLBACK TO msql_write");
            Exec("RELEASE msql_write");
        }
    }

    // A deferred transaction: it reads from the snapshot of its first statement and takes the write
    // lock at its first write, so that connections that only read never wait for each other.
    // SQLite's transactions are serializable whatever is asked.
    Status BeginTransaction(Isolation) override {
        if (transaction_) return Status();
        Status status = Exec("BEGIN");
        transaction_ = status.ok();
        abandoned_ = false;
        return status;
    }
    Status EndTransaction(bool commit) override {
        if (!transaction_) return Status();
        if (abandoned_ || sqlite3_get_autocommit(db_)) {
            const bool lost = abandoned_;
            transaction_ = abandoned_ = false;
            ForgetSchema();
            if (commit && lost)
                return Status::Make(Status::Other, "The transaction was rolled back by an earlier failure");
            return Status();
        }
        Status status = Exec(commit ? "COMMIT" : "ROLLBACK");
        // A commit refused (another connection holds a lock) leaves the transaction open: the
        // application may commit again or roll back.
        if (status.ok() || sqlite3_get_autocommit(db_)) transaction_ = false;
        if (!commit) ForgetSchema(); // the schema may be back to what it was before the transaction
        return status;
    }
    bool InTransaction() const override { return transaction_; }
    unsigned IsolationLevels() const override { return 1u << static_cast<int>(Isolation::Serializable); }
    Isolation DefaultIsolation() const override { return Isolation::Serializable; }

    // The version last read, unless exact or unknown: each statement Execute runs is compiled with
    // the legacy interface, which fails with SQLITE_SCHEMA, before doing anything, when the schema
    // it was compiled against changed meanwhile (then Execute returns Stale and the version is read
    // again). Reading PRAGMA schema_version before every statement cost a transaction of its own.
    Status SchemaVersion(const std::string&, bool exact, std::int64_t* version) override {
        if (knownVersion_ >= 0 && !exact) {
            *version = knownVersion_;
            return Status();
        }
        Status status;
        sqlite3_stmt* stmt = Prepare("PRAGMA schema_version", false, &status);
        if (!stmt) return status;
        int rc = sqlite3_step(stmt);
        *version = rc == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
        if (rc != SQLITE_ROW) status = Failure(rc);
        sqlite3_reset(stmt);
        knownVersion_ = *version;
        return status;
    }

    std::string TypeName(Storage storage) const override {
        switch (storage) {
        case Storage::Integer:
            return "INTEGER";
        case Storage::Real:
            return "REAL";
        case Storage::Text:
            break;
        }
        return "TEXT";
    }
    std::string RowIdDeclaration(const std::string& quotedName) const override {
        return quotedName + " INTEGER PRIMARY KEY";
    }

    std::string ByteLength(const std::string& expr) const override {
        return "length(CAST(" + expr + " AS BLOB))";
    }

    bool LengthInTable() const override { return true; } // a CHECK costs SQLite next to nothing
    std::string FitText(const std::string& expr, int, const std::string&) const override { return expr; }

    Status CreateFunctions(const std::string&) override { return Status(); }
    void UpdateFunctions(const std::string&) override {} // registered on each connection at open

    // The flag stops a wait for another connection's lock, where SQLite does not look at interrupts.
    void Cancel() override {
        cancelled_.store(true);
        sqlite3_interrupt(db_);
    }

    void SetTimeout(int ms) override { timeoutMs_ = ms; }

    bool HasTable(const std::string& name) override {
        Status status;
        sqlite3_stmt* stmt =
            Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1", false, &status);
        if (!stmt) return false;
        sqlite3_bind_text64(stmt, 1, name.data(), name.size(), SQLITE_STATIC, SQLITE_UTF8);
        bool found = sqlite3_step(stmt) == SQLITE_ROW;
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        return found;
    }

  private:
    static Status Abandoned() {
        return Status::Make(Status::Other,
                            "The transaction was rolled back by an earlier failure; end it with a rollback");
    }

    // Each statement starts with no cancel pending and its own deadline.
    void StartClock() {
        timedOut_ = false;
        lockWaitOver_ = false;
        waitSince_ = std::chrono::steady_clock::time_point();
        cancelled_.store(false);
        deadline_ = timeoutMs_ > 0 ? std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_)
                                   : std::chrono::steady_clock::time_point::max();
    }

    // A cursor's next row gets the statement's time again, counted from the application's call.
    void RestartDeadline() {
        if (timeoutMs_ > 0)
            deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    }

    // SQLite's busy handler: another connection holds the lock this statement needs. Waits in short
    // sleeps (so that a cancel is seen within a few milliseconds) until the lock is free, the
    // statement is cancelled, its deadline passes, or kLockWaitMs have gone by; 0 gives up, and the
    // statement fails with SQLITE_BUSY (Failure tells which of the three it was).
    static int WaitForLock(void* self, int count) {
        auto* backend = static_cast<SqliteBackend*>(self);
        if (backend->cancelled_.load()) return 0;
        const auto now = std::chrono::steady_clock::now();
        if (count == 0 || backend->waitSince_ == std::chrono::steady_clock::time_point())
            backend->waitSince_ = now;
        if (backend->timeoutMs_ > 0 && now >= backend->deadline_) {
            backend->timedOut_ = true;
            return 0;
        }
        const auto giveUp = backend->waitSince_ + std::chrono::milliseconds(kLockWaitMs);
        if (now >= giveUp) {
            backend->lockWaitOver_ = true;
            return 0;
        }
        static const int kSleepMs[] = {1, 2, 5, 10, 10, 20};
        const int n = static_cast<int>(sizeof kSleepMs / sizeof kSleepMs[0]);
        auto sleep = std::chrono::milliseconds(kSleepMs[count < n ? count : n - 1]);
        const auto until = std::min(giveUp, backend->deadline_);
        if (now + sleep > until)
            sleep = std::chrono::duration_cast<std::chrono::milliseconds>(until - now) +
                    std::chrono::milliseconds(1);
        std::this_thread::sleep_for(sleep);
        return 1;
    }

    // Called by SQLite every thousand steps: a statement past its deadline is interrupted.
    static int Progress(void* self) {
        auto* backend = static_cast<SqliteBackend*>(self);
        if (backend->timeoutMs_ > 0 && std::chrono::steady_clock::now() > backend->deadline_) {
            backend->timedOut_ = true;
            return 1;
        }
        return 0;
    }

    // The compiled statement for sql, from the cache. A guarded one is compiled with the legacy
    // interface (sqlite3_prepare), whose sqlite3_step fails with SQLITE_SCHEMA after a change of the
    // schema instead of compiling the statement again on its own; the backend's own statements
    // (sqlite3_prepare_v3) are compiled again silently. A text is only ever prepared one way.
    sqlite3_stmt* Prepare(const std::string& sql, bool guarded, Status* status) {
        auto it = cache_.find(sql);
        if (it != cache_.end()) return it->second;
        if (cache_.size() >= kStatementCacheSize) ClearCache();
        sqlite3_stmt* stmt = nullptr;
        int rc = guarded ? sqlite3_prepare(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr)
                         : sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                              SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
        if (rc != SQLITE_OK || !stmt) {
            *status = Failure(rc);
            if (status->ok()) {
                status->code = Status::Other;
                status->message = "Empty statement";
            }
            sqlite3_finalize(stmt);
            return nullptr;
        }
        cache_.emplace(sql, stmt);
        return stmt;
    }

    void ClearCache() {
        for (auto& entry : cache_)
            sqlite3_finalize(entry.second);
        cache_.clear();
    }

    // After a change of the schema: the version is unknown and no compiled statement is kept.
    void ForgetSchema() {
        knownVersion_ = -1;
        ClearCache();
    }

    Status Exec(const char* sql) {
        Status status;
        int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) status = Failure(rc);
        return status;
    }

    // Turns the last error into a Status, naming the constraint that failed.
    Status Failure(int rc) {
        Status status;
        status.code = Status::Other;
        status.message = sqlite3_errmsg(db_);
        int extended = sqlite3_extended_errcode(db_);
        if (rc == SQLITE_OK) rc = extended;
        auto after = [&](const char* prefix) {
            std::size_t at = status.message.find(prefix);
            return at == std::string::npos ? std::string() : status.message.substr(at + std::strlen(prefix));
        };
        if (extended == SQLITE_CONSTRAINT_UNIQUE || extended == SQLITE_CONSTRAINT_PRIMARYKEY) {
            status.code = Status::Unique;
        } else if (extended == SQLITE_CONSTRAINT_NOTNULL) {
            status.code = Status::NotNull;
            status.detail = after("NOT NULL constraint failed: ");
            std::size_t dot = status.detail.rfind('.');
            if (dot != std::string::npos) status.detail.erase(0, dot + 1);
        } else if (extended == SQLITE_CONSTRAINT_CHECK) {
            status.code = Status::Check;
            status.detail = after("CHECK constraint failed: ");
        } else if (((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_INTERRUPT) && cancelled_.load()) {
            status.code = Status::Cancelled;
            status.message =
                (rc & 0xff) == SQLITE_BUSY
                    ? "Query cancelled while waiting for another connection's lock on the database"
                    : "Query cancelled";
        } else if ((rc & 0xff) == SQLITE_BUSY && (timedOut_ || lockWaitOver_)) {
            // A lock wait that ran out is a timeout, whose SQLSTATE says the statement may be tried
            // again, with the statement's own limit or the engine's.
            status.code = Status::Timeout;
            status.message = timedOut_ ? "Query timeout expired: another connection holds the database"
                                       : "Another connection holds the database: gave up waiting after " +
                                             std::to_string(kLockWaitMs / 1000) + " seconds";
        } else if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
            status.code = Status::Busy;
        } else if ((rc & 0xff) == SQLITE_READONLY && !readOnly_.empty()) {
            status.code = Status::Denied;
            status.message = readOnly_;
        } else if ((rc & 0xff) == SQLITE_INTERRUPT) {
            status.code = timedOut_ ? Status::Timeout : Status::Cancelled;
            status.message = timedOut_ ? "Query timeout expired" : "Query cancelled";
        } else if ((rc & 0xff) == SQLITE_TOOBIG) {
            status.code = Status::Range;
        }
        return status;
    }

    sqlite3* db_;
    const std::string readOnly_;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
    std::int64_t knownVersion_ = -1; // PRAGMA schema_version as last read
    bool transaction_ = false;       // the application's transaction is open (BeginTransaction)
    bool abandoned_ = false;         // SQLite rolled that transaction back after a failure
    bool writing_ = false;           // between BeginWrite and Commit or Rollback
    bool timedOut_ = false;
    bool lockWaitOver_ = false;          // the wait for another connection's lock ran out
    std::atomic<bool> cancelled_{false}; // Cancel() was called during this statement
    int timeoutMs_ = 0;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    std::chrono::steady_clock::time_point waitSince_;
};

// Applies the per-connection settings and functions; false with error set on failure. A read-only
// connection keeps the journal mode the file has.
bool Configure(sqlite3* db, bool readOnly, std::string* error) {
    // Until the backend installs its own wait (WaitForLock), opening waits the engine's bound.
    sqlite3_busy_timeout(db, kLockWaitMs);
    sqlite3_extended_result_codes(db, 1);
    const char* setup = readOnly
                            ? "PRAGMA foreign_keys=OFF;"
                            : "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=OFF;";
    int rc = sqlite3_exec(db, setup, nullptr, nullptr, nullptr);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    static int caseless = 1;
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "msql_like", 2, flags, nullptr, LikeFunction, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "msql_clike", 2, flags, &caseless, LikeFunction, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "msql_rlike", 2, flags, nullptr, RlikeFunction, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function(db, "msql_slike", 2, flags, nullptr, SlikeFunction, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        *error = sqlite3_errmsg(db);
        return false;
    }
    return true;
}

std::string DirectoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// A database's file name is its name with this ending; in WAL mode SQLite keeps two journals beside
// it, named after the file with these endings.
constexpr const char* kFileEnding = ".db";
const char* const kJournalEndings[] = {"-wal", "-shm"};

void RemoveJournals(const std::string& path) {
    for (const char* ending : kJournalEndings)
        unlink((path + ending).c_str());
}

// Takes group and other permissions off a file of ours that has them (a database made by an
// earlier release under the umask, or a journal made from it); a file of another owner is left.
void MakePrivate(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) != 0)
        (void)fchmod(fd, st.st_mode & 0700);
    close(fd);
}

// The URI that opens path read-only. A database in WAL mode is read through its -wal and -shm
// files; where they are absent and the directory does not let them be made, the file is opened as
// immutable: it is read without locks, the directory's mode saying that nobody writes it.
std::string ReadOnlyUri(const std::string& path, bool directoryWritable) {
    std::string uri = "file:";
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            uri += hex;
        } else {
            uri += c;
        }
    }
    uri += "?mode=ro";
    if (!directoryWritable && !Exists(path + "-wal")) uri += "&immutable=1";
    return uri;
}

} // namespace

std::unique_ptr<Backend> OpenSqlite(const std::string& path, std::string* error) {
    MakePrivate(path);
    for (const char* ending : kJournalEndings)
        MakePrivate(path + ending);
    // A database this process may not write is opened read-only, so that it can still be read;
    // a write then fails with the reason. (As root, access() allows every write, as the kernel does.)
    const std::string directory = DirectoryOf(path);
    const bool directoryWritable = access(directory.c_str(), W_OK) == 0;
    const bool fileWritable = access(path.c_str(), W_OK) == 0;
    std::string readOnly;
    if (!directoryWritable)
        readOnly = "Database is read-only: its directory \"" + directory + "\" is not writable";
    else if (!fileWritable)
        readOnly = "Database is read-only: its file \"" + path + "\" is not writable";
    sqlite3* db = nullptr;
    // One connection per session, never used by two threads at once (the client library holds the
    // session's lock for each call), so SQLite's own mutexes are not needed; sqlite3_interrupt is
    // safe from any thread.
    int rc = readOnly.empty()
                 ? sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
                 : sqlite3_open_v2(ReadOnlyUri(path, directoryWritable).c_str(), &db,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK || !Configure(db, !readOnly.empty(), error)) {
        if (rc != SQLITE_OK) *error = db ? sqlite3_errmsg(db) : "out of memory";
        if (!readOnly.empty()) *error += " (" + readOnly + ")";
        sqlite3_close_v2(db);
        return nullptr;
    }
    return std::make_unique<SqliteBackend>(db, std::move(readOnly));
}

// The file is made here, private to its owner whatever the umask, before SQLite opens it: SQLite
// makes a database's -wal and -shm files with the mode of the database file.
bool CreateSqlite(const std::string& path, std::string* error, bool* existed) {
    if (existed) *existed = false;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (existed) *existed = errno == EEXIST;
        *error = std::strerror(errno);
        return false;
    }
    const bool privateMode = fchmod(fd, 0600) == 0;
    const int saved = errno;
    close(fd);
    sqlite3* db = nullptr;
    int rc = SQLITE_OK;
    if (privateMode) {
        rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    }
    if (!privateMode || rc != SQLITE_OK) {
        *error = !privateMode ? std::strerror(saved) : db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close_v2(db);
        unlink(path.c_str());
        RemoveJournals(path);
        return false;
    }
    sqlite3_close_v2(db);
    return true;
}

std::string SqliteFile(const std::string& directory, const std::string& name) {
    return directory + "/" + name + kFileEnding;
}

bool DropSqlite(const std::string& path, std::string* error) {
    if (unlink(path.c_str()) != 0) {
        *error = std::strerror(errno);
        return false;
    }
    RemoveJournals(path);
    return true;
}

std::vector<std::string> ListSqlite(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    if (!dir) return names;
    const std::size_t ending = std::strlen(kFileEnding);
    while (dirent* entry = readdir(dir)) {
        const std::string file = entry->d_name;
        if (file.size() <= ending || file.compare(file.size() - ending, ending, kFileEnding) != 0) continue;
        names.push_back(file.substr(0, file.size() - ending));
    }
    closedir(dir);
    return names;
}

} // namespace engine
