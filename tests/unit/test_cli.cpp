// The handle dispatchers of the later interface and the calls they pass on.
#include "tests/unit/test_util.h"

namespace {

// Checks that the handle and attribute functions of the later interface reach the older calls and
// options behind them. Results are judged by the handles themselves, by trace and diagnostic texts
// that name the older function, and by reading an attribute back or looking into the statement.
// Handles are freed in reverse order of allocation, since an environment refuses to go while it
// has a connection.
TEST(Cli, AllocAndFreeHandlePassOnByType) {
    SQLHANDLE henv = nullptr;
    testutil::TraceCapture trace(2);
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv));
    EXPECT_NE(std::string::npos,
              trace.Stop().find("[SQLAllocEnv] phenv = $")); // as SQLAllocEnv, trace included
    ASSERT_TRUE(IsEnv(henv));
    SQLHANDLE hdbc = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, henv, &hdbc));
    EXPECT_EQ(1u, static_cast<LPENV>(henv)->ciConnections);
    // A marker that is never dereferenced. It shows that a refused allocation leaves the output
    // handle alone.
    SQLHANDLE untouched = reinterpret_cast<SQLHANDLE>(0x1234);
    // Environment, connection and statement are types 1 to 3. The values around them are refused,
    // and hdbc survives the attempts to free it, as its proper release below shows.
    for (SQLSMALLINT type : {0, 4, -1}) {
        EXPECT_EQ(SQL_ERROR, SQLAllocHandle(type, henv, &untouched));
        EXPECT_EQ(SQL_ERROR, SQLFreeHandle(type, hdbc));
    }
    EXPECT_EQ(reinterpret_cast<SQLHANDLE>(0x1234), untouched);
    EXPECT_EQ(SQL_ERROR, SQLFreeHandle(SQL_HANDLE_ENV, henv)); // refused while it has a connection
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, hdbc));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, henv));
}

// Adds nothing to the connected fixture but a suite name.
class CliConnected : public testutil::ConnectedTest {};

TEST_F(CliConnected, EndTranAndDiagnosticsPassOn) {
    EXPECT_EQ(SQL_SUCCESS, SQLEndTran(SQL_HANDLE_DBC, hdbc, SQL_COMMIT));
    // The code 9 is neither commit nor rollback. The failure leaves the diagnostic that is read
    // below.
    EXPECT_EQ(SQL_ERROR, SQLEndTran(SQL_HANDLE_ENV, henv, 9));
    // Five characters of SQLSTATE and the terminator.
    SQLCHAR state[6] = "";
    SQLCHAR msg[128] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT cb = 0;
    // Record 2 is asked for first: there is only one, and the failed request must not use it up.
    EXPECT_EQ(SQL_NO_DATA_FOUND,
              SQLGetDiagRec(SQL_HANDLE_ENV, henv, 2, state, &native, msg, sizeof msg, &cb));
    ASSERT_EQ(SQL_SUCCESS, SQLGetDiagRec(SQL_HANDLE_ENV, henv, 1, state, &native, msg, sizeof msg, &cb));
    EXPECT_STREQ("S1012", reinterpret_cast<char*>(state));
    EXPECT_STREQ("[mSQL 2.x][SQLTransact] invalid action code", reinterpret_cast<char*>(msg));
    // A transaction ends on an environment or a connection, so the statement type is refused.
    EXPECT_EQ(SQL_ERROR, SQLEndTran(SQL_HANDLE_STMT, hdbc, SQL_COMMIT));

    SQLUINTEGER autocommit = 99;
    ASSERT_EQ(SQL_SUCCESS, SQLGetConnectAttr(hdbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr));
    EXPECT_EQ(static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_ON), autocommit);
    SQLINTEGER version = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr));
    EXPECT_EQ(SQL_OV_ODBC2, version);
}

