// SQLTransact: commit without a server request, rollback refused once something changed, the checks
// in their order.
#include "tests/unit/test_util.h"

namespace {

using TransactTest = testutil::ConnectedTest;

TEST_F(TransactTest, CommitSucceedsWithoutServerRequest) {
    const std::size_t ciCalls = fake::Calls().size();
    EXPECT_RC(SQL_SUCCESS, SQLTransact(henv, nullptr, SQL_COMMIT), henv, nullptr, nullptr);
    EXPECT_RC(SQL_SUCCESS, SQLTransact(nullptr, hdbc, SQL_COMMIT), nullptr, hdbc, nullptr);
    EXPECT_EQ(ciCalls, fake::Calls().size());
}

TEST_F(TransactTest, FailuresInOrderRecordedOnEnvironmentAndConnectionGiven) {
    struct Case {
        bool fByConnection;
        SQLUSMALLINT fType;
        const char* diag;
    } cases[] = {
        {false, SQL_ROLLBACK, "58004 [mSQL 2.x][SQLTransact] SQL_ROLLBACK failed"},
        {false, 2, "S1012 [mSQL 2.x][SQLTransact] invalid action code"},
        {true, 7, "S1012 [mSQL 2.x][SQLTransact] invalid action code"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SQL_ERROR,
                  SQLTransact(c.fByConnection ? nullptr : henv, c.fByConnection ? hdbc : nullptr, c.fType));
        if (c.fByConnection) {
            EXPECT_EQ(c.diag, testutil::Diag(nullptr, hdbc, nullptr));
        }
        EXPECT_EQ(c.diag, testutil::Diag(henv, nullptr, nullptr));
    }
}

// A rollback on a connection succeeds while nothing changed since connect or the last commit or
// rollback; a statement that touched rows or changed the schema makes it fail until a commit.
TEST_F(TransactTest, RollbackFailsOnlyAfterAChange) {
    SQLHSTMT hstmt = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(hdbc, &hstmt));
    const auto run = [&](const char* sql, int ret, bool fResult) {
        fake::QueryAnswer answer;
        answer.ret = ret;
        answer.hasResult = fResult;
        if (fResult) answer.fields = {{"id", INT_TYPE, 4, 0}};
        fake::QueueQuery(answer);
        ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(hstmt, (SQLCHAR*)sql, SQL_NTS)) << Diag(hstmt);
        SQLFreeStmt(hstmt, SQL_CLOSE);
    };
    const std::string failed = "58004 [mSQL 2.x][SQLTransact] SQL_ROLLBACK failed";
    struct Case {
        const char* sql;
        int ret;
        bool fResult;
        bool fChanges;
    } cases[] = {
        {"select id from t", 0, true, false},
        {"update t set id = 1 where id = 7", 0, false, false},
        {"  delete from t where id = 7", 0, false, false},
        {"insert into t values (1)", 1, false, true},
        {"update t set id = 2", 3, false, true},
        {"create table u (id int)", 0, false, true},
        {"drop table u", 0, false, true},
    };
    EXPECT_RC(SQL_SUCCESS, SQLTransact(nullptr, hdbc, SQL_ROLLBACK), nullptr, hdbc, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        run(c.sql, c.ret, c.fResult);
        if (c.fChanges) {
            EXPECT_EQ(SQL_ERROR, SQLTransact(nullptr, hdbc, SQL_ROLLBACK));
            EXPECT_EQ(failed, Diag(nullptr, hdbc, nullptr));
            // Still changed: a second rollback fails too; a commit ends it.
            EXPECT_EQ(SQL_ERROR, SQLTransact(nullptr, hdbc, SQL_ROLLBACK));
            EXPECT_EQ(SQL_SUCCESS, SQLTransact(nullptr, hdbc, SQL_COMMIT));
        }
        EXPECT_EQ(SQL_SUCCESS, SQLTransact(nullptr, hdbc, SQL_ROLLBACK));
    }
    SQLFreeStmt(hstmt, SQL_DROP);
}

TEST_F(TransactTest, NoOpenConnection) {
    SQLHDBC hdbc2 = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocConnect(henv, &hdbc2));
    // A connection never connected, whatever the action code.
    for (int fType : {SQL_COMMIT, SQL_ROLLBACK, 5}) {
        EXPECT_EQ(SQL_ERROR, SQLTransact(henv, hdbc2, static_cast<SQLUSMALLINT>(fType)));
        EXPECT_EQ("08003 [mSQL 2.x][SQLTransact] no open connections",
                  testutil::Diag(henv, nullptr, nullptr));
    }
    EXPECT_EQ(SQL_SUCCESS, SQLFreeConnect(hdbc2));
    // An environment without connection handles; one allocated handle, connected or not, suffices.
    SQLHENV henv2 = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocEnv(&henv2));
    EXPECT_EQ(SQL_ERROR, SQLTransact(henv2, nullptr, 2));
    EXPECT_EQ("08003 [mSQL 2.x][SQLTransact] no open connections", testutil::Diag(henv2, nullptr, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocConnect(henv2, &hdbc2));
    EXPECT_EQ(SQL_SUCCESS, SQLTransact(henv2, nullptr, SQL_COMMIT));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeConnect(hdbc2));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeEnv(henv2));
}

TEST_F(TransactTest, NoHandleTracesArgumentsThenInvalidHandle) {
    testutil::TraceCapture trace(2);
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLTransact(nullptr, nullptr, SQL_COMMIT));
    EXPECT_EQ("  [mSQL 2.x][SQLTransact] lpenv = $00000000\n"
              "  [mSQL 2.x]              lpdbc = $00000000\n"
              "  [mSQL 2.x]              fType =      0\n"
              "! [mSQL 2.x][SQLTransact] one handle must be specified\n"
              "< [mSQL 2.x][SQLTransact] SQL_INVALID_HANDLE\n",
              trace.Stop());
}

} // namespace
