// The server path only: logging in to a PostgreSQL server (address forms, password, libpq's own
// means, refusals), its databases, and a change of the schema seen at once by another client.
#include <libpq-fe.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "tests/engine/engine_fixture.h"

namespace {

using enginetest::BackendTest;
using enginetest::Env;
using enginetest::ErrorText;
using enginetest::PgHost;
using enginetest::RowsText;

class ServerTest : public BackendTest {
  protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Exec("create table t (id int, name char(8))");
        Exec("insert into t values (1, 'one')");
    }
    // A second client on the test's database, logged in with the test role's password.
    int Other() {
        int sock = msqlUserPassConnect(PgHost().c_str(), user().c_str(), Env("QUELMINT_PG_PASSWORD").c_str());
        EXPECT_GE(sock, 0) << ErrorText();
        EXPECT_EQ(msqlSelectDB(sock, database_.c_str()), 0) << ErrorText();
        return sock;
    }
    void ExpectChangesSeenByAnother();
    static std::string Query(int sock, const std::string& sql) {
        if (msqlQuery(sock, sql.c_str()) < 0) return "error: " + ErrorText();
        m_result* result = msqlStoreResult();
        std::string text = result ? RowsText(result) : "ok";
        msqlFreeResult(result);
        return text;
    }
};

TEST_P(ServerTest, LoginsAndRefusals) {
    const std::string password = Env("QUELMINT_PG_PASSWORD");
    // The socket directory is a host too.
    const std::string socketHost = Env("QUELMINT_PG_SOCKET") + ":" + Env("QUELMINT_PG_PORT");
    int sock = msqlUserPassConnect(socketHost.c_str(), user().c_str(), password.c_str());
    ASSERT_GE(sock, 0) << ErrorText();
    ASSERT_EQ(msqlSelectDB(sock, database_.c_str()), 0) << ErrorText();
    EXPECT_EQ(Query(sock, "select name from t"), "one");
    EXPECT_EQ(msqlSelectDB(sock, "nosuchdb"), -1);
    EXPECT_EQ(ErrorText().rfind("Unknown database \"nosuchdb\" on ", 0), 0u) << ErrorText();
    EXPECT_NE(ErrorText().find("create nosuchdb"), std::string::npos) << ErrorText();
    EXPECT_EQ(Query(sock, "select id from t"), "1") << "a failed select keeps the database selected";
    msqlClose(sock);

    // The login is tried when the database is opened, in its one session.
    const std::string wrong = "Wr0ngSecret!";
    sock = msqlUserPassConnect(PgHost().c_str(), user().c_str(), wrong.c_str());
    ASSERT_GE(sock, 0);
    EXPECT_EQ(msqlSelectDB(sock, database_.c_str()), -1);
    msqlClose(sock);
    EXPECT_EQ(msqlGetErrorKind(), MSQL_ERR_ACCESS_DENIED);
    EXPECT_EQ(ErrorText().rfind("Access to database denied (", 0), 0u) << ErrorText();
    EXPECT_NE(ErrorText().find("password authentication failed"), std::string::npos) << ErrorText();
    EXPECT_EQ(ErrorText().find(wrong), std::string::npos) << "the password is never shown";

    sock = msqlUserPassConnect("127.0.0.1:1", user().c_str(), password.c_str());
    ASSERT_GE(sock, 0);
    EXPECT_EQ(msqlSelectDB(sock, database_.c_str()), -1);
    msqlClose(sock);
    EXPECT_EQ(msqlGetErrorKind(), MSQL_ERR_CANNOT_CONNECT);
    EXPECT_EQ(ErrorText().rfind("Can't connect to MSQL server on 127.0.0.1:1 (", 0), 0u) << ErrorText();
}

