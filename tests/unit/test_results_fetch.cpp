// SQLBindCol and SQLFetch: the binding checks and lengths, the transfer of bound columns, NULLs,
// failing columns, and the current-row condition stored as the cursor name.
#include <cstring>
#include <string>

#include "tests/unit/test_results_fixture.h"

namespace {

using resultstest::ResultsTest;
using resultstest::Rows;

// Three names for one fixture: GoogleTest groups tests by the name given to TEST_F, so binding,
// fetching and condition tests are reported as separate suites while sharing the same helpers.
typedef ResultsTest BindTest;
typedef ResultsTest FetchTest;
typedef ResultsTest ConditionTest;

// Walks the binding checks through three states of a statement: nothing prepared, prepared without
// a result, and with a result. Only the last state has a column count to check against; before it,
// the 64 slots are the only upper limit.
TEST_F(BindTest, ChecksInOrder) {
    SQLINTEGER value = 0;
    SQLLEN cb = 77;
    // Nothing prepared yet (the binding before SQLExecDirect): kept like any other.
    LPSTMT notPrepared = MakeEmpty(nullptr);
    EXPECT_RC(SQL_SUCCESS, SQLBindCol(notPrepared, 1, SQL_C_LONG, &value, 4, &cb), nullptr, nullptr, notPrepared);
    // Columns count from 1 and slots from 0, so column 1 is kept in slot 0.
    EXPECT_EQ(&value, notPrepared->pResultVar[0]);
    EXPECT_EQ(SQL_ERROR, SQLBindCol(notPrepared, 0, SQL_C_LONG, &value, 4, &cb));
    EXPECT_EQ("S1002 [mSQL 2.x][SQLBindCol] invalid column number", Diag(notPrepared));

    // Prepared, not executed yet: the binding is kept for the executions to come.
    LPSTMT noResult = MakeEmpty("select a from t");
    // Column 2 is accepted although the query selects one column, because there is no result yet
    // to compare with.
    EXPECT_RC(SQL_SUCCESS, SQLBindCol(noResult, 2, SQL_C_LONG, &value, 4, &cb), nullptr, nullptr, noResult);
    EXPECT_EQ(&value, noResult->pResultVar[1]);
    EXPECT_EQ(&cb, noResult->pResultLen[1]);
    EXPECT_EQ(SQL_C_LONG, noResult->fCType[1]);
    EXPECT_EQ(4, noResult->cbMaxLen[1]);
    // 65 is the first column number without a slot.
    EXPECT_EQ(SQL_ERROR, SQLBindCol(noResult, 65, SQL_C_LONG, &value, 4, &cb));
    EXPECT_EQ("S1002 [mSQL 2.x][SQLBindCol] invalid column number", Diag(noResult));
    EXPECT_EQ(SQL_ERROR, SQLBindCol(noResult, 1, 12345, &value, 4, &cb));
    EXPECT_EQ("S1003 [mSQL 2.x][SQLBindCol] unsupported C data type", Diag(noResult));
    EXPECT_EQ(SQL_ERROR, SQLBindCol(noResult, 1, SQL_C_CHAR, &value, -1, &cb));
    EXPECT_EQ("S1090 [mSQL 2.x][SQLBindCol] invalid buffer length", Diag(noResult));
    // Slot 0 is still empty after the two refused bindings of column 1.
    EXPECT_EQ(nullptr, noResult->pResultVar[0]);

    LPSTMT lpstmt = Make({{"a", INT_TYPE, 4}, {"b", CHAR_TYPE, 8}}, {});
    // Below the first column, past the two columns of the result, and past the last slot: all
    // three give the same diagnostic, and the 77 shows that a refused call does not touch the
    // length variable.
    for (SQLUSMALLINT icol : {0, 3, 65}) {
        cb = 77;
        EXPECT_EQ(SQL_ERROR, SQLBindCol(lpstmt, icol, SQL_C_LONG, &value, 4, &cb));
        EXPECT_EQ("S1002 [mSQL 2.x][SQLBindCol] invalid column number", Diag(lpstmt)) << icol;
        EXPECT_EQ(77, cb);
    }
    // The result now claims three columns but describes two, so column 3 passes the number check
    // and fails at the lookup of its description. That is the only way this test reaches 07005.
    lpstmt->pMsqlResult->numFields = 3;
    EXPECT_EQ(SQL_ERROR, SQLBindCol(lpstmt, 3, SQL_C_LONG, &value, 4, &cb));
    EXPECT_EQ("07005 [mSQL 2.x][SQLBindCol] column not available", Diag(lpstmt));
    // Set back so that the result again claims just the columns it was built with.
    lpstmt->pMsqlResult->numFields = 2;
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLBindCol(nullptr, 1, SQL_C_LONG, &value, 4, &cb));
}

