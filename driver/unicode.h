// Text between the wide entry points and the driver, which keeps and sends UTF-8. A wide character
// unit is what the driver manager in the process passes: UTF-16 in 2-byte units under unixODBC,
// UCS-4 in 4-byte units (wchar_t) under iODBC. Every function here reads and writes units of
// WideUnitSize() bytes, whatever the SQLWCHAR pointers they take say.
//
// The rule for lengths: a wide text argument's length counts characters (SQLWCHAR units), never
// bytes; SQL_NTS reads up to the terminator; a NULL pointer is no text. A wide output buffer's size
// and the length written back also count characters, except for column data and attribute values,
// whose lengths ODBC counts in bytes.
#ifndef QUELMINT_UNICODE_H
#define QUELMINT_UNICODE_H

#include "driver/driver.h"

#include <string>

// The bytes of one wide character unit in this process: 4 when iODBC is loaded, else 2.
std::size_t WideUnitSize();

// Appends n wide units as UTF-8. fStrict: false at the first unpaired surrogate (out then holds
// what came before it); otherwise an unpaired surrogate becomes U+FFFD and the result is true.
bool AppendUtf8FromUtf16(std::string* out, const SQLWCHAR* src, std::size_t n, bool fStrict);

// A wide text argument read by the rule above and converted to UTF-8.
struct WideArgument {
    std::string text; // the UTF-8 text (empty for NULL)
    bool fNull;       // the pointer was NULL
    bool fValid;      // false: a negative length other than SQL_NTS, or invalid UTF-16
    bool fBadLength;  // the length was the fault
};
WideArgument ReadWideArgument(const SQLWCHAR* pwsz, SQLINTEGER cch);

// The wide units before the first zero unit of p, looking at most at cchMax units.
std::size_t WideTextLength(const SQLWCHAR* p, std::size_t cchMax);

// The number of wide units the UTF-8 text s[0..n) takes. A byte that starts no valid UTF-8
// sequence counts as one character (U+FFFD).
std::size_t WideLength(const char* s, std::size_t n);

// Writes as much of the UTF-8 text s[0..n) as fits in cchMax - 1 wide units of out, whole characters
// only (a surrogate pair is never split), and a terminator (nothing at all when cchMax is 0).
// *pcbUsed (when not NULL) gets the bytes of s written. Returns the units written, terminator aside.
std::size_t PutWide(const char* s, std::size_t n, SQLWCHAR* out, std::size_t cchMax, std::size_t* pcbUsed);

// The worker's view of a converted argument: the UTF-8 text (NULL for no text) and its length for
// an SQLSMALLINT length argument (SQL_NTS past 32767 bytes).
const SQLCHAR* TextOf(const WideArgument& arg);
SQLSMALLINT ShortLength(const WideArgument& arg);

// Writes the UTF-8 text psz into the wide buffer out of cchMax characters as PutWide does (nothing
// when out is NULL) and its whole length in characters into *pcchWhole. True when it was cut.
bool PutWideText(const char* psz, SQLWCHAR* out, std::size_t cchMax, std::size_t* pcchWhole);

#endif
