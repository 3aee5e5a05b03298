// Pipelines of the PostgreSQL backend: a statement sent with the savepoint (or the deferred BEGIN)
// ahead of it and the check of the schema version beside it, in one round trip; and batches of
// changes (the sets of a parameter array), queued and sent together, each answered as if alone.
#include "engine/postgres_backend.h"

#include <algorithm>

namespace engine {
namespace postgres {

// Opens a batch that Enqueue fills and RunBatch sends. It needs an open transaction because
// RunPipeline works with savepoints, which PostgreSQL accepts only inside one. A guarded batch
// also needs the version functions, since each queued statement carries the check in its own text.
bool PostgresBackend::StartBatch() {
    if (!transaction_ || writing_ || timeoutMs_ > 0 || localTimeout_ || PQstatus(conn_) != CONNECTION_OK ||
        PQpipelineStatus(conn_) != PQ_PIPELINE_OFF || (guarded_ && !versionFunctions_))
        return false;
    batching_ = true;
    batch_.clear();
    batchValues_.clear();
    batchOffsets_.clear();
    return true;
}

// Keeps the longest run of statements from the front that succeeds. With 10 queued and the one at
// index 6 failing, the pipeline is rolled back, count becomes 6, those six are sent again and
// *done ends at 6. An ordinary failure leaves the returned status ok, so the caller learns of it
// from *done being short of the batch.
Status PostgresBackend::RunBatch(std::int64_t* changes, std::size_t* done) {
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
        // ROLLBACK TO takes the transaction out of its failed state but leaves the savepoint in
        // place; the RELEASE removes it, since the next round sets one of the same name and
        // PostgreSQL would stack them.
        Status undo = Run("ROLLBACK TO SAVEPOINT msql_batch; RELEASE SAVEPOINT msql_batch");
        if (!undo.ok()) {
            result = undo;
            *done = 0;
            break;
        }
        // A cancel or a time limit is not repeated: that statement fails once the ones before it are kept.
        const bool final = failure.code == Status::Cancelled || failure.code == Status::Timeout;
        // Each round overwrites result, so it matches the final count: if index 6 times out and
        // the shorter run then fails at 3 on a constraint, the timeout is forgotten and *done is 3
        // at most.
        result = final ? failure : Status();
        count = failed;
    }
    // The window grows only after a batch kept whole; an empty batch proves nothing and leaves it
    // alone.
    if (!batch_.empty() && *done == batch_.size() && batchWindow_ < kBatchWindowMax) batchWindow_ *= 2;
    batch_.clear();
    // clear() would keep the capacity, so a swap with a temporary gives the memory of an unusually
    // large batch back.
    if (batchValues_.capacity() > kKeptBatchBytes) std::string().swap(batchValues_);
    return result;
}

// Queues a statement without preparing it: only one already in the cache is accepted, and a
// refusal adds nothing to the batch. Statements with a sink are refused because RunPipeline reads
// row counts and delivers no rows.
Status PostgresBackend::Enqueue(const std::string& sql, const std::vector<Value>& params, RowSink* sink) {
    const Status refused = Status::Make(Status::Other, "The statement cannot run in a batch");
    if (sink || batch_.size() >= batchWindow_) return refused;
    BindParams(params);
    const std::string* text = &sql;
    if (guarded_) {
        // The check travels as a prefix of the statement, so the prefixed text is also the one to
        // look up in the cache.
        if (!Prefixable(sql)) return refused;
        versionSql_.assign(versionPrefix_).append(sql);
        text = &versionSql_;
    }
    const Prepared* stmt = Lookup(*text, signature_);
    if (!stmt) return refused;
    // Taken before the offsets are appended, so batchOffsets_.size() is the index of this
    // statement's first value. The entry holds a pointer, so the prepared statement must outlive
    // the batch.
    batch_.push_back(Queued{stmt, batchOffsets_.size(), values_.size()});
    for (const char* value : values_) {
        if (!value) {
            // -1 stands for NULL; an empty string gets a real offset, that of its terminator.
            batchOffsets_.push_back(-1);
            continue;
        }
        // Offsets are kept, not pointers, because batchValues_ may move as it grows. From an empty
        // buffer, "12", NULL and "abc" give 0, -1 and 3, the terminator of "12" taking byte 2.
        batchOffsets_.push_back(static_cast<std::ptrdiff_t>(batchValues_.size()));
        batchValues_.append(value).push_back('\0');
    }
    return Status();
}

// Finds a prepared statement by parameter types and text, trying the last one used before the
// cache. A miss gives nullptr and prepares nothing.
const Prepared* PostgresBackend::Lookup(const std::string& sql, const std::string& signature) {
    if (lastName_ && sql == lastSql_ && signature == lastSignature_) return lastName_;
    auto it = cache_.find(signature + "|" + sql);
    return it == cache_.end() ? nullptr : Remember(sql, signature, &it->second);
}

// Uses the extended protocol even without parameters, as pipeline mode requires; that allows one
// command per call, so each savepoint command is sent separately.
bool PostgresBackend::SendPlain(const char* sql) {
    return PQsendQueryParams(conn_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
}

// Reads the answer to one query sent in a pipeline. Calls must follow the order of the sends, one
// for each.
Status PostgresBackend::ReadPlain() {
    PGresult* res = PQgetResult(conn_);
    Status status = res && PQresultStatus(res) == PGRES_PIPELINE_ABORTED
                        ? Status::Make(Status::Other, "The batch was aborted")
                        : Check(res);
    if (res) {
        PQclear(res);
        // The NULL that ends a query's results has to be read too, or every later read in the
        // pipeline would be one off.
        PQclear(PQgetResult(conn_));
    }
    return status;
}

// Builds, or finds, the form of a single-row INSERT that takes several rows. For 3 rows, "INSERT
// INTO t VALUES ($1, $2)" becomes "INSERT INTO t VALUES ($1, $2), ($3, $4), ($5, $6)" with the
// types repeated three times. Any text it cannot take apart gives nullptr, and PlanUnits then
// sends the sets singly.
const Prepared* PostgresBackend::RowsForm(const Prepared& stmt, std::size_t rows) {
    const std::size_t k = stmt.types.size();
    const std::string& t = stmt.text;
    // The protocol counts parameters in 16 bits: 700 parameters over 100 rows would be 70000, too
    // many.
    if (k == 0 || k * rows > 65535 || t.empty() || t.back() != ')') return nullptr;
    if (t.compare(0, 7, "INSERT ") != 0 && t.compare(0, 5, "WITH ") != 0) return nullptr;
    const std::size_t open = t.rfind(" VALUES (");
    if (open == std::string::npos) return nullptr;
    // The tuple: "(" then "$N" items joined by ", ", then ")" ending the text.
    std::vector<unsigned long> numbers;
    // " VALUES (" is nine characters, so this is the first one inside the parenthesis; the prefix
    // copied later stops at open + 8, just before it.
    std::size_t i = open + 9;
    for (;;) {
        if (i >= t.size() || t[i] != '$') return nullptr;
        unsigned long n = 0;
        const auto read = std::from_chars(t.data() + i + 1, t.data() + t.size(), n);
        // Refuses a "$" without digits, a number too large to read and one that has no type. An
        // item such as "$1::int" passes here but fails below, where neither ", " nor the final ")"
        // follows.
        if (read.ec != std::errc() || n == 0 || n > k) return nullptr;
        numbers.push_back(n);
        i = static_cast<std::size_t>(read.ptr - t.data());
        if (t.compare(i, 2, ", ") == 0) {
            i += 2;
            continue;
        }
        if (i + 1 != t.size()) return nullptr; // the ")" that ends the text, and nothing after it
        break;
    }
    // The types are part of the key because the same text may be prepared with others. The comma
    // after each keeps 2 and 3 apart from 23.
    std::string key = "rows " + std::to_string(rows) + "|";
    for (Oid type : stmt.types)
        key.append(std::to_string(type)).push_back(',');
    key.append("|").append(t);
    auto found = rowsForms_.find(key);
    if (found != rowsForms_.end()) return &found->second;
    if (rowsForms_.size() >= kRowsFormsKept) return nullptr; // kept until the statements are forgotten
    Prepared multi;
    multi.text.assign(t, 0, open + 8);
    for (std::size_t r = 0; r < rows; r++) {
        multi.text.append(r ? ", (" : "(");
        for (std::size_t j = 0; j < numbers.size(); j++) {
            if (j) multi.text.append(", ");
            // Each row shifts by k, the parameters of a whole set, and keeps the tuple's own
            // order: with k = 2 and the tuple ($2, $1), the second row is ($4, $3). RunPipeline
            // lays the values out set by set to match.
            multi.text.append("$").append(std::to_string(numbers[j] + r * k));
        }
        multi.text.push_back(')');
        multi.types.insert(multi.types.end(), stmt.types.begin(), stmt.types.end());
    }
    // A named form starts out pending, and RunPipeline prepares it on first use; with unnamed_ set
    // it gets neither name nor preparation here.
    if (!unnamed_) {
        multi.name = "q" + std::to_string(++prepared_);
        multi.pending = true;
    }
    return &rowsForms_.emplace(std::move(key), std::move(multi)).first->second;
}

// Splits the first count statements into units in their queued order. Only full runs of
// kRowsPerInsert neighbours sharing one prepared statement are merged, so one multi-row form per
// statement is enough: a run of twice that plus 3 gives two merged units and three single ones.
std::vector<PostgresBackend::Unit> PostgresBackend::PlanUnits(std::size_t count) {
    std::vector<Unit> units;
    for (std::size_t i = 0; i < count;) {
        std::size_t same = 1;
        while (i + same < count && same < kRowsPerInsert && batch_[i + same].stmt == batch_[i].stmt)
            same++;
        const Prepared* multi = same == kRowsPerInsert ? RowsForm(*batch_[i].stmt, same) : nullptr;
        if (multi) {
            units.push_back(Unit{i, same, multi});
            i += same;
        } else {
            units.push_back(Unit{i, 1, batch_[i].stmt});
            i++;
        }
    }
    return units;
}

// Sends everything in one round trip, then reads the answers in the order of the sends: BEGIN or
// RELEASE, the batch savepoint, preparations, units, the final RELEASE, the sync. The returned
// status speaks for the whole batch; a failing statement is told through *failed and *failure with
// an ok status. Counts in changes written before a failure are provisional, as RunBatch rolls them
// back and runs those statements again.
Status PostgresBackend::RunPipeline(std::size_t count, std::int64_t* changes, std::size_t* failed,
                                    Status* failure) {
    const std::vector<Unit> units = PlanUnits(count);
    if (PQenterPipelineMode(conn_) != 1) return Check(nullptr);
    // Copied because the members are reset once the answer is in, while these still tell whether
    // there is an answer to read.
    const bool release = statementSavepoint_, begin = beginPending_;
    bool sent =
        (begin ? SendPlain(beginText_.c_str()) : !release || SendPlain("RELEASE SAVEPOINT msql_statement")) &&
        SendPlain("SAVEPOINT msql_batch");
    // The multi-row forms this pipeline uses first, prepared behind the savepoint.
    std::vector<Prepared*> preparing;
    for (const Unit& unit : units) {
        Prepared* stmt = const_cast<Prepared*>(unit.stmt);
        // pending stays true until the answer is read, so the list is what keeps a form used by
        // several units from being prepared twice.
        if (!stmt->pending || std::find(preparing.begin(), preparing.end(), stmt) != preparing.end()) continue;
        preparing.push_back(stmt);
        sent = sent && PQsendPrepare(conn_, stmt->name.c_str(), stmt->text.c_str(),
                                     static_cast<int>(stmt->types.size()), stmt->types.data()) == 1;
    }
    std::vector<const char*>& values = values_;
    for (std::size_t u = 0; sent && u < units.size(); u++) {
        values.clear();
        for (std::size_t i = units[u].first; i < units[u].first + units[u].rows; i++) {
            const Queued& q = batch_[i];
            for (std::size_t k = 0; k < q.values; k++) {
                const std::ptrdiff_t at = batchOffsets_[q.firstValue + k];
                // batchValues_ no longer grows at this point, so its offsets can become pointers.
                values.push_back(at < 0 ? nullptr : batchValues_.data() + at);
            }
        }
        sent = Send(*units[u].stmt, values);
    }
    // After an error the server skips everything up to the sync, this RELEASE included, so the
    // savepoint is still there for RunBatch to roll back to.
    sent = sent && SendPlain("RELEASE SAVEPOINT msql_batch") && PQpipelineSync(conn_) == 1;
    if (!sent) {
        Status lost = Check(nullptr); // libpq's words, before leaving the pipeline replaces them
        PQexitPipelineMode(conn_);
        return lost.ok() ? Status::Make(Status::Lost, "the batch could not be sent") : lost;
    }
    Status preamble = release || begin ? ReadPlain() : Status();
    // Both commands ran ahead of the batch savepoint and survive a rollback to it, so a second
    // round must not send them again.
    if (preamble.ok()) statementSavepoint_ = beginPending_ = false;
    Status savepoint = ReadPlain();
    if (preamble.ok()) preamble = savepoint;
    // A unit that fails is reported at its first set: the caller runs that set alone, so that a
    // multi-row INSERT's failure is told of the set that causes it. A form that could not be
    // prepared fails the first set (every statement after it was skipped), and is tried again.
    *failed = count;
    for (Prepared* stmt : preparing) {
        Status prepared = ReadPlain();
        if (prepared.ok()) {
            stmt->pending = false; // a prepared statement outlives a rollback
        } else if (*failed == count) {
            *failed = 0;
            *failure = prepared;
        }
    }
    // Every unit is read, even after a failure, to stay in step with the pipeline. *failed ==
    // count means none has failed yet, so only the first failure is recorded.
    for (const Unit& unit : units) {
        PGresult* res = PQgetResult(conn_);
        if (res && PQresultStatus(res) != PGRES_PIPELINE_ABORTED && *failed == count) {
            Status status = Check(res);
            if (status.ok()) {
                const std::int64_t rows = std::strtoll(PQcmdTuples(res), nullptr, 10);
                // A merged INSERT reports one total, shared evenly among its sets: 4 rows from a
                // unit of 4 gives each set 1.
                for (std::size_t i = unit.first; i < unit.first + unit.rows; i++)
                    changes[i] = unit.rows == 1 ? rows : rows / static_cast<std::int64_t>(unit.rows);
            } else {
                *failed = unit.first;
                *failure = status;
            }
        } else if (!res && *failed == count) {
            *failed = unit.first;
            *failure = Check(nullptr);
        }
        if (res) {
            PQclear(res);
            PQclear(PQgetResult(conn_));
        }
    }
    ReadPlain(); // RELEASE: aborted when a statement failed
    // A sync result has no NULL after it, so a single read takes it.
    PGresult* sync = PQgetResult(conn_);
    const bool synced = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
    PQclear(sync);
    // Without the sync there is no telling how far the server got, so this outranks the failure of
    // any single unit.
    if (PQexitPipelineMode(conn_) != 1 || !synced || PQstatus(conn_) != CONNECTION_OK) {
        Status lost = Check(nullptr);
        return lost.ok() ? Status::Make(Status::Lost, "the batch's answers were lost") : lost;
    }
    if (!preamble.ok()) return preamble;
    // A lost connection is passed up as the batch's own failure, since RunBatch could neither roll
    // back nor repeat anything on it.
    if (*failed < count && failure->code == Status::Lost) return *failure;
    return Status();
}

// When the transaction began with this very statement there is nothing earlier to keep, so all of
// it is rolled back and its BEGIN becomes due again. Otherwise only the statement's work goes, and
// its savepoint remains.
void PostgresBackend::UndoStatement() {
    if (began_) {
        Run("ROLLBACK");
        began_ = false;
        beginPending_ = true;
    } else if (statementSavepoint_) {
        Run("ROLLBACK TO SAVEPOINT msql_statement");
    }
}

// Queues what must precede a statement, and counts it for ReadPreamble: a BEGIN (1), a SAVEPOINT
// (1), or a RELEASE of the last savepoint and a new one (2). The connection must be in pipeline
// mode.
bool PostgresBackend::SendPreamble() {
    if (!preamble_) return true;
    // Cleared before anything is sent; UndoOpen reads the cleared flag as a sign that there may be
    // something to undo.
    preamble_ = false;
    preambleQueries_ = 0;
    // No savepoint follows BEGIN: the statement is the first of its transaction, and UndoStatement
    // rolls that back whole.
    if (beginPending_) {
        beginPending_ = false;
        began_ = true;
        preambleQueries_++;
        return SendPlain(beginText_.c_str());
    }
    if (statementSavepoint_) {
        if (PQsendQueryParams(conn_, "RELEASE SAVEPOINT msql_statement", 0, nullptr, nullptr, nullptr,
                              nullptr, 0) != 1)
            return false;
        preambleQueries_++;
    }
    if (PQsendQueryParams(conn_, "SAVEPOINT msql_statement", 0, nullptr, nullptr, nullptr, nullptr, 0) != 1)
        return false;
    preambleQueries_++;
    return true;
}

Status PostgresBackend::ReadPreamble() {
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
    // After a BEGIN there is no savepoint to note, and after a failure the flag stays as it was.
    if (preambleQueries_ > 0 && status.ok() && !began_) statementSavepoint_ = true;
    preambleQueries_ = 0;
    return status;
}

// Does the work of SendPreamble and ReadPreamble outside a pipeline, at the cost of a round trip
// of its own.
Status PostgresBackend::FlushPreamble() {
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

// Sends the preparation only while it is pending. *preparing must be handed to ReadPrepare, which
// otherwise could not tell whether an answer is due and might take the next query's.
bool PostgresBackend::SendPrepare(const Prepared& stmt, bool* preparing) {
    *preparing = stmt.pending;
    return !stmt.pending || PQsendPrepare(conn_, stmt.name.c_str(), stmt.text.c_str(),
                                          static_cast<int>(stmt.types.size()), stmt.types.data()) == 1;
}

Status PostgresBackend::ReadPrepare(const Prepared& stmt, bool preparing) {
    if (!preparing) return Status();
    Status status = ReadPlain();
    if (status.ok()) const_cast<Prepared&>(stmt).pending = false; // a prepared statement outlives a rollback
    return status;
}

// Runs an unguarded statement behind its savepoint or BEGIN. A failure there, or in the
// preparation, is returned in place of the statement's own result, which was merely skipped.
Status PostgresBackend::ExecuteWithPreamble(const Prepared& stmt, const std::vector<const char*>& values,
                                            RowSink* sink, std::int64_t* changes) {
    if (PQenterPipelineMode(conn_) != 1) return Check(nullptr);
    bool preparing = false;
    bool sent =
        SendPreamble() && SendPrepare(stmt, &preparing) && Send(stmt, values) && PQpipelineSync(conn_) == 1;
    if (!sent) {
        Status lost = Check(nullptr);
        // The answers will not be read, so the count must not carry over into the next
        // ReadPreamble.
        preambleQueries_ = 0;
        PQexitPipelineMode(conn_);
        return lost;
    }
    Status preamble = ReadPreamble();
    Status prepared = ReadPrepare(stmt, preparing);
    if (preamble.ok()) preamble = prepared; // the statement was skipped: its preparation's failure tells why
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

// Runs a statement behind a check that the schema still has the version this side knows. The guard
// goes ahead of the statement in the same pipeline, so when it raises an error the server skips
// the statement, and Stale is returned without it having run.
Status PostgresBackend::ExecuteGuarded(const Prepared& name, const std::vector<const char*>& values,
                                       RowSink* sink, std::int64_t* changes) {
    guarded_ = false;
    Status status;
    const Prepared* guard = Prepare(guardSql_, std::to_string(kOidInt8) + ",", {kOidInt8}, &status);
    if (!guard) {
        // With the connection alive, a failed preparation is put down to the catalog; with it
        // gone, trying the other way would be pointless.
        if (PQstatus(conn_) != CONNECTION_OK) return status;
        // A catalog made before the guard's function existed: versions are read before each
        // statement instead.
        guardUnavailable_ = true;
        if (GuardFailed()) return Status::Make(Status::Stale, "schema changed");
        return ExecutePrepared(name, values, sink, changes);
    }
    // guardValues points into this string, so it must live until the guard has been sent.
    std::string version = std::to_string(knownVersion_);
    const char* guardValues[1] = {version.c_str()};
    if (PQenterPipelineMode(conn_) != 1) return Check(nullptr);
    std::vector<const char*> guardArgs(guardValues, guardValues + 1);
    bool preparing = false;
    bool sent = SendPreamble() && Send(*guard, guardArgs) && SendPrepare(name, &preparing) &&
                Send(name, values) && PQpipelineSync(conn_) == 1;
    if (!sent) {
        Status lost = Check(nullptr); // libpq's words, before leaving the pipeline replaces them
        preambleQueries_ = 0;
        PQexitPipelineMode(conn_);
        return lost;
    }
    // The savepoint's results, the guard's, the statement's preparation when it was pending and
    // the statement's (both aborted when the guard failed), each ended by a NULL, then the
    // pipeline's end.
    Status preamble = ReadPreamble();
    PGresult* res = PQgetResult(conn_);
    Status guardStatus = Check(res);
    // The SQLSTATE belongs to res and is gone after PQclear, so it is compared before that.
    const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    bool stale = state && std::strcmp(state, "QM001") == 0;
    if (res) {
        PQclear(res);
        PQclear(PQgetResult(conn_));
    }
    Status prepared = ReadPrepare(name, preparing);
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
    // Reported only when neither the guard nor the statement failed, as their own errors say more.
    if (PQexitPipelineMode(conn_) != 1 && guardStatus.ok() && stmtStatus.ok()) return Check(nullptr);
    if (!preamble.ok()) return preamble;
    if (stale) {
        // The version just refused is dropped, so that later checks do not go on comparing with
        // it.
        knownVersion_ = -1;
        return Status::Make(Status::Stale, "schema changed");
    }
    if (!guardStatus.ok()) return guardStatus;
    return prepared.ok() ? stmtStatus : prepared;
}

} // namespace postgres
} // namespace engine
