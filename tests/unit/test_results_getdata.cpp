// SQLGetData: its checks, the conversion of column texts into every C type, NULL values, and long
// values read in pieces.
#include <cstring>
#include <string>

#include "tests/unit/test_results_fixture.h"

namespace {

using resultstest::ResultsTest;

// Reads single columns of a fetched row through SQLGetData and compares the value, the length
// variable and the diagnostic. Most tests build a one-column row with OneValue, which also fetches
// it, because SQLGetData needs a current row. The value is kept as text, so one row can be read
// again and again as different C types. Character and binary reads remember how far they got in
// each column until the next fetch, which makes the order of calls on a column matter.
class GetDataTest : public ResultsTest {
  protected:
    // A statement on the first row of one column of type fType holding text (NULL: SQL NULL).
    LPSTMT OneValue(int fType, const char* text) {
        // The declared length stays at 40 for any type and text, so the tests vary only the type
        // and the value.
        LPSTMT lpstmt = Make({{"v", fType, 40}}, {{text}});
        // An EXPECT is used because the ASSERT macros return without a value and so do not compile
        // in a function that returns a statement.
        EXPECT_EQ(SQL_SUCCESS, SQLFetch(lpstmt));
        return lpstmt;
    }
};

// Runs the checks in three states: no result, a result before its first fetch, and a current row.
// Column errors are reported even when there is no current row, so the column number is examined
// first. The type, the buffer and the length are tested on a fetched row, one fault per call.
TEST_F(GetDataTest, ChecksInOrderWriteNothing) {
    SQLINTEGER value = 42;
    SQLLEN cb = 42;
    LPSTMT noResult = MakeEmpty("select a from t");
    // Prepared text without a result is not enough here, while SQLBindCol accepts the same
    // statement for later executions.
    EXPECT_EQ(SQL_ERROR, SQLGetData(noResult, 1, SQL_C_LONG, &value, 4, &cb));
    EXPECT_EQ("S1010 [mSQL 2.x][SQLGetData] no prepared statement", Diag(noResult));

    LPSTMT lpstmt = Make({{"a", INT_TYPE, 4}, {"b", IDENT_TYPE, 4}}, {{"1", "2"}});
    struct {
        SQLUSMALLINT icol;
        SQLSMALLINT fCType;
        bool withBuffer;
        SQLLEN cbValueMax;
        const char* diag;
    } cases[] = {
        {1, SQL_C_LONG, true, 4, "24000 [mSQL 2.x][SQLGetData] no current row"}, // before the first fetch
        {0, SQL_C_LONG, true, 4, "S1002 [mSQL 2.x][SQLGetData] invalid column number"},
        {65, SQL_C_LONG, true, 4, "S1002 [mSQL 2.x][SQLGetData] invalid column number"},
        {3, SQL_C_LONG, true, 4, "07005 [mSQL 2.x][SQLGetData] column not available"},
    };
    // Column 3 of this two-column result gets 07005, where SQLBindCol answers S1002 for a number
    // beyond the field count.
    for (const auto& c : cases) {
        EXPECT_EQ(SQL_ERROR, SQLGetData(lpstmt, c.icol, c.fCType, &value, c.cbValueMax, &cb));
        EXPECT_EQ(c.diag, Diag(lpstmt)) << c.icol;
    }
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(lpstmt));
    struct {
        SQLUSMALLINT icol;
        SQLSMALLINT fCType;
        bool withBuffer;
        SQLLEN cbValueMax;
        const char* diag;
    } after[] = {
        {1, 1234, true, 4, "S1003 [mSQL 2.x][SQLGetData] unsupported C data type"},
        {1, SQL_C_NUMERIC, true, 4, "S1003 [mSQL 2.x][SQLGetData] unsupported C data type"},
        {2, SQL_C_DEFAULT, true, 4,
         "S1003 [mSQL 2.x][SQLGetData] unsupported C data type"}, // ident: no default
        {1, SQL_C_LONG, false, 4, "S1009 [mSQL 2.x][SQLGetData] NULL == rgbValue"},
        {1, SQL_C_CHAR, true, -1, "S1090 [mSQL 2.x][SQLGetData] invalid buffer length"},
    };
    // Column 1 holds a valid "1", so what fails is the argument and not the conversion.
    for (const auto& c : after) {
        EXPECT_EQ(SQL_ERROR,
                  SQLGetData(lpstmt, c.icol, c.fCType, c.withBuffer ? &value : nullptr, c.cbValueMax, &cb));
        EXPECT_EQ(c.diag, Diag(lpstmt)) << c.fCType;
    }
    // Checked once after both loops: a single write by any of the failing calls would have changed
    // the 42.
    EXPECT_EQ(42, value);
    EXPECT_EQ(42, cb);
    // Moving past the last row takes the current row away, so the read below gets the same state
    // as one before the first fetch.
    EXPECT_EQ(SQL_NO_DATA_FOUND, SQLFetch(lpstmt));
    EXPECT_EQ(SQL_ERROR, SQLGetData(lpstmt, 1, SQL_C_LONG, &value, 4, &cb));
    EXPECT_EQ("24000 [mSQL 2.x][SQLGetData] no current row", Diag(lpstmt));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLGetData(nullptr, 1, SQL_C_LONG, &value, 4, &cb));
}