TEST_P(ServerTest, PasswordsFromLibpqsOwnMeans) {
    setenv("PGPASSWORD", Env("QUELMINT_PG_PASSWORD").c_str(), 1);
    int sock = msqlUserConnect(PgHost().c_str(), user().c_str());
    EXPECT_GE(sock, 0) << ErrorText();
    EXPECT_EQ(msqlSelectDB(sock, database_.c_str()), 0) << ErrorText();
    unsetenv("PGPASSWORD");
    msqlClose(sock);

    std::string file = dir_ + "/pgpass";
    {
        std::ofstream out(file);
        out << "*:*:*:" << user() << ":" << Env("QUELMINT_PG_PASSWORD") << "\n";
    }
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    setenv("PGPASSFILE", file.c_str(), 1);
    sock = msqlUserConnect(PgHost().c_str(), user().c_str());
    EXPECT_GE(sock, 0) << ErrorText();
    EXPECT_EQ(msqlSelectDB(sock, database_.c_str()), 0) << ErrorText();
    unsetenv("PGPASSFILE");
    EXPECT_EQ(Query(sock, "select id from t"), "1");
    msqlClose(sock);
}

TEST_P(ServerTest, DatabasesOfTheServer) {
    const std::string name = database_ + "b";
    ASSERT_EQ(msqlCreateDB(sock_, name.c_str()), 0) << ErrorText();
    EXPECT_EQ(msqlCreateDB(sock_, name.c_str()), -1);
    EXPECT_EQ(ErrorText(), "Database \"" + name + "\" exists");
    EXPECT_EQ(msqlCreateDB(sock_, "../x"), -1);
    m_result* list = msqlListDBs(sock_);
    ASSERT_NE(list, nullptr) << ErrorText();
    std::string names = "\n" + RowsText(list) + "\n";
    msqlFreeResult(list);
    EXPECT_NE(names.find("\n" + database_ + "\n"), std::string::npos) << names;
    EXPECT_NE(names.find("\n" + name + "\n"), std::string::npos) << names;
    EXPECT_EQ(names.find("\npostgres\n"), std::string::npos) << "only databases with the catalog";
    ASSERT_EQ(msqlDropDB(sock_, name.c_str()), 0) << ErrorText();
    EXPECT_EQ(msqlDropDB(sock_, name.c_str()), -1);
    EXPECT_EQ(ErrorText(), "Unknown database \"" + name + "\"");
}

// A connection to the test database as the server's administrator.
PGconn* AdminConnect(const std::string& database) {
    std::string info = "host=" + Env("QUELMINT_PG_SOCKET") + " port=" + Env("QUELMINT_PG_PORT") +
                       " user=" + Env("QUELMINT_PG_ADMIN") + " dbname=" + database;
    return PQconnectdb(info.c_str());
}

// Runs sql on conn; the error text, or "" on success.
std::string AdminExec(PGconn* conn, const std::string& sql) {
    if (PQstatus(conn) != CONNECTION_OK) return PQerrorMessage(conn);
    std::string error;
    PGresult* res = PQexec(conn, sql.c_str());
    if (PQresultStatus(res) != PGRES_COMMAND_OK && PQresultStatus(res) != PGRES_TUPLES_OK)
        error = PQresultErrorMessage(res);
    PQclear(res);
    return error;
}

// The first value sql answers on conn, or the error text.
std::string AdminValue(PGconn* conn, const std::string& sql) {
    PGresult* res = PQexec(conn, sql.c_str());
    std::string value = PQresultStatus(res) == PGRES_TUPLES_OK && PQntuples(res) > 0 ? PQgetvalue(res, 0, 0)
                                                                                     : PQresultErrorMessage(res);
    PQclear(res);
    return value;
}

// Runs sql on the test database as the server's administrator; the error text, or "" on success.
std::string AdminRun(const std::string& database, const std::string& sql) {
    PGconn* conn = AdminConnect(database);
    std::string error = AdminExec(conn, sql);
    PQfinish(conn);
    return error;
}