// The slots, not the result, set the limit here: column 65 exists among the 70 but has nowhere to
// keep a binding.
TEST_F(BindTest, SixtyFourSlotsOnAWideResult) {
    std::vector<fake::Field> fields;
    for (int i = 0; i < 70; i++)
        fields.push_back({"c" + std::to_string(i), INT_TYPE, 4});
    LPSTMT lpstmt = Make(fields, {});
    SQLINTEGER value = 0;
    EXPECT_RC(SQL_SUCCESS, SQLBindCol(lpstmt, 64, SQL_C_LONG, &value, 4, nullptr), nullptr, nullptr, lpstmt);
    EXPECT_EQ(SQL_ERROR, SQLBindCol(lpstmt, 65, SQL_C_LONG, &value, 4, nullptr));
    EXPECT_EQ("S1002 [mSQL 2.x][SQLBindCol] invalid column number", Diag(lpstmt));
}

// One binding and what it leaves in the column's slot.
struct BindCase {
    const char* what;
    // The mSQL type and declared length of the column being bound.
    int type, length;
    SQLSMALLINT fCType;
    // False passes a null buffer, which SQLBindCol accepts and which leaves the column unbound.
    bool withBuffer;
    SQLLEN cbValueMax;
    // Matters beyond the length variable itself: without one, a fixed-size C type is stored with
    // its own size instead of the length passed.
    bool withLength;
    const char* diag; // empty: success
    int slotCType;    // fCType[i] afterwards
    // For example, an integer bound as SQL_C_LONG with length 99 keeps 99 when there is a length
    // variable and 4 when there is none. Character data keeps the length passed in both cases, and
    // the column's declared 20 when there is no buffer.
    SQLLEN slotMaxLen;
    // Whether the buffer's address is in the slot afterwards. It can be false after a success, as
    // when no buffer is passed.
    bool bound;
};

