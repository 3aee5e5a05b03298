// The server path beside its peers, in one run on one PostgreSQL server: fetching 100,000 rows of
// five columns and inserting rows one by one (prepared, parameters bound, each committed on its
// own) through unixODBC with our driver, through unixODBC with Debian's PostgreSQL driver
// (psqlODBC) on a plain table with the equivalent columns, and with libpq alone (the floor).
// Then, ours beside psqlODBC only: connect and disconnect one after another, and 64 clients at once,
// each on a connection of its own, running short transactions (a prepared UPDATE and a prepared
// SELECT of the client's own row, each committed on its own, and again with autocommit off and one
// commit per pair); and inserts of parameter arrays (100,000 rows in arrays of 1,000, each array
// one transaction) beside libpq's own pipelined inserts. Median of the rounds, taking turns; the
// client's CPU time is shown beside the wall time where one process does the work.
//
//   pg_odbc_bench DRIVER_LIBRARY
//
// The server comes from QUELMINT_PG_HOST, QUELMINT_PG_PORT, QUELMINT_PG_USER and
// QUELMINT_PG_PASSWORD, as scripts/pgcluster writes them; on a private cluster:
//   bash scripts/pgcluster run build/bench/pg_odbc_bench build/libquelmint.so
#include <libpq-fe.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ctime>

namespace {

constexpr int kFetchRows = 100000;
constexpr int kInsertRows = 3000;
constexpr int kRepeats = 5;
constexpr int kConnects = 100;       // connect+disconnect, one after another, in a round
constexpr int kClients = 64;         // concurrent clients of short transactions
constexpr int kClientTransactions = 100; // per client and round: an UPDATE and a SELECT each
constexpr int kRounds = 7;
constexpr int kArrayRows = 100000;   // rows inserted through parameter arrays in a round
constexpr int kArraySize = 1000;     // sets of parameters in one array

// The CPU time of this process so far, in seconds.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) {
        std::fprintf(stderr, "pg_odbc_bench: %s is not set\n", name);
        std::exit(2);
    }
    return v;
}

[[noreturn]] void Die(const std::string& what) {
    std::fprintf(stderr, "pg_odbc_bench: %s\n", what.c_str());
    std::exit(1);
}

void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
    if (SQL_SUCCEEDED(rc)) return;
    SQLCHAR state[6] = "", text[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &len);
    Die(std::string(what) + ": [" + reinterpret_cast<char*>(state) + "] " + reinterpret_cast<char*>(text));
}

// One ODBC connection through the driver manager.
struct Odbc {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    explicit Odbc(const std::string& connect) {
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
        SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        SQLCHAR out[1024];
        SQLSMALLINT outLen = 0;
        Check(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, out, sizeof out, &outLen,
                               SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, dbc, "connect");
    }
    ~Odbc() {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    SQLHSTMT Statement() {
        SQLHSTMT stmt = SQL_NULL_HSTMT;
        Check(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "statement");
        return stmt;
    }
};

// Every column bound, SQLFetch per row; returns the rows read.
long FetchOdbc(Odbc& db, const std::string& select) {
    SQLHSTMT stmt = db.Statement();
    Check(SQLExecDirect(stmt, (SQLCHAR*)select.c_str(), SQL_NTS), SQL_HANDLE_STMT, stmt, "select");
    SQLINTEGER id = 0, qty = 0;
    SQLDOUBLE price = 0;
    char name[21], city[17];
    SQLLEN cb[5];
    SQLBindCol(stmt, 1, SQL_C_LONG, &id, 0, &cb[0]);
    SQLBindCol(stmt, 2, SQL_C_CHAR, name, sizeof name, &cb[1]);
    SQLBindCol(stmt, 3, SQL_C_DOUBLE, &price, 0, &cb[2]);
    SQLBindCol(stmt, 4, SQL_C_CHAR, city, sizeof city, &cb[3]);
    SQLBindCol(stmt, 5, SQL_C_LONG, &qty, 0, &cb[4]);
    long rows = 0;
    long long checksum = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
        rows++;
        checksum += id + (cb[4] == SQL_NULL_DATA ? 0 : qty) + name[0] + city[0];
    }
    if (rc != SQL_NO_DATA) Check(rc, SQL_HANDLE_STMT, stmt, "fetch");
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return checksum == 0 ? -1 : rows;
}

