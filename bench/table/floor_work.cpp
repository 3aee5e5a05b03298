// The floors: the same work through each backend's own C API, as an application that needs no
// ODBC would do it. SQLite's values are read typed; libpq's arrive as text and are converted.
#include "table.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace table {

namespace {

// "YYYY-MM-DD" of row r into b (10 characters, no terminator).
void IsoDate(const Row& r, char* b) {
    // Digits are written from the right, so short values come out zero-padded: put(5, 3, 2) sets
    // b[6] to '3' and then b[5] to '0'. Digits beyond n places are dropped.
    auto put = [&](int at, int v, int n) {
        for (int k = at + n - 1; k >= at; k--, v /= 10)
            b[k] = static_cast<char>('0' + v % 10);
    };
    put(0, r.year, 4);
    b[4] = '-';
    put(5, r.month, 2);
    b[7] = '-';
    put(8, r.day, 2);
}

} // namespace

// ---- SQLite ---------------------------------------------------------------------------------------

sqlite3* OpenSqlite(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it has to be closed;
        // closing null does nothing.
        sqlite3_close(db);
        throw Failure("cannot open the SQLite file " + path);
    }
    // WAL mode stays with the database file, but synchronous belongs to the connection, so it is
    // set on every open.
    SqliteExec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
    return db;
}

void SqliteExec(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        // The text is copied before sqlite3_free releases it; err can be null even on failure.
        std::string message = sql + ": " + (err ? err : "?");
        sqlite3_free(err);
        throw Failure(message);
    }
}

Times FetchSqlite(sqlite3* db, const std::string& select, long rows) {
    // Made before the watch starts, and finished after it is read; only the per-row Add falls
    // inside the timed part.
    RowCheck check(rows);
    Stopwatch watch;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, select.c_str(), -1, &st, nullptr) != SQLITE_OK) throw Failure(sqlite3_errmsg(db));
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        int year = 0, month = 0, day = 0;
        const char* name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        // Asked for after sqlite3_column_text, so that it is the byte length of that UTF-8 text.
        // The name pointer holds until the next sqlite3_step, so the row must be checked within
        // this iteration.
        long nameLength = sqlite3_column_bytes(st, 1);
        if (!ParseIsoDate(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)), &year, &month, &day))
            throw Failure("wrong value: born", true);
        check.Add(sqlite3_column_int(st, 0), name ? name : "", nameLength, sqlite3_column_double(st, 2), year,
                  month, day);
    }
    sqlite3_finalize(st);
    // The loop ends on an error as well as at the last row; only SQLITE_DONE means the whole
    // result was read.
    if (rc != SQLITE_DONE) throw Failure(sqlite3_errmsg(db));
    Times t = watch.Elapsed();
    check.Finish();
    return t;
}

Times InsertSqlite(sqlite3* db, const std::string& table, long n, bool oneTransaction) {
    Stopwatch watch;
    sqlite3_stmt* st = nullptr;
    std::string sql = "insert into " + table + " values (?, ?, ?, ?)";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw Failure(sqlite3_errmsg(db));
    // Without this BEGIN, each sqlite3_step below commits its own row.
    if (oneTransaction) SqliteExec(db, "BEGIN");
    char born[10];
    for (long i = 0; i < n; i++) {
        Row r;
        MakeRow(i, &r);
        IsoDate(r, born);
        sqlite3_bind_int(st, 1, r.id);
        // SQLITE_STATIC means SQLite keeps the pointer and makes no copy, so r and born must stay
        // unchanged until the step is done. Both texts are passed with explicit lengths, as born
        // has no terminator.
        sqlite3_bind_text(st, 2, r.name, kNameLength, SQLITE_STATIC);
        sqlite3_bind_double(st, 3, r.price);
        sqlite3_bind_text(st, 4, born, sizeof born, SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) {
            std::string message = sqlite3_errmsg(db);
            sqlite3_finalize(st);
            throw Failure(message);
        }
        // A stepped statement must be reset before it accepts new bindings for the next row.
        sqlite3_reset(st);
    }
    if (oneTransaction) SqliteExec(db, "COMMIT");
    sqlite3_finalize(st);
    return watch.Elapsed();
}

