// A SELECT's rows read from the server in chunks, as the engine asks for them: the statement is
// declared as a cursor and read with FETCH FORWARD, a chunk of rows at a time, each chunk a stored
// result read into cells as DeliverRows reads one. The next chunk is asked for as soon as one
// arrives, so the server reads it while this side hands the rows of the last one out. A chunk is
// sized by bytes from the rows before it: memory stays that of one chunk however many rows there are.
// The cursor lives in a transaction: its own, begun in the pipeline that declares it and ended with
// its last row, or the application's, where it is closed with its last row and a failure goes back to
// the statement's savepoint (the backend's CursorOwner does that part).
#include <cstdio>

#include "engine/postgres.h"
#include "engine/postgres_backend.h"

namespace engine {
namespace postgres {
namespace {

// The bytes of memory a chunk after the first (kFirstChunkRows) aims at, and the bounds of its rows.
// A chunk small enough that the server's answer fits in the socket's buffers costs the server no
// more than one plain SELECT does; one that fills them costs it half as much again, as it waits
// and wakes to write while this side hands out the chunk before.
constexpr int kMinChunkRows = 64, kMaxChunkRows = 32768;
constexpr std::size_t kChunkBytes = 256u << 10;

class ChunkCursor : public RowCursor {
  public:
    ChunkCursor(PGconn* conn, CursorOwner& owner, const char* endSql)
        : conn_(conn), owner_(owner), endSql_(endSql) {}
    ~ChunkCursor() override {
        Close();
        PQclear(res_);
    }