// The row array size is SQLFetch's own; SQLExtendedFetch keeps the rowset size of the option.
TEST_F(CliConnected, StatementAttributesAreTheOptions) {
    LPSTMT lpstmt = testutil::MakeStatement(lpdbc, nullptr, nullptr);
    EXPECT_EQ(SQL_SUCCESS,
              SQLSetStmtAttr(lpstmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(20), 0));
    EXPECT_EQ(20u, RowArraySize(lpstmt));
    EXPECT_EQ(1u, RowsetSize(lpstmt));
    SQLULEN value = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(lpstmt, SQL_ATTR_ROW_ARRAY_SIZE, &value, 0, nullptr));
    EXPECT_EQ(20u, value);
    // The null pointer is the number 0 here. An empty row array is refused and the size 20 stays.
    EXPECT_EQ(SQL_ERROR, SQLSetStmtAttr(lpstmt, SQL_ATTR_ROW_ARRAY_SIZE, nullptr, 0));
    EXPECT_EQ(20u, RowArraySize(lpstmt));
    SQLULEN fetched = 0;
    // This attribute is an address, so it is stored and must come back as the same pointer.
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(lpstmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0));
    SQLPOINTER pointer = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(lpstmt, SQL_ATTR_ROWS_FETCHED_PTR, &pointer, 0, nullptr));
    EXPECT_EQ(static_cast<SQLPOINTER>(&fetched), pointer);
    EXPECT_EQ(SQL_ERROR, SQLGetStmtAttr(lpstmt, SQL_ATTR_APP_ROW_DESC, &pointer, 0, nullptr));
    EXPECT_EQ("S1C00 [mSQL 2.x][SQLGetStmtAttr] attribute not supported by the driver", Diag(lpstmt));
    // A row limit is not applied, and the driver says so with a warning instead of an error.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              SQLSetStmtAttr(lpstmt, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(5), 0));
    EXPECT_EQ("01S02 [mSQL 2.x][SQLSetStmtAttr] attribute value changed", Diag(lpstmt));
    testutil::FreeStatement(lpstmt);
}

// The attributes without an ODBC 2 option: a scrollable cursor is a static one, a timeout is kept,
// the database is the current catalog, a parameter array is kept (but not one of size 0).
TEST_F(CliConnected, AttributesOfTheirOwn) {
    LPSTMT lpstmt = testutil::MakeStatement(lpdbc, nullptr, nullptr);
    // Setting one attribute shows up in another, the cursor type.
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(lpstmt, SQL_ATTR_CURSOR_SCROLLABLE, (SQLPOINTER)SQL_SCROLLABLE, 0));
    SQLUINTEGER type = 99;
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(lpstmt, SQL_ATTR_CURSOR_TYPE, &type, 0, nullptr));
    EXPECT_EQ(static_cast<SQLUINTEGER>(SQL_CURSOR_STATIC), type);
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(lpstmt, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)7, 0));
    EXPECT_EQ(7u, lpstmt->uQueryTimeout);
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(lpstmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)10, 0));
    SQLULEN size = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(lpstmt, SQL_ATTR_PARAMSET_SIZE, &size, 0, nullptr));
    EXPECT_EQ(10u, size);
    // The size 10 set before is legal; 0 would mean executing with no parameters at all.
    EXPECT_EQ(SQL_ERROR, SQLSetStmtAttr(lpstmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)0, 0));
    EXPECT_EQ("S1009 [mSQL 2.x][SQLSetStmtAttr] parameter set size 0", Diag(lpstmt));
    // A number that is no attribute gets S1092, unlike a known but unsupported one, which gets
    // S1C00.
    EXPECT_EQ(SQL_ERROR, SQLGetStmtAttr(lpstmt, 4321, &type, 0, nullptr));
    EXPECT_EQ("S1092 [mSQL 2.x][SQLGetStmtAttr] attribute out of range", Diag(lpstmt));
    testutil::FreeStatement(lpstmt);

    ASSERT_EQ(SQL_SUCCESS, SQLSetConnectAttr(hdbc, SQL_ATTR_CONNECTION_TIMEOUT, (SQLPOINTER)30, 0));
    SQLUINTEGER timeout = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetConnectAttr(hdbc, SQL_ATTR_CONNECTION_TIMEOUT, &timeout, 0, nullptr));
    EXPECT_EQ(30u, timeout);
    lpdbc->sDatabase = "shop";
    // Room for two characters and the terminator. The name shop is cut to sh, while the length
    // reports the full 4 so that the caller can tell.
    char catalog[3];
    SQLINTEGER cb = 0;
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              SQLGetConnectAttr(hdbc, SQL_ATTR_CURRENT_CATALOG, catalog, sizeof catalog, &cb));
    EXPECT_EQ(4, cb);
    EXPECT_STREQ("sh", catalog);
}

} // namespace
