// Loads 100,000 rows of 5 columns through the client library and reads them back with msqlQuery and
// msqlStoreResult, beside the same work done directly with SQLite's C API; prints times, the memory
// of the stored result against the size of its text, and the ratios.
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "msql/msql.h"
#include "result/builder.h"

namespace {

// Both sides load this many rows, and a select that returns any other number ends the run with
// exit code 1.
constexpr int kRows = 100000;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string Name(int i) {
    // The product is taken first and stays within int: 99999 * 7919 is 791,892,081. The two
    // constants share no factor, so the names are distinct but out of order; row 13 gives 102947 %
    // 100003 = 2944.
    return "customer number " + std::to_string(i * 7919 % 100003);
}
std::string Email(int i) {
    return "user" + std::to_string(i) + "@mail.example.com";
}

int Fail(const char* what) {
    char text[256];
    std::fprintf(stderr, "%s: %s\n", what, msqlGetErrMsg(text));
    return 1;
}

} // namespace

int main() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/quelmint-bench-XXXXXX";
    if (!mkdtemp(dir)) return 1;
    setenv("QUELMINT_DATA_DIR", dir, 1);
    int sock = msqlConnect(nullptr);
    if (sock < 0 || msqlCreateDB(sock, "bench") != 0) return Fail("create database");
    if (msqlSelectDB(sock, "bench") != 0) return Fail("connect");
    if (msqlQuery(sock,
                  "create table rows5 (id int, name char(32), email char(48), amount money, created date)") <
        0)
        return Fail("create table");

    // Loading: one statement (and one commit) per row on both sides.
    auto start = std::chrono::steady_clock::now();
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < kRows; i++) {
        // Row 95 becomes (95, ..., 95.15, '12-Dec-2015'). The fraction runs from 10 to 99, so it
        // has two digits without padding, and the day stops at 28, so it exists in each month.
        std::string sql = "insert into rows5 values (" + std::to_string(i) + ", '" + Name(i) + "', '" +
                          Email(i) + "', " + std::to_string(i % 100000) + "." + std::to_string(10 + i % 90) +
                          ", '" + std::to_string(1 + i % 28) + "-" + months[i % 12] + "-" +
                          std::to_string(1970 + i % 50) + "')";
        // The insert must report exactly one row; zero counts as a failure here just as a negative
        // result does.
        if (msqlQuery(sock, sql.c_str()) != 1) return Fail("insert");
    }
    double loadClient = Seconds(start);

    std::string rawPath = std::string(dir) + "/raw.sqlite";
    sqlite3* raw = nullptr;
    sqlite3_open(rawPath.c_str(), &raw);
    sqlite3_exec(
        raw,
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; CREATE TABLE rows5 (id INTEGER, name TEXT, "
        "email TEXT, amount INTEGER, created INTEGER)",
        nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    // Prepared once and run for each row. No BEGIN is issued, so each step commits by itself, as
    // the loading comment above requires.
    sqlite3_prepare_v2(raw, "INSERT INTO rows5 VALUES (?1, ?2, ?3, ?4, ?5)", -1, &insert, nullptr);
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRows; i++) {
        std::string name = Name(i), email = Email(i);
        sqlite3_bind_int(insert, 1, i);
        // SQLITE_TRANSIENT makes SQLite copy the text, because the binding outlasts the strings,
        // which die at the end of each iteration.
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, email.c_str(), -1, SQLITE_TRANSIENT);
        // The amount is held in hundredths: row 95 stores 95 * 100 + 10 + 5 = 9515, the 95.15 of
        // the client side. The cast makes the multiplication 64-bit.
        sqlite3_bind_int64(insert, 4, static_cast<sqlite3_int64>(i % 100000) * 100 + 10 + i % 90);
        sqlite3_bind_int(insert, 5, 365 * (i % 50) + i % 28);
        if (sqlite3_step(insert) != SQLITE_DONE) return 1;
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(insert);
    }
    double loadRaw = Seconds(start);
    sqlite3_finalize(insert);

    // Reading back: the best of five.
    double storeBest = 1e9, rawBest = 1e9;
    std::size_t textBytes = 0, resultBytes = 0;
    for (int round = 0; round < 5; round++) {
        start = std::chrono::steady_clock::now();
        int rows = msqlQuery(sock, "select id, name, email, amount, created from rows5");
        m_result* result = msqlStoreResult();
        // The clock is read before the checks and the strlen pass below, so only the query and the
        // storing of its result are timed.
        double t = Seconds(start);
        if (rows != kRows || !result) return Fail("select");
        if (t < storeBest) storeBest = t;
        textBytes = 0;
        while (m_row row = msqlFetchRow(result))
            for (int c = 0; c < 5; c++)
                textBytes += row[c] ? std::strlen(row[c]) : 0;
        // Measured while the result still exists; the next line frees it.
        resultBytes = msql::ResultBytes(result);
        msqlFreeResult(result);

        start = std::chrono::steady_clock::now();
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(raw, "SELECT id, name, email, amount, created FROM rows5", -1, &select, nullptr);
        std::size_t rawText = 0;
        int rawRows = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            for (int c = 0; c < 5; c++) {
                // Asking for the text first makes the byte count below that of the text form, also
                // for the integer columns.
                sqlite3_column_text(select, c);
                rawText += static_cast<std::size_t>(sqlite3_column_bytes(select, c));
            }
            rawRows++;
        }
        sqlite3_finalize(select);
        t = Seconds(start);
        if (rawRows != kRows || rawText == 0) return 1;
        if (t < rawBest) rawBest = t;
    }
    sqlite3_close(raw);
    msqlClose(sock);

    std::printf("rows %d x 5 columns\n", kRows);
    std::printf("load   client library %8.3f s   raw SQLite %8.3f s   ratio %5.2f\n", loadClient, loadRaw,
                loadClient / loadRaw);
    std::printf(
        "store  msqlQuery+msqlStoreResult %8.3f s   raw SQLite step+column_text %8.3f s   ratio %5.2f\n",
        storeBest, rawBest, storeBest / rawBest);
    std::printf(
        "memory result %zu bytes   text %zu bytes   ratio %5.2f   (%.1f bytes per row beside %.1f of text)\n",
        resultBytes, textBytes, static_cast<double>(resultBytes) / textBytes,
        static_cast<double>(resultBytes) / kRows, static_cast<double>(textBytes) / kRows);
    // The directory holds raw.sqlite as well as the client library's data, so both connections are
    // closed before it is removed. A failed removal makes the exit code 1.
    std::string cmd = std::string("rm -rf '") + dir + "'";
    return std::system(cmd.c_str()) == 0 ? 0 : 1;
}