// Prepared once, then one SQLExecute per row, each committed on its own.
void InsertOdbc(Odbc& db, const std::string& insert, int first) {
    SQLHSTMT stmt = db.Statement();
    Check(SQLPrepare(stmt, (SQLCHAR*)insert.c_str(), SQL_NTS), SQL_HANDLE_STMT, stmt, "prepare");
    SQLINTEGER id = 0, qty = 0;
    SQLDOUBLE price = 0;
    char name[21] = "", city[17] = "Tampere";
    SQLLEN cbName = SQL_NTS, cbCity = SQL_NTS, cbInt = 0;
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, &cbInt);
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 20, 0, name, sizeof name, &cbName);
    SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &price, 0, &cbInt);
    SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 16, 0, city, sizeof city, &cbCity);
    SQLBindParameter(stmt, 5, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &qty, 0, &cbInt);
    for (int i = 0; i < kInsertRows; i++) {
        id = first + i;
        qty = i % 50;
        price = (i % 1000) + (i % 100) / 100.0;
        std::snprintf(name, sizeof name, "customer %d", i * 7);
        Check(SQLExecute(stmt), SQL_HANDLE_STMT, stmt, "insert");
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

// kArrayRows rows in arrays of kArraySize sets, bound column-wise, in autocommit mode (the driver
// makes each array one transaction); every set's status is checked.
void InsertArraysOdbc(Odbc& db, const std::string& insert, int first) {
    SQLHSTMT stmt = db.Statement();
    Check(SQLPrepare(stmt, (SQLCHAR*)insert.c_str(), SQL_NTS), SQL_HANDLE_STMT, stmt, "prepare");
    std::vector<SQLINTEGER> id(kArraySize), qty(kArraySize);
    std::vector<SQLDOUBLE> price(kArraySize);
    std::vector<char> name(kArraySize * 21), city(kArraySize * 17);
    std::vector<SQLLEN> cbName(kArraySize, SQL_NTS), cbCity(kArraySize, SQL_NTS), cbInt(kArraySize, 0);
    std::vector<SQLUSMALLINT> status(kArraySize);
    SQLULEN processed = 0;
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(kArraySize)), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, id.data(), 0, cbInt.data());
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 20, 0, name.data(), 21, cbName.data());
    SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, price.data(), 0, cbInt.data());
    SQLBindParameter(stmt, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 16, 0, city.data(), 17, cbCity.data());
    SQLBindParameter(stmt, 5, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, qty.data(), 0, cbInt.data());
    for (int done = 0; done < kArrayRows; done += kArraySize) {
        for (int j = 0; j < kArraySize; j++) {
            const int i = done + j;
            id[j] = first + i;
            qty[j] = i % 50;
            price[j] = (i % 1000) + (i % 100) / 100.0;
            std::snprintf(&name[j * 21], 21, "customer %d", i * 7);
            std::snprintf(&city[j * 17], 17, "Tampere");
        }
        Check(SQLExecute(stmt), SQL_HANDLE_STMT, stmt, "insert array");
        if (processed != kArraySize) Die("an array ran " + std::to_string(processed) + " sets");
        for (SQLUSMALLINT st : status)
            if (st != SQL_PARAM_SUCCESS) Die("a set of an array failed");
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

PGconn* Libpq(const std::string& db) {
    std::string info = "host=" + Env("QUELMINT_PG_HOST") + " port=" + Env("QUELMINT_PG_PORT") +
                       " user=" + Env("QUELMINT_PG_USER") + " password=" + Env("QUELMINT_PG_PASSWORD") +
                       " dbname=" + db;
    PGconn* conn = PQconnectdb(info.c_str());
    if (PQstatus(conn) != CONNECTION_OK) Die(std::string("libpq: ") + PQerrorMessage(conn));
    return conn;
}

void Exec(PGconn* conn, const std::string& sql) {
    PGresult* res = PQexec(conn, sql.c_str());
    if (PQresultStatus(res) != PGRES_COMMAND_OK && PQresultStatus(res) != PGRES_TUPLES_OK)
        Die(sql + ": " + PQerrorMessage(conn));
    PQclear(res);
}

// The floor: the same rows with libpq, converted to the same five values by hand.
long FetchLibpq(PGconn* conn, const std::string& select) {
    PGresult* res = PQexec(conn, select.c_str());
    if (PQresultStatus(res) != PGRES_TUPLES_OK) Die(PQerrorMessage(conn));
    long rows = PQntuples(res);
    long long checksum = 0;
    char name[21], city[17];
    for (long r = 0; r < rows; r++) {
        int id = std::atoi(PQgetvalue(res, r, 0));
        std::snprintf(name, sizeof name, "%s", PQgetvalue(res, r, 1));
        double price = std::strtod(PQgetvalue(res, r, 2), nullptr);
        std::snprintf(city, sizeof city, "%s", PQgetvalue(res, r, 3));
        int qty = PQgetisnull(res, r, 4) ? 0 : std::atoi(PQgetvalue(res, r, 4));
        checksum += id + qty + name[0] + city[0] + static_cast<long long>(price);
    }
    PQclear(res);
    return checksum == 0 ? -1 : rows;
}

void InsertLibpq(PGconn* conn, int first) {
    PGresult* res = PQprepare(conn, "ins", "INSERT INTO orders_pg VALUES ($1, $2, $3, $4, $5)", 0, nullptr);
    if (PQresultStatus(res) != PGRES_COMMAND_OK) Die(PQerrorMessage(conn));
    PQclear(res);
    char id[16], name[24], price[32], qty[16];
    const char* values[5] = {id, name, price, "Tampere", qty};
    for (int i = 0; i < kInsertRows; i++) {
        std::snprintf(id, sizeof id, "%d", first + i);
        std::snprintf(name, sizeof name, "customer %d", i * 7);
        std::snprintf(price, sizeof price, "%.17g", (i % 1000) + (i % 100) / 100.0);
        std::snprintf(qty, sizeof qty, "%d", i % 50);
        res = PQexecPrepared(conn, "ins", 5, values, nullptr, nullptr, 0);
        if (PQresultStatus(res) != PGRES_COMMAND_OK) Die(PQerrorMessage(conn));
        PQclear(res);
    }
    Exec(conn, "DEALLOCATE ins");
}

// The floor of parameter arrays: kArrayRows rows with libpq's pipeline, each array of kArraySize
// rows one transaction (BEGIN, the inserts, COMMIT, one sync), its results read at its end.
void InsertPipelinedLibpq(PGconn* conn, int first) {
    PGresult* res = PQprepare(conn, "insp", "INSERT INTO orders_pg VALUES ($1, $2, $3, $4, $5)", 0, nullptr);
    if (PQresultStatus(res) != PGRES_COMMAND_OK) Die(PQerrorMessage(conn));
    PQclear(res);
    char id[16], name[24], price[32], qty[16];
    const char* values[5] = {id, name, price, "Tampere", qty};
    if (PQenterPipelineMode(conn) != 1) Die("pipeline mode");
    for (int done = 0; done < kArrayRows; done += kArraySize) {
        PQsendQueryParams(conn, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0);
        for (int j = 0; j < kArraySize; j++) {
            const int i = done + j;
            std::snprintf(id, sizeof id, "%d", first + i);
            std::snprintf(name, sizeof name, "customer %d", i * 7);
            std::snprintf(price, sizeof price, "%.17g", (i % 1000) + (i % 100) / 100.0);
            std::snprintf(qty, sizeof qty, "%d", i % 50);
            if (PQsendQueryPrepared(conn, "insp", 5, values, nullptr, nullptr, 0) != 1) Die(PQerrorMessage(conn));
        }
        PQsendQueryParams(conn, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0);
        PQpipelineSync(conn);
        for (int j = 0; j < kArraySize + 2; j++) {
            res = PQgetResult(conn);
            if (PQresultStatus(res) != PGRES_COMMAND_OK) Die(PQerrorMessage(conn));
            PQclear(res);
            PQclear(PQgetResult(conn)); // the end of that query's results
        }
        res = PQgetResult(conn);
        if (PQresultStatus(res) != PGRES_PIPELINE_SYNC) Die("pipeline sync");
        PQclear(res);
    }
    PQexitPipelineMode(conn);
    Exec(conn, "DEALLOCATE insp");
}

// kConnects connects and disconnects, one after another; seconds for one.
double ConnectOdbc(const std::string& connect) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kConnects; i++)
        Odbc db(connect);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kConnects;
}

