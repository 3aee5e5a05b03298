// A private data directory with one database, a connection to it, and a helper that runs a
// statement and renders its answer as text.
#ifndef QUELMINT_TESTS_ENGINE_FIXTURE_H
#define QUELMINT_TESTS_ENGINE_FIXTURE_H

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "msql/msql.h"

namespace enginetest {

inline std::string ErrorText() {
    char text[256];
    return msqlGetErrMsg(text);
}

// The rows of a result, values joined by '|', rows by '\n', NULL as "NULL".
inline std::string RowsText(m_result* result) {
    std::string out;
    msqlDataSeek(result, 0);
    while (m_row row = msqlFetchRow(result)) {
        if (!out.empty()) out += "\n";
        for (int i = 0; i < msqlNumFields(result); i++) {
            if (i) out += "|";
            out += row[i] ? row[i] : "NULL";
        }
    }
    return out;
}

// Runs an administration call (msqlCreateDB, msqlDropDB) on database name of the data directory, on
// a connection of its own as msqladmin does: 0, or -1 with the error text set.
inline int Administer(int (*call)(int, const char*), const std::string& name) {
    int sock = msqlConnect(nullptr);
    if (sock < 0) return -1;
    int rc = call(sock, name.c_str());
    msqlClose(sock);
    return rc;
}
inline int CreateDatabase(const std::string& name) {
    return Administer(msqlCreateDB, name);
}
inline int DropDatabase(const std::string& name) {
    return Administer(msqlDropDB, name);
}

// Makes a fresh data directory for the test and removes it afterwards.
class DataDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char templ[] = "/tmp/quelmint-engine-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        setenv("QUELMINT_DATA_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        unsetenv("QUELMINT_DATA_DIR");
    }
    std::string dir_;
};

// A connection to database "test" of a fresh data directory.
class EngineTest : public DataDirTest {
  protected:
    void SetUp() override {
        DataDirTest::SetUp();
        ASSERT_EQ(enginetest::CreateDatabase("test"), 0) << ErrorText();
        sock_ = msqlUserConnect(nullptr, "tester");
        ASSERT_GE(sock_, 0);
        ASSERT_EQ(msqlSelectDB(sock_, "test"), 0) << ErrorText();
    }
    void TearDown() override {
        msqlClose(sock_);
        DataDirTest::TearDown();
    }
    // "error: text", "count N" for a statement without a result, else the rows.
    std::string Run(const std::string& sql) {
        int rc = msqlQuery(sock_, sql.c_str());
        if (rc < 0) return "error: " + ErrorText();
        m_result* result = msqlStoreResult();
        if (!result) return "count " + std::to_string(rc);
        EXPECT_EQ(rc, msqlNumRows(result)) << sql;
        std::string out = RowsText(result);
        msqlFreeResult(result);
        return out;
    }
    void Exec(const std::string& sql) {
        ASSERT_GE(msqlQuery(sock_, sql.c_str()), 0) << sql << ": " << ErrorText();
    }
    int sock_ = -1;
};

// The backends a parameterised test runs on: the embedded SQLite engine, and a PostgreSQL server
// when the environment names one (QUELMINT_PG_HOST, QUELMINT_PG_PORT, QUELMINT_PG_USER,
// QUELMINT_PG_PASSWORD, as scripts/pgcluster writes them); without one those cases fail, saying how
// to start one (scripts/test always does).
enum class Backend { Sqlite, Postgres };

inline std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Why a server case fails when the environment names no server.
constexpr const char* kNoServer =
    "no PostgreSQL server named in QUELMINT_PG_HOST: run the tests under `bash scripts/pgcluster run "
    "ctest ...` (scripts/test starts one itself)";

// "host:port" of the test server, empty when there is none.
inline std::string PgHost() {
    std::string host = Env("QUELMINT_PG_HOST"), port = Env("QUELMINT_PG_PORT");
    if (host.empty()) return "";
    return port.empty() ? host : host + ":" + port;
}

// A fresh database name on the test server, unique to this process and call.
inline std::string PgDatabaseName() {
    static int counter = 0;
    return "t" + std::to_string(getpid()) + "x" + std::to_string(++counter);
}

// A connection to a fresh database "test" on the backend of the test's parameter; user() is the
// user the session runs as.
class BackendTest : public EngineTest, public ::testing::WithParamInterface<Backend> {
  protected:
    void SetUp() override {
        if (GetParam() == Backend::Sqlite) {
            user_ = "tester";
            return EngineTest::SetUp();
        }
        DataDirTest::SetUp();
        if (PgHost().empty()) GTEST_FAIL() << kNoServer;
        user_ = Env("QUELMINT_PG_USER");
        sock_ = msqlUserPassConnect(PgHost().c_str(), user_.c_str(), Env("QUELMINT_PG_PASSWORD").c_str());
        ASSERT_GE(sock_, 0) << ErrorText();
        database_ = PgDatabaseName();
        ASSERT_EQ(msqlCreateDB(sock_, database_.c_str()), 0) << ErrorText();
        ASSERT_EQ(msqlSelectDB(sock_, database_.c_str()), 0) << ErrorText();
    }
    bool OnPostgres() const { return GetParam() == Backend::Postgres; }
    const std::string& user() const { return user_; }
    std::string user_, database_;
};

inline std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

} // namespace enginetest

// Runs the TEST_P cases of suite on both backends.
#define INSTANTIATE_ON_BOTH_BACKENDS(suite)                                                                  \
    INSTANTIATE_TEST_SUITE_P(Backends, suite,                                                                \
                             ::testing::Values(enginetest::Backend::Sqlite, enginetest::Backend::Postgres),  \
                             enginetest::BackendName)

#endif
