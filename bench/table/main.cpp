// odbc_table: each row of the speed table in one run. For every case, this driver, the peer ODBC
// driver of the same backend and the floor (the backend's C API) do the same work on the same rows,
// in rounds whose order alternates (forward, then backward); each side's median over the rounds, by
// this process's CPU time and by the clock, gives the ratios. Every value fetched is checked against
// the generator, and every insert is read back and checked outside its timing.
//
// Embedded: this driver (DRIVER={mSQL}, empty host), the SQLite ODBC driver (DRIVER={SQLite3}) and
// SQLite's C API, the last two on one SQLite file. PostgreSQL (when QUELMINT_PG_HOST, _PORT, _USER
// and _PASSWORD are set): this driver on a host data source, psqlODBC ({PostgreSQL ANSI}) and libpq,
// on one database; the peers read plain tables holding the same values.
//
// Usage: odbc_table [--quick] [--rounds N] [--cases LIST] [--backends embedded,postgres]
//                   [--rows N] [--big-rows N] [--inserts N] [--pg-inserts N] [--commit-rows N]
//                   [--array-rows N] [--pg-array-rows N] [--connects N] [--ours CONN]
//                   [--sqlite-db PATH] [--sqlite-odbc CONN] [--pg-db NAME] [--no-load] [--only SIDE]
// Cases: fetch, rowarray, getdata, big, insert, commit, array, connect, memory.
#include "table.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

using namespace table;

