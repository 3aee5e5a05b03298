// Rowsets: SQLExtendedFetch, SQLFetch and SQLFetchScroll with the row array attributes, and
// SQLMoreResults.
#include "tests/unit/test_util.h"

#include <algorithm>
#include <cstring>

namespace {

class ExtendedFetchTest : public testutil::ConnectedTest {
  protected:
    LPSTMT Make(int rows) {
        texts.clear();
        for (int r = 0; r < rows; r++)
            texts.push_back("name" + std::to_string(r));
        std::vector<std::vector<const char*>> data;
        for (int r = 0; r < rows; r++)
            data.push_back({ids[r], texts[r].c_str()});
        lpstmt =
            testutil::MakeStatement(lpdbc, "select id, name from t",
                                    fake::BuildResult({{"id", INT_TYPE, 4}, {"name", CHAR_TYPE, 10}}, data));
        return lpstmt;
    }
    void TearDown() override {
        testutil::FreeStatement(lpstmt);
        ConnectedTest::TearDown();
    }
    const char* ids[10] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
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
    EXPECT_STREQ("id = 1 AND name >= 'name1' AND name <= 'name1'", testutil::CursorName(lpstmt));
    EXPECT_EQ(SQL_NO_DATA_FOUND, SQLExtendedFetch(lpstmt, SQL_FETCH_NEXT, 0, nullptr, nullptr));
}

// A static cursor over 10 rows with rowsets of 3: each move, from where the one before left the
// cursor, gives the rowset's first id and its row count (0: nothing, SQL_NO_DATA_FOUND).
TEST_F(ExtendedFetchTest, StaticCursorMovesOverTheResult) {
    Make(10);
    ASSERT_EQ(SQL_SUCCESS, SQLSetScrollOptions(lpstmt, SQL_CONCUR_READ_ONLY, SQL_SCROLL_STATIC, 3));
    SQLINTEGER id[3];
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 1, SQL_C_LONG, id, sizeof id[0], nullptr));
    struct Move {
        SQLUSMALLINT fFetchType;
        SQLLEN irow;
        SQLINTEGER firstId; // -1 when nothing is delivered
        SQLULEN crow;
    } moves[] = {
        {SQL_FETCH_PRIOR, 0, -1, 0}, // before the first row already
        {SQL_FETCH_NEXT, 0, 0, 3},       {SQL_FETCH_NEXT, 0, 3, 3},        {SQL_FETCH_LAST, 0, 7, 3},
        {SQL_FETCH_NEXT, 0, -1, 0}, // after the last row
        {SQL_FETCH_PRIOR, 0, 7, 3},      {SQL_FETCH_PRIOR, 0, 4, 3},       {SQL_FETCH_PRIOR, 0, 1, 3},
        {SQL_FETCH_PRIOR, 0, 0, 3}, // a prior rowset that would start before row 1 starts at it
        {SQL_FETCH_PRIOR, 0, -1, 0},     {SQL_FETCH_RELATIVE, 2, 1, 3}, // from before the start: absolute
        {SQL_FETCH_RELATIVE, 7, 8, 2},                                  // a short last rowset
        {SQL_FETCH_RELATIVE, -3, 5, 3},  {SQL_FETCH_RELATIVE, 0, 5, 3},    {SQL_FETCH_ABSOLUTE, -1, 9, 1},
        {SQL_FETCH_ABSOLUTE, -10, 0, 3}, {SQL_FETCH_ABSOLUTE, -11, -1, 0}, {SQL_FETCH_ABSOLUTE, -14, -1, 0},
        {SQL_FETCH_ABSOLUTE, 11, -1, 0}, {SQL_FETCH_ABSOLUTE, 0, -1, 0},   {SQL_FETCH_FIRST, 0, 0, 3},
        {SQL_FETCH_RELATIVE, -5, -1, 0},
    };
    int step = 0;
    for (const Move& m : moves) {
        SQLULEN crow = 99;
        SQLUSMALLINT status[3] = {9, 9, 9};
        std::fill(id, id + 3, -1);
        const SQLRETURN rc = SQLExtendedFetch(lpstmt, m.fFetchType, m.irow, &crow, status);
        EXPECT_EQ(m.crow ? SQL_SUCCESS : SQL_NO_DATA_FOUND, rc) << "step " << step << " " << Diag(lpstmt);
        EXPECT_EQ(m.crow, crow) << "step " << step;
        EXPECT_EQ(m.firstId, id[0]) << "step " << step;
        for (SQLULEN r = 0; r < 3; r++) {
            EXPECT_EQ(r < m.crow ? SQL_ROW_SUCCESS : SQL_ROW_NOROW, status[r])
                << "step " << step << " row " << r;
            if (r < m.crow) {
                EXPECT_EQ(m.firstId + static_cast<SQLINTEGER>(r), id[r]) << "step " << step;
            }
        }
        step++;
    }
}