TEST_F(GetDataTest, SixtyFourthColumnOfAWideResult) {
    std::vector<fake::Field> fields;
    std::vector<const char*> row;
    for (int i = 0; i < 70; i++) {
        fields.push_back({"c" + std::to_string(i), INT_TYPE, 4});
        // Index 63 is column 64, the last one SQLBindCol takes. The neighbours hold "0", so being
        // off by one column would give 0 and not 64.
        row.push_back(i == 63 ? "64" : "0");
    }
    LPSTMT lpstmt = Make(fields, {row});
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(lpstmt));
    SQLINTEGER value = 0;
    EXPECT_RC(SQL_SUCCESS, SQLGetData(lpstmt, 64, SQL_C_LONG, &value, 4, nullptr), nullptr, nullptr, lpstmt);
    EXPECT_EQ(64, value);
}

// The outcomes for the five C types of ODBC's core: character, integer, real, date and time. A text
// that does not convert fails for that call (22005 not a number, 22008 not a date or time) and leaves
// the buffer as it was.
TEST_F(GetDataTest, TextsIntoTheNamedCTypes) {
    const char* kNaN = "22005 [mSQL 2.x][SQLGetData] value is not a number";
    const char* kNaD = "22008 [mSQL 2.x][SQLGetData] value is not a date or time";
    struct {
        const char* text;
        const char* numberDiag; // NULL: SQL_C_LONG and SQL_C_FLOAT succeed
        // Expected result for SQL_C_LONG. A fraction is dropped, so "3.25" gives 3, and a value
        // out of range is held at the nearest limit: 99999999999 gives 2147483647. The 0 in
        // refused cases is a filler that is not compared.
        SQLINTEGER asLong;
        SQLREAL asFloat;
        const char* dateDiag; // NULL: SQL_C_DATE succeeds
        DATE_STRUCT asDate;
        const char* timeDiag; // NULL: SQL_C_TIME succeeds
        TIME_STRUCT asTime;
    } cases[] = {
        {"-42", nullptr, -42, -42.0f, kNaD, {}, kNaD, {}},
        {"3.25", nullptr, 3, 3.25f, kNaD, {}, kNaD, {}},
        {" 1e3 ", nullptr, 1, 1000.0f, kNaD, {}, kNaD, {}},
        {"99999999999", nullptr, 2147483647, 99999999999.0f, kNaD, {}, kNaD, {}},
        {"-99999999999", nullptr, -2147483647 - 1, -99999999999.0f, kNaD, {}, kNaD, {}},
        {"abc", kNaN, 0, 0, kNaD, {}, kNaD, {}},
        {"  +17xyz", kNaN, 0, 0, kNaD, {}, kNaD, {}},
        {"", kNaN, 0, 0, kNaD, {}, kNaD, {}},
        {"05-Jan-1997", kNaN, 0, 0, nullptr, {1997, 1, 5}, kNaD, {}},
        {"31-Feb-1997", kNaN, 0, 0, kNaD, {}, kNaD, {}},
        {"10:30:00", kNaN, 0, 0, kNaD, {}, nullptr, {10, 30, 0}},
    };
    // Reads the same column of the same row in turn as text, long, float, date, time and
    // timestamp. Each read starts from the whole text, whether the one before it succeeded or
    // failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LPSTMT lpstmt = OneValue(CHAR_TYPE, c.text);
        char text[32];
        SQLLEN cb = 0;
        EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 1, SQL_C_CHAR, text, sizeof text, &cb));
        EXPECT_STREQ(c.text, text);
        EXPECT_EQ((SQLLEN)std::strlen(c.text), cb);

        // Start values that differ from the expected results, so an untouched buffer can be told
        // from a written one.
        SQLINTEGER asLong = -1;
        SQLREAL asFloat = -7.0f;
        cb = 77;
        // The buffer length is 0 and the call may still succeed: for types of fixed size the
        // length argument is not a limit.
        const SQLRETURN rcLong = SQLGetData(lpstmt, 1, SQL_C_LONG, &asLong, 0, &cb);
        if (c.numberDiag) {
            EXPECT_EQ(SQL_ERROR, rcLong);
            EXPECT_EQ(c.numberDiag, Diag(lpstmt));
            EXPECT_EQ(-1, asLong);
            // The length variable is left alone too, so after an error it still describes an
            // earlier read.
            EXPECT_EQ(77, cb);
            EXPECT_EQ(SQL_ERROR, SQLGetData(lpstmt, 1, SQL_C_FLOAT, &asFloat, 0, &cb));
            EXPECT_FLOAT_EQ(-7.0f, asFloat);
        } else {
            EXPECT_EQ(SQL_SUCCESS, rcLong);
            EXPECT_EQ(c.asLong, asLong);
            EXPECT_EQ(4, cb);
            EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 1, SQL_C_FLOAT, &asFloat, 0, &cb));
            EXPECT_FLOAT_EQ(c.asFloat, asFloat);
            EXPECT_EQ(4, cb);
        }

        DATE_STRUCT date{9, 9, 9};
        const SQLRETURN rcDate = SQLGetData(lpstmt, 1, SQL_C_DATE, &date, 0, &cb);
        if (c.dateDiag) {
            EXPECT_EQ(SQL_ERROR, rcDate);
            EXPECT_EQ(c.dateDiag, Diag(lpstmt));
            // One member stands for the structure: a parser that stored the year before finding
            // the text invalid would be caught here.
            EXPECT_EQ(9, date.year);
        } else {
            EXPECT_EQ(SQL_SUCCESS, rcDate);
            EXPECT_EQ(c.asDate.year, date.year);
            EXPECT_EQ(c.asDate.month, date.month);
            EXPECT_EQ(c.asDate.day, date.day);
            // The size of the structure, three members of two bytes, and not the length of the
            // text.
            EXPECT_EQ(6, cb);
        }

        TIME_STRUCT time{9, 9, 9};
        const SQLRETURN rcTime = SQLGetData(lpstmt, 1, SQL_C_TIME, &time, 0, &cb);
        if (c.timeDiag) {
            EXPECT_EQ(SQL_ERROR, rcTime);
            EXPECT_EQ(c.timeDiag, Diag(lpstmt));
            EXPECT_EQ(9, time.hour);
        } else {
            EXPECT_EQ(SQL_SUCCESS, rcTime);
            EXPECT_EQ(c.asTime.hour, time.hour);
            EXPECT_EQ(c.asTime.minute, time.minute);
            EXPECT_EQ(c.asTime.second, time.second);
            EXPECT_EQ(6, cb);
        }
        TIMESTAMP_STRUCT ts{};
        // A timestamp can be made from a date or from a time, so it fails only where both of those
        // fail, as for "abc" or "31-Feb-1997".
        EXPECT_EQ(c.dateDiag && c.timeDiag ? SQL_ERROR : SQL_SUCCESS,
                  SQLGetData(lpstmt, 1, SQL_C_TIMESTAMP, &ts, 0, &cb));
    }
}