    // Declares the cursor behind what the owner sends ahead, and reads the first chunk, in one
    // pipeline. A failure is returned with nothing undone (the caller undoes the statement).
    Status Start(const std::string& declare, const std::vector<Oid>& types, const std::vector<const char*>& values,
                 const char* check) {
        if (PQenterPipelineMode(conn_) != 1) return Failure(owner_.Check(nullptr));
        requested_ = kFirstChunkRows;
        bool sent = owner_.SendAhead() &&
                    PQsendQueryParams(conn_, declare.c_str(), static_cast<int>(values.size()), types.data(),
                                      values.data(), nullptr, nullptr, 0) == 1 &&
                    (!check || PQsendQueryParams(conn_, check, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1) &&
                    PQsendQueryParams(conn_, FetchText(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 &&
                    PQpipelineSync(conn_) == 1;
        if (!sent) {
            Status lost = owner_.Check(nullptr); // libpq's words, before leaving the pipeline replaces them
            PQexitPipelineMode(conn_);
            return Failure(lost);
        }
        // What went ahead, the declaration, the check, the first chunk (each aborted after a
        // failure), the sync.
        Status status = owner_.ReadAhead();
        PQclear(Take(&status));
        if (check) PQclear(Take(&status));
        PGresult* chunk = Take(&status);
        PGresult* sync = PQgetResult(conn_);
        const bool synced = sync && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
        PQclear(sync);
        if ((PQexitPipelineMode(conn_) != 1 || !synced) && status.ok()) status = Failure(owner_.Check(nullptr));
        if (!status.ok()) {
            PQclear(chunk);
            closed_ = true;
            return status;
        }
        Arrived(chunk);
        return status;
    }

    // True when the first chunk held every row.
    bool whole() const { return pending_ == Pending::End; }

    bool Next(const Cell** cells, int* columns, Status* status) override {
        if (row_ < rows_ && !owner_.CancelRequested()) {
            *cells = reader_.Read(row_++);
            *columns = reader_.columns();
            return true;
        }
        return NextChunk(cells, columns, status);
    }

  private:
    enum class Pending { None, Fetch, End };

    // The rows of the next chunk, once those of the last are out; the end of the rows, or a failure.
    bool NextChunk(const Cell** cells, int* columns, Status* status) {
        *status = Status();
        while (!failed_) {
            if (owner_.CancelRequested()) {
                *status = Fail(Status::Make(Status::Cancelled, "Query cancelled"));
                return false;
            }
            if (row_ < rows_) {
                *cells = reader_.Read(row_++);
                *columns = reader_.columns();
                return true;
            }
            PQclear(res_);
            res_ = nullptr;
            rows_ = row_ = 0;
            if (pending_ == Pending::None) {
                if (!closed_) { // the end could not be sent
                    *status = Fail(Failure(owner_.Check(nullptr)));
                    return false;
                }
                return false;
            }
            const Pending was = pending_;
            pending_ = Pending::None;
            PGresult* res = PQgetResult(conn_);
            Status outcome = owner_.Check(res);
            while (PGresult* more = PQgetResult(conn_))
                PQclear(more);
            if (!outcome.ok()) {
                PQclear(res);
                *status = Fail(outcome);
                return false;
            }
            if (was == Pending::End) {
                PQclear(res);
                closed_ = true;
                return false;
            }
            Arrived(res);
        }
        return false;
    }

    // Takes chunk res as the rows to hand out and asks for what follows it: the next chunk after a
    // full one, else the end of the cursor.
    void Arrived(PGresult* res) {
        res_ = res;
        rows_ = PQntuples(res);
        row_ = 0;
        reader_.Start(res);
        if (rows_ < requested_) {
            if (PQsendQuery(conn_, endSql_) == 1) pending_ = Pending::End;
            return;
        }
        const std::size_t perRow = PQresultMemorySize(res) / static_cast<std::size_t>(rows_) + 1;
        const std::size_t fit = kChunkBytes / perRow;
        requested_ = fit < kMinChunkRows ? kMinChunkRows : fit > kMaxChunkRows ? kMaxChunkRows : static_cast<int>(fit);
        if (PQsendQuery(conn_, FetchText()) == 1) pending_ = Pending::Fetch;
    }

    // Reads one query's result from the pipeline with the NULL after it; *status keeps the first
    // failure (a query aborted by an earlier one's failure adds none).
    PGresult* Take(Status* status) {
        PGresult* res = PQgetResult(conn_);
        if (res) PQclear(PQgetResult(conn_));
        if (status->ok() && (!res || PQresultStatus(res) != PGRES_PIPELINE_ABORTED)) *status = owner_.Check(res);
        return res;
    }

    // "FETCH FORWARD requested_ FROM the cursor", in fetch_.
    const char* FetchText() {
        std::snprintf(fetch_, sizeof fetch_, "FETCH FORWARD %d FROM %s", requested_, kCursorName);
        return fetch_;
    }

    // A failure with no words of the server's: the connection is gone, or libpq could not send.
    Status Failure(Status status) {
        if (status.ok()) status = Status::Make(Status::Lost, "the connection to the server was lost");
        return status;
    }

    // Ends the rows with status: what was asked for is read and dropped, and the statement undone.
    Status Fail(Status status) {
        failed_ = true;
        PQclear(res_);
        res_ = nullptr;
        rows_ = row_ = 0;
        Drop();
        if (!closed_) {
            closed_ = true;
            owner_.UndoCursor();
        }
        return status;
    }

    // Reads and drops the answer to the query in flight, if any; an end that went through closes.
    void Drop() {
        if (pending_ == Pending::None) return;
        PGresult* res = PQgetResult(conn_);
        const bool ended = pending_ == Pending::End && owner_.Check(res).ok();
        PQclear(res);
        while (PGresult* more = PQgetResult(conn_))
            PQclear(more);
        pending_ = Pending::None;
        if (ended) closed_ = true;
    }

    // Given up before the end of its rows: the cursor closed (its own transaction ended), or the
    // statement undone when the server reports a failure on the way.
    void Close() {
        Drop();
        if (closed_) return;
        closed_ = true;
        if (PQstatus(conn_) != CONNECTION_OK) return;
        if (PQtransactionStatus(conn_) == PQTRANS_INTRANS) {
            PGresult* res = PQexec(conn_, endSql_);
            const bool ok = owner_.Check(res).ok();
            PQclear(res);
            if (ok) return;
        }
        owner_.UndoCursor();
    }

    PGconn* conn_;
    CursorOwner& owner_;
    const char* endSql_; // ends the cursor after its last row: COMMIT of its own transaction, or CLOSE
    RowReader reader_;
    PGresult* res_ = nullptr; // the chunk whose rows are handed out
    int rows_ = 0, row_ = 0;  // its rows, and the next to hand out
    int requested_ = 0;       // the rows the last FETCH asked for
    Pending pending_ = Pending::None;
    bool closed_ = false; // the cursor is closed or undone: nothing is left of it on the server
    bool failed_ = false;
    char fetch_[64];
};

} // namespace

Status OpenCursor(PGconn* conn, CursorOwner& owner, const std::string& declare, const std::vector<Oid>& types,
                  const std::vector<const char*>& values, const char* check, const char* endSql,
                  std::unique_ptr<RowCursor>* cursor, bool* whole) {
    auto opened = std::make_unique<ChunkCursor>(conn, owner, endSql);
    Status status = opened->Start(declare, types, values, check);
    *whole = status.ok() && opened->whole();
    if (status.ok()) *cursor = std::move(opened);
    return status;
}

namespace {

// The rows of a whole result, handed out from memory.
class StoredCursor : public RowCursor {
  public:
    explicit StoredCursor(PGresult* res) : res_(res), rows_(PQntuples(res)) { reader_.Start(res); }
    ~StoredCursor() override { PQclear(res_); }
    bool Next(const Cell** cells, int* columns, Status* status) override {
        if (row_ >= rows_) {
            *status = Status();
            return false;
        }
        *cells = reader_.Read(row_++);
        *columns = reader_.columns();
        return true;
    }

  private:
    PGresult* res_;
    int rows_, row_ = 0;
    RowReader reader_;
};

} // namespace

std::unique_ptr<RowCursor> StoredRows(PGresult* res) {
    return std::make_unique<StoredCursor>(res);
}

// ---- The backend's side: opening a cursor, and what a cursor asks of its backend ----

Status PostgresBackend::Open(const std::string& sql, const std::vector<Value>& params,
                             std::unique_ptr<RowCursor>* cursor) {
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
            versionSql_.assign("DECLARE ")
                .append(kCursorName)
                .append(" NO SCROLL CURSOR FOR ")
                .append(Numbered(sql));
            status = OpenCursor(conn_, *this, versionSql_, types_, values_,
                                check ? versionCheck_.c_str() : nullptr, cursorOwn_ ? "COMMIT" : kCloseCursor,
                                cursor, &whole);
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

Status PostgresBackend::OpenStored(const std::string& sql, const std::vector<Value>& params,
                                   std::unique_ptr<RowCursor>* cursor) {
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

bool PostgresBackend::UndoOpen() {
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

bool PostgresBackend::SendAhead() {
    aheadQueries_ = 0;
    if (cursorOwn_) {
        if (!SendPlain("BEGIN")) return false;
        aheadQueries_++;
    } else if (!SendPreamble()) {
        return false;
    }
    if (timeoutMs_ > 0 || localTimeout_) {
        if (!SendPlain(
                ("SET LOCAL statement_timeout = " + std::to_string(timeoutMs_ > 0 ? timeoutMs_ : 0)).c_str()))
            return false;
        aheadQueries_++;
    }
    return true;
}

Status PostgresBackend::ReadAhead() {
    Status status = cursorOwn_ ? Status() : ReadPreamble();
    for (int i = 0; i < aheadQueries_; i++) {
        Status one = ReadPlain();
        if (status.ok()) status = one;
    }
    aheadQueries_ = 0;
    return status;
}

void PostgresBackend::UndoCursor() {
    if (PQstatus(conn_) != CONNECTION_OK) return;
    if (cursorOwn_) {
        if (PQtransactionStatus(conn_) != PQTRANS_IDLE) Run("ROLLBACK");
        return;
    }
    began_ = cursorBegan_;
    UndoStatement();
    began_ = false;
}

} // namespace postgres
} // namespace engine
