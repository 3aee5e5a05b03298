// SQLBindParameter and SQLNumParams: values as ODBC applications bind them, and the text that
// reaches the server.
#include "tests/unit/test_util.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Binds application buffers to the markers of a prepared statement, executes it and compares the
// text the fake client received with the text expected. A value travels from raw bytes through
// SQLBindParameter into the statement, which reads it at SQLExecute and writes it as a literal
// into the query. The expected texts therefore pin down quoting, number formatting and date layout
// together. Later tests cover rebinding-free repetition, refused arguments and the counting of
// markers. The statement handle comes from the shared fixture, and a buffer must outlive every
// execution that reads it.
class BindParameterTest : public testutil::OneStatementTest {
  protected:
    // Executes the prepared statement and returns the text the server received.
    std::string ExecuteAndSent() {
        // EXPECT, not ASSERT, because a gtest ASSERT returns without a value and cannot stand in a
        // function that returns a string. After a failed execution the text is still returned, so
        // the caller's comparison is reported too.
        SQLRETURN rc = SQLExecute(hstmt);
        EXPECT_EQ(SQL_SUCCESS, rc) << Diag(hstmt);
        return testutil::Sent();
    }
};

// One row of the table: how the value is declared to the driver and the whole statement that must
// come out. The bytes are kept raw so that one loop can bind values of different C types.
struct ValueCase {
    const char* name;
    SQLSMALLINT fCType;
    SQLSMALLINT fSqlType;
    std::vector<unsigned char> bytes; // the value buffer
    // Goes in as the length or indicator: a byte count for text, SQL_NTS or SQL_NULL_DATA.
    // Fixed-size types carry 0 here.
    SQLLEN ind;
    const char* sent;
};

// Copies the object as it lies in memory, so T must be trivially copyable. Naming T fixes the
// width: Bytes<SQLSMALLINT>(7) gives two bytes, while a deduced int would give the size of an int.
template <typename T> std::vector<unsigned char> Bytes(const T& v) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    return std::vector<unsigned char>(p, p + sizeof v);
}

// Writes each code unit low byte first, which is the layout of a little-endian host. U+20AC
// becomes AC 20. No terminator is added, so a case that needs one puts it into the string.
std::vector<unsigned char> Utf16(const std::u16string& s) {
    std::vector<unsigned char> out;
    for (char16_t c : s) {
        out.push_back(static_cast<unsigned char>(c & 0xFF));
        out.push_back(static_cast<unsigned char>(c >> 8));
    }
    return out;
}