// A conversion without meaning fails with 07006: a date or time column into a number, a number
// column into a date, a date into a time and a time into a date.
TEST_F(GetDataTest, ConversionsWithoutMeaningAreRefused) {
    // The refusal depends on the pair of column type and C type, before the text matters:
    // "19970105" in an int column is refused as a date without being parsed.
    const char* k07006 = "07006 [mSQL 2.x][SQLGetData] restricted data type attribute violation";
    struct {
        int type;
        const char* text;
        SQLSMALLINT fCType;
    } cases[] = {
        {DATE_TYPE, "05-Jan-1997", SQL_C_LONG}, {TIME_TYPE, "10:30:00", SQL_C_DOUBLE},
        {INT_TYPE, "19970105", SQL_C_DATE},     {REAL_TYPE, "1.5", SQL_C_TIMESTAMP},
        {DATE_TYPE, "05-Jan-1997", SQL_C_TIME}, {TIME_TYPE, "10:30:00", SQL_C_DATE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LPSTMT lpstmt = OneValue(c.type, c.text);
        unsigned char buffer[32];
        // A fill pattern that no conversion here would leave in the first byte, so it proves that
        // the refused call did not begin to write.
        std::memset(buffer, 0xAB, sizeof buffer);
        SQLLEN cb = 0;
        EXPECT_EQ(SQL_ERROR, SQLGetData(lpstmt, 1, c.fCType, buffer, sizeof buffer, &cb));
        EXPECT_EQ(k07006, Diag(lpstmt));
        EXPECT_EQ(0xAB, buffer[0]);
    }
    // The same on a fetch into bound columns: the row fails with the column's state (a date that
    // does not parse), or as an error in assignment (a number that does not parse).
    struct {
        const char* text;
        SQLSMALLINT fCType;
        const char* diag;
    } fetches[] = {
        {"not a date", SQL_C_DATE, "22008 [mSQL 2.x][SQLGetData] value is not a date or time"},
        {"12 apples", SQL_C_LONG, "22005 [mSQL 2.x][SQLFetch] error in assignment"},
    };
    for (const auto& f : fetches) {
        SCOPED_TRACE(f.text);
        // A char column may be read as any of these types, so the failure comes from the text and
        // not from the type pair above.
        LPSTMT bound = Make({{"v", CHAR_TYPE, 40}}, {{f.text}});
        unsigned char buffer[16];
        SQLLEN cb = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLBindCol(bound, 1, f.fCType, buffer, sizeof buffer, &cb));
        EXPECT_EQ(SQL_ERROR, SQLFetch(bound));
        // The two failures surface differently. The date error keeps the state and function name
        // of SQLGetData, while the number error is replaced by the fetch's own message.
        EXPECT_EQ(f.diag, Diag(bound));
    }
}

