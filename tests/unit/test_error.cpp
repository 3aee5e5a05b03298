// SQLError: delivering a pending diagnostic once, cutting and counting the message, the SQLSTATE
// shared by an environment, and the client library's text appended in parentheses.
#include "tests/unit/test_util.h"

using testutil::Diag;

namespace {

class ErrorTest : public testutil::ConnectedTest {
  protected:
    // Records a diagnostic on the connection the way a failed client call does.
    void FailWithClientText(const char* text) {
        CopyBounded(lpdbc->szMsqlErrorMsg, sizeof lpdbc->szMsqlErrorMsg, text);
        RecordDbc(lpdbc, "08004", "[SQLConnect] can't connect to database");
    }
};

TEST_F(ErrorTest, AllHandlesNullIsInvalidAndWritesNothing) {
    SQLCHAR state[6] = "xxxxx";
    SQLINTEGER native = 7;
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLError(nullptr, nullptr, nullptr, state, &native, nullptr, 0, nullptr));
    EXPECT_STREQ("xxxxx", (char*)state);
    EXPECT_EQ(7, native);
}

TEST_F(ErrorTest, DeliveredOnceThenNoData) {
    FailWithClientText("Unknown database \"x\"");
    SQLCHAR state[6];
    SQLINTEGER native = 0;
    SQLCHAR msg[512];
    SQLSMALLINT len = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLError(nullptr, hdbc, nullptr, state, &native, msg, sizeof msg, &len));
    EXPECT_STREQ("08004", (char*)state);
    EXPECT_EQ(8004, native);
    const std::string want = "[mSQL 2.x][SQLConnect] can't connect to database (Unknown database \"x\")";
    EXPECT_EQ(want, (char*)msg);
    EXPECT_EQ(static_cast<SQLSMALLINT>(want.size()), len);

    ASSERT_EQ(SQL_NO_DATA_FOUND, SQLError(nullptr, hdbc, nullptr, state, &native, msg, sizeof msg, &len));
    EXPECT_STREQ("00000", (char*)state);
    EXPECT_EQ(0, native);
    EXPECT_STREQ("", (char*)msg);
    EXPECT_EQ(0, len);
}

struct CutCase {
    SQLSMALLINT cbMax;
    const char* text; // expected text; NULL: not written
    SQLSMALLINT count; // expected count; -99: not written
};

TEST_F(ErrorTest, CuttingAndCounting) {
    const std::string message = "[SQLConnect] can't connect to database";     // 38 characters
    const std::string client = "Unknown database \"x\"";                      // 20 characters
    const std::string whole = "[mSQL 2.x]" + message + " (" + client + ")";  // 71 characters
    const CutCase cases[] = {
        {5, "[mSQ", 10},
        {10, "[mSQL 2.x", 10},
        {11, "[mSQL 2.x]", 48},
        {20, "[mSQL 2.x][SQLConne", 48},
        {49, "[mSQL 2.x][SQLConnect] can't connect to database", 48},
        // The client text is appended only when all of it, the NUL and one byte more fit.
        {72, "[mSQL 2.x][SQLConnect] can't connect to database", 48},
        {73, whole.c_str(), 71},
        {0, nullptr, -99},
        {-1, nullptr, -99},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.cbMax);
        FailWithClientText(client.c_str());
        SQLCHAR msg[128];
        std::memset(msg, '#', sizeof msg);
        SQLSMALLINT len = -99;
        ASSERT_EQ(SQL_SUCCESS, SQLError(nullptr, hdbc, nullptr, nullptr, nullptr, msg, c.cbMax, &len));
        if (c.text) {
            EXPECT_STREQ(c.text, (char*)msg);
        } else {
            EXPECT_EQ('#', msg[0]);
        }
        EXPECT_EQ(c.count, len);
        EXPECT_STREQ("", lpdbc->szMsqlErrorMsg); // consumed whether shown or not
    }
}

TEST_F(ErrorTest, SqlStateIsSharedByTheEnvironment) {
    tagSTMT stmt = {};
    stmt.uTag = TAG_STMT;
    stmt.pSqlDbc = lpdbc;
    stmt.szSqlState = lpdbc->szSqlState;
    stmt.szMsqlErrorMsg = lpdbc->szMsqlErrorMsg;
    RecordStmt(&stmt, "S1009", "[SQLPrepare] NULL == szSqlStr");
    RecordDbc(lpdbc, "08002", "[SQLConnect] already connected");
    // The statement's message with the SQLSTATE written last in the environment.
    EXPECT_EQ("08002 [mSQL 2.x][SQLPrepare] NULL == szSqlStr", Diag(nullptr, nullptr, &stmt));
    // Nothing pending on the statement any more: the environment's SQLSTATE becomes "00000" even
    // though the connection's message is still pending.
    EXPECT_EQ("(no diagnostic)", Diag(nullptr, nullptr, &stmt));
    EXPECT_STREQ("00000", (char*)lpdbc->szSqlState);
    EXPECT_EQ("00000 [mSQL 2.x][SQLConnect] already connected", Diag(nullptr, hdbc, nullptr));
}

TEST_F(ErrorTest, MostSpecificHandleWinsAndAllGivenAreCleared) {
    tagSTMT stmt = {};
    stmt.uTag = TAG_STMT;
    stmt.szSqlState = lpdbc->szSqlState;
    stmt.szMsqlErrorMsg = lpdbc->szMsqlErrorMsg;
    RecordDbc(lpdbc, "08002", "[SQLConnect] already connected");
    RecordStmt(&stmt, "S1009", "[SQLPrepare] NULL == szSqlStr");
    EXPECT_EQ("S1009 [mSQL 2.x][SQLPrepare] NULL == szSqlStr", Diag(nullptr, hdbc, &stmt));
    EXPECT_EQ(nullptr, lpdbc->pszSqlMsg); // the connection's message is lost
}

TEST_F(ErrorTest, OlderClientTextIsAppendedToALaterFailure) {
    CopyBounded(lpdbc->szMsqlErrorMsg, sizeof lpdbc->szMsqlErrorMsg, "old text");
    RecordDbc(lpdbc, "08002", "[SQLConnect] already connected");
    EXPECT_EQ("08002 [mSQL 2.x][SQLConnect] already connected (old text)", Diag(nullptr, hdbc, nullptr));
}

TEST_F(ErrorTest, SuccessfulCallDoesNotClearAPendingDiagnostic) {
    EXPECT_EQ(SQL_ERROR, SQLConnect(hdbc, (SQLCHAR*)"db", SQL_NTS, nullptr, 0, nullptr, 0));
    SQLUSMALLINT exists = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLGetFunctions(hdbc, SQL_API_SQLCONNECT, &exists));
    EXPECT_EQ("08002 [mSQL 2.x][SQLConnect] already connected", Diag(nullptr, hdbc, nullptr));
}

} // namespace
