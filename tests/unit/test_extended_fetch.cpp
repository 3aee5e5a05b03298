// SQLExtendedFetch (what the driver manager calls for an application's SQLFetch) and
// SQLMoreResults.
#include "tests/unit/test_util.h"

namespace {

class ExtendedFetchTest : public testutil::ConnectedTest {
  protected:
    LPSTMT Make(int rows) {
        texts.clear();
        for (int r = 0; r < rows; r++) texts.push_back("name" + std::to_string(r));
        std::vector<std::vector<const char*>> data;
        for (int r = 0; r < rows; r++) data.push_back({ids[r], texts[r].c_str()});
        lpstmt = testutil::MakeStatement(lpdbc, "select id, name from t",
                                         fake::BuildResult({{"id", INT_TYPE, 4}, {"name", CHAR_TYPE, 10}}, data));
        return lpstmt;
    }
    void TearDown() override {
        testutil::FreeStatement(lpstmt);
        ConnectedTest::TearDown();
    }
    const char* ids[5] = {"0", "1", "2", "3", "4"};
    std::vector<std::string> texts;
    LPSTMT lpstmt = nullptr;
};

TEST_F(ExtendedFetchTest, RowsetsFillColumnWiseArrays) {
    Make(5);
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtOption(lpstmt, SQL_ROWSET_SIZE, 3)) << Diag(lpstmt);
    SQLINTEGER id[3];
    SQLLEN idLen[3];
    char name[3][11];
    SQLLEN nameLen[3];
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 1, SQL_C_LONG, id, sizeof id[0], idLen));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 2, SQL_C_CHAR, name, sizeof name[0], nameLen));
    SQLULEN crow = 99;
    SQLUSMALLINT status[3];

    ASSERT_EQ(SQL_SUCCESS, SQLExtendedFetch(lpstmt, SQL_FETCH_NEXT, 0, &crow, status)) << Diag(lpstmt);
    EXPECT_EQ(3u, crow);
    for (int r = 0; r < 3; r++) {
        EXPECT_EQ(r, id[r]);
        EXPECT_EQ("name" + std::to_string(r), name[r]);
        EXPECT_EQ(5, nameLen[r]);
        EXPECT_EQ(SQL_ROW_SUCCESS, status[r]);
    }
    ASSERT_EQ(SQL_SUCCESS, SQLExtendedFetch(lpstmt, SQL_FETCH_NEXT, 0, &crow, status));
    EXPECT_EQ(2u, crow);
    EXPECT_EQ(4, id[1]);
    EXPECT_STREQ("name4", name[1]);
    EXPECT_EQ(SQL_ROW_NOROW, status[2]);
    // The bindings are the application's again: a plain fetch now uses the first elements.
    EXPECT_EQ((void*)id, lpstmt->pResultVar[0]);
    EXPECT_EQ(SQL_NO_DATA_FOUND, SQLExtendedFetch(lpstmt, SQL_FETCH_NEXT, 0, &crow, status));
    EXPECT_EQ(0u, crow);
}

TEST_F(ExtendedFetchTest, SingleRowsWithoutOptionalOutputs) {
    Make(2);
    SQLINTEGER id = -1;
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 1, SQL_C_LONG, &id, 0, nullptr));
    EXPECT_EQ(SQL_SUCCESS, SQLExtendedFetch(lpstmt, SQL_FETCH_NEXT, 0, nullptr, nullptr));
    EXPECT_EQ(0, id);
    char name[11];
    SQLLEN cb = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 2, SQL_C_CHAR, name, sizeof name, &cb));
    EXPECT_STREQ("name0", name);
    EXPECT_EQ(SQL_SUCCESS, SQLExtendedFetch(lpstmt, SQL_FETCH_NEXT, 0, nullptr, nullptr));
    EXPECT_EQ(1, id);
    // The current-row condition follows the row, as with SQLFetch.
    EXPECT_STREQ("id = 1 AND name >= 'name1' AND name <= 'name1'", lpstmt->szCursorName);
    EXPECT_EQ(SQL_NO_DATA_FOUND, SQLExtendedFetch(lpstmt, SQL_FETCH_NEXT, 0, nullptr, nullptr));
}

TEST_F(ExtendedFetchTest, RefusalsAndMoreResults) {
    Make(1);
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLExtendedFetch(nullptr, SQL_FETCH_NEXT, 0, nullptr, nullptr));
    EXPECT_EQ(SQL_ERROR, SQLExtendedFetch(lpstmt, SQL_FETCH_FIRST, 0, nullptr, nullptr));
    EXPECT_EQ("S1106 [mSQL 2.x][SQLExtendedFetch] fetch type out of range (only SQL_FETCH_NEXT)", Diag(lpstmt));
    EXPECT_EQ(SQL_NO_DATA_FOUND, SQLMoreResults(lpstmt));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLMoreResults(nullptr));
    LPSTMT empty = testutil::MakeStatement(lpdbc, nullptr, nullptr);
    EXPECT_EQ(SQL_ERROR, SQLExtendedFetch(empty, SQL_FETCH_NEXT, 0, nullptr, nullptr));
    EXPECT_EQ("S1010 [mSQL 2.x][SQLExtendedFetch] no prepared statement", Diag(empty));
    testutil::FreeStatement(empty);
}

} // namespace
