// Side by side, in one run: the same reads, inserts and growth cases through the unixODBC driver
// manager against this driver (embedded engine) and against SQLite's ODBC driver, and the same reads
// through SQLite's C API, on the same rows. Each case prints one line with rows per second and ratios.
//
// Every ODBC call goes to the driver manager; the drivers are reached through connection strings
// (DRIVER={mSQL} and DRIVER={SQLite3}, registered by scripts/bench in a private odbcinst.ini). The
// client library is linked only for the growth cases' "client" side, beneath the driver.
// Cases that can run away (long WHERE texts, many statements, a 2-million-row result) run in a child
// process of their own, stopped by an alarm past the time bound, so their memory is measured alone.
//
// Usage: odbc_compare [--load] [--full] [--cases LIST] [--sides LIST] [--rows N] [--inserts N]
//                     [--reps N] [--bound SECONDS] [--ours CONN] [--sqlite-db PATH] [--sqlite-odbc CONN]
//                     [--client-db NAME] [--tsv]
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include "msql/msql.h"

#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// What the run was asked for.
struct Options {
    std::string ours = "DRIVER={mSQL};DSN=bench";
    std::string sqliteDb = "bench.sqlite";
    std::string sqliteOdbc; // made from sqliteDb when empty
    bool load = false;
    bool full = false;
    bool tsv = false;
    int rows = 100000;   // rows loaded into bench and fetched
    int inserts = 20000; // rows inserted per side in the insert case
    int reps = 3;        // fetch and insert repeated, best time kept
    int bound = 20;      // seconds before a growth case is stopped
    std::string cases = "fetch,insert,array,or,in,stmts,memory";
    std::string sides = "ours,sqlite-odbc,sqlite-odbc-step,capi,client";
    std::string clientDb = "bench"; // the database the client side selects
    std::vector<int> growth;        // sizes of the OR and IN cases
    std::vector<int> stmts;         // numbers of statements
    int memoryRows = 0;             // rows of the stored-result case
};
Options opt;

// capi: SQLite's C API on the SQLite file; client: our mSQL client library (msqlQuery), the layer
// beneath this driver, on the driver's data (growth cases only, to show the engine without the driver's
// statement buffer); sqlite-odbc-step: SQLite's ODBC driver with StepAPI=1 (rows stepped as fetched
// rather than all read at execute, its default), fetch only.
const char* const kSideName[] = {"ours", "sqlite-odbc", "capi", "client", "sqlite-odbc-step"};
enum Side { kOurs = 0, kSqliteOdbc = 1, kCapi = 2, kClient = 3, kStep = 4 };

bool Listed(const std::string& list, const std::string& item) {
    std::string padded = "," + list + ",";
    return padded.find("," + item + ",") != std::string::npos;
}
bool WantSide(Side s) {
    return Listed(opt.sides, kSideName[s]);
}
bool WantCase(const char* c) {
    return Listed(opt.cases, c);
}

double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The process's CPU time (user and system): steadier than the clock on a machine shared with others.
double Cpu() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Wall-clock and CPU seconds of one piece of work; Best keeps the smaller of each.
struct Times {
    double wall = 0, cpu = 0;
    static Times Since(double wall0, double cpu0) { return {Now() - wall0, Cpu() - cpu0}; }
    void Best(const Times& t, bool first) {
        if (first || t.wall < wall) wall = t.wall;
        if (first || t.cpu < cpu) cpu = t.cpu;
    }
};

[[noreturn]] void Die(const char* what) {
    std::fprintf(stderr, "odbc_compare: %s\n", what);
    std::exit(1);
}

// Prints the diagnostics of an ODBC handle and stops when rc failed.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char* what) {
    if (SQL_SUCCEEDED(rc)) return;
    std::fprintf(stderr, "odbc_compare: %s failed (%d)\n", what, rc);
    SQLCHAR state[6], text[512];
    SQLINTEGER native;
    SQLSMALLINT len;
    for (SQLSMALLINT i = 1; SQLGetDiagRec(type, h, i, state, &native, text, sizeof text, &len) == SQL_SUCCESS;
         i++)
        std::fprintf(stderr, "  %s: %s\n", state, text);
    std::exit(1);
}

// The first diagnostic of a handle, for cases that report a refusal instead of stopping.
std::string Diagnostic(SQLSMALLINT type, SQLHANDLE h) {
    SQLCHAR state[6] = "", text[300] = "";
    SQLINTEGER native;
    SQLSMALLINT len;
    SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len);
    std::string s = reinterpret_cast<char*>(state);
    s += " ";
    s += reinterpret_cast<char*>(text);
    if (s.size() > 120) s.resize(120);
    return s;
}

// One connection through the driver manager.
struct Odbc {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    Side side;