TEST_F(BindParameterTest, ValuesByType) {
    // Holds both characters that need escaping. The eight characters O'Br\ien go out as ten
    // between the quotes, with a backslash before the quote and before the backslash.
    const std::string text = "O'Br\\ien";
    // The float row is long because 0.1f is widened to double before printing, and 15 digits do
    // not read back as that double. The wide text has 6 code units, hence 12 bytes. The impossible
    // date keeps its day 123, shows month 13 as three question marks and pads year -5 to -005. Its
    // literal is split because two question marks before a hyphen can form a trigraph.
    const ValueCase cases[] = {
        {"int", SQL_C_LONG, SQL_INTEGER, Bytes<SQLINTEGER>(-42), 0, "select * from t where a = -42"},
        {"bigint", SQL_C_SBIGINT, SQL_BIGINT, Bytes<SQLBIGINT>(4000000000LL), 0, "select * from t where a = 4000000000"},
        {"short", SQL_C_SHORT, SQL_SMALLINT, Bytes<SQLSMALLINT>(7), 0, "select * from t where a = 7"},
        {"bit", SQL_C_BIT, SQL_BIT, Bytes<unsigned char>(1), 0, "select * from t where a = 1"},
        {"double", SQL_C_DOUBLE, SQL_DOUBLE, Bytes<SQLDOUBLE>(0.1), 0, "select * from t where a = 0.1"},
        {"double round trip", SQL_C_DOUBLE, SQL_DOUBLE, Bytes<SQLDOUBLE>(1.0 / 3), 0,
         "select * from t where a = 0.3333333333333333"},
        {"double of 17 digits", SQL_C_DOUBLE, SQL_DOUBLE, Bytes<SQLDOUBLE>(1.7976931348623157e308), 0,
         "select * from t where a = 1.7976931348623157e+308"},
        {"double with an exponent", SQL_C_DOUBLE, SQL_DOUBLE, Bytes<SQLDOUBLE>(1e15), 0,
         "select * from t where a = 1e+15"},
        {"large whole double", SQL_C_DOUBLE, SQL_DOUBLE, Bytes<SQLDOUBLE>(123456789012345680.0), 0,
         "select * from t where a = 1.2345678901234568e+17"},
        {"subnormal double", SQL_C_DOUBLE, SQL_DOUBLE, Bytes<SQLDOUBLE>(5e-324), 0,
         "select * from t where a = 4.94065645841247e-324"},
        {"whole double", SQL_C_DOUBLE, SQL_DOUBLE, Bytes<SQLDOUBLE>(-100.0), 0,
         "select * from t where a = -100"},
        {"float", SQL_C_FLOAT, SQL_REAL, Bytes<SQLREAL>(0.1f), 0,
         "select * from t where a = 0.10000000149011612"},
        {"text", SQL_C_CHAR, SQL_VARCHAR, std::vector<unsigned char>(text.begin(), text.end()),
         static_cast<SQLLEN>(text.size()), "select * from t where a = 'O\\'Br\\\\ien'"},
        {"text with its length cutting it", SQL_C_CHAR, SQL_CHAR, {'a', 'b', 'c', 'd'}, 2,
         "select * from t where a = 'ab'"},
        {"wide text", SQL_C_WCHAR, SQL_WVARCHAR, Utf16(u"J\u00f6rg \u20ac"), 12,
         "select * from t where a = 'J\xc3\xb6rg \xe2\x82\xac'"},
        {"wide text up to its terminator", SQL_C_WCHAR, SQL_WVARCHAR, Utf16(std::u16string(u"ab\0", 3)), SQL_NTS,
         "select * from t where a = 'ab'"},
        {"NULL", SQL_C_DEFAULT, SQL_VARCHAR, {}, SQL_NULL_DATA, "select * from t where a = null"},
        {"date", SQL_C_DATE, SQL_TYPE_DATE, Bytes(DATE_STRUCT{1997, 1, 5}), 0, "select * from t where a = '05-Jan-1997'"},
        {"time", SQL_C_TIME, SQL_TYPE_TIME, Bytes(TIME_STRUCT{9, 5, 3}), 0, "select * from t where a = '09:05:03'"},
        {"impossible date", SQL_C_DATE, SQL_TYPE_DATE, Bytes(DATE_STRUCT{-5, 13, 123}), 0,
         "select * from t where a = '123-??" "?--005'"},
        {"impossible time", SQL_C_TIME, SQL_TYPE_TIME, Bytes(TIME_STRUCT{100, 5, 65535}), 0,
         "select * from t where a = '100:05:65535'"},
        {"timestamp", SQL_C_TIMESTAMP, SQL_TYPE_TIMESTAMP, Bytes(TIMESTAMP_STRUCT{2001, 2, 3, 4, 5, 6, 0}), 0,
         "select * from t where a = '03-Feb-2001 04:05:06'"},
        {"timestamp to a date", SQL_C_TIMESTAMP, SQL_TYPE_DATE, Bytes(TIMESTAMP_STRUCT{2001, 12, 31, 23, 59, 58, 0}), 0,
         "select * from t where a = '31-Dec-2001'"},
        {"timestamp to a time", SQL_C_TIMESTAMP, SQL_TYPE_TIME, Bytes(TIMESTAMP_STRUCT{2001, 12, 31, 23, 59, 58, 0}), 0,
         "select * from t where a = '23:59:58'"},
        {"number into a text column", SQL_C_LONG, SQL_CHAR, Bytes<SQLINTEGER>(5), 0, "select * from t where a = '5'"},
        {"default C type of an integer", SQL_C_DEFAULT, SQL_INTEGER, Bytes<SQLINTEGER>(12), 0,
         "select * from t where a = 12"},
    };
    // The prepared text has upper-case keywords and the expected one lower-case, so each case also
    // passes through the driver's rewriting of the statement.
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SQL_SUCCESS, SQLPrepare(hstmt, (SQLCHAR*)"SELECT * FROM t WHERE a = ?", SQL_NTS));
        // A copy, since the case is const and SQLBindParameter takes a pointer to writable memory.
        std::vector<unsigned char> buffer = c.bytes;
        SQLLEN ind = c.ind;
        // Only the NULL case has no bytes. An empty vector's data() may or may not be null, so the
        // null pointer is passed explicitly.
        SQLPOINTER value = buffer.empty() ? nullptr : buffer.data();
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, c.fCType, c.fSqlType, 0, 0, value,
                                                static_cast<SQLLEN>(buffer.size()), &ind))
            << Diag(hstmt);
        EXPECT_EQ(c.sent, ExecuteAndSent());
        EXPECT_EQ(c.ind, ind); // the indicator is the application's input and stays as it was
        // The bound buffer and indicator end with this pass of the loop, so the binding is dropped
        // before they do.
        SQLFreeStmt(hstmt, SQL_RESET_PARAMS);
    }
}

