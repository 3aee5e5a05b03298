// SQLTransact and the transaction mode: auto-commit and the isolation given to the client library
// before the first statement, commit and rollback passed on, SQLDisconnect refusing an open
// transaction, the checks in their order.
#include "tests/unit/test_util.h"

namespace {

using TransactTest = testutil::ConnectedTest;

// Runs sql on a new statement with the fake answering ret rows changed.
void RunStatement(SQLHDBC hdbc, const char* sql) {
    SQLHSTMT hstmt = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(hdbc, &hstmt));
    fake::QueueChanged(1);
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(hstmt, (SQLCHAR*)sql, SQL_NTS)) << testutil::Diag(nullptr, nullptr, hstmt);
    SQLFreeStmt(hstmt, SQL_DROP);
}

// The names of the client library's calls, in order, from the index `from` of fake::Calls().
std::vector<std::string> CallsSince(std::size_t from) {
    std::vector<std::string> names;
    for (std::size_t i = from; i < fake::Calls().size(); i++)
        if (fake::Calls()[i].fn != "msqlGetErrorKind") names.push_back(fake::Calls()[i].fn);
    return names;
}

TEST_F(TransactTest, NothingSentEndsWithoutServerRequest) {
    const std::size_t ciCalls = fake::Calls().size();
    EXPECT_RC(SQL_SUCCESS, SQLTransact(henv, nullptr, SQL_COMMIT), henv, nullptr, nullptr);
    EXPECT_RC(SQL_SUCCESS, SQLTransact(henv, nullptr, SQL_ROLLBACK), henv, nullptr, nullptr);
    EXPECT_RC(SQL_SUCCESS, SQLTransact(nullptr, hdbc, SQL_COMMIT), nullptr, hdbc, nullptr);
    EXPECT_RC(SQL_SUCCESS, SQLTransact(nullptr, hdbc, SQL_ROLLBACK), nullptr, hdbc, nullptr);
    EXPECT_EQ(ciCalls, fake::Calls().size());
}

TEST_F(TransactTest, FailuresInOrderRecordedOnEnvironmentAndConnectionGiven) {
    RunStatement(hdbc, "insert into t values (1)"); // the link takes the transaction mode
    struct Case {
        bool fByConnection;
        SQLUSMALLINT fType;
        const char* diag;
    } cases[] = {
        {false, SQL_ROLLBACK, "S1C00 [mSQL 2.x][SQLTransact] transactions are ended one connection at a time"},
        {false, SQL_COMMIT, "S1C00 [mSQL 2.x][SQLTransact] transactions are ended one connection at a time"},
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

// The mode goes to the client library before the first statement; commit and rollback are passed
// on; switching auto-commit on commits; a disconnect with a transaction open is refused.
TEST_F(TransactTest, ManualCommitModePassedOn) {
    std::size_t from = fake::Calls().size();
    ASSERT_EQ(SQL_SUCCESS, SQLSetConnectOption(hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    EXPECT_EQ((std::vector<std::string>{"msqlIsolationLevels", "msqlSetIsolation", "msqlSetAutoCommit"}),
              CallsSince(from));
    from = fake::Calls().size();
    RunStatement(hdbc, "insert into t values (1)");
    EXPECT_EQ((std::vector<std::string>{"msqlQuery", "msqlStoreResult"}), CallsSince(from));
    EXPECT_EQ((std::vector<std::string>{"0", "0"}), fake::CallsOf("msqlSetAutoCommit").back().args);
    EXPECT_EQ(SQL_ERROR, SQLDisconnect(hdbc));
    EXPECT_EQ("25000 [mSQL 2.x][SQLDisconnect] a transaction is open", Diag(nullptr, hdbc, nullptr));
    from = fake::Calls().size();
    EXPECT_EQ(SQL_SUCCESS, SQLTransact(nullptr, hdbc, SQL_ROLLBACK));
    EXPECT_EQ((std::vector<std::string>{"msqlRollback"}), CallsSince(from));
    RunStatement(hdbc, "insert into t values (2)");
    from = fake::Calls().size();
    EXPECT_EQ(SQL_SUCCESS, SQLTransact(nullptr, hdbc, SQL_COMMIT));
    EXPECT_EQ((std::vector<std::string>{"msqlCommit"}), CallsSince(from));
    RunStatement(hdbc, "insert into t values (3)");
    from = fake::Calls().size();
    EXPECT_EQ(SQL_SUCCESS, SQLSetConnectAttr(hdbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0));
    EXPECT_EQ((std::vector<std::string>{"msqlSetAutoCommit"}), CallsSince(from));
    EXPECT_EQ((std::vector<std::string>{"0", "1"}), fake::CallsOf("msqlSetAutoCommit").back().args);
    EXPECT_EQ(SQL_SUCCESS, SQLDisconnect(hdbc));
}

// A level the database lacks is replaced by the weakest stronger one; none changes inside a
// transaction; the information items are the database's.
TEST_F(TransactTest, IsolationLevels) {
    SQLUINTEGER level = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetConnectAttr(hdbc, SQL_ATTR_TXN_ISOLATION, &level, 0, nullptr));
    EXPECT_EQ(static_cast<SQLUINTEGER>(SQL_TXN_SERIALIZABLE), level); // the fake's default
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              SQLSetConnectAttr(hdbc, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)SQL_TXN_READ_COMMITTED, 0));
    EXPECT_EQ("01S02 [mSQL 2.x][SQLSetConnectAttr] option value changed", Diag(nullptr, hdbc, nullptr));
    EXPECT_EQ(SQL_ERROR, SQLSetConnectAttr(hdbc, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)77, 0));
    EXPECT_EQ("S1009 [mSQL 2.x][SQLSetConnectAttr] invalid isolation level", Diag(nullptr, hdbc, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLSetConnectOption(hdbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    RunStatement(hdbc, "insert into t values (1)");
    EXPECT_EQ(SQL_ERROR, SQLSetConnectOption(hdbc, SQL_TXN_ISOLATION, SQL_TXN_SERIALIZABLE));
    EXPECT_EQ("S1011 [mSQL 2.x][SQLSetConnectOption] the isolation cannot change while a transaction is open",
              Diag(nullptr, hdbc, nullptr));
    EXPECT_EQ(SQL_SUCCESS, SQLTransact(nullptr, hdbc, SQL_ROLLBACK));
    SQLUSMALLINT capable = 0;
    SQLUINTEGER options = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetInfo(hdbc, SQL_TXN_CAPABLE, &capable, sizeof capable, nullptr));
    EXPECT_EQ(SQL_TC_ALL, capable);
    ASSERT_EQ(SQL_SUCCESS, SQLGetInfo(hdbc, SQL_TXN_ISOLATION_OPTION, &options, sizeof options, nullptr));
    EXPECT_EQ(static_cast<SQLUINTEGER>(SQL_TXN_SERIALIZABLE), options);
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
    EXPECT_EQ(SQL_SUCCESS, SQLTransact(henv2, nullptr, SQL_ROLLBACK));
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