namespace {

struct Options {
    int rounds = 5;
    int only = -1; // --only N: run the N-th side of each case alone (0 ours, 1 the peer, 2 the floor), for profiling
    std::string cases = "fetch,rowarray,getdata,big,insert,commit,array,connect,memory";
    std::string backends = "embedded,postgres";
    long rows = 200000, bigRows = 1000000;
    long inserts = 20000, pgInserts = 5000, commitRows = 100000, arrayRows = 50000, pgArrayRows = 20000;
    int connects = 50;
    bool load = true;
    std::string ours = "DRIVER={mSQL};DSN=bench";
    std::string sqliteDb = "bench.sqlite";
    std::string sqliteOdbc; // made from sqliteDb when empty
    std::string pgDb = "bench";
    std::string oursPg, psqlodbc, libpq; // made from the environment; empty: no PostgreSQL
    std::string memoryChild;             // set in the child process of the memory case
};
Options opt;
std::vector<std::string> gArgs; // this program's arguments, handed to the memory case's children

bool Listed(const std::string& list, const std::string& item) {
    return ("," + list + ",").find("," + item + ",") != std::string::npos;
}
bool Embedded() {
    return Listed(opt.backends, "embedded");
}
bool Postgres() {
    return Listed(opt.backends, "postgres") && !opt.oursPg.empty();
}

const char* const kOursColumns = "(id int, name char(20), price real, born date)";
const char* const kSqliteColumns = "(id integer, name char(20), price real, born date)";
const char* const kPgColumns = "(id integer, name varchar(20), price double precision, born date)";

std::string Select(const std::string& table) {
    return "select id, name, price, born from " + table;
}

// The values of MakeRow in PostgreSQL's SQL, for row i of generate_series; born as the peers' date.
const char* const kPgValues = "i + 1, 'customer ' || lpad(((i::bigint * 7919) % 10000000)::text, 7, '0'), "
                              "(i % 100000) / 100.0 + 0.25, make_date(1950 + i % 70, 1 + i % 12, 1 + i % 28)";

// ---- loading --------------------------------------------------------------------------------------

void LoadEmbedded() {
    Stopwatch watch;
    Odbc ours(opt.ours);
    sqlite3* db = OpenSqlite(opt.sqliteDb);
    for (auto [table, n] : {std::pair<const char*, long>{"tab", opt.rows}, {"big", opt.bigRows}}) {
        ours.Run(std::string("drop table ") + table, true);
        ours.Run(std::string("create table ") + table + " " + kOursColumns);
        InsertOdbc(ours, table, n, InsertMode::Arrays);
        SqliteExec(db, std::string("drop table if exists ") + table);
        SqliteExec(db, std::string("create table ") + table + " " + kSqliteColumns);
        InsertSqlite(db, table, n, true);
    }
    sqlite3_close(db);
    std::printf("loaded the embedded tables (%ld and %ld rows, both sides) in %.1f s\n", opt.rows, opt.bigRows,
                watch.Elapsed().wall);
}

// This driver's tables are made through the driver; their rows, like the peers', are written by one
// INSERT ... SELECT on the server (the driver's table has its row id and time stamp columns first,
// and keeps a date as days since 1970).
void LoadPostgres() {
    Stopwatch watch;
    Odbc ours(opt.oursPg);
    PGconn* pg = ConnectLibpq(opt.libpq);
    for (auto [table, n] : {std::pair<std::string, long>{"tab", opt.rows}, {"big", opt.bigRows}}) {
        const std::string last = std::to_string(n - 1);
        ours.Run("drop table " + table, true);
        ours.Run("create table " + table + " " + kOursColumns);
        PgExec(pg, "INSERT INTO " + table + " (_timestamp, id, name, price, born) SELECT 0, id, name, price, "
                   "born - DATE '1970-01-01' FROM (SELECT " + kPgValues +
                       " FROM generate_series(0, " + last + ") AS i) AS v (id, name, price, born)");
        PgExec(pg, "DROP TABLE IF EXISTS " + table + "_pg");
        PgExec(pg, "CREATE TABLE " + table + "_pg " + kPgColumns);
        PgExec(pg, "INSERT INTO " + table + "_pg SELECT " + kPgValues + " FROM generate_series(0, " + last +
                       ") AS i");
        PgExec(pg, "VACUUM ANALYZE " + table);
        PgExec(pg, "VACUUM ANALYZE " + table + "_pg");
    }
    PQfinish(pg);
    std::printf("loaded the PostgreSQL tables (%ld and %ld rows, both sides) in %.1f s\n", opt.rows, opt.bigRows,
                watch.Elapsed().wall);
}

// ---- cases, rounds and medians --------------------------------------------------------------------

// One side of a case: its name in the table, and the work of one round (which times itself).
struct Side {
    std::string label;
    std::function<Times()> run;
};

// A case's sides: ours first, then the peer, then the floors.
struct Case {
    std::string title;
    long rows; // rows (or connects) per round, for the rates
    std::vector<Side> sides;
    bool server = false; // on PostgreSQL: the local server's CPU time is counted with the client's
    const char* unit = "rows";
};

struct Outcome {
    std::string label;
    std::vector<double> wall, cpu, server; // cpu: the client's, and the server's when counted
    std::string failure;
    bool wrong = false;
    double Median(const std::vector<double>& v) const {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
    }
    bool ok() const { return failure.empty() && !cpu.empty(); }
};

struct Measured {
    std::string title;
    long rows;
    std::vector<Outcome> sides;
};
std::vector<Measured> gMeasured;
bool gWrong = false;
int gPostmaster = 0; // the local PostgreSQL cluster's postmaster, when it can be read

// The postmaster of the cluster in QUELMINT_PG_DIR (scripts/pgcluster's), or 0.
int FindPostmaster() {
    const char* dir = std::getenv("QUELMINT_PG_DIR");
    if (!dir || !*dir) return 0;
    FILE* f = std::fopen((std::string(dir) + "/data/postmaster.pid").c_str(), "r");
    if (!f) return 0;
    int pid = 0;
    if (std::fscanf(f, "%d", &pid) != 1) pid = 0;
    std::fclose(f);
    return pid;
}

std::string Rate(double rows, double seconds) {
    char b[32];
    double r = rows / seconds;
    if (r >= 100000)
        std::snprintf(b, sizeof b, "%.0fk", r / 1000);
    else
        std::snprintf(b, sizeof b, "%.0f", r);
    return b;
}

void RunCase(Case c) {
    std::vector<Outcome> out(c.sides.size());
    for (std::size_t i = 0; i < c.sides.size(); i++)
        out[i].label = c.sides[i].label;
    const int n = static_cast<int>(c.sides.size());
    CountServer(c.server ? gPostmaster : 0);
    for (int round = 0; round < opt.rounds; round++) {
        for (int k = 0; k < n; k++) {
            const int i = round % 2 == 0 ? k : n - 1 - k; // alternate the order: no side always first
            Outcome& o = out[static_cast<std::size_t>(i)];
            if (!o.failure.empty() || (opt.only >= 0 && i != opt.only)) continue;
            try {
                Times t = c.sides[static_cast<std::size_t>(i)].run();
                o.wall.push_back(t.wall);
                o.cpu.push_back(t.cpu + t.server);
                o.server.push_back(t.server);
            } catch (const Failure& f) {
                o.failure = f.what();
                o.wrong = f.wrong;
                gWrong = gWrong || f.wrong;
            }
        }
    }
    CountServer(0);
    std::printf("%s, %ld %s:", c.title.c_str(), c.rows, c.unit);
    for (const Outcome& o : out) {
        if (o.ok() && c.server && gPostmaster)
            std::printf("  %s %s/s (cpu %s, %.0f%% of it the server's)", o.label.c_str(),
                        Rate(c.rows, o.Median(o.wall)).c_str(), Rate(c.rows, o.Median(o.cpu)).c_str(),
                        100 * o.Median(o.server) / o.Median(o.cpu));
        else if (o.ok())
            std::printf("  %s %s/s (cpu %s)", o.label.c_str(), Rate(c.rows, o.Median(o.wall)).c_str(),
                        Rate(c.rows, o.Median(o.cpu)).c_str());
        else
            std::printf("  %s FAILED: %s", o.label.c_str(), o.failure.c_str());
    }
    std::printf("\n");
    std::fflush(stdout);
    gMeasured.push_back({c.title, c.rows, std::move(out)});
}

// A side that opens its connection on first use and keeps it for the rounds.
template <class Conn, class Make, class Work>
Side Kept(std::string label, Make make, Work work) {
    auto held = std::make_shared<std::shared_ptr<Conn>>();
    return {std::move(label), [=]() {
                if (!*held) *held = make();
                return work(**held);
            }};
}
std::shared_ptr<PGconn> Pg() {
    return std::shared_ptr<PGconn>(ConnectLibpq(opt.libpq), PQfinish);
}
std::shared_ptr<sqlite3> Lite() {
    return std::shared_ptr<sqlite3>(OpenSqlite(opt.sqliteDb), sqlite3_close);
}

// 1000000 as "1,000,000".
std::string Thousands(long n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); i++) {
        if (i && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

const char* StyleName(FetchStyle s) {
    return s == FetchStyle::Bound ? "SQLBindCol + SQLFetch" : s == FetchStyle::RowArray ? "row array of 1,000" : "SQLGetData";
}

void FetchCases(FetchStyle style, bool big) {
    const long rows = big ? opt.bigRows : opt.rows;
    const std::string t = big ? "big" : "tab";
    const std::string what = std::string("fetch, ") + (big ? Thousands(rows) + " rows bound" : StyleName(style));
    if (Embedded())
        RunCase({what + ", embedded", rows,
                 {Kept<Odbc>("ours", [] { return std::make_shared<Odbc>(opt.ours); },
                             [=](Odbc& c) { return FetchOdbc(c, Select(t), rows, style); }),
                  Kept<Odbc>("the SQLite ODBC driver", [] { return std::make_shared<Odbc>(opt.sqliteOdbc); },
                             [=](Odbc& c) { return FetchOdbc(c, Select(t), rows, style); }),
                  Kept<sqlite3>("SQLite's C API", Lite, [=](sqlite3& db) { return FetchSqlite(&db, Select(t), rows); })}});
    if (Postgres())
        RunCase({what + ", PostgreSQL", rows,
                 {Kept<Odbc>("ours", [] { return std::make_shared<Odbc>(opt.oursPg); },
                             [=](Odbc& c) { return FetchOdbc(c, Select(t), rows, style); }),
                  Kept<Odbc>("psqlODBC", [] { return std::make_shared<Odbc>(opt.psqlodbc); },
                             [=](Odbc& c) { return FetchOdbc(c, Select(t + "_pg"), rows, style); }),
                  Kept<PGconn>("libpq", Pg, [=](PGconn& c) { return FetchLibpq(&c, Select(t + "_pg"), rows); })},
                 true});
}

// An ODBC side of an insert case: a fresh table and connection, the timed insert, then every row read
// back through the same driver and checked.
Side OdbcInsert(std::string label, std::string connect, std::string table, std::string columns, long n,
                InsertMode mode) {
    return {std::move(label), [=]() {
                Odbc c(connect);
                c.Run("drop table " + table, true);
                c.Run("create table " + table + " " + columns);
                Times t = InsertOdbc(c, table, n, mode);
                FetchOdbc(c, Select(table), n, FetchStyle::Bound);
                return t;
            }};
}
Side SqliteInsert(std::string label, long n, bool oneTransaction) {
    return {std::move(label), [=]() {
                std::shared_ptr<sqlite3> db = Lite();
                SqliteExec(db.get(), "drop table if exists ins_capi");
                SqliteExec(db.get(), std::string("create table ins_capi ") + kSqliteColumns);
                Times t = InsertSqlite(db.get(), "ins_capi", n, oneTransaction);
                FetchSqlite(db.get(), Select("ins_capi"), n);
                return t;
            }};
}
Side LibpqInsert(std::string label, long n, PgInsert how) {
    return {std::move(label), [=]() {
                std::shared_ptr<PGconn> c = Pg();
                PgExec(c.get(), "DROP TABLE IF EXISTS ins_libpq");
                PgExec(c.get(), std::string("CREATE TABLE ins_libpq ") + kPgColumns);
                Times t = InsertLibpq(c.get(), "ins_libpq", n, how);
                FetchLibpq(c.get(), Select("ins_libpq"), n);
                return t;
            }};
}

void InsertCases() {
    if (Embedded() && Listed(opt.cases, "insert"))
        RunCase({"insert one by one, autocommit, embedded", opt.inserts,
                 {OdbcInsert("ours", opt.ours, "ins", kOursColumns, opt.inserts, InsertMode::Autocommit),
                  OdbcInsert("the SQLite ODBC driver", opt.sqliteOdbc, "ins", kSqliteColumns, opt.inserts,
                             InsertMode::Autocommit),
                  SqliteInsert("the C API autocommitting each row", opt.inserts, false)}});
    if (Postgres() && Listed(opt.cases, "insert"))
        RunCase({"insert one by one, autocommit, PostgreSQL", opt.pgInserts,
                 {OdbcInsert("ours", opt.oursPg, "ins", kOursColumns, opt.pgInserts, InsertMode::Autocommit),
                  OdbcInsert("psqlODBC", opt.psqlodbc, "ins_pg", kPgColumns, opt.pgInserts, InsertMode::Autocommit),
                  LibpqInsert("libpq autocommitting each row", opt.pgInserts, PgInsert::EachCommitted)},
                 true});
    if (Embedded() && Listed(opt.cases, "commit"))
        RunCase({"insert, autocommit off, one commit, embedded", opt.commitRows,
                 {OdbcInsert("ours", opt.ours, "ins", kOursColumns, opt.commitRows, InsertMode::OneTransaction),
                  OdbcInsert("the SQLite ODBC driver", opt.sqliteOdbc, "ins", kSqliteColumns, opt.commitRows,
                             InsertMode::OneTransaction),
                  SqliteInsert("the C API in one transaction", opt.commitRows, true)}});
    if (Embedded() && Listed(opt.cases, "array"))
        RunCase({"insert, parameter arrays of 1,000, embedded", opt.arrayRows,
                 {OdbcInsert("ours", opt.ours, "ins", kOursColumns, opt.arrayRows, InsertMode::Arrays),
                  OdbcInsert("the SQLite ODBC driver", opt.sqliteOdbc, "ins", kSqliteColumns, opt.arrayRows,
                             InsertMode::Arrays),
                  SqliteInsert("the C API in one transaction", opt.arrayRows, true)}});
    if (Postgres() && Listed(opt.cases, "array"))
        RunCase({"insert, parameter arrays of 1,000, PostgreSQL", opt.pgArrayRows,
                 {OdbcInsert("ours", opt.oursPg, "ins", kOursColumns, opt.pgArrayRows, InsertMode::Arrays),
                  OdbcInsert("psqlODBC", opt.psqlodbc, "ins_pg", kPgColumns, opt.pgArrayRows, InsertMode::Arrays),
                  LibpqInsert("libpq pipelined", opt.pgArrayRows, PgInsert::Pipelined),
                  LibpqInsert("libpq COPY", opt.pgArrayRows, PgInsert::Copy)},
                 true});
}

void ConnectCase() {
    if (!Postgres()) return;
    const int n = opt.connects;
    RunCase({"connect + disconnect, PostgreSQL", n,
             {{"ours", [=] { return ConnectOdbc(opt.oursPg, n); }},
              {"psqlODBC", [=] { return ConnectOdbc(opt.psqlodbc, n); }},
              {"libpq", [=] { return ConnectLibpq(opt.libpq, n); }}},
             true, "connects"});
}

// ---- peak memory ----------------------------------------------------------------------------------

long StatusKb(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    const std::size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':') kb = std::atol(line + n + 1);
    std::fclose(f);
    return kb;
}

// In the child: connects, notes the resident size, fetches the big table bound and forward-only, and
// prints the resident size before the query and the process's peak (VmHWM: this process image only).
int MemoryChild() {
    const std::string& side = opt.memoryChild;
    long before = -1;
    try {
        if (side == "capi") {
            std::shared_ptr<sqlite3> db = Lite();
            before = StatusKb("VmRSS");
            FetchSqlite(db.get(), Select("big"), opt.bigRows);
        } else if (side == "libpq") {
            std::shared_ptr<PGconn> c = Pg();
            before = StatusKb("VmRSS");
            FetchLibpq(c.get(), Select("big_pg"), opt.bigRows);
        } else {
            const std::string& connect = side == "ours"          ? opt.ours
                                         : side == "ours-pg"     ? opt.oursPg
                                         : side == "sqlite-odbc" ? opt.sqliteOdbc
                                                                 : opt.psqlodbc;
            Odbc c(connect);
            before = StatusKb("VmRSS");
            FetchOdbc(c, Select(side == "psqlodbc" ? "big_pg" : "big"), opt.bigRows, FetchStyle::Bound);
        }
    } catch (const Failure& f) {
        std::printf("failure %s\n", f.what());
        return f.wrong ? 3 : 0;
    }
    std::printf("before %ld\npeak %ld\n", before, StatusKb("VmHWM"));
    return 0;
}

// Runs this program again as the memory child of `side`; "peak MB (before the query MB)", or the failure.
std::string MemoryOf(const std::string& side, bool* ok) {
    *ok = false;
    int fd[2];
    if (pipe(fd) != 0) return "pipe failed";
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fd[1], 1);
        close(fd[0]);
        close(fd[1]);
        std::vector<std::string> args = gArgs;
        args.insert(args.end(), {"--no-load", "--memory-child", side});
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    close(fd[1]);
    std::string text;
    char buf[512];
    ssize_t got;
    while ((got = read(fd[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(got));
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) gWrong = true;
    if (text.rfind("failure ", 0) == 0) return "failed: " + text.substr(8, text.find('\n') - 8);
    long before = 0, peak = 0;
    if (std::sscanf(text.c_str(), "before %ld\npeak %ld", &before, &peak) != 2 || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return "the child failed (status " + std::to_string(status) + ")";
    *ok = true;
    char b[96];
    std::snprintf(b, sizeof b, "%.1f MB (%.1f MB before the query)", peak / 1024.0, before / 1024.0);
    return b;
}

struct MemoryRow {
    std::string backend, ours, peer, floor;
};
std::vector<MemoryRow> gMemory;

void MemoryCase() {
    bool ok;
    auto row = [&](const char* backend, const char* ours, const char* peer, const char* peerName,
                   const char* floor, const char* floorName) {
        MemoryRow r{backend, "ours " + MemoryOf(ours, &ok), std::string(peerName) + " " + MemoryOf(peer, &ok),
                    std::string(floorName) + " " + MemoryOf(floor, &ok)};
        std::printf("peak memory, %s-row forward-only fetch, %s: %s; %s; %s\n", Thousands(opt.bigRows).c_str(), backend,
                    r.ours.c_str(), r.peer.c_str(), r.floor.c_str());
        gMemory.push_back(r);
    };
    if (Embedded()) row("embedded", "ours", "sqlite-odbc", "the SQLite ODBC driver", "capi", "SQLite's C API");
    if (Postgres()) row("PostgreSQL", "ours-pg", "psqlodbc", "psqlODBC", "libpq", "libpq");
}

// ---- the table ------------------------------------------------------------------------------------

std::string Ratio(double a, double b) {
    char s[48];
    std::snprintf(s, sizeof s, "%.2fx", a / b);
    return s;
}

// "1.64x the peer (wall 1.60x)": the peer's median time over ours (how many times faster ours is).
// The floor column: our median time over the floor's (how many times the floor's time ours takes).
void PrintTable() {
    std::printf("\n| work | ours against the peer (speed by CPU time; wall in brackets) | ours against the floor (time by CPU time; wall in brackets) |\n|---|---|---|\n");
    for (const Measured& m : gMeasured) {
        const Outcome& ours = m.sides[0];
        std::string peerCell, floorCell;
        for (std::size_t i = 1; i < m.sides.size(); i++) {
            const Outcome& o = m.sides[i];
            std::string cell;
            if (!ours.ok())
                cell = i == 1 ? "ours: " + (ours.failure.empty() ? std::string("no result") : ours.failure) : "";
            else if (!o.ok())
                cell = o.label + ": " + o.failure;
            else if (i == 1)
                cell = Ratio(o.Median(o.cpu), ours.Median(ours.cpu)) + " " + o.label + " (wall " +
                       Ratio(o.Median(o.wall), ours.Median(ours.wall)) + ")";
            else
                cell = Ratio(ours.Median(ours.cpu), o.Median(o.cpu)) + " " + o.label + " (wall " +
                       Ratio(ours.Median(ours.wall), o.Median(o.wall)) + ")";
            std::string& target = i == 1 ? peerCell : floorCell;
            if (!cell.empty()) target += (target.empty() ? "" : "; ") + cell;
        }
        std::printf("| %s | %s | %s |\n", m.title.c_str(), peerCell.c_str(), floorCell.c_str());
    }
    for (const MemoryRow& r : gMemory)
        std::printf("| peak RSS, %s-row forward-only fetch, %s | %s; %s | %s |\n", Thousands(opt.bigRows).c_str(), r.backend.c_str(),
                    r.ours.c_str(), r.peer.c_str(), r.floor.c_str());
}

std::string LoadAverage() {
    char b[64] = "?";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(b, sizeof b, f)) b[0] = '\0';
        std::fclose(f);
    }
    std::string s = b;
    std::size_t third = s.find(' ', s.find(' ', s.find(' ') + 1) + 1);
    return s.substr(0, third);
}

[[noreturn]] void Usage() {
    std::fprintf(stderr, "usage: odbc_table [--quick] [--rounds N] [--cases LIST] [--backends embedded,postgres]\n"
                         "  [--rows N] [--big-rows N] [--inserts N] [--pg-inserts N] [--commit-rows N]\n"
                         "  [--array-rows N] [--pg-array-rows N] [--connects N] [--ours CONN] [--sqlite-db PATH]\n"
                         "  [--sqlite-odbc CONN] [--pg-db NAME] [--no-load] [--only SIDE]\n");
    std::exit(2);
}

void ParseArguments(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) Usage();
            return argv[++i];
        };
        auto number = [&]() { return std::max(1L, std::atol(next().c_str())); };
        if (a == "--quick") {
            opt.rounds = 3, opt.rows = 50000, opt.bigRows = 200000, opt.inserts = 3000, opt.pgInserts = 1000;
            opt.commitRows = 20000, opt.arrayRows = 10000, opt.pgArrayRows = 5000, opt.connects = 10;
        } else if (a == "--rounds") opt.rounds = static_cast<int>(number());
        else if (a == "--cases") opt.cases = next();
        else if (a == "--backends") opt.backends = next();
        else if (a == "--rows") opt.rows = number();
        else if (a == "--big-rows") opt.bigRows = number();
        else if (a == "--inserts") opt.inserts = number();
        else if (a == "--pg-inserts") opt.pgInserts = number();
        else if (a == "--commit-rows") opt.commitRows = number();
        else if (a == "--array-rows") opt.arrayRows = number();
        else if (a == "--pg-array-rows") opt.pgArrayRows = number();
        else if (a == "--connects") opt.connects = static_cast<int>(number());
        else if (a == "--ours") opt.ours = next();
        else if (a == "--sqlite-db") opt.sqliteDb = next();
        else if (a == "--sqlite-odbc") opt.sqliteOdbc = next();
        else if (a == "--pg-db") opt.pgDb = next();
        else if (a == "--no-load") opt.load = false;
        else if (a == "--only") opt.only = static_cast<int>(std::atol(next().c_str()));
        else if (a == "--memory-child") opt.memoryChild = next();
        else Usage();
    }
    if (opt.sqliteOdbc.empty())
        opt.sqliteOdbc = "DRIVER={SQLite3};Database=" + opt.sqliteDb + ";JournalMode=WAL;SyncPragma=NORMAL";
    const char* host = std::getenv("QUELMINT_PG_HOST");
    const char* port = std::getenv("QUELMINT_PG_PORT");
    const char* user = std::getenv("QUELMINT_PG_USER");
    const char* password = std::getenv("QUELMINT_PG_PASSWORD");
    if (host && port && user && password && *host) {
        const std::string h = host, p = port, u = user, w = password;
        opt.oursPg = "DRIVER={mSQL};DSN=" + opt.pgDb + "@" + h + ":" + p + ";UID=" + u + ";PWD=" + w;
        opt.psqlodbc = "DRIVER={PostgreSQL ANSI};SERVER=" + h + ";PORT=" + p + ";DATABASE=" + opt.pgDb +
                       ";UID=" + u + ";PWD=" + w;
        opt.libpq = "host=" + h + " port=" + p + " user=" + u + " password='" + w + "' dbname=" + opt.pgDb;
    }
}

} // namespace