// The C types ODBC 2 defines beyond those five.
struct OtherCTypesCase {
    const char* text;
    // Expected values per C type, wide enough to hold signed and unsigned results side by side.
    // Values out of range are held at the limit: "300" gives 127 signed and 255 unsigned in one
    // byte, and "-42" gives 0 in the unsigned types.
    long long sshort, ushort, stiny, utiny, slong, ulong, sbig;
    // Kept apart from the others because 18446744073709551615 does not fit a long long.
    unsigned long long ubig;
    // 1 for any value other than zero, judged before the fraction is dropped: "0.25" gives 0 as an
    // integer but 1 as a bit.
    long long bit;
    double dbl;
};

// An integer C type of the table: its code, its size, whether it is signed, and the case's value.
struct IntegerCType {
    SQLSMALLINT fCType;
    SQLLEN cb;
    bool fSigned;
    // A pointer to member picks the expected column of the case, so one loop serves types that
    // share an expectation, such as SQL_C_SHORT and SQL_C_SSHORT.
    long long OtherCTypesCase::*want;
};

// The value of an integer of cb bytes at p.
long long IntegerAt(const unsigned char* p, SQLLEN cb, bool fSigned) {
    // Widens to long long so that one comparison serves each size. The signedness has to be passed
    // in, because the same bytes mean different numbers: the byte 0x80 is -128 or 128.
    switch (cb) {
    case 1:
        // The cast goes through signed char, since reading the unsigned byte directly could not
        // give a negative number.
        return fSigned ? static_cast<long long>(static_cast<signed char>(p[0])) : p[0];
    case 2: {
        std::uint16_t v;
        // Copied and not read through a cast pointer, because a byte array has no guaranteed
        // alignment for wider types.
        std::memcpy(&v, p, 2);
        return fSigned ? static_cast<long long>(static_cast<std::int16_t>(v)) : v;
    }
    case 4: {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        // The bytes of -42 read as 4294967254 without the cast, so dropping it would break the
        // negative cases.
        return fSigned ? static_cast<long long>(static_cast<std::int32_t>(v)) : v;
    }
    // Reached for eight bytes, and the table has only the signed type of that size. The unsigned
    // one is read without this function.
    default: {
        long long v;
        std::memcpy(&v, p, 8);
        return v;
    }
    }
}

