// Parsing and text forms of the mSQL column types.
#include "engine/types.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace engine {
namespace {

// Converts dates, times and money between text and integers, and writes integers and reals as
// text. The parsers cut the text into runs of digits, check the ranges and only then store a
// result, so a refused text leaves the output as it was. Both date directions share one day count:
// DaysFromCivil builds it for the parsers and Today, and CivilFromDays undoes it for FormatDate.
// Nothing is kept between calls, but two-digit years, Today and NowTimeOfDay depend on the clock
// through LocalNow. The month names serve ParseDate and FormatDate alike, so January must stay at
// index 0.
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A century year is a leap year only when 400 divides it: 2000 is, 1900 is not.
bool IsLeap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m indexes the table, so it must be 1 to 12; both date parsers settle the month before they call
// this.
int DaysInMonth(std::int64_t y, int m) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
    // Years are counted from March, which puts the leap day at the very end: January and February
    // belong to the year before.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is shifted first to round down: year -1
    // falls in era -1, not 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // The fraction gives the days before a month counted from March: April is month 1, (153 + 2) /
    // 5 = 31. 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306, doe 135080, and the last line
    // brings it to 0.
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Runs the steps of DaysFromCivil backwards. Day 0 becomes 719468: era 4, doe 135080, yoe 369, doy
// 306, mp 10, which is 1 January, and the year goes up by one to 1970.
void CivilFromDays(std::int64_t z, std::int64_t* y, int* m, int* d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters only on the final day
    // of an era: 146096 gives 145999 / 365 = 399, where without it the year would come out as 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = yoe + era * 400 + (*m <= 2);
}

// Reads 1 to maxDigits digits at text[*pos]; false when there are none or too many.
bool ReadDigits(const std::string& text, std::size_t* pos, std::size_t maxDigits, std::size_t* count,
                int* value) {
    std::size_t start = *pos;
    int v = 0;
    while (*pos < text.size() && text[*pos] >= '0' && text[*pos] <= '9') {
        // One digit too many fails the whole read instead of being left for the caller. Callers
        // allow at most four digits, so v cannot overflow.
        if (*pos - start >= maxDigits) return false;
        v = v * 10 + (text[*pos] - '0');
        (*pos)++;
    }
    *count = *pos - start;
    *value = v;
    return *count > 0;
}

struct tm LocalNow() {
    std::time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return local;
}

} // namespace

// The comparison is exact, so "INT" finds nothing. Codes without an entry here, such as kIdent and
// kNull, cannot be reached by a name.
int TypeFromName(const std::string& word) {
    static const struct {
        const char* name;
        int code;
    } names[] = {{"int", kInt},   {"char", kChar}, {"real", kReal},   {"text", kText},
                 {"date", kDate}, {"uint", kUint}, {"money", kMoney}, {"time", kTime}};
    for (const auto& n : names)
        if (word == n.name) return n.code;
    return 0;
}

// Dates, times and money report 4 although this code holds them in 64 bits: the length is not that
// of the stored form.
int FixedLength(int type) {
    switch (type) {
    case kReal:
        return 8;
    default:
        return 4;
    }
}

namespace {

// ODBC's (and ISO 8601's) form of a date: 1999-12-31, four digits of year, two of month, two of day.
bool ParseIsoDate(const std::string& text, std::int64_t* days) {
    std::size_t pos = 0, count = 0;
    int year = 0, month = 0, day = 0;
    // ReadDigits also accepts shorter runs, so the count is checked too: "1997-1-5" is refused.
    // The bounds test must come before text[pos++], which steps over the hyphen.
    if (!ReadDigits(text, &pos, 4, &count, &year) || count != 4 || pos >= text.size() || text[pos++] != '-')
        return false;
    if (!ReadDigits(text, &pos, 2, &count, &month) || count != 2 || pos >= text.size() || text[pos++] != '-')
        return false;
    if (!ReadDigits(text, &pos, 2, &count, &day) || count != 2 || pos != text.size()) return false;
    // The month is tested before DaysInMonth uses it as an index.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    *days = DaysFromCivil(year, month, day);
    return true;
}

} // namespace

bool ParseDate(const std::string& text, std::int64_t* days) {
    // A hyphen at index 4 marks the ISO form; in "5-jan-1997" and "05-Jan-97" that place holds a
    // letter.
    if (text.size() > 4 && text[4] == '-') return ParseIsoDate(text, days);
    std::size_t pos = 0, count = 0;
    int day = 0, year = 0, month = 0;
    if (!ReadDigits(text, &pos, 2, &count, &day)) return false;
    if (pos >= text.size() || text[pos++] != '-') return false;
    // Guarantees three characters for the comparison below, which reads them without further
    // checks.
    if (pos + 3 > text.size()) return false;
    for (int m = 0; m < 12; m++) {
        bool same = true;
        for (int k = 0; k < 3; k++) {
            char c = text[pos + k];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            char want = kMonths[m][k];
            if (want >= 'A' && want <= 'Z') want = static_cast<char>(want - 'A' + 'a');
            if (c != want) same = false;
        }
        if (same) month = m + 1;
    }
    if (!month) return false;
    pos += 3;
    if (pos >= text.size() || text[pos++] != '-') return false;
    if (!ReadDigits(text, &pos, 4, &count, &year) || pos != text.size()) return false;
    if (count == 2) {
        // A two-digit year joins the current local century: when the clock says 2025, 2025 / 100 *
        // 100 = 2000 and "30" becomes 2030.
        year += (LocalNow().tm_year + 1900) / 100 * 100;
    } else if (count != 4) {
        return false;
    }
    if (year < 1 || day < 1 || day > DaysInMonth(year, month)) return false;
    *days = DaysFromCivil(year, month, day);
    return true;
}