// Another client's statements, cached and prepared, follow every change of the schema made here.
void ServerTest::ExpectChangesSeenByAnother() {
    int other = Other();
    EXPECT_EQ(Query(other, "select id, name from t"), "1|one");
    Exec("drop table t");
    EXPECT_EQ(Query(other, "select id from t"), "error: Unknown table \"t\"");
    Exec("create table t (code char(3) not null, price money)");
    EXPECT_EQ(Query(other, "insert into t values ('abcd', 1)"), "error: Value for \"code\" is too large");
    EXPECT_EQ(Query(other, "insert into t values ('abc', 2.5)"), "ok");
    EXPECT_EQ(Run("select * from t"), "abc|2.50");
    Exec("create unique index pk on t (code)");
    EXPECT_EQ(Query(other, "insert into t values ('abc', 3)"), "error: Non unique value for unique index");
    m_result* fields = msqlListFields(other, "t");
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(msqlNumFields(fields), 3);
    msqlFreeResult(fields);
    // The same statement texts, now meaning a date where an int was: nothing on the server itself
    // would notice, since both are stored as integers.
    EXPECT_EQ(Query(other, "select * from t where price > 1"), "abc|2.50");
    Exec("drop table t");
    Exec("create table t (code char(3), price date)");
    Exec("insert into t values ('abc', '02-Jan-1970')");
    EXPECT_EQ(Query(other, "select * from t where price > 1"), "error: Literal value for 'price' is wrong type");
    EXPECT_EQ(Query(other, "select * from t where price > '01-Jan-1970'"), "abc|02-Jan-1970");
    msqlClose(other);
}

TEST_P(ServerTest, ASchemaChangeIsSeenAtOnceByAnotherClient) {
    ExpectChangesSeenByAnother();
}

// Inside a transaction, a statement translated for the first time after another client remade a
// table is translated again: "select *" reads the new columns, not those the session knew.
TEST_P(ServerTest, AFirstStatementInATransactionSeesATableAnotherClientRemade) {
    int other = Other();
    Exec("create table s (a int, b char(4))");
    Exec("insert into s values (1, 'x')");
    EXPECT_EQ(Run("select * from s"), "1|x");
    ASSERT_EQ(msqlSetAutoCommit(sock_, 0), 0) << ErrorText();
    EXPECT_EQ(Run("select id from t"), "1"); // the transaction has run a statement with the check
    EXPECT_EQ(Query(other, "drop table s"), "ok");
    EXPECT_EQ(Query(other, "create table s (c int, a int, b char(4))"), "ok");
    EXPECT_EQ(Query(other, "insert into s values (9, 1, 'y')"), "ok");
    EXPECT_EQ(Run("select * from s where a = 1"), "9|1|y");
    ASSERT_EQ(msqlSetAutoCommit(sock_, 1), 0) << ErrorText();
    msqlClose(other);
}

