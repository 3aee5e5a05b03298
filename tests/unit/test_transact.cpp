// SQLTransact: commit without a server request, rollback refused, the checks in their order.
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
        {true, SQL_ROLLBACK, "58004 [mSQL 2.x][SQLTransact] SQL_ROLLBACK failed"},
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