bool ParseTime(const std::string& text, std::int64_t* seconds) {
    std::size_t pos = 0, count = 0;
    int parts[3];
    for (int k = 0; k < 3; k++) {
        // Each part may have one or two digits: "7:5:9" gives 7 * 3600 + 5 * 60 + 9 = 25509.
        if (k > 0 && (pos >= text.size() || text[pos++] != ':')) return false;
        if (!ReadDigits(text, &pos, 2, &count, &parts[k])) return false;
    }
    if (pos != text.size()) return false;
    if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return false;
    *seconds = parts[0] * 3600 + parts[1] * 60 + parts[2];
    return true;
}

bool ParseMoney(const std::string& text, bool negative, std::int64_t* cents) {
    // The whole part, two decimals and the rounding digit, read exactly from the decimal text.
    std::size_t pos = 0;
    std::int64_t whole = 0;
    // One whole unit is held back so that 99 cents and a rounding cent still fit in 64 bits.
    // Testing after each digit also keeps the multiplication by ten from overflowing.
    const std::int64_t limit = INT64_MAX / 100 - 1;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        whole = whole * 10 + (text[pos++] - '0');
        if (whole > limit) return false;
    }
    // Missing decimals stay zero, so "2.5" is 250 cents. Digits after the third are consumed but
    // do not count.
    int decimals[3] = {0, 0, 0};
    if (pos < text.size() && text[pos] == '.') {
        pos++;
        for (int k = 0; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; k++, pos++)
            if (k < 3) decimals[k] = text[pos] - '0';
    }
    if (pos != text.size()) return false; // exponent forms are not money
    // "12.345" gives 1200 + 30 + 4 + 1 = 1235. The sign is applied after rounding, so the negative
    // amount is -1235.
    std::int64_t value = whole * 100 + decimals[0] * 10 + decimals[1] + (decimals[2] >= 5 ? 1 : 0);
    *cents = negative ? -value : value;
    return true;
}

std::size_t FormatDate(std::int64_t days, char* buf) {
    if (days < kMinDate || days > kMaxDate) {
        buf[0] = '\0';
        return 0;
    }
    std::int64_t y;
    int m, d;
    CivilFromDays(days, &y, &m, &d);
    // dd-Mon-yyyy by hand: this runs for every date of every row fetched. Within kMinDate..kMaxDate
    // the year has one to four digits and is padded to four.
    const char* month = kMonths[m - 1];
    const int year = static_cast<int>(y);
    buf[0] = static_cast<char>('0' + d / 10);
    buf[1] = static_cast<char>('0' + d % 10);
    buf[2] = '-';
    buf[3] = month[0];
    buf[4] = month[1];
    buf[5] = month[2];
    buf[6] = '-';
    buf[7] = static_cast<char>('0' + year / 1000 % 10);
    buf[8] = static_cast<char>('0' + year / 100 % 10);
    buf[9] = static_cast<char>('0' + year / 10 % 10);
    buf[10] = static_cast<char>('0' + year % 10);
    buf[11] = '\0';
    return 11;
}

std::size_t FormatTime(std::int64_t seconds, char* buf) {
    // Wraps any number of seconds into one day; the remainder of a negative number is negative, so
    // a day is added: -1 shows as 23:59:59.
    seconds %= kMaxTime + 1;
    if (seconds < 0) seconds += kMaxTime + 1;
    int h = static_cast<int>(seconds / 3600), m = static_cast<int>(seconds / 60 % 60),
        s = static_cast<int>(seconds % 60);
    buf[0] = static_cast<char>('0' + h / 10);
    buf[1] = static_cast<char>('0' + h % 10);
    buf[2] = ':';
    buf[3] = static_cast<char>('0' + m / 10);
    buf[4] = static_cast<char>('0' + m % 10);
    buf[5] = ':';
    buf[6] = static_cast<char>('0' + s / 10);
    buf[7] = static_cast<char>('0' + s % 10);
    buf[8] = '\0';
    return 8;
}

std::size_t FormatMoney(std::int64_t cents, char* buf) {
    char* p = buf;
    // Negating as unsigned also works for the smallest 64-bit value, which has no positive
    // counterpart. Taking the sign apart keeps it on amounts under one unit: -5 is "-0.05".
    std::uint64_t magnitude =
        cents < 0 ? 0 - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
    if (cents < 0) *p++ = '-';
    p = std::to_chars(p, buf + 30, magnitude / 100).ptr;
    *p++ = '.';
    *p++ = static_cast<char>('0' + magnitude % 100 / 10);
    *p++ = static_cast<char>('0' + magnitude % 10);
    *p = '\0';
    return static_cast<std::size_t>(p - buf);
}

std::size_t FormatInt(std::int64_t value, char* buf) {
    // The limit of 31 leaves the last byte of the buffer for the terminator, which to_chars does
    // not write.
    char* end = std::to_chars(buf, buf + 31, value).ptr;
    *end = '\0';
    return static_cast<std::size_t>(end - buf);
}

std::size_t FormatReal(double value, char* buf) {
    auto res = std::to_chars(buf, buf + 31, value);
    if (res.ec != std::errc()) {
        int n = std::snprintf(buf, 32, "%.17g", value);
        return n < 0 ? 0 : static_cast<std::size_t>(n);
    }
    *res.ptr = '\0';
    return static_cast<std::size_t>(res.ptr - buf);
}

std::int64_t Today() {
    // Built from the local calendar fields, so the day changes at local midnight rather than at
    // midnight UTC.
    struct tm local = LocalNow();
    return DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::int64_t NowTimeOfDay() {
    struct tm local = LocalNow();
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

} // namespace engine
