// What every fuzz target shares: a private data directory with one database seeded with a table of
// every mSQL type, a way to bring that database back to its seeded state (see also live_seed.h), and
// a reading of a table's rows for comparisons. Everything goes through the client interface msql/msql.h;
// only the copy of the seeded database reads its file, named by the engine's SQLite side.
#ifndef QUELMINT_FUZZ_SUPPORT_H
#define QUELMINT_FUZZ_SUPPORT_H

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/backend.h"
#include "engine/database.h"
#include "msql/msql.h"

namespace fuzz {

constexpr const char* kDatabase = "fuzz";

// The seeded schema and rows: every type, an index, a sequence, NULLs, and the edges of each type.
inline const std::vector<std::string>& SeedStatements() {
    static const std::vector<std::string> statements = {
        "create table t (i int, u uint, c char(12), x text(20), r real, d date, tm time, m money)",
        "create unique index t_i on t (i)",
        "create sequence on t step 2 value 10",
        "insert into t values (1, 1, 'one', 'first row', 1.5, '05-Jan-1997', '12:30:00', 10.25)",
        "insert into t values (2, 4294967295, 'two\\'s', 'a\\\\b', -2.25e10, '29-Feb-2000', '00:00:00', "
        "-0.01)",
        "insert into t values (-2147483648, 0, '', '', 0.0, '31-Dec-9999', '23:59:59', 0.00)",
        "insert into t values (2147483647, 7, 'seven', 'line\\none', 1e-300, '01-Jan-1970', '01:02:03', "
        "99999999.99)",
        "insert into t (i) values (5)",
        "create table n (k int not null, name char(8) not null)",
        "insert into n values (1, 'a')",
        "insert into n values (2, 'b')",
        "create table dt (d date, tm time, m money, s char(40))",
        "insert into dt values ('05-Jan-1997', '12:30:00', 10.25, 'x')",
    };
    return statements;
}

inline std::string ErrorText() {
    char text[256];
    return msqlGetErrMsg(text);
}

[[noreturn]] inline void Die(const std::string& what) {
    std::fprintf(stderr, "fuzz set-up: %s: %s\n", what.c_str(), ErrorText().c_str());
    std::abort();
}

// Makes or drops the fuzz database (call: msqlCreateDB, msqlDropDB) on a connection of its own, as
// msqladmin does: 0, or -1 with the error text set.
inline int Administer(int (*call)(int, const char*)) {
    int sock = msqlConnect(nullptr);
    if (sock < 0) return -1;
    int rc = call(sock, kDatabase);
    msqlClose(sock);
    return rc;
}

// The file of the fuzz database in the data directory.
inline std::string DatabaseFile() {
    return engine::SqliteFile(engine::DataDirectory(), kDatabase);
}

// Points the client library at a fresh private data directory (removed at exit).
inline void UseFreshDataDirectory() {
    static std::string dir;
    if (!dir.empty()) return;
    // In memory when the machine offers it: the database is made again after every change.
    std::string templ =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm/quelmint-fuzz-XXXXXX" : "/tmp/quelmint-fuzz-XXXXXX";
    if (!mkdtemp(templ.data())) Die("mkdtemp");
    dir = templ;
    setenv("QUELMINT_DATA_DIR", dir.c_str(), 1);
    std::atexit([] {
        Administer(msqlDropDB);
        rmdir(dir.c_str());
    });
}

// Reads the whole of file path into bytes; false when it cannot be read.
inline bool ReadFile(const std::string& path, std::string* bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes->clear();
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes->append(buffer, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Brings the database to its seeded state. No connection may be open on it. The first call makes
// and seeds it through the client library and keeps a copy of its file (the last connection to
// close leaves everything in that one file); later calls write the copy back instead of making and
// seeding the database again for every input that changed it.
inline void ResetDatabase() {
    static std::string seeded;
    UseFreshDataDirectory();
    const std::string path = DatabaseFile();
    if (!seeded.empty()) {
        unlink((path + "-wal").c_str());
        unlink((path + "-shm").c_str());
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(seeded.data(), 1, seeded.size(), f) != seeded.size() || std::fclose(f) != 0)
            Die("restore the seeded database");
        return;
    }
    Administer(msqlDropDB);
    if (Administer(msqlCreateDB) != 0) Die("create database");
    int sock = msqlUserConnect(nullptr, "fuzz");
    if (sock < 0) Die("connect");
    if (msqlSelectDB(sock, kDatabase) != 0) Die("select database");
    for (const std::string& s : SeedStatements())
        if (msqlQuery(sock, s.c_str()) < 0) Die(s);
    msqlClose(sock);
    if (access((path + "-wal").c_str(), F_OK) == 0 || !ReadFile(path, &seeded) || seeded.empty())
        Die("keep a copy of the seeded database");
}

// The rows of table (every column but the time of last change) read through connection sock, each
// as one text, sorted; a single "error" entry when the table cannot be read.
inline std::vector<std::string> TableRows(int sock, const char* table) {
    std::vector<std::string> rows;
    std::string query = std::string("select * from ") + table;
    if (msqlQuery(sock, query.c_str()) < 0) {
        rows.push_back("error");
    } else if (m_result* result = msqlStoreResult()) {
        while (m_row row = msqlFetchRow(result)) {
            std::string text;
            for (int i = 0; i < msqlNumFields(result); i++) {
                text += row[i] ? "'" + std::string(row[i]) + "'" : std::string("NULL");
                text += '|';
            }
            rows.push_back(text);
        }
        msqlFreeResult(result);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Rows of a that are not in b (both sorted), counting duplicates.
inline std::vector<std::string> Minus(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::vector<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

inline bool Includes(const std::vector<std::string>& outer, const std::vector<std::string>& inner) {
    return std::includes(outer.begin(), outer.end(), inner.begin(), inner.end());
}

} // namespace fuzz

#endif