// Checks what a binding stores, without fetching. SQL_C_DEFAULT is resolved at bind time: the slot
// holds the C type chosen for the column, such as SQL_C_LONG for an integer column, and not the
// default marker.
TEST_F(BindTest, TypesAndLengths) {
    const char* k1003 = "S1003 [mSQL 2.x][SQLBindCol] unsupported C data type";
    const BindCase cases[] = {
        {"int as long, length variable", INT_TYPE, 11, SQL_C_LONG, true, 4, true, "", SQL_C_LONG, 4, true},
        {"int as long, length from buffer", INT_TYPE, 11, SQL_C_LONG, true, 99, true, "", SQL_C_LONG, 99,
         true},
        {"int as long, no length variable", INT_TYPE, 11, SQL_C_LONG, true, 99, false, "", SQL_C_LONG, 4,
         true},
        {"real as float", REAL_TYPE, 8, SQL_C_FLOAT, true, 0, false, "", SQL_C_FLOAT, 4, true},
        // Any buffer length is taken for character data: values are cut when fetched.
        {"char(20) into 10 bytes", CHAR_TYPE, 20, SQL_C_CHAR, true, 10, true, "", SQL_C_CHAR, 10, true},
        {"char(20) into 1 byte", CHAR_TYPE, 20, SQL_C_CHAR, true, 1, false, "", SQL_C_CHAR, 1, true},
        {"char(20) into 20 bytes", CHAR_TYPE, 20, SQL_C_CHAR, true, 20, true, "", SQL_C_CHAR, 20, true},
        {"char(20) as type 16", CHAR_TYPE, 20, 16, true, 21, true, "", 16, 21, true},
        {"char without buffer", CHAR_TYPE, 20, SQL_C_CHAR, false, 1, false, "", SQL_C_CHAR, 20, false},
        {"int as char", INT_TYPE, 11, SQL_C_CHAR, true, 12, true, "", SQL_C_CHAR, 12, true},
        {"real as char into 31", REAL_TYPE, 8, SQL_C_CHAR, true, 31, true, "", SQL_C_CHAR, 31, true},
        {"int as default", INT_TYPE, 11, SQL_C_DEFAULT, true, 11, false, "", SQL_C_LONG, 11, true},
        {"int as default, length variable", INT_TYPE, 11, SQL_C_DEFAULT, true, 16, true, "", SQL_C_LONG, 16,
         true},
        {"char as default, short buffer", CHAR_TYPE, 20, SQL_C_DEFAULT, true, 19, true, "", SQL_C_CHAR, 19,
         true},
        {"char as date", CHAR_TYPE, 20, SQL_C_DATE, true, 0, false, "", SQL_C_DATE, 6, true},
        {"char as time", CHAR_TYPE, 20, SQL_C_TIME, true, 0, false, "", SQL_C_TIME, 6, true},
        // Every column type binds; values that do not fit a buffer are cut when fetched.
        {"date as date", DATE_TYPE, 4, SQL_C_DATE, true, 6, true, "", SQL_C_DATE, 6, true},
        {"time as char", TIME_TYPE, 4, SQL_C_CHAR, true, 9, true, "", SQL_C_CHAR, 9, true},
        {"text as char", TEXT_TYPE, 100, SQL_C_CHAR, true, 101, true, "", SQL_C_CHAR, 101, true},
        {"uint as long", UINT_TYPE, 4, SQL_C_LONG, true, 4, true, "", SQL_C_LONG, 4, true},
        {"money as float", MONEY_TYPE, 4, SQL_C_FLOAT, true, 4, true, "", SQL_C_FLOAT, 4, true},
        {"text as default, short buffer", TEXT_TYPE, 100, SQL_C_DEFAULT, true, 50, false, "", SQL_C_CHAR, 50, true},
        {"text as default", TEXT_TYPE, 100, SQL_C_DEFAULT, true, 100, false, "", SQL_C_CHAR, 100, true},
        {"uint as default", UINT_TYPE, 4, SQL_C_DEFAULT, true, 8, false, "", SQL_C_SBIGINT, 4, true},
        {"int as short", INT_TYPE, 11, SQL_C_SHORT, true, 2, true, "", SQL_C_SHORT, 2, true},
        {"real as double", REAL_TYPE, 8, SQL_C_DOUBLE, true, 8, true, "", SQL_C_DOUBLE, 8, true},
        {"date as timestamp", DATE_TYPE, 4, SQL_C_TIMESTAMP, true, 0, false, "", SQL_C_TIMESTAMP, 16, true},
        {"unknown C type", INT_TYPE, 11, 12345, true, 4, true, k1003, 0, 0, false},
    };
    // Shared by all cases, since only its address is compared and no row is fetched into it.
    char buffer[128];
    for (const BindCase& c : cases) {
        // The column under test comes second, behind one that is never bound, so that the last
        // check can show a binding stays within its own slot.
        LPSTMT lpstmt = Make({{"x", INT_TYPE, 4}, {"col", c.type, c.length}}, {});
        // A value no successful binding leaves behind, so it shows whether the call wrote to the
        // variable.
        SQLLEN cb = -9;
        SQLRETURN rc = SQLBindCol(lpstmt, 2, c.fCType, c.withBuffer ? buffer : nullptr, c.cbValueMax,
                                  c.withLength ? &cb : nullptr);
        if (*c.diag) {
            EXPECT_EQ(SQL_ERROR, rc) << c.what;
            EXPECT_EQ(c.diag, Diag(lpstmt)) << c.what;
        } else {
            EXPECT_EQ(SQL_SUCCESS, rc) << c.what << ": " << Diag(lpstmt);
        }
        // The slot is checked after refusals as well: an unknown C type must leave type 0, length
        // 0 and no address.
        EXPECT_EQ(c.slotCType, lpstmt->fCType[1]) << c.what;
        EXPECT_EQ(c.slotMaxLen, lpstmt->cbMaxLen[1]) << c.what;
        EXPECT_EQ(c.bound ? (void*)buffer : nullptr, lpstmt->pResultVar[1]) << c.what;
        if (c.withLength) {
            // A successful binding itself sets the length variable to 5, before any fetch.
            EXPECT_EQ(rc == SQL_SUCCESS ? 5 : -9, cb) << c.what; // a failure writes nothing
            EXPECT_EQ(rc == SQL_SUCCESS ? &cb : nullptr, lpstmt->pResultLen[1]) << c.what;
        }
        EXPECT_EQ(nullptr, lpstmt->pResultVar[0]) << c.what; // other slots untouched
    }
}