// kClients threads, each connected before the clock starts, run kClientTransactions pairs of a
// prepared UPDATE and a prepared SELECT of their own row: each statement committed on its own, or
// with `manual`, autocommit off and one commit (SQLEndTran) per pair. Transactions per second;
// *cpu gets this process's CPU seconds per transaction.
double ShortTransactions(const std::string& connect, const std::string& table, bool manual, double* cpu) {
    std::mutex m;
    std::condition_variable cv;
    int ready = 0;
    bool go = false;
    std::vector<std::thread> threads;
    std::chrono::steady_clock::time_point start;
    double cpuStart = 0;
    for (int c = 0; c < kClients; c++) {
        threads.emplace_back([&, c] {
            Odbc db(connect);
            if (manual)
                Check(SQLSetConnectAttr(db.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
                      SQL_HANDLE_DBC, db.dbc, "autocommit off");
            SQLHSTMT update = db.Statement(), select = db.Statement();
            Check(SQLPrepare(update, (SQLCHAR*)("update " + table + " set val = val + 1 where id = ?").c_str(), SQL_NTS),
                  SQL_HANDLE_STMT, update, "prepare update");
            Check(SQLPrepare(select, (SQLCHAR*)("select val from " + table + " where id = ?").c_str(), SQL_NTS),
                  SQL_HANDLE_STMT, select, "prepare select");
            SQLINTEGER id = c + 1, val = 0;
            SQLLEN cbId = 0, cbVal = 0;
            SQLBindParameter(update, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, &cbId);
            SQLBindParameter(select, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, &cbId);
            SQLBindCol(select, 1, SQL_C_LONG, &val, 0, &cbVal);
            {
                std::unique_lock<std::mutex> lock(m);
                if (++ready == kClients) {
                    start = std::chrono::steady_clock::now();
                    cpuStart = CpuSeconds();
                    go = true;
                    cv.notify_all();
                }
                cv.wait(lock, [&] { return go; });
            }
            SQLINTEGER last = -1;
            for (int i = 0; i < kClientTransactions; i++) {
                Check(SQLExecute(update), SQL_HANDLE_STMT, update, "update");
                Check(SQLExecute(select), SQL_HANDLE_STMT, select, "select");
                if (SQLFetch(select) != SQL_SUCCESS || (last >= 0 && val != last + 1)) Die("a select read a wrong value");
                last = val;
                SQLFreeStmt(select, SQL_CLOSE);
                if (manual) Check(SQLEndTran(SQL_HANDLE_DBC, db.dbc, SQL_COMMIT), SQL_HANDLE_DBC, db.dbc, "commit");
            }
            SQLFreeHandle(SQL_HANDLE_STMT, update);
            SQLFreeHandle(SQL_HANDLE_STMT, select);
        });
    }
    for (std::thread& t : threads)
        t.join();
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *cpu = (CpuSeconds() - cpuStart) / (kClients * kClientTransactions);
    return kClients * kClientTransactions / took;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The best of kRepeats rounds for each piece of work, in seconds; the pieces take turns within each
// round, so that a busy moment of the machine does not fall on one of them only.
std::vector<double> Best(const std::vector<std::function<void()>>& work) {
    std::vector<double> best(work.size(), 1e30);
    for (int i = 0; i < kRepeats; i++) {
        for (std::size_t w = 0; w < work.size(); w++) {
            auto start = std::chrono::steady_clock::now();
            work[w]();
            double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            best[w] = std::min(best[w], took);
        }
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) Die("usage: pg_odbc_bench DRIVER_LIBRARY");
    const std::string driver = argv[1];
    const std::string host = Env("QUELMINT_PG_HOST"), port = Env("QUELMINT_PG_PORT");
    const std::string user = Env("QUELMINT_PG_USER"), password = Env("QUELMINT_PG_PASSWORD");
    const std::string db = "benchdb";
    setenv("PGPASSWORD", password.c_str(), 1); // our driver takes the password from libpq's means

    // The database (msqladmin) and our table (our driver); the peer's plain table and the rows, by libpq.
    std::string mine = "DRIVER=" + driver + ";DSN=" + db + "@" + host + ":" + port + ";UID=" + user;
    std::string peer = "DRIVER={PostgreSQL ANSI};SERVER=" + host + ";PORT=" + port + ";DATABASE=" + db +
                       ";UID=" + user + ";PWD=" + password;
    {
        std::string admin =
            std::string("\"") + BENCH_MSQLADMIN + "\" -h " + host + ":" + port + " -u " + user;
        std::system((admin + " drop " + db + " >/dev/null 2>&1").c_str());
        if (std::system((admin + " create " + db + " >/dev/null").c_str()) != 0) Die("msqladmin create");
    }
    {
        Odbc ours(mine);
        SQLHSTMT stmt = ours.Statement();
        Check(SQLExecDirect(stmt,
                            (SQLCHAR*)"create table orders (id int not null, name char(20), price real, city "
                                      "char(16), qty int)",
                            SQL_NTS),
              SQL_HANDLE_STMT, stmt, "create table");
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    PGconn* conn = Libpq(db);
    Exec(conn, "CREATE TABLE orders_pg (id integer NOT NULL, name varchar(20), price double precision, "
               "city varchar(16), qty integer)");
    Exec(conn, "INSERT INTO orders_pg SELECT i + 1, 'customer ' || (i * 7), (i % 1000) + (i % 100) / 100.0, "
               "(ARRAY['Helsinki', 'Tampere', 'O''Leary', 'Turku'])[i % 4 + 1], "
               "CASE WHEN i % 10 = 0 THEN NULL ELSE i % 50 END FROM generate_series(0, " +
                   std::to_string(kFetchRows - 1) + ") AS i");
    Exec(conn, "INSERT INTO orders (_timestamp, id, name, price, city, qty) "
               "SELECT 0, id, name, price, city, qty FROM orders_pg");
    Exec(conn, "VACUUM ANALYZE orders");
    Exec(conn, "VACUUM ANALYZE orders_pg");

    Odbc ours(mine), theirs(peer);
    long got[3] = {0, 0, 0};
    std::vector<double> fetch = Best({
        [&] { got[0] = FetchOdbc(ours, "select id, name, price, city, qty from orders"); },
        [&] { got[1] = FetchOdbc(theirs, "select id, name, price, city, qty from orders_pg"); },
        [&] { got[2] = FetchLibpq(conn, "select id, name, price, city, qty from orders_pg"); },
    });
    for (long rows : got)
        if (rows != kFetchRows) Die("a fetch read " + std::to_string(rows) + " rows");

    int next = kFetchRows + 1;
    std::vector<double> insert = Best({
        [&] {
            InsertOdbc(ours, "insert into orders values (?, ?, ?, ?, ?)", next);
            next += kInsertRows;
        },
        [&] {
            InsertOdbc(theirs, "insert into orders_pg values (?, ?, ?, ?, ?)", next);
            next += kInsertRows;
        },
        [&] {
            InsertLibpq(conn, next);
            next += kInsertRows;
        },
    });
    Exec(conn, "CREATE TABLE accounts_pg (id integer PRIMARY KEY, val integer)");
    Exec(conn, "INSERT INTO accounts_pg SELECT i, 0 FROM generate_series(1, " + std::to_string(kClients) + ") AS i");
    {
        SQLHSTMT stmt = ours.Statement();
        for (const char* sql : {"create table accounts (id int not null, val int)",
                                "create unique index accounts_id on accounts (id)"})
            Check(SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS), SQL_HANDLE_STMT, stmt, sql);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    }
    Exec(conn, "INSERT INTO accounts (_timestamp, id, val) SELECT 0, id, val FROM accounts_pg");
    Exec(conn, "VACUUM ANALYZE accounts");
    Exec(conn, "VACUUM ANALYZE accounts_pg");
    PQfinish(conn);

    // Rounds taking turns, the first of each pair alternating.
    std::vector<double> connectOurs, connectPeer, txOurs, txPeer, mtxOurs, mtxPeer, cpuOurs, cpuPeer;
    double cpu = 0;
    auto ours1 = [&] {
        connectOurs.push_back(ConnectOdbc(mine));
        txOurs.push_back(ShortTransactions(mine, "accounts", false, &cpu));
        mtxOurs.push_back(ShortTransactions(mine, "accounts", true, &cpu));
        cpuOurs.push_back(cpu);
    };
    auto peer1 = [&] {
        connectPeer.push_back(ConnectOdbc(peer));
        txPeer.push_back(ShortTransactions(peer, "accounts_pg", false, &cpu));
        mtxPeer.push_back(ShortTransactions(peer, "accounts_pg", true, &cpu));
        cpuPeer.push_back(cpu);
    };
    for (int round = 0; round < kRounds; round++) {
        if (round % 2 == 0) {
            ours1();
            peer1();
        } else {
            peer1();
            ours1();
        }
    }

    // Parameter arrays: wall and CPU seconds per round, the three taking turns (first alternating).
    std::vector<double> arrWall[3], arrCpu[3];
    {
        PGconn* floor = Libpq(db);
        Odbc oursArr(mine), theirsArr(peer);
        int base = 10000000;
        std::function<void()> work[3] = {
            [&] { InsertArraysOdbc(oursArr, "insert into orders values (?, ?, ?, ?, ?)", base); },
            [&] { InsertArraysOdbc(theirsArr, "insert into orders_pg values (?, ?, ?, ?, ?)", base); },
            [&] { InsertPipelinedLibpq(floor, base); },
        };
        for (int round = 0; round < kRepeats; round++) {
            for (int k = 0; k < 3; k++) {
                const int w = round % 2 == 0 ? k : 2 - k;
                auto start = std::chrono::steady_clock::now();
                double cpuStart = CpuSeconds();
                work[w]();
                arrCpu[w].push_back(CpuSeconds() - cpuStart);
                arrWall[w].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
                base += kArrayRows;
            }
        }
        PQfinish(floor);
    }

    std::printf("%-44s %12s %10s\n", "PostgreSQL path (best of 5)", "rows/s", "vs peer");
    auto line = [](const char* what, double seconds, int rows, double peerSeconds) {
        std::printf("%-44s %12.0f %9.2fx\n", what, rows / seconds, peerSeconds / seconds);
    };
    line("fetch 100,000 rows: our driver (unixODBC)", fetch[0], kFetchRows, fetch[1]);
    line("fetch 100,000 rows: psqlODBC (unixODBC)", fetch[1], kFetchRows, fetch[1]);
    line("fetch 100,000 rows: libpq alone", fetch[2], kFetchRows, fetch[1]);
    line("insert 3,000 rows: our driver (unixODBC)", insert[0], kInsertRows, insert[1]);
    line("insert 3,000 rows: psqlODBC (unixODBC)", insert[1], kInsertRows, insert[1]);
    line("insert 3,000 rows: libpq alone", insert[2], kInsertRows, insert[1]);
    std::printf("\n%-44s %12s %10s\n", "median of 7 rounds", "", "ours/peer");
    std::printf("%-44s %9.2f ms %9.2fx\n", "connect+disconnect: our driver", Median(connectOurs) * 1e3,
                Median(connectOurs) / Median(connectPeer));
    std::printf("%-44s %9.2f ms\n", "connect+disconnect: psqlODBC", Median(connectPeer) * 1e3);
    std::printf("%-44s %12s %10s\n", "", "tx/s", "ours/peer");
    std::printf("%-44s %12.0f %9.2fx\n", "64 clients, short transactions: our driver", Median(txOurs),
                Median(txOurs) / Median(txPeer));
    std::printf("%-44s %12.0f\n", "64 clients, short transactions: psqlODBC", Median(txPeer));
    std::printf("%-44s %12.0f %9.2fx   client CPU %.1f us/tx\n", "64 clients, manual commit: our driver",
                Median(mtxOurs), Median(mtxOurs) / Median(mtxPeer), Median(cpuOurs) * 1e6);
    std::printf("%-44s %12.0f %10s   client CPU %.1f us/tx\n", "64 clients, manual commit: psqlODBC",
                Median(mtxPeer), "", Median(cpuPeer) * 1e6);
    std::printf("\n%-44s %12s %10s %12s\n", "100,000 rows in arrays of 1,000 (median of 5)", "rows/s", "time/peer",
                "client CPU s");
    const char* names[3] = {"arrays: our driver (unixODBC)", "arrays: psqlODBC (unixODBC)", "arrays: libpq pipeline"};
    for (int w = 0; w < 3; w++)
        std::printf("%-44s %12.0f %9.2fx %12.3f\n", names[w], kArrayRows / Median(arrWall[w]),
                    Median(arrWall[w]) / Median(arrWall[1]), Median(arrCpu[w]));
    std::printf("%-44s %21.2fx\n", "arrays: our driver's time / libpq's", Median(arrWall[0]) / Median(arrWall[2]));
    return 0;
}