// A double goes out as the first of printf's "%.15g", "%.16g" and "%.17g" that reads back as it:
// doubles of every magnitude and digit count, near powers of ten and two, and bit patterns.
TEST_F(BindParameterTest, DoublesGoOutAsPrintfWritesThem) {
    // Many of these lie where %g changes its form. With 15 digits 1e14 is written out in full and
    // 1e15 becomes 1e+15; at the small end 1e-4 stays 0.0001 and 1e-5 takes an exponent.
    std::vector<double> values = {0.0, -0.0, 1e-5, 1e-4, 9.9999999999999995e-5, 1e14, 99999999999999.9, 1e15,
                                  999999999999999.0, 999999999999999.4, 1e16, 2.2250738585072014e-308,
                                  1.7976931348623157e308, 4503599627370496.0, 0.5, 1.0 / 3, 2.0 / 3};
    // Starts among the subnormals and ends at the top of the range, where 2.5 times 1e308
    // overflows to infinity. Such values are dropped in the loop that executes.
    for (int e = -310; e <= 308; e++)
        for (double m : {1.0, 1.5, 2.5, 9.99, 1.2345678901234567})
            values.push_back(m * std::pow(10.0, e));
    // The exponent -1074 gives the smallest subnormal double. Steps of 7 keep the list short.
    for (int e = -1074; e <= 1023; e += 7)
        values.push_back(std::ldexp(1.0, e));
    for (int i = 0; i < 3000; i++)
        values.push_back(i / 100.0 + 0.25);
    // A xorshift generator with a fixed seed, so each run tests the same values. The state must
    // not be zero, since zero would only produce zero again.
    std::uint64_t state = 88172645463325252ULL;
    for (int i = 0; i < 3000; i++) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        double d;
        // Reinterprets the 64 bits as a double without breaking the aliasing rules. The pattern
        // may be a NaN or an infinity.
        std::memcpy(&d, &state, sizeof d);
        values.push_back(d);
    }
    ASSERT_EQ(SQL_SUCCESS, SQLPrepare(hstmt, (SQLCHAR*)"SELECT * FROM t WHERE a = ?", SQL_NTS));
    // Bound once and changed before each execution, which works because the driver reads the
    // variable when it executes.
    double value = 0;
    SQLLEN ind = 0;
    ASSERT_EQ(SQL_SUCCESS,
              SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &value, 0, &ind));
    for (double v : values) {
        // A NaN equals nothing, itself included, so the search for a text that reads back could
        // not succeed.
        if (!std::isfinite(v)) continue;
        for (double signedValue : {v, -v}) {
            char expected[40];
            // Stops at the shortest precision that reads back: 0.1 at 15 digits, 1.0 / 3 at 16.
            // Seventeen digits are enough for any finite double, so the text left in the buffer is
            // a match.
            for (int precision = 15; precision <= 17; precision++) {
                std::snprintf(expected, sizeof expected, "%.*g", precision, signedValue);
                if (std::strtod(expected, nullptr) == signedValue) break;
            }
            value = signedValue;
            ASSERT_EQ(SQL_SUCCESS, SQLExecute(hstmt)) << expected;
            // The call log grows long: only its end is read.
            const std::vector<fake::Call>& calls = fake::Calls();
            // Searches from the end, so the first msqlQuery found is the one this execution sent.
            auto sent = std::find_if(calls.rbegin(), calls.rend(),
                                     [](const fake::Call& c) { return c.fn == "msqlQuery"; });
            ASSERT_NE(calls.rend(), sent);
            ASSERT_EQ(std::string("select * from t where a = ") + expected, sent->args[1]);
        }
    }
}