// Passing a null buffer is how a column is unbound. The fetch that follows must still succeed and
// move on, only without writing to the old buffer.
TEST_F(BindTest, RebindingWithoutBufferUnbindsTheColumn) {
    LPSTMT lpstmt = Make({{"a", CHAR_TYPE, 10}}, {{"29-Feb-2000"}});
    char text[16] = "untouched";
    DATE_STRUCT date{};
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 1, SQL_C_CHAR, text, sizeof text, nullptr));
    // The application may free the buffer once it has unbound it: no fetch writes there.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 1, SQL_C_DATE, nullptr, 0, nullptr));
    EXPECT_EQ(nullptr, lpstmt->pResultVar[0]);
    EXPECT_RC(SQL_SUCCESS, SQLFetch(lpstmt), nullptr, nullptr, lpstmt);
    EXPECT_STREQ("untouched", text);
    // An unbound slot can be used again, which also sets up an address for the refused rebind
    // below to remove.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 1, SQL_C_DATE, &date, 0, nullptr));
    EXPECT_EQ((void*)&date, lpstmt->pResultVar[0]);
    // A failing rebind with a C type binding refuses unbinds the column.
    EXPECT_EQ(SQL_ERROR, SQLBindCol(lpstmt, 1, 12345, &date, 0, nullptr));
    EXPECT_EQ(nullptr, lpstmt->pResultVar[0]);
}

TEST_F(BindTest, CharBufferWithoutLengthVariableIsUsedWhole) {
    // The application's buffer length, not the type-derived 2 of an integer column, bounds the copy.
    LPSTMT lpstmt = Make({{"a", INT_TYPE, 4}}, {{"123456"}});
    // "123456" needs 7 bytes with its NUL, so it arrives whole only if the 12 bytes given here are
    // what limits the copy.
    char text[12];
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 1, SQL_C_CHAR, text, sizeof text, nullptr));
    EXPECT_EQ((SQLLEN)sizeof text, lpstmt->cbMaxLen[0]);
    EXPECT_RC(SQL_SUCCESS, SQLFetch(lpstmt), nullptr, nullptr, lpstmt);
    EXPECT_STREQ("123456", text);
}

TEST_F(BindTest, Trace) {
    LPSTMT lpstmt = Make({{"a", INT_TYPE, 4}}, {});
    SQLINTEGER value;
    SQLLEN cb;
    // Started after the statement is built, so the captured text belongs to the binding call.
    testutil::TraceCapture trace(2);
    SQLBindCol(lpstmt, 1, SQL_C_LONG, &value, 4, &cb);
    // Stopped before the checks so that each of them can print the whole output when it fails.
    const std::string out = trace.Stop();
    // Arguments are traced as eight hexadecimal digits; SQL_C_LONG has the value 4.
    EXPECT_NE(std::string::npos, out.find("  [mSQL 2.x]              fCType     = $00000004\n")) << out;
    EXPECT_NE(std::string::npos, out.find("+ [mSQL 2.x][SQLBindCol] SQL data type = SQL_INTEGER\n")) << out;
    EXPECT_NE(std::string::npos, out.find("+ [mSQL 2.x][SQLBindCol] C data type   = SQL_C_INTEGER\n")) << out;
    EXPECT_NE(std::string::npos, out.find("+ [mSQL 2.x][SQLBindCol] max. length   = 4\n")) << out;
    EXPECT_NE(std::string::npos, out.find("< [mSQL 2.x][SQLBindCol] SQL_SUCCESS\n")) << out;
}

// An insert has a query text but no result to read rows from, so it is refused with the same
// diagnostic as a statement that was never prepared.
TEST_F(FetchTest, NoResultIsRefused) {
    // The cast gives both list elements the type const char*; a bare nullptr would keep the list's
    // type from being deduced.
    for (const char* query : {(const char*)nullptr, "insert into t values (1)"}) {
        LPSTMT lpstmt = MakeEmpty(query);
        EXPECT_EQ(SQL_ERROR, SQLFetch(lpstmt));
        EXPECT_EQ("S1010 [mSQL 2.x][SQLFetch] no prepared statement", Diag(lpstmt));
    }
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLFetch(nullptr));
}