    explicit Odbc(Side s) : side(s) {
        std::string conn = s == kOurs   ? opt.ours
                           : s == kStep ? opt.sqliteOdbc + ";StepAPI=1"
                                        : opt.sqliteOdbc;
        Check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_HANDLE_ENV, env,
              "SQLAllocHandle(ENV)");
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
        Check(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "SQLAllocHandle(DBC)");
        SQLCHAR out[1024];
        SQLSMALLINT outLen;
        Check(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)conn.c_str(), SQL_NTS, out, sizeof out, &outLen,
                               SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, dbc, conn.c_str());
    }
    ~Odbc() {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    SQLHSTMT Stmt() {
        SQLHSTMT h;
        Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h), SQL_HANDLE_DBC, dbc, "SQLAllocHandle(STMT)");
        return h;
    }
    // Runs a statement; a failure stops the run unless tolerated.
    void Run(const char* sql, bool tolerate = false) {
        SQLHSTMT h = Stmt();
        SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)sql, SQL_NTS);
        if (!tolerate) Check(rc, SQL_HANDLE_STMT, h, sql);
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
};

// The values of row i, the same on every side; only the date's text differs by dialect.
struct Row {
    int id;
    char name[24];
    double price;
    int year, month, day;
    char note[64];
};
void MakeRow(int i, Row* r) {
    r->id = i + 1;
    std::snprintf(r->name, sizeof r->name, "customer %07d", (i * 7919) % 10000000);
    r->price = (i % 100000) / 100.0 + 0.25;
    r->year = 1950 + i % 70;
    r->month = 1 + i % 12;
    r->day = 1 + i % 28;
    std::snprintf(r->note, sizeof r->note, "note %d: order shipped to warehouse %d", i, i % 97);
}
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Inserts rows [0, n) into table through one prepared statement, a row per execution (autocommit).
void InsertOdbc(Odbc& c, const char* table, int n) {
    std::string sql = std::string("insert into ") + table + " values (?, ?, ?, ?, ?)";
    SQLHSTMT h = c.Stmt();
    Check(SQLPrepare(h, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, h, "SQLPrepare(insert)");
    Row r;
    SQL_DATE_STRUCT date;
    SQLLEN nameLen = SQL_NTS, noteLen = SQL_NTS, fixed = 0;
    Check(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &r.id, 0, &fixed),
          SQL_HANDLE_STMT, h, "SQLBindParameter(1)");
    Check(
        SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 20, 0, r.name, sizeof r.name, &nameLen),
        SQL_HANDLE_STMT, h, "SQLBindParameter(2)");
    Check(SQLBindParameter(h, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &r.price, 0, &fixed),
          SQL_HANDLE_STMT, h, "SQLBindParameter(3)");
    Check(SQLBindParameter(h, 4, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &date, 0, &fixed),
          SQL_HANDLE_STMT, h, "SQLBindParameter(4)");
    Check(SQLBindParameter(h, 5, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, r.note, sizeof r.note,
                           &noteLen),
          SQL_HANDLE_STMT, h, "SQLBindParameter(5)");
    for (int i = 0; i < n; i++) {
        MakeRow(i, &r);
        date.year = (SQLSMALLINT)r.year;
        date.month = (SQLUSMALLINT)r.month;
        date.day = (SQLUSMALLINT)r.day;
        Check(SQLExecute(h), SQL_HANDLE_STMT, h, "SQLExecute(insert)");
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// One row of a parameter array bound row-wise: each value with its length beside it.
struct ArrayRow {
    SQLINTEGER id;
    SQLLEN idLen;
    char name[24];
    SQLLEN nameLen;
    double price;
    SQLLEN priceLen;
    SQL_DATE_STRUCT born;
    SQLLEN bornLen;
    char note[64];
    SQLLEN noteLen;
};

// Inserts rows [0, n) into table through one prepared statement run with arrays of `batch` rows
// bound row-wise (SQL_ATTR_PARAMSET_SIZE), autocommit: what pyodbc's fast_executemany does.
void InsertArrayOdbc(Odbc& c, const char* table, int n, int batch) {
    std::string sql = std::string("insert into ") + table + " values (?, ?, ?, ?, ?)";
    SQLHSTMT h = c.Stmt();
    Check(SQLPrepare(h, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, h, "SQLPrepare(array insert)");
    std::vector<ArrayRow> rows(static_cast<std::size_t>(batch));
    std::vector<SQLUSMALLINT> status(static_cast<std::size_t>(batch));
    SQLULEN processed = 0;
    Check(SQLSetStmtAttr(h, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)sizeof(ArrayRow), 0), SQL_HANDLE_STMT, h,
          "SQL_ATTR_PARAM_BIND_TYPE");
    Check(SQLSetStmtAttr(h, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0), SQL_HANDLE_STMT, h,
          "SQL_ATTR_PARAM_STATUS_PTR");
    Check(SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_HANDLE_STMT, h,
          "SQL_ATTR_PARAMS_PROCESSED_PTR");
    ArrayRow& r = rows[0];
    Check(SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &r.id, 0, &r.idLen),
          SQL_HANDLE_STMT, h, "SQLBindParameter(1)");
    Check(SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 20, 0, r.name, sizeof r.name, &r.nameLen),
          SQL_HANDLE_STMT, h, "SQLBindParameter(2)");
    Check(SQLBindParameter(h, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &r.price, 0, &r.priceLen),
          SQL_HANDLE_STMT, h, "SQLBindParameter(3)");
    Check(SQLBindParameter(h, 4, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &r.born, 0, &r.bornLen),
          SQL_HANDLE_STMT, h, "SQLBindParameter(4)");
    Check(SQLBindParameter(h, 5, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0, r.note, sizeof r.note,
                           &r.noteLen),
          SQL_HANDLE_STMT, h, "SQLBindParameter(5)");
    for (int done = 0; done < n; done += batch) {
        const int count = std::min(batch, n - done);
        for (int k = 0; k < count; k++) {
            Row v;
            MakeRow(done + k, &v);
            ArrayRow& a = rows[static_cast<std::size_t>(k)];
            a.id = v.id;
            std::memcpy(a.name, v.name, sizeof a.name);
            a.price = v.price;
            a.born.year = (SQLSMALLINT)v.year;
            a.born.month = (SQLUSMALLINT)v.month;
            a.born.day = (SQLUSMALLINT)v.day;
            std::memcpy(a.note, v.note, sizeof a.note);
            a.idLen = a.priceLen = a.bornLen = 0;
            a.nameLen = a.noteLen = SQL_NTS;
        }
        Check(SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)(SQLULEN)count, 0), SQL_HANDLE_STMT, h,
              "SQL_ATTR_PARAMSET_SIZE");
        Check(SQLExecute(h), SQL_HANDLE_STMT, h, "SQLExecute(array insert)");
        if (processed != (SQLULEN)count) Die("parameter array: not every set was processed");
        for (int k = 0; k < count; k++)
            if (status[static_cast<std::size_t>(k)] != SQL_PARAM_SUCCESS) Die("parameter array: a set failed");
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

