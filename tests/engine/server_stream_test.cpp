// The server path's forward-only results, read through a cursor a chunk at a time: the rows and
// values of the stored result over several chunks, a stream given up or failing midway leaving the
// connection and the application's transaction as they were, and a schema another client changed.
#include <libpq-fe.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace {

using enginetest::BackendTest;
using enginetest::Env;
using enginetest::ErrorText;
using enginetest::PgHost;

constexpr int kRows = 2500; // several chunks: the first holds 1,000 rows

// The rows of a streamed result as RowsText renders a stored one; *fields (optional) gets its fields.
std::string StreamText(int sock, const std::string& sql, int* fields = nullptr) {
    m_result* result = nullptr;
    if (msqlStreamQuery(sock, sql.c_str(), &result) < 0) return "error: " + ErrorText();
    if (!result) return "no result";
    if (fields) *fields = msqlNumFields(result);
    std::string out;
    int rows = 0;
    while (m_row row = msqlFetchRow(result)) {
        if (rows++) out += "\n";
        const msql_value* values = msqlRowValues(result);
        for (int i = 0; i < msqlNumFields(result); i++) {
            if (i) out += "|";
            out += row[i] ? row[i] : "NULL";
            // The typed value beside the text of an int column is the same integer.
            if (values && i == 0 && row[0]) {
                EXPECT_EQ(values[0].kind, MSQL_VALUE_INT);
                EXPECT_EQ(values[0].i, std::strtoll(row[0], nullptr, 10));
            }
        }
    }
    if (msqlFetchFailed(result)) out += "\nfailed: " + ErrorText();
    EXPECT_EQ(msqlNumRows(result), rows) << sql;
    msqlFreeResult(result);
    return out;
}

class ServerStreamTest : public BackendTest {
  protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (HasFatalFailure()) return;
        Exec("create table t (id int, name char(12), pay money, r real, born date)");
        Exec("create table u (a int)");
        ASSERT_EQ(msqlSetAutoCommit(sock_, 0), 0) << ErrorText();
        for (int i = 1; i <= kRows; i++) {
            const std::string id = std::to_string(i);
            Exec("insert into t values (" + id + ", " + (i % 7 ? "'n" + id + "'" : std::string("NULL")) + ", " + id +
                 ".25, " + std::to_string(i / 4.0) + ", " + (i % 5 ? "'5-jan-1997'" : "NULL") + ")");
        }
        ASSERT_EQ(msqlSetAutoCommit(sock_, 1), 0) << ErrorText();
    }
    void TearDown() override {
        for (int sock : others_)
            msqlClose(sock);
        BackendTest::TearDown();
    }
    // A second client on the test's database.
    int Other() {
        int sock = msqlUserPassConnect(PgHost().c_str(), user().c_str(), Env("QUELMINT_PG_PASSWORD").c_str());
        EXPECT_GE(sock, 0) << ErrorText();
        EXPECT_EQ(msqlSelectDB(sock, database_.c_str()), 0) << ErrorText();
        others_.push_back(sock);
        return sock;
    }
    static std::string Query(int sock, const std::string& sql) {
        if (msqlQuery(sock, sql.c_str()) < 0) return "error: " + ErrorText();
        m_result* result = msqlStoreResult();
        std::string text = result ? enginetest::RowsText(result) : "ok";
        msqlFreeResult(result);
        return text;
    }
    // A stream of t's ids in order, n of its rows read.
    m_result* Partly(int n) {
        m_result* result = nullptr;
        EXPECT_GE(msqlStreamQuery(sock_, "select id from t order by id", &result), 0) << ErrorText();
        for (int i = 1; result && i <= n; i++) {
            m_row row = msqlFetchRow(result);
            EXPECT_TRUE(row && std::atoi(row[0]) == i) << "row " << i << ": " << ErrorText();
        }
        return result;
    }
    std::vector<int> others_;
};

// Each query twice: a query whose rows all came in the first chunk runs as a stored statement the
// next time, and back through a cursor after it answers more (the same text, other values).
TEST_P(ServerStreamTest, RowsAndValuesOverSeveralChunksAreThoseOfTheStoredResult) {
    for (const char* sql : {"select id, name, pay, r, born from t order by id",
                            "select id, name from t where id > 1200 and name like 'n1%' order by id desc",
                            "select id from t where id > 100000", "select id, pay from t where id > 2490",
                            "select id, pay from t where id > 10", "select id, pay from t where id > 20"}) {
        const std::string stored = Run(sql);
        EXPECT_EQ(StreamText(sock_, sql), stored) << sql;
        EXPECT_EQ(StreamText(sock_, sql), stored) << sql;
    }
    EXPECT_EQ(StreamText(sock_, "select count(*) from t"), std::to_string(kRows));
}