// Each text is read through the whole type table and then as SQL_C_UBIGINT and SQL_C_DOUBLE, from
// one fetched row. This works because a read of fixed size does not use the value up.
TEST_F(GetDataTest, TextsIntoTheOtherCTypes) {
    const IntegerCType kIntegerTypes[] = {
        {SQL_C_SHORT, 2, true, &OtherCTypesCase::sshort},
        {SQL_C_SSHORT, 2, true, &OtherCTypesCase::sshort},
        {SQL_C_USHORT, 2, false, &OtherCTypesCase::ushort},
        {SQL_C_TINYINT, 1, true, &OtherCTypesCase::stiny},
        {SQL_C_STINYINT, 1, true, &OtherCTypesCase::stiny},
        {SQL_C_UTINYINT, 1, false, &OtherCTypesCase::utiny},
        {SQL_C_SLONG, 4, true, &OtherCTypesCase::slong},
        {SQL_C_ULONG, 4, false, &OtherCTypesCase::ulong},
        {SQL_C_SBIGINT, 8, true, &OtherCTypesCase::sbig},
        {SQL_C_BIT, 1, false, &OtherCTypesCase::bit},
    };
    const OtherCTypesCase cases[] = {
        {"42", 42, 42, 42, 42, 42, 42, 42, 42, 1, 42.0},
        {"-42", -42, 0, -42, 0, -42, 0, -42, 0, 1, -42.0},
        {"3.75", 3, 3, 3, 3, 3, 3, 3, 3, 1, 3.75},
        {"0.25", 0, 0, 0, 0, 0, 0, 0, 0, 1, 0.25},
        {"0", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0},
        {"300", 300, 300, 127, 255, 300, 300, 300, 300, 1, 300.0},
        {"70000", 32767, 65535, 127, 255, 70000, 70000, 70000, 70000, 1, 70000.0},
        {"4294967295", 32767, 65535, 127, 255, 2147483647, 4294967295LL, 4294967295LL, 4294967295ULL, 1,
         4294967295.0},
        {"-9223372036854775809", -32768, 0, -128, 0, -2147483648LL, 0, INT64_MIN, 0, 1,
         -9223372036854775809.0},
        {"18446744073709551615", 32767, 65535, 127, 255, 2147483647, 4294967295LL, INT64_MAX, UINT64_MAX, 1,
         18446744073709551615.0},
        {"1000.00", 1000, 1000, 127, 255, 1000, 1000, 1000, 1000, 1, 1000.0},
    };
    for (const OtherCTypesCase& c : cases) {
        LPSTMT lpstmt = OneValue(CHAR_TYPE, c.text);
        SQLLEN cb = 0;
        // Captures the statement and cb by reference, so the length checked is the one the call
        // has just written. Its size argument is an expectation and is not passed to SQLGetData,
        // which gets 0.
        auto get = [&](SQLSMALLINT fCType, void* buffer, SQLLEN cbExpected) {
            EXPECT_RC(SQL_SUCCESS, SQLGetData(lpstmt, 1, fCType, buffer, 0, &cb), nullptr, nullptr, lpstmt);
            EXPECT_EQ(cbExpected, cb) << c.text << " as " << fCType;
        };
        for (const IntegerCType& t : kIntegerTypes) {
            // Eight bytes fit the widest type of the table, and clearing them for each type keeps
            // bytes of the previous read out of the comparison.
            unsigned char buffer[8] = {0};
            get(t.fCType, buffer, t.cb);
            EXPECT_EQ(c.*t.want, IntegerAt(buffer, t.cb, t.fSigned)) << c.text << " as " << t.fCType;
        }
        SQLUBIGINT ubig;
        get(SQL_C_UBIGINT, &ubig, 8);
        EXPECT_EQ(c.ubig, ubig) << c.text;
        SQLDOUBLE dbl;
        get(SQL_C_DOUBLE, &dbl, 8);
        // Texts beyond 53 bits have no exact double, so the literal is rounded in the same way.
        // The macro also tolerates a few units in the last place.
        EXPECT_DOUBLE_EQ(c.dbl, dbl) << c.text;
    }
}

TEST_F(GetDataTest, TimestampsAndBinary) {
    LPSTMT date = OneValue(DATE_TYPE, "29-Feb-2000");
    TIMESTAMP_STRUCT ts{};
    SQLLEN cb = 0;
    for (SQLSMALLINT fCType : {(SQLSMALLINT)SQL_C_TIMESTAMP, (SQLSMALLINT)SQL_C_TYPE_TIMESTAMP}) {
        // Cleared on each pass, otherwise the second type code could pass on what the first one
        // had written.
        ts = TIMESTAMP_STRUCT{};
        EXPECT_RC(SQL_SUCCESS, SQLGetData(date, 1, fCType, &ts, 0, &cb), nullptr, nullptr, date);
        EXPECT_EQ(2000, ts.year);
        EXPECT_EQ(2, ts.month);
        EXPECT_EQ(29, ts.day);
        // The members are unsigned, so a sum of zero means that each is zero: a date alone becomes
        // midnight.
        EXPECT_EQ(0, ts.hour + ts.minute + ts.second);
        EXPECT_EQ((SQLLEN)sizeof ts, cb);
    }
    LPSTMT time = OneValue(TIME_TYPE, "23:59:58");
    EXPECT_RC(SQL_SUCCESS, SQLGetData(time, 1, SQL_C_TIMESTAMP, &ts, 0, &cb), nullptr, nullptr, time);
    EXPECT_EQ(23, ts.hour);
    EXPECT_EQ(59, ts.minute);
    EXPECT_EQ(58, ts.second);
    // The text has no date, so only a lower bound is checked. The structure still held the year
    // 2000 from the reads above, which means a date part left unwritten would fail here.
    EXPECT_GE(ts.year, 2024);

    LPSTMT text = OneValue(TEXT_TYPE, "bytes");
    char raw[8];
    // The fill shows where the copy ends. Five bytes change and the three behind them stay, so
    // binary data gets neither a terminator nor padding.
    std::memset(raw, 'x', sizeof raw);
    EXPECT_RC(SQL_SUCCESS, SQLGetData(text, 1, SQL_C_BINARY, raw, sizeof raw, &cb), nullptr, nullptr, text);
    EXPECT_EQ(0, std::memcmp(raw, "bytesxxx", 8)); // no terminator
    EXPECT_EQ(5, cb);
}

