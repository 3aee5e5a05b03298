// The date and time converters: mSQL text to DATE_STRUCT, TIME_STRUCT and TIMESTAMP_STRUCT.
#include <gtest/gtest.h>

#include <ctime>

#include "driver/datetime.h"
#include "driver/driver.h"

namespace {

// One row of the date table: a text, the return code it must give and the three fields expected
// afterwards. Rows with a negative code expect 1, 1, 1, since a refused text still sets the
// output.
struct DateCase {
    const char* text;
    int rc;
    int year, month, day;
};

// The codes tell the refusals apart: -1 for text of the wrong shape, -2 for a month that does not
// exist (or year 0 in ODBC's form), -3 for a day the month does not have. So 29-Feb-1900 gives -3,
// as 1900 is no leap year.
TEST(DateConversion, Table) {
    const DateCase cases[] = {
        {"05-Jan-1997", 0, 1997, 1, 5},
        {" 5-Jan-1997", 0, 1997, 1, 5}, // a blank in place of the leading zero
        {"31-Dec-2024", 0, 2024, 12, 31},
        {"5-Jan-1997", -1, 1, 1, 1}, // no leading digit or blank
        {"05/Jan/1997", -1, 1, 1, 1},
        {"05-Jan-", -1, 1, 1, 1}, // shorter than 8 characters
        {"", -1, 1, 1, 1},
        {"05-jan-1997", -2, 1, 1, 1}, // month names are case-sensitive
        {"05-Foo-1997", -2, 1, 1, 1},
        {"29-Feb-1996", 0, 1996, 2, 29},
        {"29-Feb-2000", 0, 2000, 2, 29},
        {"29-Feb-1997", -3, 1, 1, 1},
        {"29-Feb-1900", -3, 1, 1, 1},
        {"31-Apr-1997", -3, 1, 1, 1},
        {"00-Jan-1997", -3, 1, 1, 1},
        {"-1-Jan-1997", -3, 1, 1, 1},    // a negative day is a large unsigned number
        {"05-Jan-97", 0, 97, 1, 5},      // no century is added
        {"05-Jan-19971", 0, 1997, 1, 5}, // at most four year digits are read
        {"05-Jan-x", 0, 0, 1, 5},
        {"05-Jan-1997 trailing", 0, 1997, 1, 5},
        // ODBC's form: exactly yyyy-mm-dd.
        {"1999-12-31", 0, 1999, 12, 31},
        {"2000-02-29", 0, 2000, 2, 29},
        {"1900-02-29", -3, 1, 1, 1},
        {"1999-13-01", -2, 1, 1, 1},
        {"0000-01-01", -2, 1, 1, 1},
        {"1999-12-31 00:00:00", -1, 1, 1, 1},
        {"1999-12-3", -1, 1, 1, 1},
        {"1999-1x-31", -1, 1, 1, 1},
    };
    for (const DateCase& c : cases) {
        // No row expects a 9, so a field the converter leaves unwritten fails its check.
        DATE_STRUCT d{9, 9, 9};
        EXPECT_EQ(c.rc, ConvertmSQLDateToStandardSQLDate(c.text, &d)) << c.text;
        EXPECT_EQ(c.year, d.year) << c.text;
        EXPECT_EQ(c.month, d.month) << c.text;
        EXPECT_EQ(c.day, d.day) << c.text;
    }
    // A null text counts as malformed and resets the output like any other refusal.
    DATE_STRUCT d{9, 9, 9};
    EXPECT_EQ(-1, ConvertmSQLDateToStandardSQLDate(nullptr, &d));
    EXPECT_EQ(1, d.year);
    EXPECT_EQ(1, d.month);
    EXPECT_EQ(1, d.day);
}

struct TimeCase {
    const char* text;
    int rc;
    int hour, minute, second;
};

// Here -1 means a wrong length or separator and -2 a field out of range: hour 24, minute 60 and
// second 60 are the first values refused.
TEST(TimeConversion, Table) {
    const TimeCase cases[] = {
        {"10:30:00", 0, 10, 30, 0}, {"23:59:59", 0, 23, 59, 59}, {"00:00:00", 0, 0, 0, 0},
        {"24:00:00", -2, 1, 1, 1},  {"12:60:00", -2, 1, 1, 1},   {"12:00:60", -2, 1, 1, 1},
        {"-1:00:00", -2, 1, 1, 1},  // a negative hour is a large unsigned number
        {"7:05:00", -1, 1, 1, 1},   // seven characters
        {"10:30:00 ", -1, 1, 1, 1}, // followed by further characters
        {"10-30-00", -1, 1, 1, 1},  {"", -1, 1, 1, 1},           {"ab:cd:ef", 0, 0, 0, 0},
    };
    for (const TimeCase& c : cases) {
        TIME_STRUCT t{9, 9, 9};
        EXPECT_EQ(c.rc, ConvertmSQLTimeToStandardSQLTime(c.text, &t)) << c.text;
        EXPECT_EQ(c.hour, t.hour) << c.text;
        EXPECT_EQ(c.minute, t.minute) << c.text;
        EXPECT_EQ(c.second, t.second) << c.text;
    }
    TIME_STRUCT t{9, 9, 9};
    EXPECT_EQ(-1, ConvertmSQLTimeToStandardSQLTime(nullptr, &t));
    EXPECT_EQ(1, t.hour);
    EXPECT_EQ(1, t.minute);
    EXPECT_EQ(1, t.second);
}

TEST(LeapYear, GregorianRule) {
    // Year 0 is divisible by 400, and -4 % 4 is 0 in C++, so the rule holds for years below 1 too.
    for (int year : {1996, 2000, 0, 2400, -4})
        EXPECT_TRUE(IsLeapYear(year)) << year;
    for (int year : {1997, 1900, 2100, 1, -1})
        EXPECT_FALSE(IsLeapYear(year)) << year;
}

TEST(TimestampConversion, DateGivesMidnightTimeGivesToday) {
    TIMESTAMP_STRUCT ts{};
    // Seeded with a value other than zero so that the check below proves the conversion clears it.
    ts.fraction = 77;
    EXPECT_EQ(0, ConvertmSQLTextToTimestamp("29-Feb-2000", &ts));
    EXPECT_EQ(2000, ts.year);
    EXPECT_EQ(2, ts.month);
    EXPECT_EQ(29, ts.day);
    EXPECT_EQ(0, ts.hour);
    EXPECT_EQ(0, ts.minute);
    EXPECT_EQ(0, ts.second);
    EXPECT_EQ(0u, ts.fraction);

    // A text with only a time takes the current local day, so the expected day is read right
    // before the call.
    std::time_t now = std::time(nullptr);
    std::tm today;
    localtime_r(&now, &today);
    // The structure still holds 29-Feb-2000, so the date fields must be overwritten here, not
    // merely left alone.
    EXPECT_EQ(0, ConvertmSQLTextToTimestamp("10:30:05", &ts));
    // tm_year counts from 1900 and tm_mon from 0, hence the additions.
    EXPECT_EQ(today.tm_year + 1900, ts.year);
    EXPECT_EQ(today.tm_mon + 1, ts.month);
    EXPECT_EQ(today.tm_mday, ts.day);
    EXPECT_EQ(10, ts.hour);
    EXPECT_EQ(30, ts.minute);
    EXPECT_EQ(5, ts.second);

    // The separate converters give -3 for 31-Apr-1997 and -2 for an hour out of range; this one
    // answers -1 for every refusal.
    for (const char* bad : {"31-Apr-1997", "25:00:00", "hello", ""}) {
        EXPECT_EQ(-1, ConvertmSQLTextToTimestamp(bad, &ts)) << bad;
        EXPECT_EQ(1, ts.year);
        EXPECT_EQ(1, ts.month);
        EXPECT_EQ(1, ts.day);
        EXPECT_EQ(1, ts.hour);
        EXPECT_EQ(1, ts.minute);
        EXPECT_EQ(1, ts.second);
        EXPECT_EQ(0u, ts.fraction);
    }
}

// A typed date (days from 1970-01-01) gives the day its mSQL text names, over every day mSQL
// shows: counted day by day from 01-Jan-0001, and read back through the text path at each month's
// first and last day.
TEST(DateOfDays, EveryDayFromYearOneTo9999) {
    int year = 1, month = 1, day = 1;
    const int lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The bounds are 01-Jan-0001 and 31-Dec-9999 counted from 1970-01-01.
    for (std::int64_t days = -719162; days <= 2932896; days++) {
        DATE_STRUCT sDate;
        ASSERT_TRUE(DateOfDays(days, &sDate)) << days;
        ASSERT_TRUE(sDate.year == year && sDate.month == month && sDate.day == day)
            << days << ": " << sDate.year << "-" << sDate.month << "-" << sDate.day;
        // Taken before the day advances, because both the text check and the rollover need the
        // length of the current month.
        const int length = lengths[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
        if (day == 1 || day == length) {
            DATE_STRUCT sText;
            ASSERT_EQ(0, ConvertmSQLDateToStandardSQLDate(MsqlDateText(year, month, day).c_str(), &sText));
            char szIso[16], szFromText[16];
            ASSERT_TRUE(IsoDateOfDays(days, szIso));
            ASSERT_TRUE(MsqlDateToIsoText(MsqlDateText(year, month, day).c_str(), szFromText));
            ASSERT_STREQ(szFromText, szIso);
            ASSERT_TRUE(sText.year == sDate.year && sText.month == sDate.month && sText.day == sDate.day);
        }
        // After 31-Dec the day becomes 32, the month 13, and both return to 1 as the year goes up.
        if (++day > length) {
            day = 1;
            if (++month > 12) {
                month = 1;
                year++;
            }
        }
    }
    // The last step rolled over from 31-Dec-9999, which shows that the range ends exactly on a
    // year's last day.
    EXPECT_EQ(10000, year);
    // Unlike the text converters, a refused day number leaves the output as it was.
    DATE_STRUCT sOutside = {7, 7, 7};
    EXPECT_FALSE(DateOfDays(-719163, &sOutside));
    EXPECT_FALSE(DateOfDays(2932897, &sOutside));
    EXPECT_EQ(7, sOutside.year);
    char szDay[16];
    ASSERT_TRUE(IsoDateOfDays(0, szDay));
    EXPECT_STREQ("1970-01-01", szDay);
}

} // namespace
