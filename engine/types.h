// The mSQL column types: their codes, the stored forms the backend keeps, and the text forms the
// client receives. Dates are kept as days since 1970-01-01, times as seconds since midnight and
// money as whole cents, so that the backend compares and sorts them correctly.
#ifndef QUELMINT_ENGINE_TYPES_H
#define QUELMINT_ENGINE_TYPES_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "result/result.h"

namespace engine {

// The mSQL type codes, by their names in result/result.h (where their values are defined).
constexpr int kInt = INT_TYPE;
constexpr int kChar = CHAR_TYPE;
constexpr int kReal = REAL_TYPE;
constexpr int kIdent = IDENT_TYPE;
constexpr int kNull = NULL_TYPE;
constexpr int kText = TEXT_TYPE;
constexpr int kDate = DATE_TYPE;
constexpr int kUint = UINT_TYPE;
constexpr int kMoney = MONEY_TYPE;
constexpr int kTime = TIME_TYPE;
constexpr int kIndex = IDX_TYPE;

// The values a date, time or money column can hold: what their text forms can show (years 1 to
// 9999, a time of day, cents that fit a 64-bit number). Stored values outside are refused.
constexpr std::int64_t kMinDate = -719162; // 01-Jan-0001
constexpr std::int64_t kMaxDate = 2932896; // 31-Dec-9999
constexpr std::int64_t kMaxTime = 86399;   // 23:59:59
constexpr std::int64_t kMaxMoney = INT64_MAX;

// The type named by word (lower case), or 0. char and text take a length in the declaration.
int TypeFromName(const std::string& word);
// The length reported for a column of a fixed-size type.
int FixedLength(int type);

// Parses "5-jan-1997", "05-Jan-97" or ODBC's "1997-01-05" into days since 1970-01-01; false when it
// is not a valid date.
bool ParseDate(const std::string& text, std::int64_t* days);
// Parses "H:MM:SS" into seconds since midnight; false when it is not a valid time.
bool ParseTime(const std::string& text, std::int64_t* seconds);
// Parses an unsigned decimal number text into cents, rounding half away from zero; false on overflow.
bool ParseMoney(const std::string& text, bool negative, std::int64_t* cents);

// Text forms; each writes into buf (at least 32 bytes) and returns the length. FormatDate writes
// nothing and returns 0 for days outside kMinDate..kMaxDate.
std::size_t FormatDate(std::int64_t days, char* buf);
std::size_t FormatTime(std::int64_t seconds, char* buf);
std::size_t FormatMoney(std::int64_t cents, char* buf);
std::size_t FormatInt(std::int64_t value, char* buf);
// The shortest text that reads back to the same double: 2.5, 0.1, 1e+20.
std::size_t FormatReal(double value, char* buf);

// Today in days since 1970-01-01 and now in seconds since midnight, local time.
std::int64_t Today();
std::int64_t NowTimeOfDay();

} // namespace engine

#endif
