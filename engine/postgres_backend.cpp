// The PostgreSQL backend: one libpq connection per session, statements prepared once per text and
// parameter kinds and run with their values sent apart from the text, each committed on its own.
// Behind a pooler that hands the server connection to another client after each transaction
// (ServerLogin::transactionPooling), nothing outlives a transaction on the server: statements go as
// unnamed ones (parsed with each run, in the same round trip), and a statement's time limit is set
// inside its own transaction. Nothing is set on the session in either mode.
// The msql_* functions the neutral SQL calls are SQL functions created with the engine's catalog.
#include "engine/postgres_backend.h"

namespace engine {
namespace postgres {
namespace {

// The function a catalog of an earlier release lacks: UpdateFunctions makes the functions anew
// when it is missing.
const char* const kNewestFunction = "msql_fit_text";

} // namespace

Status PostgresBackend::Execute(const std::string& sql, const std::vector<Value>& params, RowSink* sink,
                                std::int64_t* changes) {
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

Status PostgresBackend::ExecuteTimed(const std::string& sql, const std::vector<Value>& params, RowSink* sink,
                                     std::int64_t* changes) {
    if (timeoutMs_ <= 0 && !localTimeout_) return ExecuteStatement(sql, params, sink, changes);
    const bool own = PQtransactionStatus(conn_) == PQTRANS_IDLE && !transaction_;
    Status status = own ? Status() : FlushPreamble();
    if (status.ok())
        status = Run(std::string(own ? "BEGIN; " : "") +
                     "SET LOCAL statement_timeout = " + std::to_string(timeoutMs_ > 0 ? timeoutMs_ : 0));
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

Status PostgresBackend::ExecuteStatement(const std::string& sql, const std::vector<Value>& params,
                                         RowSink* sink, std::int64_t* changes) {
    Status status;
    BindParams(params);
    const std::string& signature = signature_;
    const std::vector<Oid>& types = types_;
    const std::vector<const char*>& values = values_;
    if (guarded_ && versionFunctions_ && Prefixable(sql)) {
        // The check travels in the statement itself (see VersionFunctionsSql).
        guarded_ = false;
        versionSql_.assign(versionPrefix_).append(sql);
        const Prepared* name = Prepare(versionSql_, signature, types, &status, true);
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
    // A statement new to the server is prepared in the pipeline of its run, behind the guard: a
    // table another client dropped fails its preparation there, after the guard told of the change.
    const Prepared* name = Prepare(sql, signature, types, &status, true);
    if (!name) {
        // Making room in the cache failed (or the savepoint before it): the guard runs alone.
        if (guarded_ && GuardFailed()) return Status::Make(Status::Stale, "schema changed");
        guarded_ = false;
        return status;
    }
    cancelRequested_ = false;
    if (guarded_) return ExecuteGuarded(*name, values, sink, changes);
    return ExecutePrepared(*name, values, sink, changes);
}

void PostgresBackend::BindParams(const std::vector<Value>& params) {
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

Status PostgresBackend::BeginWrite() {
    Status status = Run(!transaction_   ? "BEGIN"
                        : beginPending_ ? beginText_ + "; SAVEPOINT msql_write"
                                        : std::string("SAVEPOINT msql_write"));
    if (status.ok()) beginPending_ = false;
    writing_ = status.ok();
    return status;
}

Status PostgresBackend::Commit() {
    knownVersion_ = -1; // the transaction changed the schema: read the version anew
    writing_ = false;
    if (!transaction_) localTimeout_ = false; // a SET LOCAL ends with its transaction
    return Run(transaction_ ? "RELEASE SAVEPOINT msql_write" : "COMMIT");
}

void PostgresBackend::Rollback() {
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

Status PostgresBackend::BeginTransaction(Isolation isolation) {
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

Status PostgresBackend::EndTransaction(bool commit) {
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

unsigned PostgresBackend::IsolationLevels() const {
    return 1u << static_cast<int>(Isolation::ReadCommitted) |
           1u << static_cast<int>(Isolation::RepeatableRead) |
           1u << static_cast<int>(Isolation::Serializable);
}

Status PostgresBackend::SchemaVersion(const std::string& versionTable, bool exact, std::int64_t* version) {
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
        guardSql_ = "SELECT CASE WHEN v = ?1 THEN true ELSE msql_schema_changed() END FROM " + versionTable_;
        versionPrefix_ =
            "WITH \"_msql_version_check\" AS (SELECT msql_schema_" + std::to_string(one.v) + "()) ";
        versionCheck_ = "SELECT msql_schema_" + std::to_string(one.v) + "()";
    }
    return status;
}

std::string PostgresBackend::TypeName(Storage storage) const {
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

std::string PostgresBackend::RowIdDeclaration(const std::string& quotedName) const {
    return quotedName + " BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
}

std::string PostgresBackend::FitText(const std::string& expr, int length, const std::string& column) const {
    std::string name = "'";
    for (char c : column) {
        if (c == '\'') name += '\'';
        name += c;
    }
    return "msql_fit_text(" + expr + ", " + std::to_string(length) + ", " + name + "')";
}

bool PostgresBackend::HasTable(const std::string& name) {
    return Answers("SELECT 1 FROM pg_catalog.pg_class c JOIN pg_catalog.pg_namespace n ON "
                   "n.oid = c.relnamespace WHERE c.relname = ?1 AND n.nspname = current_schema()",
                   name);
}

Status PostgresBackend::CreateFunctions(const std::string& versionTable) {
    Status status = Run(kFunctions);
    if (status.ok()) status = Run(VersionFunctionsSql("\"" + versionTable + "\""));
    return status;
}

void PostgresBackend::UpdateFunctions(const std::string& versionTable) {
    if (HasFunction(kNewestFunction)) return;
    Status status = Run("BEGIN");
    if (status.ok()) status = Run("LOCK TABLE \"" + versionTable + "\" IN EXCLUSIVE MODE");
    if (status.ok() && !HasFunction(kNewestFunction)) status = CreateFunctions(versionTable);
    if (status.ok()) status = Run("COMMIT");
    if (!status.ok()) Rollback();
}

void PostgresBackend::Cancel() {
    std::lock_guard<std::mutex> lock(cancelMutex_);
    if (!cancel_) return;
    cancelRequested_ = true;
    char buf[256];
    PQcancel(cancel_, buf, sizeof buf);
}

bool PostgresBackend::Alive(bool look) {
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

void PostgresBackend::Deliver(PGresult** res, RowSink* sink) {
    if (keep_) {
        PQclear(kept_);
        kept_ = *res;
        *res = nullptr;
    } else if (sink) {
        DeliverRows(*res, sink);
    }
}

Status PostgresBackend::ExecutePrepared(const Prepared& stmt, const std::vector<const char*>& values,
                                        RowSink* sink, std::int64_t* changes) {
    if (preamble_ || stmt.pending) return ExecuteWithPreamble(stmt, values, sink, changes);
    PGresult* res = Exec(stmt, values);
    Status status = Check(res);
    if (status.ok()) {
        if (changes) *changes = std::strtoll(PQcmdTuples(res), nullptr, 10);
        Deliver(&res, sink);
    }
    PQclear(res);
    return status;
}

bool PostgresBackend::GuardFailed() {
    guarded_ = false;
    if (PQstatus(conn_) != CONNECTION_OK) return false; // the caller reports the lost connection
    FlushPreamble();
    Status status;
    const Prepared* guard =
        guardUnavailable_ ? nullptr : Prepare(guardSql_, std::to_string(kOidInt8) + ",", {kOidInt8}, &status);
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

bool PostgresBackend::HasCatalog(const std::string& versionTable) {
    const char* values[2] = {versionTable.c_str(), kNewestFunction};
    const Oid types[2] = {kOidText, kOidText};
    // Looked up by name in the current schema, as HasTable and HasFunction do, through the system
    // caches: a new session plans no join over the catalogs, which costs it half a millisecond.
    PGresult* res = PQexecParams(conn_,
                                 "SELECT to_regclass(quote_ident(current_schema()) || '.' || quote_ident($1)) "
                                 "IS NOT NULL, to_regproc(quote_ident(current_schema()) || '.' || quote_ident($2)) "
                                 "IS NOT NULL",
                                 2, types, values, nullptr, nullptr, 0);
    const bool answered = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) == 1;
    const bool table = answered && PQgetvalue(res, 0, 0)[0] == 't';
    const bool functions = answered && PQgetvalue(res, 0, 1)[0] == 't';
    PQclear(res);
    if (table && !functions) UpdateFunctions(versionTable);
    return table;
}

bool PostgresBackend::HasFunction(const std::string& name) {
    return Answers("SELECT 1 FROM pg_catalog.pg_proc p JOIN pg_catalog.pg_namespace n ON "
                   "n.oid = p.pronamespace WHERE p.proname = ?1 AND n.nspname = current_schema()",
                   name);
}

bool PostgresBackend::Answers(const std::string& query, const std::string& name) {
    const std::string text = Numbered(query);
    const char* values[1] = {name.c_str()};
    const Oid types[1] = {kOidText};
    PGresult* res = PQexecParams(conn_, text.c_str(), 1, types, values, nullptr, nullptr, 0);
    const bool found = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) > 0;
    PQclear(res);
    return found;
}

bool PostgresBackend::Prefixable(const std::string& sql) {
    for (const char* verb : {"SELECT ", "INSERT ", "UPDATE ", "DELETE "})
        if (sql.compare(0, 7, verb) == 0) return true;
    return false;
}

PGresult* PostgresBackend::Exec(const Prepared& stmt, const std::vector<const char*>& values) {
    const int n = static_cast<int>(values.size());
    if (!stmt.name.empty())
        return PQexecPrepared(conn_, stmt.name.c_str(), n, values.data(), nullptr, nullptr, 0);
    return PQexecParams(conn_, stmt.text.c_str(), n, stmt.types.data(), values.data(), nullptr, nullptr, 0);
}

bool PostgresBackend::Send(const Prepared& stmt, const std::vector<const char*>& values) {
    const int n = static_cast<int>(values.size());
    if (!stmt.name.empty())
        return PQsendQueryPrepared(conn_, stmt.name.c_str(), n, values.data(), nullptr, nullptr, 0) == 1;
    return PQsendQueryParams(conn_, stmt.text.c_str(), n, stmt.types.data(), values.data(), nullptr, nullptr,
                             0) == 1;
}

void PostgresBackend::ForgetPrepared() {
    if (!unnamed_) Run("DEALLOCATE ALL");
    cache_.clear();
    rowsForms_.clear();
    lastName_ = nullptr;
}

const Prepared* PostgresBackend::Prepare(const std::string& sql, const std::string& signature,
                                         const std::vector<Oid>& types, Status* status, bool deferred) {
    const Prepared* found = nullptr;
    // The statement of the last call again (a prepared statement run row after row).
    if (lastName_ && sql == lastSql_ && signature == lastSignature_) {
        found = lastName_;
    } else {
        auto it = cache_.find(signature + "|" + sql);
        if (it != cache_.end()) found = Remember(sql, signature, &it->second);
    }
    if (found) {
        if (found->pending && !deferred) {
            *status = FlushPreamble(); // a failing preparation must not abort the transaction
            if (status->ok()) *status = PrepareNow(*found);
            if (!status->ok()) return nullptr;
        }
        return found;
    }
    std::string key = signature + "|" + sql;
    // A statement that fails to prepare inside a transaction aborts it: the savepoint goes first
    // (a deferred one is prepared behind it, in the pipeline of its run).
    if (!deferred || cache_.size() >= kStatementCacheSize) {
        *status = FlushPreamble();
        if (!status->ok()) return nullptr;
    }
    if (cache_.size() >= kStatementCacheSize) {
        if (!unnamed_) {
            *status = Run("DEALLOCATE ALL");
            if (!status->ok()) return nullptr;
        }
        cache_.clear();
        rowsForms_.clear();
        lastName_ = nullptr;
    }
    Prepared stmt;
    stmt.text = Numbered(sql);
    stmt.types = types;
    if (!unnamed_) {
        stmt.name = "q" + std::to_string(++prepared_);
        stmt.pending = true;
        if (!deferred) {
            *status = PrepareNow(stmt);
            if (!status->ok()) return nullptr;
        }
    }
    return Remember(sql, signature, &cache_.emplace(std::move(key), std::move(stmt)).first->second);
}

Status PostgresBackend::PrepareNow(const Prepared& stmt) {
    PGresult* res = PQprepare(conn_, stmt.name.c_str(), stmt.text.c_str(),
                              static_cast<int>(stmt.types.size()), stmt.types.data());
    Status status = Check(res);
    PQclear(res);
    if (status.ok()) const_cast<Prepared&>(stmt).pending = false;
    return status;
}

const Prepared* PostgresBackend::Remember(const std::string& sql, const std::string& signature,
                                          const Prepared* name) {
    lastSql_.assign(sql);
    lastSignature_.assign(signature);
    lastName_ = name;
    return name;
}

std::string PostgresBackend::Numbered(const std::string& sql) {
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

Status PostgresBackend::Run(const std::string& sql) {
    PGresult* res = PQexec(conn_, sql.c_str());
    Status status = Check(res);
    PQclear(res);
    return status;
}

Status PostgresBackend::Check(const PGresult* res) {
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

} // namespace postgres

using postgres::PostgresBackend;

std::unique_ptr<Backend> OpenPostgres(const ServerLogin& login, const std::string& database, Status* status) {
    PGconn* conn = postgres::Connect(login, database, status);
    if (!conn) return nullptr;
    // Notices of every level are the server's business, not the client's: they are dropped here, in
    // the client, so that nothing needs setting on the session (a pooler may hand it to another).
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    return std::make_unique<PostgresBackend>(conn, login.transactionPooling);
}

} // namespace engine