TEST_F(BindParameterTest, ValuesAreReadAtEachExecution) {
    ASSERT_EQ(SQL_SUCCESS, SQLPrepare(hstmt, (SQLCHAR*)"insert into t values (?, ?)", SQL_NTS));
    SQLINTEGER id = 1;
    char name[16] = "Ann";
    // With SQL_NTS the length is taken from the terminator, so a new name needs no new length.
    SQLLEN cbName = SQL_NTS;
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr));
    ASSERT_EQ(SQL_SUCCESS,
              SQLBindParameter(hstmt, 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_CHAR, 15, 0, name, sizeof name, &cbName));
    EXPECT_EQ("insert into t values (1, 'Ann')", ExecuteAndSent());
    // The bindings survive SQL_CLOSE, which only closes the cursor; the next execution picks up
    // the changed id and name.
    SQLFreeStmt(hstmt, SQL_CLOSE); // as pyodbc does before executing again
    id = 2;
    std::strcpy(name, "Bob");
    EXPECT_EQ("insert into t values (2, 'Bob')", ExecuteAndSent());
    // Only the indicator changes. The buffer still holds Bob, but SQL_NULL_DATA takes precedence
    // over it.
    cbName = SQL_NULL_DATA;
    EXPECT_EQ("insert into t values (2, null)", ExecuteAndSent());
}

TEST_F(BindParameterTest, Refusals) {
    SQLINTEGER v = 1;
    SQLLEN ind = 0;
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLBindParameter(nullptr, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, &ind));
    // Parameters count from 1, so 0 is refused, and so is 17 below.
    EXPECT_EQ(SQL_ERROR, SQLBindParameter(hstmt, 0, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, &ind));
    EXPECT_EQ("S1093 [mSQL 2.x][SQLBindParameter] invalid parameter number ipar", Diag(hstmt));
    EXPECT_EQ(SQL_ERROR, SQLBindParameter(hstmt, 17, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, &ind));
    EXPECT_EQ(SQL_ERROR, SQLBindParameter(hstmt, 1, 99, SQL_C_LONG, SQL_INTEGER, 0, 0, &v, 0, &ind));
    EXPECT_EQ("S1105 [mSQL 2.x][SQLBindParameter] invalid parameter type", Diag(hstmt));
    EXPECT_EQ(SQL_ERROR, SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, 12345, SQL_INTEGER, 0, 0, &v, 0, &ind));
    EXPECT_EQ("S1003 [mSQL 2.x][SQLBindParameter] C data type not supported", Diag(hstmt));
    // With neither a value nor an indicator there is nothing to read and nothing that says NULL.
    EXPECT_EQ(SQL_ERROR, SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, nullptr, 0, nullptr));

    // A text that is not a number in a numeric parameter is refused.
    ASSERT_EQ(SQL_SUCCESS, SQLPrepare(hstmt, (SQLCHAR*)"delete from t where a = ?", SQL_NTS));
    // Begins with a valid number, so a check that stopped after the leading digits would accept
    // it. Numbers go out without quotes, and the rest would become part of the condition.
    char text[] = "1 or 1=1";
    SQLLEN nts = SQL_NTS;
    // Binding succeeds because the text is not looked at yet. The refusal comes at SQLExecute,
    // before anything is sent.
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0, 0, text, 0, &nts));
    EXPECT_EQ(SQL_ERROR, SQLExecute(hstmt));
    EXPECT_EQ("22005 [mSQL 2.x][SQLExecute] parameter value is not a number", Diag(hstmt));
    EXPECT_TRUE(fake::CallsOf("msqlQuery").empty());
}

TEST_F(BindParameterTest, NumParamsCountsMarkersOutsideLiterals) {
    // No count can be negative, so a value left untouched would show.
    SQLSMALLINT n = -1;
    EXPECT_EQ(SQL_ERROR, SQLNumParams(hstmt, &n));
    EXPECT_EQ("S1010 [mSQL 2.x][SQLNumParams] must be called after SQLPrepare()", Diag(hstmt));
    // Four question marks, two of them inside quoted literals, leave two markers.
    ASSERT_EQ(SQL_SUCCESS, SQLPrepare(hstmt, (SQLCHAR*)"select * from t where a = ? and b = '?' and c like '%?' or d = ?",
                                      SQL_NTS));
    EXPECT_EQ(SQL_SUCCESS, SQLNumParams(hstmt, &n));
    EXPECT_EQ(2, n);
    EXPECT_EQ(SQL_ERROR, SQLNumParams(hstmt, nullptr));
}

} // namespace
