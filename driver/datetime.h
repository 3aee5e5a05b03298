// Date and time text (datetime.cpp): mSQL's forms (05-Jan-1997, 10:30:00) and ODBC's (1997-01-05)
// read into ODBC's structures and written from them.
#ifndef QUELMINT_DATETIME_H
#define QUELMINT_DATETIME_H

#include <sql.h>
#include <sqlext.h>

#include <cstddef>
#include <cstdint>
#include <string>

// mSQL date text (05-Jan-1997), or ODBC's (1997-01-05), to a DATE_STRUCT: 0 valid, -1 wrong shape,
// -2 unknown month (name or number), -3 day out of range. The structure is always filled: year 1, month 1, day 1 on any failure.
int ConvertmSQLDateToStandardSQLDate(const char* mSQLDate, DATE_STRUCT* SQLDate);
// mSQL time text (10:30:00) to a TIME_STRUCT: 0 valid, -1 wrong shape, -2 out of range. The
// structure is always filled: 1, 1, 1 on any failure.
int ConvertmSQLTimeToStandardSQLTime(const char* mSQLTime, TIME_STRUCT* SQLTime);
// True when year is a leap year of the Gregorian calendar.
bool IsLeapYear(std::int32_t year);
// A date or time text to a TIMESTAMP_STRUCT: a date gives midnight of that day, a time gives that
// time on today's (local) date. 0 when the text was a valid date or time, else -1 and 1 in every
// field but the fraction, which is 0.
int ConvertmSQLTextToTimestamp(const char* pszText, TIMESTAMP_STRUCT* pTimestamp);
// mSQL's date text of a day (05-Jan-1997); an impossible month gives a text the server refuses as a date.
std::string MsqlDateText(int year, int month, int day);
// The date a column of type date holds, in mSQL's text (31-Dec-1999), as ODBC's text (1999-12-31):
// 10 characters and a terminator into pszIso (at least 11 bytes). False, nothing written, for any
// other text.
bool MsqlDateToIsoText(const char* pszText, char* pszIso);
// The day `days` after 1970-01-01 (negative: before) as a DATE_STRUCT, for days within years 1 to
// 9999; false, nothing written, outside them. How a typed date of a result is read.
bool DateOfDays(std::int64_t days, DATE_STRUCT* pDate);
// The same day as ODBC's text (1999-12-31): 10 characters and a terminator into pszIso.
bool IsoDateOfDays(std::int64_t days, char* pszIso);
// mSQL's time text (10:30:00).
std::string MsqlTimeText(int hour, int minute, int second);
// ODBC's date and time text (1998-05-13, 10:30:00, 1998-05-13 10:30:00[.fff]) in s[0..n) as mSQL's
// text: cKind 'd' a date (a timestamp gives its day), 't' a time, 's' a timestamp (its day alone at
// midnight, else day and time). False, *out untouched, when the text is not in ODBC's form.
bool IsoToMsqlText(const char* s, std::size_t n, char cKind, std::string* out);

#endif