// Separates three lengths: the 10 bytes offered, the 5 characters reported and the 12 bytes really
// there. The first 10 are written, five letters and five zeros, and the last two keep their fill.
// A caller must therefore own the full length it passes.
TEST_F(GetDataTest, CharacterCopyIsZeroFilledAndCountsNoTerminator) {
    LPSTMT lpstmt = OneValue(CHAR_TYPE, "hello");
    char text[12];
    std::memset(text, 'x', sizeof text);
    SQLLEN cb = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 1, SQL_C_CHAR, text, 10, &cb));
    EXPECT_EQ(0, std::memcmp(text, "hello\0\0\0\0\0xx", 12));
    EXPECT_EQ(5, cb);
    // C type 16 behaves like SQL_C_CHAR. Six bytes are the exact fit for five letters and the
    // terminator, so the result is a plain success without truncation.
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 1, 16, text, 6, &cb));
    EXPECT_STREQ("hello", text);
    EXPECT_EQ(5, cb);
    // Reading a value that fitted again gives it again.
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 1, SQL_C_CHAR, text, 6, &cb));
    EXPECT_STREQ("hello", text);
}

// One row with a column per type, each read with SQL_C_DEFAULT. The caller must supply a buffer
// that suits the column, because the type chosen decides how many bytes are written.
TEST_F(GetDataTest, DefaultCTypeFollowsTheColumnType) {
    LPSTMT lpstmt = Make({{"i", INT_TYPE, 4},
                          {"c", CHAR_TYPE, 9},
                          {"m", MONEY_TYPE, 4},
                          {"d", DATE_TYPE, 4},
                          {"t", TIME_TYPE, 4},
                          {"u", UINT_TYPE, 4}},
                         {{"12", "abc", "1000.50", "05-Jan-1997", "10:30:00", "4000000000"}});
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(lpstmt));
    SQLLEN cb = 0;
    SQLINTEGER i = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 1, SQL_C_DEFAULT, &i, 0, &cb));
    EXPECT_EQ(12, i);
    EXPECT_EQ(4, cb);
    // The character column alone is given a real buffer length; the others resolve to types of
    // fixed size and pass 0.
    char c[8];
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 2, SQL_C_DEFAULT, c, sizeof c, &cb));
    EXPECT_STREQ("abc", c);
    SQLREAL m = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 3, SQL_C_DEFAULT, &m, 0, &cb));
    EXPECT_FLOAT_EQ(1000.5f, m);
    DATE_STRUCT d{};
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 4, SQL_C_DEFAULT, &d, 0, &cb));
    EXPECT_EQ(1997, d.year);
    EXPECT_EQ(6, cb);
    TIME_STRUCT t{};
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 5, SQL_C_DEFAULT, &t, 0, &cb));
    EXPECT_EQ(30, t.minute);
    SQLBIGINT u = 0; // a uint needs more than 32 signed bits
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 6, SQL_C_DEFAULT, &u, 0, &cb));
    // 4000000000 is above 2147483647, the limit of a signed 32-bit integer, and would not come
    // through whole as SQL_C_LONG.
    EXPECT_EQ(4000000000LL, u);
    EXPECT_EQ(8, cb);
    m_field* first = msqlFetchField(lpstmt->pMsqlResult); // the field cursor is back at the start
    // msqlFetchField returns the next field and moves on, with its position kept in the result. A
    // null or a later name would mean that SQLGetData had left that position changed for other
    // users of the result.
    ASSERT_NE(nullptr, first);
    EXPECT_STREQ("i", first->name);
}

// A date read as text is ODBC's text of it, whole or in pieces, in SQL_C_CHAR and SQL_C_WCHAR; a
// char column holding the same text and a time column are read as they are.
TEST_F(GetDataTest, DatesAsTextInOdbcForm) {
    // The rewriting depends on the column type and on the text being a date. The char column keeps
    // "31-Dec-1999", and the date column with the short year cannot be parsed and is passed on
    // unchanged, without an error.
    LPSTMT lpstmt =
        Make({{"d", DATE_TYPE, 4}, {"c", CHAR_TYPE, 12}, {"t", TIME_TYPE, 4}, {"bad", DATE_TYPE, 4}},
             {{"05-Jan-1997", "31-Dec-1999", "23:59:59", "05-Jan-19"}});
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(lpstmt));
    SQLLEN cb = 0;
    char text[16];
    const struct {
        SQLUSMALLINT icol;
        const char* want;
    } cases[] = {{1, "1997-01-05"}, {2, "31-Dec-1999"}, {3, "23:59:59"}, {4, "05-Jan-19"}};
    for (const auto& c : cases) {
        EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, c.icol, SQL_C_CHAR, text, sizeof text, &cb)) << c.want;
        EXPECT_STREQ(c.want, text);
        EXPECT_EQ(static_cast<SQLLEN>(std::strlen(c.want)), cb);
    }
    SQLWCHAR wide[16];
    // Lengths are in bytes for wide text as well: ten characters of two bytes give 20, and the
    // terminator at index 10 is not counted.
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 1, SQL_C_WCHAR, wide, sizeof wide, &cb));
    EXPECT_EQ(20, cb);
    EXPECT_EQ('1', wide[0]);
    EXPECT_EQ('5', wide[9]);
    EXPECT_EQ(0, wide[10]);
    // In pieces: the lengths are those of ODBC's text.
    lpstmt = Make({{"d", DATE_TYPE, 4}}, {{"29-Feb-2000"}});
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(lpstmt));
    // Five bytes take four characters and the terminator. The length reported is what was left
    // before the call, 10 for the rewritten text and not the 11 of "29-Feb-2000". The next read
    // continues with the remaining 6.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetData(lpstmt, 1, SQL_C_CHAR, text, 5, &cb));
    EXPECT_STREQ("2000", text);
    EXPECT_EQ(10, cb);
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 1, SQL_C_CHAR, text, sizeof text, &cb));
    EXPECT_STREQ("-02-29", text);
    EXPECT_EQ(6, cb);
    // ODBC's text in a char column reads as a date too.
    lpstmt = Make({{"c", CHAR_TYPE, 12}}, {{"2000-02-29"}});
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(lpstmt));
    DATE_STRUCT d{};
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 1, SQL_C_TYPE_DATE, &d, 0, &cb));
    EXPECT_EQ(2000, d.year);
    EXPECT_EQ(2, d.month);
    EXPECT_EQ(29, d.day);
}