const char* kOursTable = "(id int, name char(20), price real, born date, note text(40))";
const char* kSqliteTable = "(id integer, name char(20), price real, born date, note text)";

// Makes a fresh, empty table on one ODBC side.
void FreshTable(Odbc& c, const char* table) {
    std::string drop = std::string("drop table ") + table;
    if (c.side == kSqliteOdbc) drop = std::string("drop table if exists ") + table;
    c.Run(drop.c_str(), c.side == kOurs);
    c.Run(
        (std::string("create table ") + table + " " + (c.side == kOurs ? kOursTable : kSqliteTable)).c_str());
}

void SqliteExec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "odbc_compare: %s: %s\n", sql, err ? err : "?");
        std::exit(1);
    }
}

sqlite3* OpenSqlite() {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(opt.sqliteDb.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        Die("cannot open the SQLite file");
    SqliteExec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
    return db;
}

// Loads bench (opt.rows rows) and mult (20 rows, for the 2-million-row join) on both sides.
void Load() {
    double t0 = Now();
    {
        Odbc c(kOurs);
        FreshTable(c, "bench");
        InsertOdbc(c, "bench", opt.rows);
        c.Run("drop table mult", true);
        c.Run("create table mult (k int)");
        for (int k = 0; k < 20; k++)
            c.Run(("insert into mult values (" + std::to_string(k) + ")").c_str());
    }
    double t1 = Now();
    sqlite3* db = OpenSqlite();
    SqliteExec(db, "DROP TABLE IF EXISTS bench; DROP TABLE IF EXISTS mult;");
    SqliteExec(db, (std::string("CREATE TABLE bench ") + kSqliteTable).c_str());
    SqliteExec(db, "CREATE TABLE mult (k integer); BEGIN;");
    sqlite3_stmt* st;
    sqlite3_prepare_v2(db, "INSERT INTO bench VALUES (?, ?, ?, ?, ?)", -1, &st, nullptr);
    Row r;
    char date[16];
    for (int i = 0; i < opt.rows; i++) {
        MakeRow(i, &r);
        std::snprintf(date, sizeof date, "%04d-%02d-%02d", r.year, r.month, r.day);
        sqlite3_bind_int(st, 1, r.id);
        sqlite3_bind_text(st, 2, r.name, -1, SQLITE_STATIC);
        sqlite3_bind_double(st, 3, r.price);
        sqlite3_bind_text(st, 4, date, -1, SQLITE_STATIC);
        sqlite3_bind_text(st, 5, r.note, -1, SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) Die(sqlite3_errmsg(db));
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    for (int k = 0; k < 20; k++)
        SqliteExec(db, ("INSERT INTO mult VALUES (" + std::to_string(k) + ")").c_str());
    SqliteExec(db, "COMMIT;");
    sqlite3_close(db);
    std::printf("loaded %d rows: ours %.1f s (through the driver), sqlite %.1f s (C API, one transaction)\n",
                opt.rows, t1 - t0, Now() - t1);
}

// What a fetch saw, to check that every side read the same rows.
struct Tally {
    long rows = 0;
    long long ids = 0;
    long long textBytes = 0; // name and note
    double prices = 0;
    bool operator==(const Tally& o) const {
        return rows == o.rows && ids == o.ids && textBytes == o.textBytes && prices == o.prices;
    }
};

const char* kSelect = "select id, name, price, born, note from bench";

// Fetches every row: id, name and price bound, born and note read with SQLGetData as text.
// Returns the time from SQLExecDirect to the last SQLFetch.
Times FetchOdbc(Odbc& c, Tally* t) {
    SQLHSTMT h = c.Stmt();
    SQLINTEGER id;
    char name[32], born[32], note[256];
    double price;
    SQLLEN idInd, nameInd, priceInd, bornInd, noteInd;
    double t0 = Now(), c0 = Cpu();
    Check(SQLExecDirect(h, (SQLCHAR*)kSelect, SQL_NTS), SQL_HANDLE_STMT, h, kSelect);
    SQLBindCol(h, 1, SQL_C_SLONG, &id, 0, &idInd);
    SQLBindCol(h, 2, SQL_C_CHAR, name, sizeof name, &nameInd);
    SQLBindCol(h, 3, SQL_C_DOUBLE, &price, 0, &priceInd);
    SQLRETURN rc;
    while ((rc = SQLFetch(h)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
        Check(SQLGetData(h, 4, SQL_C_CHAR, born, sizeof born, &bornInd), SQL_HANDLE_STMT, h, "SQLGetData(4)");
        Check(SQLGetData(h, 5, SQL_C_CHAR, note, sizeof note, &noteInd), SQL_HANDLE_STMT, h, "SQLGetData(5)");
        t->rows++;
        t->ids += id;
        t->textBytes += nameInd + noteInd;
        t->prices += price;
    }
    Times spent = Times::Since(t0, c0);
    if (rc != SQL_NO_DATA) Check(rc, SQL_HANDLE_STMT, h, "SQLFetch");
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return spent;
}

// The same rows through SQLite's C API: sqlite3_step, and every value taken as text and copied out.
Times FetchCapi(sqlite3* db, Tally* t) {
    char values[5][256];
    double t0 = Now(), c0 = Cpu();
    sqlite3_stmt* st;
    if (sqlite3_prepare_v2(db, kSelect, -1, &st, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(db));
    while (sqlite3_step(st) == SQLITE_ROW) {
        int len[5];
        for (int c = 0; c < 5; c++) {
            const unsigned char* v = sqlite3_column_text(st, c);
            len[c] = std::min(sqlite3_column_bytes(st, c), 255);
            std::memcpy(values[c], v ? (const char*)v : "", len[c]);
            values[c][len[c]] = '\0';
        }
        t->rows++; // the values are not parsed: only copied, as the work compared asks
        t->textBytes += len[1] + len[4];
    }
    sqlite3_finalize(st);
    return Times::Since(t0, c0);
}

// One output line: a case, each side's figure, the ratios. The tsv lines feed scripts/bench.
void Report(const char* name, const std::string& line) {
    std::printf("%-26s %s\n", name, line.c_str());
}
void Tsv(const char* name, const char* key, double value) {
    if (opt.tsv) std::printf("#tsv\t%s\t%s\t%.6g\n", name, key, value);
}
std::string Fmt(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

// "ours/NAME 1.23 (cpu 1.25)": how many times the other side's time ours is, by the clock and by CPU.
std::string Ratio(const char* caseName, const char* name, const char* key, const Times& num,
                  const Times& den) {
    Tsv(caseName, key, num.wall / den.wall);
    Tsv(caseName, (std::string(key) + "_cpu").c_str(), num.cpu / den.cpu);
    return std::string(name) + Fmt(" %.2f", num.wall / den.wall) + Fmt(" (cpu %.2f)  ", num.cpu / den.cpu);
}

void FetchCase() {
    const Side order[] = {kOurs, kSqliteOdbc, kStep, kCapi};
    Times best[5];
    Tally tally[5];
    Odbc* conn[5] = {};
    for (Side s : order)
        if (s != kCapi && WantSide(s)) conn[s] = new Odbc(s);
    sqlite3* db = WantSide(kCapi) ? OpenSqlite() : nullptr;
    for (int rep = 0; rep < opt.reps; rep++) {
        for (Side s : order) { // sides interleaved, so a busy moment of the machine hits all
            if (!WantSide(s)) continue;
            Tally t;
            best[s].Best(s == kCapi ? FetchCapi(db, &t) : FetchOdbc(*conn[s], &t), rep == 0);
            tally[s] = t;
        }
    }
    for (Odbc* c : conn)
        delete c;
    if (db) sqlite3_close(db);
    std::string line;
    for (Side s : order) {
        if (!WantSide(s)) continue;
        double rate = tally[s].rows / best[s].wall;
        line += std::string(kSideName[s]) + " " + Fmt("%.0f rows/s", rate) + "  ";
        Tsv("fetch", (std::string(kSideName[s]) + "_rows_per_s").c_str(), rate);
        const Tally& ref = tally[WantSide(kOurs) ? kOurs : s];
        bool same =
            s == kCapi ? tally[s].rows == ref.rows && tally[s].textBytes == ref.textBytes : tally[s] == ref;
        if (tally[s].rows != opt.rows || !same)
            line += "[rows differ: " + std::to_string(tally[s].rows) + "]  ";
    }
    if (WantSide(kOurs) && WantSide(kSqliteOdbc))
        line += Ratio("fetch", "ours/sqlite-odbc", "ours_over_sqlite_odbc", best[kSqliteOdbc], best[kOurs]);
    if (WantSide(kOurs) && WantSide(kStep))
        line +=
            Ratio("fetch", "ours/sqlite-odbc-step", "ours_over_sqlite_odbc_step", best[kStep], best[kOurs]);
    if (WantSide(kOurs) && WantSide(kCapi))
        line += Ratio("fetch", "ours-time/capi-time", "ours_time_over_capi_time", best[kOurs], best[kCapi]);
    Report(("fetch " + std::to_string(opt.rows) + " rows").c_str(), line);
}

void InsertCase() {
    Times best[2];
    for (int rep = 0; rep < opt.reps; rep++) {
        for (int s = 0; s < 2; s++) {
            if (!WantSide(Side(s))) continue;
            Odbc c{Side(s)};
            FreshTable(c, "ins");
            double t0 = Now(), c0 = Cpu();
            InsertOdbc(c, "ins", opt.inserts);
            best[s].Best(Times::Since(t0, c0), rep == 0);
        }
    }
    std::string line;
    for (int s = 0; s < 2; s++) {
        if (!WantSide(Side(s))) continue;
        double rate = opt.inserts / best[s].wall;
        line += std::string(kSideName[s]) + " " + Fmt("%.0f rows/s", rate) + "  ";
        Tsv("insert", (std::string(kSideName[s]) + "_rows_per_s").c_str(), rate);
    }
    if (WantSide(kOurs) && WantSide(kSqliteOdbc))
        line += Ratio("insert", "ours/sqlite-odbc", "ours_over_sqlite_odbc", best[kSqliteOdbc], best[kOurs]);
    Report(("insert " + std::to_string(opt.inserts) + " rows").c_str(), line);
}

// SQLite's C API inserting rows [0, n) into a fresh table with one prepared statement in one
// transaction: the floor of the array case.
void InsertCapi(int n) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(opt.sqliteDb.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        Die("cannot open the SQLite file");
    SqliteExec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; drop table if exists arr");
    SqliteExec(db, (std::string("create table arr ") + kSqliteTable).c_str());
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "insert into arr values (?, ?, ?, ?, ?)", -1, &st, nullptr) != SQLITE_OK)
        Die("cannot prepare the C API insert");
    SqliteExec(db, "BEGIN");
    for (int i = 0; i < n; i++) {
        Row r;
        MakeRow(i, &r);
        char born[16];
        std::snprintf(born, sizeof born, "%04d-%02d-%02d", r.year, r.month, r.day);
        sqlite3_bind_int(st, 1, r.id);
        sqlite3_bind_text(st, 2, r.name, -1, SQLITE_STATIC);
        sqlite3_bind_double(st, 3, r.price);
        sqlite3_bind_text(st, 4, born, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 5, r.note, -1, SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_DONE) Die("C API insert failed");
        sqlite3_reset(st);
    }
    SqliteExec(db, "COMMIT");
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// --inserts rows (at least 100,000) through parameter arrays of 1,000 rows on both drivers, beside
// SQLite's C API in one transaction.
void ArrayCase() {
    const int n = std::max(opt.inserts, 100000), batch = 1000;
    Times best[3];
    for (int rep = 0; rep < opt.reps; rep++) {
        for (int s = 0; s < 3; s++) {
            if (!WantSide(Side(s))) continue;
            double t0 = Now(), c0 = Cpu();
            if (s == kCapi) {
                InsertCapi(n);
            } else {
                Odbc c{Side(s)};
                FreshTable(c, "arr");
                t0 = Now(), c0 = Cpu();
                InsertArrayOdbc(c, "arr", n, batch);
            }
            best[s].Best(Times::Since(t0, c0), rep == 0);
        }
    }
    std::string line;
    for (int s = 0; s < 3; s++) {
        if (!WantSide(Side(s))) continue;
        double rate = n / best[s].wall;
        line += std::string(kSideName[s]) + " " + Fmt("%.0f rows/s", rate) + "  ";
        Tsv("array", (std::string(kSideName[s]) + "_rows_per_s").c_str(), rate);
    }
    if (WantSide(kOurs) && WantSide(kSqliteOdbc))
        line += Ratio("array", "ours/sqlite-odbc", "ours_over_sqlite_odbc", best[kSqliteOdbc], best[kOurs]);
    if (WantSide(kOurs) && WantSide(kCapi))
        line += Ratio("array", "ours-time/capi-time", "ours_time_over_capi_time", best[kOurs], best[kCapi]);
    Report(("array " + std::to_string(n) + " rows").c_str(), line);
}

// ---- Cases run in a child process of their own ----------------------------------------------------

// The text of a growth case: a WHERE of n OR terms, or an IN list of n literals.
std::string GrowthSql(const std::string& kind, int n) {
    std::string sql = "select id from bench where ";
    sql.reserve(sql.size() + std::size_t(n) * 14);
    if (kind == "or") {
        for (int i = 0; i < n; i++) {
            if (i) sql += " or ";
            sql += "id = " + std::to_string(1 + (i * 37) % opt.rows);
        }
    } else {
        sql += "id in (";
        for (int i = 0; i < n; i++) {
            if (i) sql += ", ";
            sql += std::to_string(1 + (i * 37) % opt.rows);
        }
        sql += ")";
    }
    return sql;
}

// Reads /proc/self/status's line of a field (VmRSS, VmHWM) in kB.
long StatusKb(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') kb = std::atol(line + n + 1);
    std::fclose(f);
    return kb;
}
std::size_t HeapBytes() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The OR or IN statement of size n through the client library alone: msqlQuery and msqlStoreResult.
int ChildClient(const std::string& kind, int n) {
    int sock = msqlConnect(nullptr);
    if (sock < 0 || msqlSelectDB(sock, opt.clientDb.c_str()) != 0) Die("client library: cannot connect");
    std::string sql = GrowthSql(kind, n);
    double t0 = Now();
    int rows = msqlQuery(sock, sql.c_str());
    m_result* result = rows >= 0 ? msqlStoreResult() : nullptr;
    double t1 = Now();
    if (result) msqlFreeResult(result);
    std::printf("secs %.6f\nrows %d\nbytes %zu\n", t1 - t0, rows < 0 ? 0 : rows, sql.size());
    if (rows < 0) {
        char text[300];
        std::string err = msqlGetErrMsg(text);
        if (err.size() > 120) err.resize(120);
        std::printf("error %s\n", err.c_str());
    }
    msqlClose(sock);
    std::fflush(stdout);
    return 0;
}

// Runs one measurement in this (child) process and prints "key value" lines for the parent.
int Child(const std::string& kind, Side side, int n) {
    if (side == kClient) return ChildClient(kind, n);
    Odbc c(side);
    if (kind == "or" || kind == "in") {
        std::string sql = GrowthSql(kind, n);
        SQLHSTMT h = c.Stmt();
        double t0 = Now();
        SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS);
        long rows = 0;
        if (SQL_SUCCEEDED(rc))
            while (SQL_SUCCEEDED(SQLFetch(h)))
                rows++;
        std::printf("secs %.6f\nrows %ld\n", Now() - t0, rows);
        if (!SQL_SUCCEEDED(rc)) std::printf("error %s\n", Diagnostic(SQL_HANDLE_STMT, h).c_str());
        std::printf("bytes %zu\n", sql.size());
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    } else if (kind == "stmts") {
        std::vector<SQLHSTMT> hs(std::size_t(n), SQL_NULL_HSTMT);
        double t0 = Now();
        for (auto& h : hs)
            h = c.Stmt();
        double t1 = Now();
        for (auto& h : hs)
            SQLFreeHandle(SQL_HANDLE_STMT, h); // oldest first
        std::printf("alloc %.6f\nfree %.6f\nsecs %.6f\n", t1 - t0, Now() - t1, Now() - t0);
    } else if (kind == "memory") {
        // n rows: bench joined with the first n / rows rows of mult.
        int copies = std::max(1, n / opt.rows);
        std::string sql = "select bench.id, bench.name, bench.price, bench.born, bench.note from bench, mult "
                          "where mult.k < " +
                          std::to_string(copies);
        SQLHSTMT h = c.Stmt();
        malloc_trim(0);
        std::size_t heap0 = HeapBytes();
        long rss0 = StatusKb("VmRSS");
        FILE* cr = std::fopen("/proc/self/clear_refs", "w"); // resets VmHWM to the current RSS
        if (cr) std::fputs("5", cr), std::fclose(cr);
        double t0 = Now();
        Check(SQLExecDirect(h, (SQLCHAR*)sql.c_str(), SQL_NTS), SQL_HANDLE_STMT, h, "2M select");
        double t1 = Now();
        std::size_t heap1 = HeapBytes();
        long hwm1 = StatusKb("VmHWM");
        char v[5][256];
        SQLLEN ind[5];
        long rows = 0;
        long long text = 0;
        while (SQL_SUCCEEDED(SQLFetch(h))) {
            rows++;
            for (int col = 0; col < 5; col++) {
                SQLGetData(h, SQLUSMALLINT(col + 1), SQL_C_CHAR, v[col], sizeof v[col], &ind[col]);
                if (ind[col] > 0) text += ind[col];
            }
        }
        double t2 = Now();
        long hwm2 = StatusKb("VmHWM");
        std::printf("rows %ld\ntext %lld\nheap %zd\nexec %.6f\nsecs %.6f\nrss_exec %ld\nrss_peak %ld\n", rows,
                    text, (ssize_t)(heap1 - heap0), t1 - t0, t2 - t0, (hwm1 - rss0) * 1024,
                    (hwm2 - rss0) * 1024);
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
    std::fflush(stdout);
    return 0;
}

// Runs Child in a new process of this program, stopped by an alarm past the bound. Returns the
// "key value" lines it printed, or an empty vector with *over set when the bound was passed.
std::vector<std::pair<std::string, std::string>> Spawn(const std::string& kind, Side side, int n,
                                                       bool* over) {
    *over = false;
    int fd[2];
    if (pipe(fd) != 0) Die("pipe");
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) Die("fork");
    if (pid == 0) {
        dup2(fd[1], 1);
        close(fd[0]);
        close(fd[1]);
        alarm(unsigned(opt.bound)); // kept across exec
        std::vector<std::string> args = {"odbc_compare",
                                         "--child",
                                         kind,
                                         kSideName[side],
                                         std::to_string(n),
                                         "--rows",
                                         std::to_string(opt.rows),
                                         "--ours",
                                         opt.ours,
                                         "--client-db",
                                         opt.clientDb,
                                         "--sqlite-db",
                                         opt.sqliteDb,
                                         "--sqlite-odbc",
                                         opt.sqliteOdbc};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(fd[1]);
    std::string out;
    char buf[4096];
    ssize_t got;
    while ((got = read(fd[0], buf, sizeof buf)) > 0)
        out.append(buf, std::size_t(got));
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::vector<std::pair<std::string, std::string>> kv;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
        *over = true;
        return kv;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        kv.push_back({"error", "child failed, status " + std::to_string(status)});
        return kv;
    }
    std::size_t pos = 0;
    while (pos < out.size()) {
        std::size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        std::string line = out.substr(pos, end - pos);
        std::size_t sp = line.find(' ');
        if (sp != std::string::npos) kv.push_back({line.substr(0, sp), line.substr(sp + 1)});
        pos = end + 1;
    }
    return kv;
}

std::string Get(const std::vector<std::pair<std::string, std::string>>& kv, const char* key) {
    for (auto& p : kv)
        if (p.first == key) return p.second;
    return "";
}

// OR terms, IN lists, statements: each size on each ODBC side, in a child process; a side stops
// growing once it passed the bound.
void GrowthCase(const std::string& kind) {
    const std::vector<int>& sizes = kind == "stmts" ? opt.stmts : opt.growth;
    bool stopped[4] = {false, false, false, false};
    for (int n : sizes) {
        std::string line;
        double secs[4] = {0, 0, 0, 0};
        bool ok[4] = {false, false, false, false};
        for (int s : {kOurs, kSqliteOdbc, kClient}) {
            if (!WantSide(Side(s)) || (s == kClient && kind == "stmts")) continue;
            line += std::string(kSideName[s]) + " ";
            if (stopped[s]) {
                line += "skipped (smaller size over the bound)  ";
                continue;
            }
            bool over;
            auto kv = Spawn(kind, Side(s), n, &over);
            if (over) {
                line += Fmt("over the bound (%.0f s)  ", opt.bound);
                stopped[s] = true;
                Tsv((kind + "_" + std::to_string(n)).c_str(),
                    (std::string(kSideName[s]) + "_over_bound").c_str(), 1);
                continue;
            }
            std::string err = Get(kv, "error");
            secs[s] = std::atof(Get(kv, "secs").c_str());
            if (kind == "stmts")
                line += Fmt("alloc %.3f s", std::atof(Get(kv, "alloc").c_str())) +
                        Fmt(" free %.3f s", std::atof(Get(kv, "free").c_str()));
            else
                line += Fmt("%.3f s", secs[s]) + " " + Get(kv, "rows") + " rows";
            if (!err.empty())
                line += " [refused: " + err + "]";
            else
                ok[s] = true;
            line += "  ";
            std::string key = kind + "_" + std::to_string(n), side = kSideName[s];
            if (kind == "stmts") {
                Tsv(key.c_str(), (side + "_alloc_secs").c_str(), std::atof(Get(kv, "alloc").c_str()));
                Tsv(key.c_str(), (side + "_free_secs").c_str(), std::atof(Get(kv, "free").c_str()));
            } else {
                Tsv(key.c_str(), (side + "_secs").c_str(), secs[s]);
                if (!err.empty()) Tsv(key.c_str(), (side + "_refused").c_str(), 1);
            }
        }
        if (ok[kOurs] && ok[kSqliteOdbc]) line += Fmt("ours-time/sqlite-odbc-time %.2f", secs[0] / secs[1]);
        const char* what = kind == "or" ? " OR terms" : kind == "in" ? " IN literals" : " statements";
        Report((kind + " " + std::to_string(n) + what).c_str(), line);
    }
}

void MemoryCase() {
    for (int s = 0; s < 2; s++) {
        if (!WantSide(Side(s))) continue;
        bool over;
        auto kv = Spawn("memory", Side(s), opt.memoryRows, &over);
        std::string line;
        if (over) {
            line = Fmt("over the bound (%.0f s)", opt.bound);
        } else if (!Get(kv, "error").empty()) {
            line = Get(kv, "error");
        } else {
            double text = std::atof(Get(kv, "text").c_str());
            double heap = std::atof(Get(kv, "heap").c_str());
            double rssExec = std::atof(Get(kv, "rss_exec").c_str());
            double rssPeak = std::atof(Get(kv, "rss_peak").c_str());
            line = Get(kv, "rows") + " rows, values' text " + Fmt("%.1f MB", text / 1e6) +
                   Fmt("; after execute: heap +%.1f MB", heap / 1e6) + Fmt(" (%.2f x text)", heap / text) +
                   Fmt(", peak RSS +%.1f MB", rssExec / 1e6) +
                   Fmt("; peak RSS through the fetch +%.1f MB", rssPeak / 1e6) +
                   Fmt("; execute %.2f s", std::atof(Get(kv, "exec").c_str())) +
                   Fmt(", all %.2f s", std::atof(Get(kv, "secs").c_str()));
            Tsv("memory", (std::string(kSideName[s]) + "_heap_over_text").c_str(), heap / text);
            Tsv("memory", (std::string(kSideName[s]) + "_rss_peak_mb").c_str(), rssPeak / 1e6);
        }
        Report((std::string("memory ") + kSideName[s]).c_str(), line);
    }
}

std::vector<int> Sizes(const char* list) {
    std::vector<int> v;
    for (const char* p = list; *p;) {
        v.push_back(std::atoi(p));
        const char* comma = std::strchr(p, ',');
        if (!comma) break;
        p = comma + 1;
    }
    return v;
}

void Usage() {
    std::fprintf(stderr,
                 "usage: odbc_compare [--load] [--full] [--cases fetch,insert,array,or,in,stmts,memory]\n"
                 "         [--sides ours,sqlite-odbc,sqlite-odbc-step,capi,client] [--client-db NAME] "
                 "[--rows N] [--inserts "
                 "N] [--reps N] [--bound S]\n"
                 "         [--growth N,N] [--stmts N,N] [--memory-rows N] [--ours CONN] [--sqlite-db PATH]\n"
                 "         [--sqlite-odbc CONN] [--tsv]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    std::string child, childSide;
    int childN = 0;
    const char* growth = nullptr;
    const char* stmts = nullptr;
    int memoryRows = -1;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) Usage();
            return argv[++i];
        };
        if (a == "--load")
            opt.load = true;
        else if (a == "--full")
            opt.full = true;
        else if (a == "--tsv")
            opt.tsv = true;
        else if (a == "--cases")
            opt.cases = next();
        else if (a == "--sides")
            opt.sides = next();
        else if (a == "--rows")
            opt.rows = std::atoi(next());
        else if (a == "--inserts")
            opt.inserts = std::atoi(next());
        else if (a == "--reps")
            opt.reps = std::max(1, std::atoi(next()));
        else if (a == "--bound")
            opt.bound = std::max(1, std::atoi(next()));
        else if (a == "--growth")
            growth = next();
        else if (a == "--stmts")
            stmts = next();
        else if (a == "--memory-rows")
            memoryRows = std::atoi(next());
        else if (a == "--ours")
            opt.ours = next();
        else if (a == "--sqlite-db")
            opt.sqliteDb = next();
        else if (a == "--client-db")
            opt.clientDb = next();
        else if (a == "--sqlite-odbc")
            opt.sqliteOdbc = next();
        else if (a == "--child" && i + 3 < argc) {
            child = argv[++i];
            childSide = argv[++i];
            childN = std::atoi(argv[++i]);
        } else
            Usage();
    }
    if (opt.sqliteOdbc.empty())
        opt.sqliteOdbc = "DRIVER={SQLite3};Database=" + opt.sqliteDb + ";JournalMode=WAL;SyncPragma=NORMAL";
    opt.growth = Sizes(growth ? growth : opt.full ? "1000,10000,100000" : "1000,10000");
    opt.stmts = Sizes(stmts ? stmts : opt.full ? "10000,20000,40000" : "10000,20000");
    opt.memoryRows = memoryRows >= 0 ? memoryRows : opt.full ? 2000000 : 200000;
    if (!child.empty())
        return Child(child,
                     childSide == "ours"     ? kOurs
                     : childSide == "client" ? kClient
                                             : kSqliteOdbc,
                     childN);

    if (opt.load) {
        Load();
        return 0;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (WantCase("fetch")) FetchCase();
    if (WantCase("insert")) InsertCase();
    if (WantCase("array")) ArrayCase();
    for (const char* k : {"or", "in", "stmts"})
        if (WantCase(k)) GrowthCase(k);
    if (WantCase("memory") && opt.memoryRows > 0) MemoryCase();
    return 0;
}