TEST_F(FetchTest, BoundColumnsRowByRowThenNoData) {
    LPSTMT lpstmt = Make({{"id", INT_TYPE, 4}, {"name", CHAR_TYPE, 10}, {"price", REAL_TYPE, 8}},
                         {{"1", "Ann", "2.5"}, {"2", nullptr, nullptr}, {"3", "Carl", "-0.25"}});
    SQLINTEGER id = -1;
    // Ten characters for the declared column length and one byte for the NUL.
    char name[11];
    SQLREAL price = -1;
    SQLLEN cbId = 0, cbName = 0, cbPrice = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 1, SQL_C_LONG, &id, 4, &cbId));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 2, SQL_C_CHAR, name, sizeof name, &cbName));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 3, SQL_C_FLOAT, &price, 4, &cbPrice));

    EXPECT_RC(SQL_SUCCESS, SQLFetch(lpstmt), nullptr, nullptr, lpstmt);
    EXPECT_EQ(1, id);
    // The length of a number is the size of its C type, not its count of digits; for text it is
    // the character count without the NUL, 3 for "Ann".
    EXPECT_EQ(4, cbId);
    EXPECT_STREQ("Ann", name);
    EXPECT_EQ(3, cbName);
    EXPECT_FLOAT_EQ(2.5f, price);
    EXPECT_EQ(4, cbPrice);

    // NULL values: the length variable says so and the buffer holds the zero of its type.
    EXPECT_RC(SQL_SUCCESS, SQLFetch(lpstmt), nullptr, nullptr, lpstmt);
    EXPECT_EQ(2, id);
    EXPECT_EQ(SQL_NULL_DATA, cbName);
    EXPECT_STREQ("", name);
    EXPECT_EQ(SQL_NULL_DATA, cbPrice);
    EXPECT_EQ(0.0f, price);

    EXPECT_RC(SQL_SUCCESS, SQLFetch(lpstmt), nullptr, nullptr, lpstmt);
    EXPECT_EQ(3, id);
    EXPECT_STREQ("Carl", name);
    EXPECT_FLOAT_EQ(-0.25f, price);

    // Fetching again past the end must give the same answer, with no current row either time.
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(SQL_NO_DATA_FOUND, SQLFetch(lpstmt));
        EXPECT_EQ(nullptr, lpstmt->sRow);
    }
    EXPECT_EQ(3, id); // the buffers stay as the last row left them
    EXPECT_STREQ("Carl", name);
    // Reaching the end is reported by the return code alone, and no diagnostic is left for
    // SQLError.
    EXPECT_EQ("(no diagnostic)", Diag(lpstmt));
}

// The condition that identifies the current row is built from the row itself, so it needs no bound
// column.
TEST_F(FetchTest, UnboundColumnsStillMoveAndStoreTheCondition) {
    LPSTMT lpstmt = Make({{"id", INT_TYPE, 4}}, {{"7"}, {"8"}});
    EXPECT_RC(SQL_SUCCESS, SQLFetch(lpstmt), nullptr, nullptr, lpstmt);
    EXPECT_STREQ("id = 7", testutil::CursorName(lpstmt));
    EXPECT_RC(SQL_SUCCESS, SQLFetch(lpstmt), nullptr, nullptr, lpstmt);
    EXPECT_STREQ("id = 8", testutil::CursorName(lpstmt));
    EXPECT_EQ(SQL_NO_DATA_FOUND, SQLFetch(lpstmt));
    EXPECT_STREQ("id = 8", testutil::CursorName(lpstmt)); // the last row's condition stays
}

TEST_F(FetchTest, ResultWithoutColumns) {
    // One row holding no values: the fetch still counts it, and with no column to name there is no
    // condition to store.
    LPSTMT lpstmt = Make({}, {{}});
    testutil::TraceCapture trace(2);
    EXPECT_RC(SQL_SUCCESS, SQLFetch(lpstmt), nullptr, nullptr, lpstmt);
    const std::string out = trace.Stop();
    EXPECT_STREQ("SQL_CUR00001", testutil::CursorName(lpstmt)); // left as it was
    EXPECT_NE(std::string::npos, out.find("[SQLFetch] columns with result parameters = 0\n")) << out;
    // The single empty row was consumed by the first fetch.
    EXPECT_EQ(SQL_NO_DATA_FOUND, SQLFetch(lpstmt));
}