// A NULL succeeds for each C type read here: the length variable becomes SQL_NULL_DATA and the
// buffer gets a neutral value. Only the length variable tells a NULL from a real zero or an empty
// string.
TEST_F(GetDataTest, NullValues) {
    LPSTMT lpstmt = OneValue(CHAR_TYPE, nullptr);
    SQLLEN cb = 0;
    SQLINTEGER asLong = 9;
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 1, SQL_C_LONG, &asLong, 0, &cb));
    EXPECT_EQ(0, asLong);
    EXPECT_EQ(SQL_NULL_DATA, cb);
    SQLREAL asFloat = 9;
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 1, SQL_C_FLOAT, &asFloat, 0, &cb));
    EXPECT_EQ(0.0f, asFloat);
    DATE_STRUCT date{9, 9, 9};
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 1, SQL_C_DATE, &date, 0, &cb));
    // The neutral date is 1, 1, 1 and not zeros. The time below likewise drops from a sum of 27 to
    // 3.
    EXPECT_EQ(1, date.year);
    EXPECT_EQ(1, date.month);
    EXPECT_EQ(1, date.day);
    EXPECT_EQ(SQL_NULL_DATA, cb);
    TIME_STRUCT time{9, 9, 9};
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 1, SQL_C_TIME, &time, 0, &cb));
    EXPECT_EQ(3, time.hour + time.minute + time.second);
    char text[4] = "abc";
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 1, SQL_C_CHAR, text, sizeof text, &cb));
    EXPECT_EQ('\0', text[0]);
    // Only the first byte is set. Unlike the copy of a real value, a NULL does not zero the rest
    // of the buffer.
    EXPECT_EQ('b', text[1]);
    EXPECT_EQ(SQL_NULL_DATA, cb);
    SQLDOUBLE dbl = 9;
    // Reset because the reads above left SQL_NULL_DATA in it, which would hide a missing write.
    cb = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 1, SQL_C_DOUBLE, &dbl, 0, &cb));
    EXPECT_EQ(0.0, dbl);
    EXPECT_EQ(SQL_NULL_DATA, cb);
    // A NULL value read again is NULL again.
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 1, SQL_C_CHAR, text, sizeof text, &cb));
    // A NULL is not used up by reading: no SQL_NO_DATA_FOUND follows, as it does after the last
    // piece of a long value.
    EXPECT_EQ(SQL_NULL_DATA, cb);
}

// Pieces of 4095 characters are joined and compared with the original. The letters repeat every 26
// and a piece is not a multiple of that, so a piece given twice or shifted would break the
// comparison.
TEST_F(GetDataTest, LongValueInPieces) {
    std::string value;
    for (int i = 0; i < 10000; i++)
        value += static_cast<char>('a' + i % 26);
    LPSTMT lpstmt = OneValue(TEXT_TYPE, value.c_str());
    std::string read;
    char piece[4096];
    SQLLEN cb = 0;
    // What is left before each call: 10000, then 10000 - 4095 = 5905, then 5905 - 4095 = 1810. The
    // last is smaller than the buffer, so the third call returns plain success.
    const SQLLEN remaining[] = {10000, 5905, 1810};
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetData(lpstmt, 1, SQL_C_CHAR, piece, sizeof piece, &cb));
        EXPECT_EQ(remaining[i], cb);
        EXPECT_EQ(4095u, std::strlen(piece));
        read += piece;
        // Read inside the loop because this consumes the message, so the second truncation has to
        // record its own.
        EXPECT_EQ("01004 [mSQL 2.x][SQLGetData] data truncated", Diag(lpstmt));
    }
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 1, SQL_C_CHAR, piece, sizeof piece, &cb));
    EXPECT_EQ(remaining[2], cb);
    read += piece;
    EXPECT_EQ(value, read);
    // Once a value has been finished in pieces, further reads report the end, and they keep doing
    // so. A loop that reads until SQL_NO_DATA_FOUND relies on this.
    EXPECT_EQ(SQL_NO_DATA_FOUND, SQLGetData(lpstmt, 1, SQL_C_CHAR, piece, sizeof piece, &cb));
    EXPECT_EQ(SQL_NO_DATA_FOUND, SQLGetData(lpstmt, 1, SQL_C_CHAR, piece, sizeof piece, &cb));
}