// ---- libpq ----------------------------------------------------------------------------------------

PGconn* ConnectLibpq(const std::string& conninfo) {
    PGconn* c = PQconnectdb(conninfo.c_str());
    // PQconnectdb returns an object for a failed connection too; it holds the error text and still
    // needs PQfinish, so the message is copied first.
    if (PQstatus(c) != CONNECTION_OK) {
        std::string message = std::string("libpq: ") + PQerrorMessage(c);
        PQfinish(c);
        throw Failure(message);
    }
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr); // DROP ... IF EXISTS notices
    return c;
}

void PgExec(PGconn* c, const std::string& sql) {
    PGresult* res = PQexec(c, sql.c_str());
    ExecStatusType status = PQresultStatus(res);
    PQclear(res);
    // The error text belongs to the connection, so it survives the PQclear above. The SQL is cut
    // to 60 characters to keep long statements out of the message.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw Failure(sql.substr(0, 60) + ": " + PQerrorMessage(c));
}

Times FetchLibpq(PGconn* c, const std::string& select, long rows) {
    RowCheck check(rows);
    Stopwatch watch;
    // PQexec collects the complete result in client memory before the first row is looked at,
    // unlike the stepping in FetchSqlite.
    PGresult* res = PQexec(c, select.c_str());
    if (PQresultStatus(res) != PGRES_TUPLES_OK) {
        PQclear(res);
        throw Failure(PQerrorMessage(c));
    }
    const int n = PQntuples(res);
    for (int r = 0; r < n; r++) {
        // PQgetvalue gives an empty string for NULL, which the conversions below would turn into
        // 0, so NULL has to be ruled out first.
        for (int col = 0; col < 4; col++)
            if (PQgetisnull(res, r, col)) throw Failure("wrong value: NULL read", true);
        int year = 0, month = 0, day = 0;
        if (!ParseIsoDate(PQgetvalue(res, r, 3), &year, &month, &day)) throw Failure("wrong value: born", true);
        check.Add(std::atol(PQgetvalue(res, r, 0)), PQgetvalue(res, r, 1), PQgetlength(res, r, 1),
                  std::strtod(PQgetvalue(res, r, 2), nullptr), year, month, day);
    }
    PQclear(res);
    Times t = watch.Elapsed();
    check.Finish();
    return t;
}

namespace {

// Row i's four values as text parameters.
struct TextRow {
    char id[16], name[kNameLength + 1], price[32], born[11];
    // These point into this same object, so a copied TextRow would still refer to the original's
    // buffers. InsertLibpq keeps one instance and refills it.
    const char* values[4] = {id, name, price, born};
    // std::to_chars writes no terminator, so one is put at the end it returns; the "- 1" leaves
    // room for it. The price becomes the shortest text that parses back to the same value.
    void Fill(long i) {
        Row r;
        MakeRow(i, &r);
        *std::to_chars(id, id + sizeof id - 1, r.id).ptr = '\0';
        std::memcpy(name, r.name, kNameLength);
        name[kNameLength] = '\0';
        *std::to_chars(price, price + sizeof price - 1, r.price).ptr = '\0';
        IsoDate(r, born);
        born[10] = '\0';
    }
};

// Takes over res and clears it whatever the status, so callers can pass a libpq call's result
// directly.
void Expect(PGconn* c, PGresult* res, ExecStatusType want, const char* what) {
    ExecStatusType got = PQresultStatus(res);
    PQclear(res);
    if (got != want) throw Failure(std::string(what) + ": " + PQerrorMessage(c));
}

} // namespace