// Rowsets larger than the result: every move that reaches into the result starts at row 1.
TEST(ScrollTargetTest, RowsetLargerThanResult) {
    EXPECT_EQ(1, ScrollTarget(SQL_FETCH_LAST, 0, 0, 5, 2));
    EXPECT_EQ(1, ScrollTarget(SQL_FETCH_ABSOLUTE, -4, 1, 5, 2));
    EXPECT_EQ(0, ScrollTarget(SQL_FETCH_ABSOLUTE, -6, 1, 5, 2));
    EXPECT_EQ(1, ScrollTarget(SQL_FETCH_PRIOR, 0, 3, 5, 2)); // from after the last row
    EXPECT_EQ(3, ScrollTarget(SQL_FETCH_NEXT, 0, 1, 5, 2));
    EXPECT_EQ(1, ScrollTarget(SQL_FETCH_FIRST, 0, 3, 5, 0)); // an empty result: after its end
    EXPECT_EQ(-1, ScrollTarget(SQL_FETCH_BOOKMARK, 0, 0, 5, 2));
}

// SQLGetData and the current-row condition follow the row a static cursor jumped to; a row the
// cursor left is not delivered again past the result's end.
TEST_F(ExtendedFetchTest, StaticCursorRowIsTheOneFetched) {
    Make(10);
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtOption(lpstmt, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC));
    ASSERT_EQ(SQL_SUCCESS, SQLExtendedFetch(lpstmt, SQL_FETCH_LAST, 0, nullptr, nullptr));
    char name[11];
    SQLLEN cb = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 2, SQL_C_CHAR, name, sizeof name, &cb));
    EXPECT_STREQ("name9", name);
    ASSERT_EQ(SQL_SUCCESS, SQLExtendedFetch(lpstmt, SQL_FETCH_ABSOLUTE, 4, nullptr, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 2, SQL_C_CHAR, name, sizeof name, &cb));
    EXPECT_STREQ("name3", name);
    EXPECT_STREQ("id = 3 AND name >= 'name3' AND name <= 'name3'", testutil::CursorName(lpstmt));
    ASSERT_EQ(SQL_NO_DATA_FOUND, SQLExtendedFetch(lpstmt, SQL_FETCH_ABSOLUTE, 20, nullptr, nullptr));
    EXPECT_EQ(SQL_ERROR, SQLGetData(lpstmt, 2, SQL_C_CHAR, name, sizeof name, &cb));
    EXPECT_STREQ("id = 3 AND name >= 'name3' AND name <= 'name3'", testutil::CursorName(lpstmt));
    ASSERT_EQ(SQL_SUCCESS, SQLExtendedFetch(lpstmt, SQL_FETCH_PRIOR, 0, nullptr, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 2, SQL_C_CHAR, name, sizeof name, &cb));
    EXPECT_STREQ("name9", name);
    EXPECT_EQ(SQL_ERROR, SQLExtendedFetch(lpstmt, SQL_FETCH_BOOKMARK, 0, nullptr, nullptr));
    EXPECT_EQ("S1106 [mSQL 2.x][SQLExtendedFetch] fetch type out of range", Diag(lpstmt));
}

