// Fetching 100,000 rows of five columns: through the driver (every column bound, SQLFetch per row)
// against the same rows read with the client library alone. Rows per second are the items per
// second of each benchmark.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/driver.h"
#include "result/builder.h"

#include <unistd.h>

namespace {

constexpr int kRows = 100000;

// id int, name char(20), price real, city char(16), qty int: the texts a server would deliver.
m_result* BuildRows() {
    // Fields are added first, in the column order the benchmarks rely on, then the rows. The
    // caller owns the released result and ends it with msqlFreeResult.
    msql::ResultBuilder builder;
    builder.AddField("id", "orders", INT_TYPE, 4, NOT_NULL_FLAG);
    builder.AddField("name", "orders", CHAR_TYPE, 20, 0);
    builder.AddField("price", "orders", REAL_TYPE, 8, 0);
    builder.AddField("city", "orders", CHAR_TYPE, 16, 0);
    builder.AddField("qty", "orders", INT_TYPE, 4, 0);
    static const char* const kCities[] = {"Helsinki", "Tampere", "O'Leary", "Turku"};
    char id[16], name[24], price[24], qty[16];
    for (int i = 0; i < kRows; i++) {
        std::snprintf(id, sizeof id, "%d", i + 1);
        std::snprintf(name, sizeof name, "customer %d", i * 7);
        // Row index 1234 gives "234.34": the remainder by 1000, then the remainder by 100 padded
        // to two digits.
        std::snprintf(price, sizeof price, "%d.%02d", i % 1000, i % 100);
        std::snprintf(qty, sizeof qty, "%d", i % 50);
        // A null pointer stands for SQL NULL, here in qty of every tenth row. The other pointers
        // lead to buffers that the next iteration overwrites, so AddRow must be done with them
        // when it returns.
        const char* values[5] = {id, name, price, kCities[i % 4], i % 10 == 0 ? nullptr : qty};
        std::size_t lengths[5];
        for (int c = 0; c < 5; c++)
            lengths[c] = values[c] ? std::strlen(values[c]) : 0;
        builder.AddRow(values, lengths);
    }
    return builder.Release();
}

// An environment, a connection and a statement record holding the result, laid out as
// SQLAllocStmt and SQLExecute leave them.
struct Statement {
    SQLHENV henv = nullptr;
    SQLHDBC hdbc = nullptr;
    LPSTMT lpstmt = nullptr;