Times InsertLibpq(PGconn* c, const std::string& table, long n, PgInsert how) {
    TextRow t;
    Stopwatch watch;
    if (how == PgInsert::Copy) {
        Expect(c, PQexec(c, ("COPY " + table + " FROM STDIN").c_str()), PGRES_COPY_IN, "COPY");
        std::string chunk;
        for (long i = 0; i < n; i++) {
            t.Fill(i);
            // COPY's text format: tabs between columns, a newline after each row. Nothing is
            // escaped, so no value may contain a tab, newline or backslash.
            for (int k = 0; k < 4; k++) {
                chunk += t.values[k];
                chunk += k < 3 ? '\t' : '\n';
            }
            // Rows are gathered into chunks of just over 60000 bytes; the second condition sends
            // the shorter remainder after the last row.
            if (chunk.size() > 60000 || i + 1 == n) {
                if (PQputCopyData(c, chunk.data(), static_cast<int>(chunk.size())) != 1)
                    throw Failure(PQerrorMessage(c));
                chunk.clear();
            }
        }
        if (PQputCopyEnd(c, nullptr) != 1) throw Failure(PQerrorMessage(c));
        Expect(c, PQgetResult(c), PGRES_COMMAND_OK, "COPY end");
        // libpq takes no new command until PQgetResult has returned null.
        while (PGresult* extra = PQgetResult(c))
            PQclear(extra);
        return watch.Elapsed();
    }
    // No parameter types are given, so the server infers them from the table's columns.
    Expect(c, PQprepare(c, "table_ins", ("INSERT INTO " + table + " VALUES ($1, $2, $3, $4)").c_str(), 0, nullptr),
           PGRES_COMMAND_OK, "PQprepare");
    if (how == PgInsert::EachCommitted) {
        for (long i = 0; i < n; i++) {
            t.Fill(i);
            // Outside a transaction block each execution commits by itself. Null lengths and
            // formats mean that all four values are terminated text.
            Expect(c, PQexecPrepared(c, "table_ins", 4, t.values, nullptr, nullptr, 0), PGRES_COMMAND_OK, "insert");
        }
    } else {
        // A Sync each kRowArray rows: each batch is one implicit transaction, as a parameter array is.
        if (PQenterPipelineMode(c) != 1) throw Failure(PQerrorMessage(c));
        for (long done = 0; done < n;) {
            // With kRowArray at 1,000 and n at 2,500, the batches are 1,000, 1,000 and 500.
            const long count = std::min<long>(kRowArray, n - done);
            for (long k = 0; k < count; k++) {
                t.Fill(done + k);
                // libpq copies the parameters into its output buffer before returning, so t can be
                // refilled for the next row at once.
                if (PQsendQueryPrepared(c, "table_ins", 4, t.values, nullptr, nullptr, 0) != 1)
                    throw Failure(PQerrorMessage(c));
            }
            if (PQpipelineSync(c) != 1) throw Failure(PQerrorMessage(c));
            for (long k = 0; k < count; k++) {
                Expect(c, PQgetResult(c), PGRES_COMMAND_OK, "pipelined insert");
                if (PGresult* end = PQgetResult(c)) { // each query's results end with a null
                    PQclear(end);
                    throw Failure("pipelined insert: more than one result");
                }
            }
            // The sync has a result of its own after those of the batch, with no null following
            // it, so the next batch can start directly.
            Expect(c, PQgetResult(c), PGRES_PIPELINE_SYNC, "pipeline sync");
            done += count;
        }
        // Leaving pipeline mode succeeds only once every queued result has been read.
        if (PQexitPipelineMode(c) != 1) throw Failure(PQerrorMessage(c));
    }
    Times spent = watch.Elapsed();
    // Runs after the watch is read, so it is not timed. It frees the name, which a later PQprepare
    // on this connection would otherwise find taken.
    PgExec(c, "DEALLOCATE table_ins");
    return spent;
}

Times ConnectLibpq(const std::string& conninfo, int n) {
    Stopwatch watch;
    for (int i = 0; i < n; i++)
        PQfinish(ConnectLibpq(conninfo));
    return watch.Elapsed();
}

} // namespace table