// Column n holds 1000 + n, so the first and last bound columns must read 1001 and 1064. The
// condition takes in all 70 columns: 70 terms of at least 9 characters, one more for each of the
// 61 two-digit names, and 69 joins of 5 give 630 + 61 + 345 = 1036.
TEST_F(FetchTest, SeventyColumnsFirstAndSixtyFourthBound) {
    std::vector<fake::Field> fields;
    std::vector<std::string> values;
    for (int i = 0; i < 70; i++) {
        fields.push_back({"c" + std::to_string(i + 1), INT_TYPE, 4});
        values.push_back(std::to_string(1000 + i + 1));
    }
    // The pointers are collected only once all strings are in place, because a growing vector
    // moves its strings and would leave earlier pointers dangling.
    std::vector<const char*> row;
    for (const std::string& v : values)
        row.push_back(v.c_str());
    LPSTMT lpstmt = Make(fields, {row});
    SQLINTEGER first = 0, last = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 1, SQL_C_LONG, &first, 4, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 64, SQL_C_LONG, &last, 4, nullptr));
    testutil::TraceCapture trace(2);
    EXPECT_RC(SQL_SUCCESS, SQLFetch(lpstmt), nullptr, nullptr, lpstmt);
    const std::string out = trace.Stop();
    EXPECT_EQ(1001, first);
    EXPECT_EQ(1064, last);
    // This is the highest bound column, not the number of bindings: two columns are bound and 64
    // is reported.
    EXPECT_NE(std::string::npos, out.find("+ [mSQL 2.x][SQLFetch] columns with result parameters = 64\n"))
        << out;
    // The total is capped at the number of slots; the result itself has 70 columns.
    EXPECT_NE(std::string::npos, out.find("+ [mSQL 2.x][SQLFetch] columns total = 64\n")) << out;
    // Each bound column goes through SQLGetData with its own lines.
    EXPECT_NE(std::string::npos, out.find("o [mSQL 2.x][SQLGetData] col 64 -> 1064\n")) << out;
    EXPECT_NE(std::string::npos, out.find("< [mSQL 2.x][SQLFetch] SQL_SUCCESS\n")) << out;
    // Rows of many columns: every column takes part in the condition.
    EXPECT_EQ(70 * std::strlen("c1 = 1001") + 61 + 69 * 5, std::strlen(testutil::CursorName(lpstmt)));
}

TEST_F(FetchTest, OneFailingColumnDoesNotStopTheOthers) {
    LPSTMT lpstmt = Make({{"a", INT_TYPE, 4}, {"b", INT_TYPE, 4}, {"c", INT_TYPE, 4}}, {{"1", "2", "3"}});
    SQLINTEGER a = 0, b = 0, c = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 1, SQL_C_LONG, &a, 4, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 2, SQL_C_LONG, &b, 4, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 3, SQL_C_LONG, &c, 4, nullptr));
    // Written straight into the slot because SQLBindCol refuses C types it does not know, so a
    // binding call could not produce this state.
    lpstmt->fCType[1] = 1234; // a slot whose C type SQLGetData cannot deliver
    // The error is reported only after every column was tried, which is why the third column still
    // arrives.
    EXPECT_EQ(SQL_ERROR, SQLFetch(lpstmt));
    EXPECT_EQ("22005 [mSQL 2.x][SQLFetch] error in assignment", Diag(lpstmt));
    EXPECT_EQ(1, a);
    EXPECT_EQ(0, b);
    EXPECT_EQ(3, c);
    // Built from the row's own values, so the column that could not be delivered is present too.
    EXPECT_STREQ("a = 1 AND b = 2 AND c = 3", testutil::CursorName(lpstmt));
    EXPECT_EQ(SQL_NO_DATA_FOUND, SQLFetch(lpstmt)); // the row cursor has moved
}

