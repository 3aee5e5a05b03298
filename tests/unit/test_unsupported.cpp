// Entry points that answer what the driver cannot do instead of pretending, and SQLNativeSql.
#include "tests/unit/test_util.h"

namespace {

// Adds nothing to its base: each test gets a fresh connection to the fake client and one
// statement, hstmt, which TearDown drops before it disconnects.
class AnswerTest : public testutil::OneStatementTest {
  protected:
};

TEST_F(AnswerTest, NotSupportedIsAnErrorWithItsReason) {
    SQLPOINTER token = nullptr;
    // Data at execution outside an exchange is out of sequence.
    EXPECT_EQ(SQL_ERROR, SQLParamData(hstmt, &token));
    EXPECT_EQ("S1010 [mSQL 2.x][SQLParamData] no data at execution is pending", Diag(hstmt));
    EXPECT_EQ(SQL_ERROR, SQLPutData(hstmt, (SQLPOINTER) "x", 1));
    EXPECT_EQ("S1010 [mSQL 2.x][SQLPutData] no parameter is waiting for data", Diag(hstmt));
    EXPECT_EQ(SQL_ERROR, SQLSetPos(hstmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE));
    EXPECT_EQ("S1C00 [mSQL 2.x][SQLSetPos] positioning in a rowset is not supported", Diag(hstmt));
    // Zero parameter sets is out of range, while one set is accepted even with no pointer for the
    // row number.
    EXPECT_EQ(SQL_ERROR, SQLParamOptions(hstmt, 0, nullptr));
    EXPECT_EQ("S1107 [mSQL 2.x][SQLParamOptions] row value out of range", Diag(hstmt));
    EXPECT_EQ(SQL_SUCCESS, SQLParamOptions(hstmt, 1, nullptr));
    EXPECT_EQ(SQL_ERROR, SQLSetScrollOptions(hstmt, SQL_CONCUR_LOCK, SQL_SCROLL_KEYSET_DRIVEN, 1));
    EXPECT_EQ("S1C00 [mSQL 2.x][SQLSetScrollOptions] only forward-only and static read-only cursors are supported", Diag(hstmt));
    // The environment is a live handle of the wrong kind, so a null check alone would not pass
    // here: the entry points must tell a statement from other handles.
    for (SQLHSTMT bad : {SQLHSTMT(nullptr), SQLHSTMT(henv)}) {
        EXPECT_EQ(SQL_INVALID_HANDLE, SQLParamData(bad, &token));
        EXPECT_EQ(SQL_INVALID_HANDLE, SQLSetPos(bad, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE));
    }
}

TEST_F(AnswerTest, ScrollOptionsSetTheRowsetSize) {
    EXPECT_EQ(SQL_SUCCESS, SQLSetScrollOptions(hstmt, SQL_CONCUR_READ_ONLY, SQL_SCROLL_FORWARD_ONLY, 7));
    EXPECT_EQ(7u, RowsetSize(static_cast<LPSTMT>(hstmt)));
    // A refused call must leave the earlier setting alone, so the rowset size is still 7
    // afterwards.
    EXPECT_EQ(SQL_ERROR, SQLSetScrollOptions(hstmt, SQL_CONCUR_READ_ONLY, SQL_SCROLL_FORWARD_ONLY, 0));
    EXPECT_EQ(7u, RowsetSize(static_cast<LPSTMT>(hstmt)));
}

TEST_F(AnswerTest, NativeSqlIsTheTextAsSent) {
    const char* in = "SELECT Name FROM Emp WHERE City = 'Turku' AND X = ?";
    SQLCHAR out[128];
    SQLINTEGER cb = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLNativeSql(hdbc, (SQLCHAR*)in, SQL_NTS, out, sizeof out, &cb));
    // Keywords and names are lowered, but the literal 'Turku' keeps its capital and the parameter
    // marker stays.
    EXPECT_STREQ("select name from emp where city = 'Turku' and x = ?", (char*)out);
    EXPECT_EQ(static_cast<SQLINTEGER>(std::strlen(in)), cb);
    SQLCHAR small[7];
    // Only the first 6 characters, SELECT, are read; with the terminator they fill the 7 bytes
    // exactly, so nothing is truncated.
    EXPECT_EQ(SQL_SUCCESS, SQLNativeSql(hdbc, (SQLCHAR*)in, 6, small, sizeof small, &cb));
    EXPECT_STREQ("select", (char*)small);
    // The whole text does not fit the same 7 bytes: 6 characters and the terminator are written,
    // with a warning recorded on the connection.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLNativeSql(hdbc, (SQLCHAR*)in, SQL_NTS, small, sizeof small, &cb));
    EXPECT_STREQ("select", (char*)small);
    EXPECT_EQ("01004 [mSQL 2.x][SQLNativeSql] data truncated", Diag(nullptr, hdbc, nullptr));
    EXPECT_EQ(SQL_ERROR, SQLNativeSql(hdbc, nullptr, SQL_NTS, out, sizeof out, &cb));
    EXPECT_EQ("S1009 [mSQL 2.x][SQLNativeSql] NULL == szSqlStrIn", Diag(nullptr, hdbc, nullptr));
}

} // namespace
