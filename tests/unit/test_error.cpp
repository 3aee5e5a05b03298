// SQLError: delivering a pending diagnostic once, cutting and counting the message, the SQLSTATE
// kept by each handle, and the client library's text appended in parentheses.
#include "tests/unit/test_util.h"

using testutil::Diag;

namespace {

class ErrorTest : public testutil::ConnectedTest {
  protected:
    // Records a diagnostic on the connection the way a failed client call does.
    void FailWithClientText(const char* text) {
        CopyBounded(lpdbc->szMsqlErrorMsg, sizeof lpdbc->szMsqlErrorMsg, text);
        Record(lpdbc, "08004", "[SQLConnect] can't connect to database");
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

// Each handle keeps its own SQLSTATE: a diagnostic recorded on one handle never changes what another
// reports, so threads working on different handles cannot see each other's states.
TEST_F(ErrorTest, EachHandleKeepsItsOwnSqlState) {
    LPSTMT lpstmt = NewStatementRecord(lpdbc);
    ASSERT_NE(nullptr, lpstmt);
    Record(lpstmt, "S1009", "[SQLPrepare] NULL == szSqlStr");
    Record(lpdbc, "08002", "[SQLConnect] already connected");
    Record(static_cast<LPENV>(henv), "S1010", "[SQLFreeEnv] connection open (close first)");
    EXPECT_EQ("S1009 [mSQL 2.x][SQLPrepare] NULL == szSqlStr", Diag(nullptr, nullptr, lpstmt));
    EXPECT_EQ("(no diagnostic)", Diag(nullptr, nullptr, lpstmt));
    EXPECT_STREQ("08002", (char*)lpdbc->szSqlState); // untouched by the statement's SQLError
    EXPECT_EQ("08002 [mSQL 2.x][SQLConnect] already connected", Diag(nullptr, hdbc, nullptr));
    EXPECT_EQ("S1010 [mSQL 2.x][SQLFreeEnv] connection open (close first)", Diag(henv, nullptr, nullptr));
    FreeStatementRecord(lpstmt);
}

TEST_F(ErrorTest, MostSpecificHandleWinsAndAllGivenAreCleared) {
    LPSTMT lpstmt = NewStatementRecord(lpdbc);
    ASSERT_NE(nullptr, lpstmt);
    Record(lpdbc, "08002", "[SQLConnect] already connected");
    Record(lpstmt, "S1009", "[SQLPrepare] NULL == szSqlStr");
    EXPECT_EQ("S1009 [mSQL 2.x][SQLPrepare] NULL == szSqlStr", Diag(nullptr, hdbc, lpstmt));
    EXPECT_EQ(nullptr, lpdbc->pszSqlMsg); // the connection's message is lost
    FreeStatementRecord(lpstmt);
}

TEST_F(ErrorTest, OlderClientTextIsAppendedToALaterFailure) {
    CopyBounded(lpdbc->szMsqlErrorMsg, sizeof lpdbc->szMsqlErrorMsg, "old text");
    Record(lpdbc, "08002", "[SQLConnect] already connected");
    EXPECT_EQ("08002 [mSQL 2.x][SQLConnect] already connected (old text)", Diag(nullptr, hdbc, nullptr));
}

TEST_F(ErrorTest, SuccessfulCallDoesNotClearAPendingDiagnostic) {
    EXPECT_EQ(SQL_ERROR, SQLConnect(hdbc, (SQLCHAR*)"db", SQL_NTS, nullptr, 0, nullptr, 0));
    SQLUSMALLINT exists = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLGetFunctions(hdbc, SQL_API_SQLCONNECT, &exists));
    EXPECT_EQ("08002 [mSQL 2.x][SQLConnect] already connected", Diag(nullptr, hdbc, nullptr));
}

} // namespace