// Given up in the first chunk (the next one asked for meanwhile) and in the last (the cursor's end
// sent), in autocommit and in the application's transaction (begun before the stream or by it):
// the statements after it run, and the transaction is the application's to commit or roll back,
// nothing of it kept or lost by the stream.
TEST_P(ServerStreamTest, GivenUpMidwayLeavesTheConnectionAsTheApplicationHadIt) {
    int other = Other();
    struct Case {
        const char* name;
        bool transaction, writeBefore;
    };
    for (const Case& c : {Case{"autocommit", false, false}, Case{"transaction begun by the stream", true, false},
                          Case{"transaction with a write before", true, true}}) {
        for (int read : {10, kRows - 10}) {
            SCOPED_TRACE(std::string(c.name) + ", rows read: " + std::to_string(read));
            if (c.transaction) {
                ASSERT_EQ(msqlSetAutoCommit(sock_, 0), 0) << ErrorText();
            }
            if (c.writeBefore) Exec("insert into u values (1)");
            m_result* result = Partly(read);
            ASSERT_NE(result, nullptr);
            msqlFreeResult(result);
            Exec("insert into u values (2)");
            EXPECT_EQ(Run("select count(*) from t where id > 0"), std::to_string(kRows));
            EXPECT_EQ(StreamText(sock_, "select a from u order by a"), c.writeBefore ? "1\n2" : "2");
            if (c.transaction) {
                EXPECT_EQ(Query(other, "select count(*) from u"), "0") << "nothing committed before the application";
                EXPECT_EQ(msqlRollback(sock_), 0) << ErrorText();
                EXPECT_EQ(Run("select count(*) from u"), "0");
                ASSERT_EQ(msqlSetAutoCommit(sock_, 1), 0) << ErrorText();
            } else {
                EXPECT_EQ(Query(other, "select a from u"), "2") << "the insert after the stream is committed";
                Exec("delete from u");
            }
        }
    }
}

// A connection to the test database as the server's administrator.
PGconn* AdminConnect(const std::string& database) {
    std::string info = "host=" + Env("QUELMINT_PG_SOCKET") + " port=" + Env("QUELMINT_PG_PORT") +
                       " user=" + Env("QUELMINT_PG_ADMIN") + " dbname=" + database;
    return PQconnectdb(info.c_str());
}

// A stream that fails midway ends with the failure: a cancel undoes only the statement in the
// application's transaction, which goes on; the connection lost says so.
TEST_P(ServerStreamTest, AFailureMidwayEndsTheStreamAndUndoesOnlyItsStatement) {
    ASSERT_EQ(msqlSetAutoCommit(sock_, 0), 0) << ErrorText();
    Exec("insert into u values (1)");
    m_result* result = Partly(10);
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(msqlCancel(sock_), 0);
    EXPECT_EQ(msqlFetchRow(result), nullptr);
    EXPECT_EQ(msqlFetchFailed(result), 1);
    EXPECT_EQ(msqlGetErrorKind(), MSQL_ERR_CANCELLED) << ErrorText();
    msqlFreeResult(result);
    EXPECT_EQ(Run("select a from u"), "1");
    EXPECT_EQ(msqlCommit(sock_), 0) << ErrorText();
    EXPECT_EQ(Query(Other(), "select a from u"), "1");

    // The server ends the session between two chunks.
    result = Partly(10);
    ASSERT_NE(result, nullptr);
    PGconn* admin = AdminConnect(database_);
    PGresult* res = PQexec(admin, ("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '" +
                                   database_ + "' AND query LIKE 'FETCH%'")
                                      .c_str());
    EXPECT_EQ(PQresultStatus(res), PGRES_TUPLES_OK) << PQerrorMessage(admin);
    EXPECT_EQ(PQntuples(res), 1);
    PQclear(res);
    PQfinish(admin);
    while (msqlFetchRow(result)) {
    }
    EXPECT_EQ(msqlFetchFailed(result), 1);
    EXPECT_EQ(msqlGetErrorKind(), MSQL_ERR_CONNECTION_LOST) << ErrorText();
    msqlFreeResult(result);
}

// Another client changes a table between two runs of "select *": the stream, found stale when its
// cursor is declared, is translated again and reads the new columns; in the application's
// transaction, the work before it stays.
TEST_P(ServerStreamTest, AStreamAfterAnotherClientChangedTheTableReadsItsNewColumns) {
    int other = Other();
    for (bool transaction : {false, true}) {
        SCOPED_TRACE(transaction ? "transaction" : "autocommit");
        Exec("create table s (a int, b char(4))");
        Exec("insert into s values (1, 'x')");
        EXPECT_EQ(Run("select * from s"), "1|x"); // its translation kept
        int fields = 0;
        if (transaction) {
            ASSERT_EQ(msqlSetAutoCommit(sock_, 0), 0) << ErrorText();
            Exec("insert into u values (7)");
        }
        EXPECT_EQ(Query(other, "drop table s"), "ok");
        EXPECT_EQ(Query(other, "create table s (c int, a int, b char(4))"), "ok");
        EXPECT_EQ(Query(other, "insert into s values (9, 1, 'y')"), "ok");
        EXPECT_EQ(StreamText(sock_, "select * from s", &fields), "9|1|y");
        EXPECT_EQ(fields, 3);
        if (transaction) {
            EXPECT_EQ(Run("select a from u"), "7");
            ASSERT_EQ(msqlSetAutoCommit(sock_, 1), 0) << ErrorText(); // commits
            EXPECT_EQ(Query(other, "select a from u"), "7");
        }
        Exec("drop table s");
    }
}

INSTANTIATE_TEST_SUITE_P(Server, ServerStreamTest, ::testing::Values(enginetest::Backend::Postgres),
                         enginetest::BackendName);

} // namespace
