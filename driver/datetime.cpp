// Date and time text: mSQL's date text (05-Jan-1997), ODBC's (1997-01-05) and the time text
// (10:30:00) read into the ODBC date, time and timestamp structures, and written from their fields.
#include "driver/columns.h"
#include "driver/datetime.h"
#include "driver/driver.h"

#include <cstdio>
#include <cstring>
#include <ctime>

// mSQL's month names, January first.
static const char kMonthNames[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
static const std::int32_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The value of at most cb characters of text, read as ReadInteger reads a number.
static std::int32_t ReadNumber(const char* text, std::size_t cb) {
    // The number is followed by more text (the "05" of "05-Jan-1997"), so it is copied out and
    // ended before it is read. Eight bytes are enough: the callers here ask for four characters at
    // most.
    char sz[8];
    CopyBounded(sz, cb + 1 < sizeof sz ? cb + 1 : sizeof sz, text);
    return static_cast<std::int32_t>(ReadInteger(sz, INT32_MIN, INT32_MAX));
}

// Fills the date with 1, 1, 1 and hands rc back, so that each failing check is a single return
// statement and leaves no field unset.
static int FailDate(DATE_STRUCT* SQLDate, int rc) {
    SQLDate->year = 1;
    SQLDate->month = 1;
    SQLDate->day = 1;
    return rc;
}

static int FailTime(TIME_STRUCT* SQLTime, int rc) {
    SQLTime->hour = 1;
    SQLTime->minute = 1;
    SQLTime->second = 1;
    return rc;
}

bool IsLeapYear(std::int32_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// ODBC's date text (1999-12-31) to a DATE_STRUCT, as ConvertmSQLDateToStandardSQLDate answers.
static int ConvertIsoDate(const char* psz, DATE_STRUCT* SQLDate) {
    // A text that ends early fails here too: its terminator is neither a digit nor a dash, and the
    // return keeps the loop from reading past it.
    for (int k = 0; k < 10; k++) {
        const bool fDash = k == 4 || k == 7;
        if (fDash ? psz[k] != '-' : (psz[k] < '0' || psz[k] > '9')) return FailDate(SQLDate, -1);
    }
    if (psz[10] != '\0') return FailDate(SQLDate, -1);
    const std::int32_t year = ReadNumber(psz, 4);
    const std::int32_t month = ReadNumber(psz + 5, 2);
    const std::int32_t day = ReadNumber(psz + 8, 2);
    if (year < 1 || month < 1 || month > 12) return FailDate(SQLDate, -2);
    // The month is known to be 1 to 12 by now, which keeps the index inside the table. 2000-02-29
    // passes with a limit of 29; 1900-02-29 meets 28 and gives -3.
    const std::int32_t limit = month == 2 && IsLeapYear(year) ? 29 : kDaysInMonth[month - 1];
    if (day < 1 || day > limit) return FailDate(SQLDate, -3);
    SQLDate->year = static_cast<SQLSMALLINT>(year);
    SQLDate->month = static_cast<SQLUSMALLINT>(month);
    SQLDate->day = static_cast<SQLUSMALLINT>(day);
    return 0;
}

int ConvertmSQLDateToStandardSQLDate(const char* mSQLDate, DATE_STRUCT* SQLDate) {
    // A dash as the 5th character means ODBC's form; in mSQL's form that place lies inside the
    // month name. strnlen makes sure that the text reaches that far before the character is looked
    // at.
    if (mSQLDate && strnlen(mSQLDate, 5) == 5 && mSQLDate[4] == '-') return ConvertIsoDate(mSQLDate, SQLDate);
    // Shape: at least 8 characters with '-' as the 3rd and 7th; more characters may follow.
    if (!mSQLDate || strnlen(mSQLDate, 8) < 8 || mSQLDate[2] != '-' || mSQLDate[6] != '-')
        return FailDate(SQLDate, -1);

    // 0 stands for no match. The comparison is exact in case: "Jan" is found, "JAN" gives -2.
    SQLUSMALLINT month = 0;
    for (SQLUSMALLINT m = 1; m <= 12; m++) {
        if (std::memcmp(mSQLDate + 3, kMonthNames[m - 1], 3) == 0) {
            month = m;
            break;
        }
    }
    if (month == 0) return FailDate(SQLDate, -2);

    // The year is what follows the second dash, up to four characters, and no century is added:
    // "05-Jan-97" is the year 97.
    const char* pszYear = mSQLDate + 7;
    const SQLSMALLINT year = static_cast<SQLSMALLINT>(ReadNumber(pszYear, strnlen(pszYear, 4)));
    // A negative number turns into a large one in the unsigned type, so the test against limit
    // refuses it as well.
    const SQLUSMALLINT day = static_cast<SQLUSMALLINT>(ReadNumber(mSQLDate, 2));

    std::int32_t limit = kDaysInMonth[month - 1];
    if (month == 2) limit = IsLeapYear(year) ? 29 : 28;
    if (day == 0 || day > limit) return FailDate(SQLDate, -3);

    SQLDate->year = year;
    SQLDate->month = month;
    SQLDate->day = day;
    return 0;
}

int ConvertmSQLTimeToStandardSQLTime(const char* mSQLTime, TIME_STRUCT* SQLTime) {
    // Shape: exactly 8 characters with ':' as the 3rd and 6th.
    if (!mSQLTime || strnlen(mSQLTime, 9) != 8 || mSQLTime[2] != ':' || mSQLTime[5] != ':')
        return FailTime(SQLTime, -1);
    const SQLUSMALLINT hour = static_cast<SQLUSMALLINT>(ReadNumber(mSQLTime, 2));
    const SQLUSMALLINT minute = static_cast<SQLUSMALLINT>(ReadNumber(mSQLTime + 3, 2));
    const SQLUSMALLINT second = static_cast<SQLUSMALLINT>(ReadNumber(mSQLTime + 6, 2));
    if (hour > 23 || minute > 59 || second > 59) return FailTime(SQLTime, -2);
    SQLTime->hour = hour;
    SQLTime->minute = minute;
    SQLTime->second = second;
    return 0;
}

// Tries the text as a date, then as a time. No text can pass as both: a time needs ':' as its 3rd
// character, where a date has '-' or a digit.
int ConvertmSQLTextToTimestamp(const char* pszText, TIMESTAMP_STRUCT* pTimestamp) {
    DATE_STRUCT sDate;
    TIME_STRUCT sTime;
    pTimestamp->fraction = 0;
    if (ConvertmSQLDateToStandardSQLDate(pszText, &sDate) == 0) {
        pTimestamp->year = sDate.year;
        pTimestamp->month = sDate.month;
        pTimestamp->day = sDate.day;
        pTimestamp->hour = 0;
        pTimestamp->minute = 0;
        pTimestamp->second = 0;
        return 0;
    }
    if (ConvertmSQLTimeToStandardSQLTime(pszText, &sTime) == 0) {
        std::time_t now = std::time(nullptr);
        std::tm tmNow;
        // localtime_r fills tmNow instead of storage shared between threads. tm_year counts from
        // 1900 and tm_mon from 0, hence the additions below: 97 and 0 mean January 1997.
        localtime_r(&now, &tmNow);
        pTimestamp->year = static_cast<SQLSMALLINT>(tmNow.tm_year + 1900);
        pTimestamp->month = static_cast<SQLUSMALLINT>(tmNow.tm_mon + 1);
        pTimestamp->day = static_cast<SQLUSMALLINT>(tmNow.tm_mday);
        pTimestamp->hour = sTime.hour;
        pTimestamp->minute = sTime.minute;
        pTimestamp->second = sTime.second;
        return 0;
    }
    pTimestamp->year = 1;
    pTimestamp->month = 1;
    pTimestamp->day = 1;
    pTimestamp->hour = 1;
    pTimestamp->minute = 1;
    pTimestamp->second = 1;
    return -1;
}

std::string MsqlDateText(int year, int month, int day) {
    char sz[32];
    const char* mon = month >= 1 && month <= 12 ? kMonthNames[month - 1] : "???";
    std::snprintf(sz, sizeof sz, "%02d-%s-%04d", day, mon, year);
    return sz;
}

// Writes sDate (year 0 to 9999, month and day checked) as ODBC's text: always 10 characters,
// digit by digit, since a date column read as text passes here once a value.
static void WriteIsoDate(const DATE_STRUCT& sDate, char* pszIso) {
    const int year = sDate.year;
    const int fields[3] = {year, sDate.month, sDate.day};
    const int widths[3] = {4, 2, 2};
    char* p = pszIso;
    for (int f = 0; f < 3; f++) {
        if (f > 0) *p++ = '-';
        for (int k = widths[f] - 1, v = fields[f]; k >= 0; k--, v /= 10)
            p[k] = static_cast<char>('0' + v % 10);
        p += widths[f];
    }
    *p = '\0';
}

bool MsqlDateToIsoText(const char* pszText, char* pszIso) {
    if (!pszText || strnlen(pszText, 12) != 11 || pszText[2] != '-' || pszText[6] != '-') return false;
    DATE_STRUCT sDate;
    if (ConvertmSQLDateToStandardSQLDate(pszText, &sDate) != 0) return false;
    if (sDate.year < 0 || sDate.year > 9999) return false;
    WriteIsoDate(sDate, pszIso);
    return true;
}

bool DateOfDays(std::int64_t days, DATE_STRUCT* pDate) {
    // 0001-01-01 and 9999-12-31 counted from 1970-01-01.
    if (days < -719162 || days > 2932896) return false;
    // The civil calendar from a day count (Neri and Schneider's Euclidean affine form): the count is
    // moved by 82 eras of 400 years so that every step is an unsigned 32-bit product or quotient by a
    // constant, with the years counted from 1 March.
    const std::uint32_t n = static_cast<std::uint32_t>(days + 12699422);
    const std::uint32_t n1 = 4 * n + 3;
    const std::uint32_t century = n1 / 146097;
    const std::uint32_t dayOfCentury = n1 % 146097 / 4;
    const std::uint64_t p2 = std::uint64_t{2939745} * (4 * dayOfCentury + 3);
    const std::uint32_t yearOfCentury = static_cast<std::uint32_t>(p2 >> 32);
    const std::uint32_t dayOfYear = static_cast<std::uint32_t>(p2) / 2939745 / 4;
    const std::uint32_t n3 = 2141 * dayOfYear + 197913;
    const std::uint32_t month = n3 >> 16;
    const std::uint32_t day = (n3 & 0xffff) / 2141 + 1;
    const std::uint32_t janFeb = dayOfYear >= 306; // January and February close the year
    pDate->year = static_cast<SQLSMALLINT>(100 * century + yearOfCentury - 32800 + janFeb);
    pDate->month = static_cast<SQLUSMALLINT>(janFeb ? month - 12 : month);
    pDate->day = static_cast<SQLUSMALLINT>(day);
    return true;
}

bool IsoDateOfDays(std::int64_t days, char* pszIso) {
    DATE_STRUCT sDate;
    if (!DateOfDays(days, &sDate)) return false;
    WriteIsoDate(sDate, pszIso);
    return true;
}

std::string MsqlTimeText(int hour, int minute, int second) {
    char sz[32];
    std::snprintf(sz, sizeof sz, "%02d:%02d:%02d", hour, minute, second);
    return sz;
}

// ---- ODBC's date and time forms on input ----

// Reads exactly `digits` decimal digits at s[*i] into *value and moves *i past them.
static bool ReadDigits(const char* s, std::size_t n, std::size_t* i, int digits, int* value) {
    *value = 0;
    for (int k = 0; k < digits; k++, (*i)++) {
        // The length is tested before the character is read, since s is bounded by n and not by a
        // terminator. On failure *i stays at the character that did not fit.
        if (*i >= n || s[*i] < '0' || s[*i] > '9') return false;
        *value = *value * 10 + (s[*i] - '0');
    }
    return true;
}

// "YYYY-MM-DD" at s[*i].
static bool ReadIsoDate(const char* s, std::size_t n, std::size_t* i, int* y, int* m, int* d) {
    return ReadDigits(s, n, i, 4, y) && *i < n && s[(*i)++] == '-' && ReadDigits(s, n, i, 2, m) && *i < n &&
           s[(*i)++] == '-' && ReadDigits(s, n, i, 2, d) && *m >= 1 && *m <= 12 && *d >= 1 && *d <= 31;
}

// "HH:MM:SS" at s[*i], and a fraction ".digits" after it, which mSQL's time has no place for.
static bool ReadIsoTime(const char* s, std::size_t n, std::size_t* i, int* h, int* mi, int* sec,
                        bool* fFraction) {
    if (!(ReadDigits(s, n, i, 2, h) && *i < n && s[(*i)++] == ':' && ReadDigits(s, n, i, 2, mi) && *i < n &&
          s[(*i)++] == ':' && ReadDigits(s, n, i, 2, sec) && *h <= 23 && *mi <= 59 && *sec <= 59))
        return false;
    *fFraction = false;
    // The point may be followed by any number of digits, or none. Their value is not kept, only
    // whether one of them is not 0: ".000" leaves *fFraction false, ".050" sets it.
    if (*i < n && s[*i] == '.') {
        (*i)++;
        while (*i < n && s[*i] >= '0' && s[*i] <= '9') {
            if (s[*i] != '0') *fFraction = true;
            (*i)++;
        }
    }
    return true;
}

bool IsoToMsqlText(const char* s, std::size_t n, char cKind, std::string* out) {
    std::size_t i = 0;
    int y = 0, m = 0, d = 0, h = 0, mi = 0, sec = 0;
    bool fFraction = false;
    if (cKind == 't') {
        if (!ReadIsoTime(s, n, &i, &h, &mi, &sec, &fFraction) || i != n) return false;
        *out = MsqlTimeText(h, mi, sec);
        return true;
    }
    if (!ReadIsoDate(s, n, &i, &y, &m, &d)) return false;
    if (i == n) {
        *out = MsqlDateText(y, m, d);
        return true;
    }
    // i is below n here, so s[i] may be read. Exactly one blank parts day and time, and text left
    // over after the time is refused before *out is written.
    if (s[i++] != ' ' || !ReadIsoTime(s, n, &i, &h, &mi, &sec, &fFraction) || i != n) return false;
    *out = MsqlDateText(y, m, d);
    // Kind 'd' has the time checked but leaves it out. For 's' a fraction alone keeps the time:
    // 1998-05-13 00:00:00.5 becomes "13-May-1998 00:00:00", while 00:00:00.0 gives the day alone.
    if (cKind != 'd' && (h || mi || sec || fFraction)) *out += " " + MsqlTimeText(h, mi, sec);
    return true;
}