TEST_F(FetchTest, CutValueOfABoundColumnIsDelivered) {
    LPSTMT lpstmt = Make({{"name", CHAR_TYPE, 10}}, {{"abcdefghij"}});
    char name[11];
    SQLLEN cb = 0;
    // Fills in the C type and the length variable; the buffer and its length are then replaced
    // directly in the slot.
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 1, SQL_C_CHAR, name, 10, &cb));
    char small[4];
    lpstmt->pResultVar[0] = small; // a buffer of 4 bytes bound with the length 4
    // Four bytes leave room for three characters and the NUL, so "abcdefghij" arrives as "abc".
    lpstmt->cbMaxLen[0] = sizeof small;
    // A cut value is a success with information, not the error a failing column gives.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLFetch(lpstmt));
    EXPECT_EQ("01004 [mSQL 2.x][SQLFetch] data truncated", Diag(lpstmt));
    EXPECT_STREQ("abc", small);
    EXPECT_EQ(10, cb); // the whole value's length
}

TEST_F(FetchTest, BoundSlotsPastTheResultAreDeliveredAsNull) {
    LPSTMT lpstmt = Make({{"a", INT_TYPE, 4}, {"b", REAL_TYPE, 8}, {"c", CHAR_TYPE, 8}}, {});
    SQLINTEGER a = 0;
    SQLREAL b = 0;
    char c[9];
    SQLLEN cbA = 0, cbB = 0, cbC = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 1, SQL_C_LONG, &a, 4, &cbA));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 2, SQL_C_FLOAT, &b, 4, &cbB));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 3, SQL_C_CHAR, c, sizeof c, &cbC));
    // The bindings outlive a narrower result (SQLFreeStmt with SQL_UNBIND keeps them as well).
    msqlFreeResult(lpstmt->pMsqlResult);
    // The old result is freed before its pointer is replaced, as nothing else here refers to it.
    // The new one has a single column, so slots 2 and 3 now point past it.
    lpstmt->pMsqlResult = fake::BuildResult({{"a", INT_TYPE, 4}}, {{"5"}});
    // Both buffers get leftover contents first, to show that NULL delivery resets them to the zero
    // of their type.
    b = 9.5f;
    std::strcpy(c, "old");
    EXPECT_RC(SQL_SUCCESS, SQLFetch(lpstmt), nullptr, nullptr, lpstmt);
    EXPECT_EQ(5, a);
    EXPECT_EQ(SQL_NULL_DATA, cbB);
    EXPECT_EQ(0.0f, b);
    EXPECT_EQ(SQL_NULL_DATA, cbC);
    EXPECT_EQ('\0', c[0]);
}

// ---- The current-row condition ----

struct ConditionCase {
    const char* what;
    std::vector<fake::Field> fields;
    // The values of the single row, in column order; a null pointer stands for NULL.
    std::vector<const char*> row;
    // The exact text expected as the cursor name after fetching that row.
    std::string condition;
};