// SQLFetch with a row array: rowsets of SQL_ATTR_ROW_ARRAY_SIZE rows into row-wise bound structures,
// the rows fetched and each row's status where the attributes point; the rowset size of
// SQLExtendedFetch is a separate setting.
TEST_F(ExtendedFetchTest, FetchDeliversRowArraysRowWise) {
    Make(5);
    struct Row {
        SQLINTEGER id;
        SQLLEN idLen;
        char name[4];
        SQLLEN nameLen;
    } rows[2];
    std::memset(rows, 0x55, sizeof rows);
    SQLULEN fetched = 99;
    SQLUSMALLINT status[2];
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(lpstmt, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)sizeof(Row), 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(lpstmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(lpstmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(lpstmt, SQL_ATTR_ROW_STATUS_PTR, status, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 1, SQL_C_LONG, &rows[0].id, 0, &rows[0].idLen));
    ASSERT_EQ(SQL_SUCCESS,
              SQLBindCol(lpstmt, 2, SQL_C_CHAR, rows[0].name, sizeof rows[0].name, &rows[0].nameLen));

    // "name0" does not fit four bytes: the row is delivered cut and marked with information.
    ASSERT_EQ(SQL_SUCCESS_WITH_INFO, SQLFetch(lpstmt));
    EXPECT_EQ("01004 [mSQL 2.x][SQLFetch] data truncated", Diag(lpstmt));
    EXPECT_EQ(2u, fetched);
    for (int r = 0; r < 2; r++) {
        EXPECT_EQ(r, rows[r].id);
        EXPECT_EQ(4, rows[r].idLen);
        EXPECT_EQ("nam", std::string(rows[r].name));
        EXPECT_EQ(5, rows[r].nameLen);
        EXPECT_EQ(SQL_ROW_SUCCESS_WITH_INFO, status[r]);
    }
    ASSERT_EQ(SQL_SUCCESS_WITH_INFO, SQLFetch(lpstmt));
    EXPECT_EQ(3, rows[1].id);
    ASSERT_EQ(SQL_SUCCESS_WITH_INFO, SQLFetch(lpstmt));
    EXPECT_EQ(1u, fetched);
    EXPECT_EQ(4, rows[0].id);
    EXPECT_EQ(3, rows[1].id); // the row past the result is left alone
    EXPECT_EQ(SQL_ROW_NOROW, status[1]);
    EXPECT_EQ(SQL_NO_DATA_FOUND, SQLFetch(lpstmt));
    EXPECT_EQ(0u, fetched);
    EXPECT_EQ(1u, RowsetSize(lpstmt));
}

// SQLFetchScroll moves a static cursor as SQLExtendedFetch does, with the row array attributes;
// without them SQLFetch is the one-row fetch it always was.
TEST_F(ExtendedFetchTest, FetchScrollMovesAStaticCursor) {
    Make(10);
    SQLINTEGER id[3] = {-1, -1, -1};
    SQLULEN fetched = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(lpstmt, SQL_ATTR_CURSOR_SCROLLABLE, (SQLPOINTER)SQL_SCROLLABLE, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 1, SQL_C_LONG, id, 0, nullptr));
    EXPECT_EQ(SQL_SUCCESS, SQLFetch(lpstmt));
    EXPECT_EQ(0, id[0]);
    EXPECT_EQ(-1, id[1]);
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(lpstmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(lpstmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0));
    const struct {
        SQLSMALLINT orientation;
        SQLLEN offset;
        SQLRETURN rc;
        int first;
        SQLULEN rows;
    } moves[] = {
        {SQL_FETCH_LAST, 0, SQL_SUCCESS, 7, 3},     {SQL_FETCH_PRIOR, 0, SQL_SUCCESS, 4, 3},
        {SQL_FETCH_ABSOLUTE, 9, SQL_SUCCESS, 8, 2}, {SQL_FETCH_RELATIVE, -2, SQL_SUCCESS, 6, 3},
        {SQL_FETCH_NEXT, 0, SQL_SUCCESS, 9, 1},     {SQL_FETCH_NEXT, 0, SQL_NO_DATA_FOUND, -1, 0},
        {SQL_FETCH_FIRST, 0, SQL_SUCCESS, 0, 3},
    };
    // The row number is that of the rowset's first row (ids count from 0, rows from 1); 0 off the rows.
    SQLULEN iRow = 99;
    EXPECT_EQ(SQL_SUCCESS, SQLGetStmtAttr(lpstmt, SQL_ATTR_ROW_NUMBER, &iRow, 0, nullptr));
    EXPECT_EQ(1u, iRow);
    for (const auto& m : moves) {
        EXPECT_EQ(m.rc, SQLFetchScroll(lpstmt, m.orientation, m.offset)) << m.orientation << " " << m.offset;
        EXPECT_EQ(m.rows, fetched) << m.orientation << " " << m.offset;
        if (m.first >= 0) {
            EXPECT_EQ(m.first, id[0]) << m.orientation << " " << m.offset;
        }
        iRow = 99;
        EXPECT_EQ(SQL_SUCCESS, SQLGetStmtAttr(lpstmt, SQL_ATTR_ROW_NUMBER, &iRow, 0, nullptr));
        EXPECT_EQ(static_cast<SQLULEN>(m.first + 1), iRow) << m.orientation << " " << m.offset;
    }
    EXPECT_EQ(SQL_ERROR, SQLFetchScroll(lpstmt, SQL_FETCH_BOOKMARK, 0));
    EXPECT_EQ("S1106 [mSQL 2.x][SQLFetchScroll] fetch orientation out of range", Diag(lpstmt));
    ASSERT_EQ(SQL_SUCCESS,
              SQLSetStmtAttr(lpstmt, SQL_ATTR_CURSOR_SCROLLABLE, (SQLPOINTER)SQL_NONSCROLLABLE, 0));
    EXPECT_EQ(SQL_ERROR, SQLFetchScroll(lpstmt, SQL_FETCH_PRIOR, 0));
    EXPECT_EQ("S1106 [mSQL 2.x][SQLFetchScroll] fetch orientation out of range (only SQL_FETCH_NEXT)",
              Diag(lpstmt));
}

TEST_F(ExtendedFetchTest, RefusalsAndMoreResults) {
    Make(1);
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLExtendedFetch(nullptr, SQL_FETCH_NEXT, 0, nullptr, nullptr));
    EXPECT_EQ(SQL_ERROR, SQLExtendedFetch(lpstmt, SQL_FETCH_FIRST, 0, nullptr, nullptr));
    EXPECT_EQ("S1106 [mSQL 2.x][SQLExtendedFetch] fetch type out of range (only SQL_FETCH_NEXT)",
              Diag(lpstmt));
    EXPECT_EQ(SQL_NO_DATA_FOUND, SQLMoreResults(lpstmt));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLMoreResults(nullptr));
    LPSTMT empty = testutil::MakeStatement(lpdbc, nullptr, nullptr);
    EXPECT_EQ(SQL_ERROR, SQLExtendedFetch(empty, SQL_FETCH_NEXT, 0, nullptr, nullptr));
    EXPECT_EQ("S1010 [mSQL 2.x][SQLExtendedFetch] no prepared statement", Diag(empty));
    testutil::FreeStatement(empty);
}

} // namespace