int main(int argc, char** argv) {
    gArgs.assign(argv, argv + argc);
    ParseArguments(argc, argv);
    if (!opt.memoryChild.empty()) return MemoryChild();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("odbc_table: %d rounds, load average %s at the start\n", opt.rounds, LoadAverage().c_str());
    if (Postgres()) {
        gPostmaster = FindPostmaster();
        std::printf("PostgreSQL: CPU time %s\n", gPostmaster ? "of this process and of the local cluster's processes"
                                                              : "of this process only (the server is not local)");
    }
    try {
        if (opt.load && Embedded()) LoadEmbedded();
        if (opt.load && Postgres()) LoadPostgres();
    } catch (const Failure& f) {
        std::fprintf(stderr, "odbc_table: loading failed: %s\n", f.what());
        return 1;
    }
    if (Listed(opt.cases, "fetch")) FetchCases(FetchStyle::Bound, false);
    if (Listed(opt.cases, "rowarray")) FetchCases(FetchStyle::RowArray, false);
    if (Listed(opt.cases, "getdata")) FetchCases(FetchStyle::GetData, false);
    if (Listed(opt.cases, "big")) FetchCases(FetchStyle::Bound, true);
    InsertCases();
    if (Listed(opt.cases, "connect")) ConnectCase();
    if (Listed(opt.cases, "memory")) MemoryCase();
    PrintTable();
    std::printf("\nload average %s at the end; CPU time: the client's%s\n", LoadAverage().c_str(),
                Postgres() && gPostmaster ? ", and on PostgreSQL the server's added" : "");
    if (gWrong) std::printf("odbc_table: a side read back a wrong value (see FAILED above)\n");
    return gWrong ? 1 : 0;
}