// Interleaves two columns and two rows to show that the read position belongs to a column within a
// row. The four-byte buffer holds three characters as SQL_C_CHAR but four bytes as SQL_C_BINARY,
// so the two columns advance at different speeds.
TEST_F(GetDataTest, PiecesPerColumnAndRow) {
    LPSTMT lpstmt =
        Make({{"a", CHAR_TYPE, 9}, {"b", CHAR_TYPE, 9}}, {{"abcdefgh", "12345"}, {"ABCDEFGH", "6"}});
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(lpstmt));
    char piece[4];
    SQLLEN cb = 0;
    // No room at all: nothing delivered, the whole length reported, no progress.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetData(lpstmt, 1, SQL_C_CHAR, piece, 0, &cb));
    // With room for nothing, the call serves to ask for the length; the next read still begins at
    // "abc".
    EXPECT_EQ(8, cb);
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetData(lpstmt, 1, SQL_C_CHAR, piece, sizeof piece, &cb));
    EXPECT_STREQ("abc", piece);
    EXPECT_EQ(8, cb);
    // Another column keeps its own place.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetData(lpstmt, 2, SQL_C_BINARY, piece, sizeof piece, &cb));
    EXPECT_EQ(0, std::memcmp(piece, "1234", 4));
    EXPECT_EQ(5, cb);
    // Column 1 goes on at "def" although column 2 was read in between, and 5 of its 8 characters
    // were left before this call.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetData(lpstmt, 1, SQL_C_CHAR, piece, sizeof piece, &cb));
    EXPECT_STREQ("def", piece);
    EXPECT_EQ(5, cb);
    EXPECT_EQ(SQL_SUCCESS, SQLGetData(lpstmt, 2, SQL_C_BINARY, piece, sizeof piece, &cb));
    // One byte belongs to the value; the rest of the buffer is not part of it and is not compared.
    EXPECT_EQ('5', piece[0]);
    EXPECT_EQ(1, cb);
    // The next row starts every column afresh.
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(lpstmt));
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetData(lpstmt, 1, SQL_C_CHAR, piece, sizeof piece, &cb));
    // Column 1 still had "gh" unread in the first row. The fetch drops that rest and begins with
    // the new row's text.
    EXPECT_STREQ("ABC", piece);
    EXPECT_EQ(8, cb);
    // Called to consume the pending truncation message; its text is not needed here.
    Diag(lpstmt);
}

TEST_F(GetDataTest, Trace) {
    // The NULL and the date take the two different trace paths, one line saying that the column is
    // NULL and one showing its text.
    LPSTMT lpstmt = Make({{"a", INT_TYPE, 4}, {"d", DATE_TYPE, 4}}, {{nullptr, "05-Jan-1997"}});
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(lpstmt));
    SQLINTEGER value;
    DATE_STRUCT date;
    testutil::TraceCapture trace(2);
    // A null length variable is accepted even though the value is NULL; the caller then has no
    // sign of it except the trace.
    SQLGetData(lpstmt, 1, SQL_C_LONG, &value, 0, nullptr);
    SQLGetData(lpstmt, 2, SQL_C_DATE, &date, 0, nullptr);
    const std::string out = trace.Stop();
    EXPECT_NE(std::string::npos, out.find("  [mSQL 2.x][SQLGetData]  lpstmt     = $")) << out;
    EXPECT_NE(std::string::npos, out.find("  [mSQL 2.x]              cbValueMax =      0\n")) << out;
    EXPECT_NE(std::string::npos, out.find("+ [mSQL 2.x][SQLGetData] NULL statement in column 1\n")) << out;
    EXPECT_NE(std::string::npos, out.find("+ [mSQL 2.x]           (SQL_C_INTEGER)\n")) << out;
    // The trace shows the column's text as the result holds it, not the converted structure.
    EXPECT_NE(std::string::npos, out.find("o [mSQL 2.x][SQLGetData] col 2 -> 05-Jan-1997\n")) << out;
    EXPECT_NE(std::string::npos, out.find("+ [mSQL 2.x]           (SQL_C_DATE)\n")) << out;
    EXPECT_NE(std::string::npos, out.find("< [mSQL 2.x][SQLGetData] SQL_SUCCESS\n")) << out;
}

} // namespace