// The form of a term depends on the column type. Integer, unsigned, real and money values stand
// bare after "=", dates and times are quoted after "=", and char and text values are written as a
// pair of bounds, >= and <=, with the same quoted value.
TEST_F(ConditionTest, Terms) {
    const std::string l170(170, '1');
    // A character value appears twice in its term, so these 280 characters make a term of 6 + 280
    // + 12 + 280 + 1 = 579.
    const std::string c280(280, 'x');
    const std::string q600(600, '\'');
    // What 600 quotes become once each has its backslash: 1200 characters, and 2419 for the whole
    // term with both bounds.
    std::string e600;
    for (int i = 0; i < 600; i++)
        e600 += "\\'";
    const ConditionCase cases[] = {
        {"int and char",
         {{"id", INT_TYPE, 4}, {"name", CHAR_TYPE, 10}},
         {"7", "Ann"},
         "id = 7 AND name >= 'Ann' AND name <= 'Ann'"},
        {"every kind",
         {{"a", CHAR_TYPE, 9}, {"b", INT_TYPE, 4}, {"c", DATE_TYPE, 4}},
         {"Smith", "42", "01-Jan-1960"},
         "a >= 'Smith' AND a <= 'Smith' AND b = 42 AND c = '01-Jan-1960'"},
        {"real, time, text, money, uint",
         {{"p", REAL_TYPE, 8},
          {"t", TIME_TYPE, 4},
          {"x", TEXT_TYPE, 9},
          {"m", MONEY_TYPE, 4},
          {"u", UINT_TYPE, 4}},
         {"2.5", "12:30:00", "hi", "3.00", "9"},
         "p = 2.5 AND t = '12:30:00' AND x >= 'hi' AND x <= 'hi' AND m = 3.00 AND u = 9"},
        {"quote and backslash are escaped",
         {{"n", CHAR_TYPE, 20}},
         {"O'Brien\\x"},
         "n >= 'O\\'Brien\\\\x' AND n <= 'O\\'Brien\\\\x'"},
        // A NULL value is written as name = NULL (true exactly for NULL in mSQL), so a row with a
        // NULL column is told apart from rows equal in the other columns.
        {"NULL only", {{"n", CHAR_TYPE, 20}}, {nullptr}, "n = NULL"},
        {"NULL of every kind",
         {{"a", DATE_TYPE, 4}, {"b", REAL_TYPE, 8}, {"c", TEXT_TYPE, 9}},
         {nullptr, nullptr, nullptr},
         "a = NULL AND b = NULL AND c = NULL"},
        {"unnamed columns are left out",
         {{"a", INT_TYPE, 4}, {"", INT_TYPE, 4}, {"c", INT_TYPE, 4}},
         {nullptr, "5", "6"},
         "a = NULL AND c = 6"},
        // Every term is taken whole, however long: a condition without one of its terms could
        // match other rows.
        {"long terms are all taken whole",
         {{"a", INT_TYPE, 4},
          {"b", CHAR_TYPE, 4},
          {"cc", INT_TYPE, 4},
          {"c", INT_TYPE, 4}},
         {l170.c_str(), "x", "5", "6"},
         "a = " + l170 + " AND b >= 'x' AND b <= 'x' AND cc = 5 AND c = 6"},
        {"a long first term and the next",
         {{"a", CHAR_TYPE, 300}, {"b", INT_TYPE, 4}},
         {c280.c_str(), "1"},
         "a >= '" + c280 + "' AND a <= '" + c280 + "' AND b = 1"},
        {"a term of escaped quotes longer than 1022 characters",
         {{"a", CHAR_TYPE, 600}, {"b", INT_TYPE, 4}},
         {q600.c_str(), "1"},
         "a >= '" + e600 + "' AND a <= '" + e600 + "' AND b = 1"},
    };
    for (const ConditionCase& c : cases) {
        // No column is bound, so the condition comes from the fetch alone.
        LPSTMT lpstmt = Make(c.fields, {c.row});
        EXPECT_RC(SQL_SUCCESS, SQLFetch(lpstmt), nullptr, nullptr, lpstmt);
        EXPECT_EQ(c.condition, std::string(testutil::CursorName(lpstmt))) << c.what;
    }
}

TEST_F(ConditionTest, ManyColumnsAllTakePart) {
    std::vector<fake::Field> fields;
    std::vector<const char*> row;
    for (int i = 0; i < 12; i++) {
        // The names run from c10 to c21, so every term has the same 16 characters and the full
        // condition is 12 * 16 + 11 * 5 = 247 long.
        fields.push_back({"c" + std::to_string(10 + i), INT_TYPE, 4});
        row.push_back("1234567890");
    }
    LPSTMT lpstmt = Make(fields, {row});
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(lpstmt));
    // The first term stands without a join; the loop puts " AND " in front of each of the others.
    std::string expected = "c10 = 1234567890";
    for (int i = 1; i < 12; i++)
        expected += " AND c" + std::to_string(10 + i) + " = 1234567890";
    EXPECT_EQ(expected, std::string(testutil::CursorName(lpstmt)));
}

TEST_F(ConditionTest, ShorterConditionClearsTheLongerOne) {
    // Used in both bounds, it makes a condition of 619 characters, against 21 for the row that
    // follows.
    const std::string long300(300, 'y');
    LPSTMT lpstmt = Make({{"a", CHAR_TYPE, 300}}, {{long300.c_str()}, {"z"}});
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(lpstmt));
    ASSERT_GT(std::strlen(testutil::CursorName(lpstmt)), 300u); // the long condition is read, so it was written
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(lpstmt));
    // An exact comparison, so any remainder of the longer condition behind the new one would fail
    // it.
    EXPECT_STREQ("a >= 'z' AND a <= 'z'", testutil::CursorName(lpstmt));
}

} // namespace