// A statement prepared for the first time while another client drops its table: it waits for the
// drop, then fails as any statement on a missing table does, in mSQL's words, not the server's.
TEST_P(ServerTest, AStatementPreparedWhileItsTableIsDroppedSaysUnknownTable) {
    int other = Other();
    EXPECT_EQ(Query(other, "select id from t"), "1");
    // The drop as the engine makes it (the table, its catalog rows, the version), held open.
    PGconn* admin = AdminConnect(database_);
    ASSERT_EQ(AdminExec(admin, "BEGIN; DROP TABLE t; DELETE FROM _msql_columns WHERE tbl = 't'; "
                               "DELETE FROM _msql_tables WHERE name = 't'; UPDATE _msql_version SET v = v + 1"),
              "");
    std::string answer;
    std::thread client([&] { answer = Query(other, "insert into t values (2, 'two')"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the insert waits for the table
    EXPECT_EQ(AdminExec(admin, "COMMIT"), "");
    client.join();
    PQfinish(admin);
    EXPECT_EQ(answer, "error: Unknown table \"t\"");
    msqlClose(other);
}

// A catalog made before each schema version had its function: the version is checked beside each
// statement instead, with the same outcome.
TEST_P(ServerTest, ACatalogWithoutVersionFunctionsStillSeesChanges) {
    ASSERT_EQ(AdminRun(database_, "DROP FUNCTION msql_schema_rotate() CASCADE; DO $$ DECLARE f text; BEGIN "
                                  "FOR f IN SELECT proname FROM pg_proc WHERE proname ~ '^msql_schema_[0-9]+$' "
                                  "LOOP EXECUTE format('DROP FUNCTION %I()', f); END LOOP; END $$"),
              "");
    ExpectChangesSeenByAnother();
}

// A catalog made by an earlier release (without the length function and the version functions) gets
// them when a client connects, and a table made afterwards keeps its lengths.
TEST_P(ServerTest, ACatalogOfAnEarlierReleaseGetsItsFunctionsAtConnect) {
    PGconn* admin = AdminConnect(database_);
    ASSERT_EQ(AdminExec(admin, "DROP FUNCTION msql_fit_text(text, integer, text); "
                               "DROP FUNCTION msql_schema_rotate() CASCADE; DO $$ DECLARE f text; BEGIN "
                               "FOR f IN SELECT proname FROM pg_proc WHERE proname ~ '^msql_schema_[0-9]+$' "
                               "LOOP EXECUTE format('DROP FUNCTION %I()', f); END LOOP; END $$"),
              "");
    int other = Other();
    const std::string version = AdminValue(admin, "SELECT v FROM _msql_version");
    EXPECT_EQ(AdminValue(admin, "SELECT string_agg(proname, ',' ORDER BY proname) FROM pg_proc WHERE proname "
                                "IN ('msql_fit_text', 'msql_schema_rotate', 'msql_schema_" + version + "')"),
              "msql_fit_text,msql_schema_" + version + ",msql_schema_rotate");
    PQfinish(admin);
    Exec("create table w (c char(3))");
    Exec("insert into w values ('ab')");
    EXPECT_EQ(Query(other, "update w set c = c || 'cd'"), "error: Value for \"c\" is too large");
    EXPECT_EQ(Query(other, "update w set c = c || 'c'"), "ok");
    EXPECT_EQ(Run("select c from w"), "abc");
    msqlClose(other);
}

TEST_P(ServerTest, AFailedStatementChangesNothing) {
    Exec("insert into t values (2, 'two')");
    Exec("insert into t values (3, 'three')");
    Exec("create unique index u on t (id)");
    EXPECT_EQ(Run("update t set id = id + 1"), "error: Non unique value for unique index");
    // 'onexyzxy' and 'twoxyzxy' fit, 'threexyzxy' does not: no row changes.
    EXPECT_EQ(Run("update t set name = name || 'xyzxy'"), "error: Value for \"name\" is too large");
    EXPECT_EQ(Run("select id, name from t order by id"), "1|one\n2|two\n3|three");
    EXPECT_EQ(Run("create table t (a int)"), "error: Table \"t\" exists");
    EXPECT_EQ(Run("select count(*) from t"), "3");
}

TEST_P(ServerTest, ARoleWithoutGrantsIsToldWhatItLacks) {
    PGconn* admin = AdminConnect(database_);
    const std::string role = "ng" + database_;
    ASSERT_EQ(AdminExec(admin, "CREATE ROLE " + role + " LOGIN PASSWORD 'pw-" + role + "'"), "");
    ASSERT_EQ(AdminExec(admin, "GRANT CONNECT ON DATABASE " + database_ + " TO " + role), "");
    int sock = msqlUserPassConnect(PgHost().c_str(), role.c_str(), ("pw-" + role).c_str());
    ASSERT_GE(sock, 0) << ErrorText();
    const bool selected = msqlSelectDB(sock, database_.c_str()) == 0;
    if (selected) {
        EXPECT_EQ(msqlQuery(sock, "select id from t"), -1);
    }
    const std::string text = ErrorText();
    EXPECT_EQ(msqlGetErrorKind(), MSQL_ERR_ACCESS_DENIED) << text;
    EXPECT_EQ(text.find("_msql_"), std::string::npos) << "the engine's own tables stay out of it: " << text;
    EXPECT_NE(text.find("GRANT"), std::string::npos) << text;
    msqlClose(sock);
    AdminExec(admin, "REVOKE ALL ON DATABASE " + database_ + " FROM " + role);
    PQfinish(admin);
}

// The server path only: the parameter selects nothing on SQLite, whose cases are skipped.
INSTANTIATE_TEST_SUITE_P(Server, ServerTest, ::testing::Values(enginetest::Backend::Postgres),
                         enginetest::BackendName);

} // namespace