    explicit Statement(m_result* result) {
        SQLAllocEnv(&henv);
        SQLAllocConnect(henv, &hdbc);
        LPDBC lpdbc = static_cast<LPDBC>(hdbc);
        // calloc leaves every field not set below at zero or null. The destructor releases the
        // record with free, so it must not come from new.
        lpstmt = static_cast<LPSTMT>(std::calloc(1, sizeof(tagSTMT)));
        lpstmt->uTag = TAG_STMT;
        lpstmt->pSqlDbc = lpdbc;
        // The statement shares the connection's state and message buffers instead of having its
        // own, so the connection has to outlive the record.
        lpstmt->szSqlState = lpdbc->szSqlState;
        lpstmt->szMsqlErrorMsg = lpdbc->szMsqlErrorMsg;
        lpstmt->pszQuery = strdup("select id, name, price, city, qty from orders");
        // Ownership of the result passes to this object; the destructor frees it.
        lpstmt->pMsqlResult = result;
    }
    // Releases from the inside out: the result and query text, the record that points to them,
    // then the connection whose buffers it borrowed, and the environment last.
    ~Statement() {
        msqlFreeResult(lpstmt->pMsqlResult);
        std::free(lpstmt->pszQuery);
        lpstmt->uTag = TAG_FREED;
        std::free(lpstmt);
        SQLFreeConnect(hdbc);
        SQLFreeEnv(henv);
    }
};

// Building the rows and binding the columns happen once, before the timed loop, so an iteration
// measures only the rewind and the SQLFetch calls with their conversions.
void BM_DriverBindAndFetch(benchmark::State& state) {
    Statement stmt(BuildRows());
    SQLINTEGER id = 0, qty = 0;
    // One byte more than char(20) and char(16), for the terminating NUL.
    char name[21], city[17];
    SQLREAL price = 0;
    SQLLEN cbId, cbName, cbPrice, cbCity, cbQty;
    SQLBindCol(stmt.lpstmt, 1, SQL_C_LONG, &id, sizeof id, &cbId);
    SQLBindCol(stmt.lpstmt, 2, SQL_C_CHAR, name, sizeof name, &cbName);
    SQLBindCol(stmt.lpstmt, 3, SQL_C_FLOAT, &price, sizeof price, &cbPrice);
    SQLBindCol(stmt.lpstmt, 4, SQL_C_CHAR, city, sizeof city, &cbCity);
    SQLBindCol(stmt.lpstmt, 5, SQL_C_LONG, &qty, sizeof qty, &cbQty);
    long long checksum = 0;
    for (auto _ : state) {
        // Goes back to the first row. Without this the second iteration would start at the end of
        // the result and count no rows.
        msqlDataSeek(stmt.lpstmt->pMsqlResult, 0);
        int rows = 0;
        // Anything but SQL_SUCCESS ends the loop, SQL_SUCCESS_WITH_INFO included, so a truncated
        // value shows up as a wrong row count.
        while (SQLFetch(stmt.lpstmt) == SQL_SUCCESS) {
            checksum += id + qty + cbName + cbCity;
            rows++;
        }
        if (rows != kRows) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(checksum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DriverBindAndFetch)->Unit(benchmark::kMillisecond);

// The baseline without conversions: it walks the same stored rows and touches only the row
// pointer, so the gap to the other benchmarks is the cost of delivering values.
void BM_ClientFetchRowOnly(benchmark::State& state) {
    m_result* result = BuildRows();
    for (auto _ : state) {
        msqlDataSeek(result, 0);
        int rows = 0;
        while (m_row row = msqlFetchRow(result)) {
            benchmark::DoNotOptimize(row);
            rows++;
        }
        if (rows != kRows) state.SkipWithError("wrong row count");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    msqlFreeResult(result);
}
BENCHMARK(BM_ClientFetchRowOnly)->Unit(benchmark::kMillisecond);

// The client library with the application doing the conversions by hand: the least a program
// needs to turn the same rows into the same five values.
void BM_ClientFetchRowAndConvert(benchmark::State& state) {
    m_result* result = BuildRows();
    SQLINTEGER id = 0, qty = 0;
    char name[21], city[17];
    float price = 0;
    long long checksum = 0;
    for (auto _ : state) {
        msqlDataSeek(result, 0);
        while (m_row row = msqlFetchRow(result)) {
            id = std::atoi(row[0]);
            // The buffers have the same sizes as those bound in BM_DriverBindAndFetch, which keeps
            // the two comparable.
            CopyBounded(name, sizeof name, row[1]);
            price = std::strtof(row[2], nullptr);
            CopyBounded(city, sizeof city, row[3]);
            // Only qty is tested for null, since BuildRows puts nulls in no other column.
            qty = row[4] ? std::atoi(row[4]) : 0;
            checksum += id + qty + name[0] + city[0];
            // price is not part of the checksum, so without this the compiler could treat its
            // conversion as unused work.
            benchmark::DoNotOptimize(price);
        }
        benchmark::DoNotOptimize(checksum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    msqlFreeResult(result);
}
BENCHMARK(BM_ClientFetchRowAndConvert)->Unit(benchmark::kMillisecond);

// The whole road of a query on the embedded engine: a table of 100,000 rows of five columns in a
// temporary data directory, selected through the driver (SQLExecDirect, every column bound,
// SQLFetch per row) and through the client library alone (msqlQuery, msqlStoreResult,
// msqlFetchRow).
struct EngineDatabase {
    char dir[64] = "/tmp/quelmint-bench-XXXXXX";
    int sock = -1;

    // Any failure aborts, as the benchmarks using this table cannot run without it. The
    // environment variable is set before connecting and stays set, so connections made later in
    // the process see the same directory.
    EngineDatabase() {
        if (!mkdtemp(dir)) std::abort();
        setenv("QUELMINT_DATA_DIR", dir, 1);
        sock = msqlConnect(nullptr);
        if (sock < 0 || msqlCreateDB(sock, "bench") != 0 || msqlSelectDB(sock, "bench") != 0) std::abort();
        Query("create table orders (id int not null, name char(20), price real, city char(16), qty int)");
        Query("begin");
        char sql[256];
        // The C++ literal yields O\'Leary; the backslash escapes the quote inside the SQL string,
        // so the stored city is the O'Leary of BuildRows.
        static const char* const kCities[] = {"Helsinki", "Tampere", "O\\'Leary", "Turku"};
        for (int i = 0; i < kRows; i++) {
            // null has to stand unquoted in place of a number, hence the second format. Index 10
            // gives (11, 'customer 70', 10.10, 'O\'Leary', null).
            if (i % 10 == 0)
                std::snprintf(sql, sizeof sql, "insert into orders values (%d, 'customer %d', %d.%02d, '%s', null)",
                              i + 1, i * 7, i % 1000, i % 100, kCities[i % 4]);
            else
                std::snprintf(sql, sizeof sql, "insert into orders values (%d, 'customer %d', %d.%02d, '%s', %d)",
                              i + 1, i * 7, i % 1000, i % 100, kCities[i % 4], i % 50);
            Query(sql);
        }
        Query("commit");
    }
    // Runs at program exit, because the object is a static. The database is dropped over a new
    // connection after the working one is closed, and before rmdir, which removes only an empty
    // directory.
    ~EngineDatabase() {
        msqlClose(sock);
        int admin = msqlConnect(nullptr);
        msqlDropDB(admin, "bench");
        msqlClose(admin);
        rmdir(dir);
    }
    // For setup statements that return no rows to read. An error prints the statement with its
    // message and aborts, except for the exact texts "begin" and "commit".
    void Query(const char* sql) {
        // Transaction words are not mSQL; a failure of those only makes the load slower.
        if (msqlQuery(sock, sql) < 0 && std::strcmp(sql, "begin") != 0 && std::strcmp(sql, "commit") != 0) {
            char text[256];
            std::fprintf(stderr, "%s: %s\n", sql, msqlGetErrMsg(text));
            std::abort();
        }
    }
};

// Built on the first call and shared afterwards, so the table is loaded once, and only if a
// benchmark that needs it runs. Callers ask for it before their timed loop to keep the load out of
// the figures.
EngineDatabase& Database() {
    static EngineDatabase db;
    return db;
}

// The column order matches the bind numbers 1 to 5 and the indexes row[0] to row[4] used below.
const char kSelect[] = "select id, name, price, city, qty from orders";

void BM_SelectThroughDriver(benchmark::State& state) {
    // Called for its side effects: the data directory and the table must exist before SQLConnect.
    Database();
    SQLHENV henv = nullptr;
    SQLHDBC hdbc = nullptr;
    SQLHSTMT hstmt = nullptr;
    SQLAllocEnv(&henv);
    SQLAllocConnect(henv, &hdbc);
    if (SQLConnect(hdbc, (SQLCHAR*)"bench", SQL_NTS, nullptr, 0, nullptr, 0) != SQL_SUCCESS) {
        state.SkipWithError("connect failed");
        return;
    }
    SQLAllocStmt(hdbc, &hstmt);
    SQLINTEGER id = 0, qty = 0;
    char name[21], city[17];
    SQLREAL price = 0;
    SQLLEN cbId, cbName, cbPrice, cbCity, cbQty;
    long long checksum = 0;
    for (auto _ : state) {
        if (SQLExecDirect(hstmt, (SQLCHAR*)kSelect, SQL_NTS) != SQL_SUCCESS) {
            state.SkipWithError("select failed");
            break;
        }
        // Binding is repeated after each execute and so belongs to the measured time, unlike in
        // BM_DriverBindAndFetch.
        SQLBindCol(hstmt, 1, SQL_C_LONG, &id, sizeof id, &cbId);
        SQLBindCol(hstmt, 2, SQL_C_CHAR, name, sizeof name, &cbName);
        SQLBindCol(hstmt, 3, SQL_C_FLOAT, &price, sizeof price, &cbPrice);
        SQLBindCol(hstmt, 4, SQL_C_CHAR, city, sizeof city, &cbCity);
        SQLBindCol(hstmt, 5, SQL_C_LONG, &qty, sizeof qty, &cbQty);
        int rows = 0;
        while (SQLFetch(hstmt) == SQL_SUCCESS) {
            checksum += id + qty + cbName + cbCity;
            rows++;
        }
        if (rows != kRows) state.SkipWithError("wrong row count");
        // Closes the cursor but keeps the handle, so the next iteration can execute on it again.
        SQLFreeStmt(hstmt, SQL_CLOSE);
        benchmark::DoNotOptimize(checksum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    // ODBC wants this order: the statement dropped, the connection closed and then freed, the
    // environment last.
    SQLFreeStmt(hstmt, SQL_DROP);
    SQLDisconnect(hdbc);
    SQLFreeConnect(hdbc);
    SQLFreeEnv(henv);
}
BENCHMARK(BM_SelectThroughDriver)->Unit(benchmark::kMillisecond);

void BM_SelectWithClientLibrary(benchmark::State& state) {
    EngineDatabase& db = Database();
    long long checksum = 0;
    for (auto _ : state) {
        if (msqlQuery(db.sock, kSelect) < 0) {
            state.SkipWithError("select failed");
            break;
        }
        // The call takes no socket, so it has to follow its own query directly. Storing and
        // freeing the result both count toward the time.
        m_result* result = msqlStoreResult();
        int rows = 0;
        while (m_row row = msqlFetchRow(result)) {
            checksum += std::atoi(row[0]) + (row[4] ? std::atoi(row[4]) : 0) + row[1][0] + row[3][0];
            rows++;
        }
        msqlFreeResult(result);
        if (rows != kRows) state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(checksum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SelectWithClientLibrary)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
