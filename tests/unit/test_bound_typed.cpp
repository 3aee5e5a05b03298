// SQLFetch's direct delivery into bound buffers of a result that hands its values over typed, as
// the client library's streamed results do: the same answers as SQLGetData, and a bound character
// buffer of a negative length refused rather than written past (through a driver manager that does
// not refuse it itself).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "result/builder.h"
#include "tests/unit/test_results_fixture.h"

namespace {

// Rows of (int, char, date): each value's text in the row and its typed form beside it.
class TypedRows : public msql::RowSource {
  public:
    struct Row {
        std::int64_t i;
        const char* text;
        std::int64_t days;
    };
    explicit TypedRows(std::vector<Row> rows) : rows_(std::move(rows)) {}
    m_row Next(m_result*) override {
        if (next_ >= rows_.size()) return nullptr;
        const Row& r = rows_[next_++];
        number_ = std::to_string(r.i);
        cells_[0] = &number_[0];
        text_ = r.text;
        cells_[1] = &text_[0];
        date_ = std::to_string(r.days); // the text matters not here: the date goes typed
        cells_[2] = &date_[0];
        values_[0] = {MSQL_VALUE_INT, r.i, 0};
        values_[1] = {MSQL_VALUE_TEXT, 0, 0};
        values_[2] = {MSQL_VALUE_INT, r.days, 0};
        return cells_;
    }
    const msql_value* Values() const override { return values_; }
    bool Failed() const override { return false; }

  private:
    std::vector<Row> rows_;
    std::size_t next_ = 0;
    std::string number_, text_, date_;
    char* cells_[3] = {};
    msql_value values_[3] = {};
};

class BoundTypedTest : public resultstest::ResultsTest {
  protected:
    LPSTMT MakeTyped(std::vector<TypedRows::Row> rows) {
        msql::ResultBuilder builder;
        builder.AddField("n", nullptr, INT_TYPE, 4, 0);
        builder.AddField("c", nullptr, CHAR_TYPE, 10, 0);
        builder.AddField("d", nullptr, DATE_TYPE, 4, 0);
        m_result* result = builder.ReleaseStream(new TypedRows(std::move(rows)));
        LPSTMT lpstmt = testutil::MakeStatement(lpdbc, "select", result);
        kept_.push_back(lpstmt);
        return lpstmt;
    }
    void TearDown() override {
        for (LPSTMT lpstmt : kept_)
            testutil::FreeStatement(lpstmt);
        resultstest::ResultsTest::TearDown();
    }

  private:
    std::vector<LPSTMT> kept_;
};

TEST_F(BoundTypedTest, BoundValuesAreWhatSQLGetDataGives) {
    // 10,957 days after 1970-01-01 is 2000-01-01.
    LPSTMT lpstmt = MakeTyped({{42, "abcdef", 10957}, {-7, "xy", -1}});
    SQLINTEGER n = 0;
    char c[4];
    DATE_STRUCT d{};
    SQLLEN cbN = 0, cbC = 0, cbD = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 1, SQL_C_SLONG, &n, 0, &cbN));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 2, SQL_C_CHAR, c, sizeof c, &cbC));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 3, SQL_C_TYPE_DATE, &d, 0, &cbD));
    EXPECT_RC(SQL_SUCCESS_WITH_INFO, SQLFetch(lpstmt), nullptr, nullptr, lpstmt);
    EXPECT_EQ(State(lpstmt), "01004");
    EXPECT_EQ(42, n);
    EXPECT_STREQ("abc", c);
    EXPECT_EQ(6, cbC);
    EXPECT_EQ(2000, d.year);
    EXPECT_EQ(1, d.month);
    EXPECT_EQ(1, d.day);
    EXPECT_EQ((SQLLEN)sizeof(DATE_STRUCT), cbD);
    // The same values read by SQLGetData.
    SQLINTEGER n2 = 0;
    char c2[4];
    DATE_STRUCT d2{};
    SQLLEN cb = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 1, SQL_C_SLONG, &n2, 0, &cb));
    EXPECT_EQ(n, n2);
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetData(lpstmt, 2, SQL_C_CHAR, c2, sizeof c2, &cb));
    EXPECT_STREQ(c, c2);
    EXPECT_EQ(cbC, cb);
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 3, SQL_C_TYPE_DATE, &d2, 0, &cb));
    EXPECT_EQ(0, std::memcmp(&d, &d2, sizeof d));
    EXPECT_RC(SQL_SUCCESS, SQLFetch(lpstmt), nullptr, nullptr, lpstmt);
    EXPECT_EQ(-7, n);
    EXPECT_STREQ("xy", c);
    EXPECT_EQ(1969, d.year);
    EXPECT_EQ(12, d.month);
    EXPECT_EQ(31, d.day);
}

TEST_F(BoundTypedTest, ANegativeCharacterBufferLengthIsRefusedAtFetch) {
    LPSTMT lpstmt = MakeTyped({{1, "a text longer than the buffer", 0}});
    struct {
        char c[4];
        char after[32];
    } buffer;
    std::memset(&buffer, 'x', sizeof buffer);
    SQLLEN cbC = 0;
    SQLBindCol(lpstmt, 2, SQL_C_CHAR, buffer.c, -1, &cbC);
    EXPECT_RC(SQL_ERROR, SQLFetch(lpstmt), nullptr, nullptr, lpstmt);
    for (char b : buffer.after)
        ASSERT_EQ('x', b);
}

} // namespace
