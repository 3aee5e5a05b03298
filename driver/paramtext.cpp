// Turning parameter values into statement text: each bound value written as mSQL reads it (an
// escaped quoted literal, a bare number, NULL) in place of its marker's slot in the prepared text.
#include "driver/datetime.h"
#include "driver/odbctypes.h"
#include "driver/paramtext.h"
#include "driver/sqltext.h"
#include "driver/statements.h"
#include "driver/unicode.h"


#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

bool IsAtExecLength(SQLLEN ind) {
    return ind == SQL_DATA_AT_EXEC || ind <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

// A parameter's value as text: in the application's buffer (text bound as it is sent), in sz
// (numbers, dates, times) or in owned (text converted on its way).
struct ValueText {
    const char* p = "";
    std::size_t n = 0;
    char sz[64];
    std::string owned;

    void Use(const char* s, std::size_t cb) {
        p = s;
        n = cb;
    }
    void UseFixed(const char* end) { Use(sz, static_cast<std::size_t>(end - sz)); }
    void UseOwned() { Use(owned.data(), owned.size()); }
};

template <typename T> static void IntegerText(ValueText* v, T value) {
    v->UseFixed(std::to_chars(v->sz, v->sz + sizeof v->sz, value).ptr);
}

// A normal double whose shortest text that reads back as it (std::to_chars) has at most 15
// significant digits: "%.15g" gives those very digits, since no other decimal of 15 digits lies
// as near the double. Written here in printf's form of "%.15g": the exponent form when the
// exponent is below -4 or above 14, else the digits with the point placed. False, nothing written,
// for any other double.
static bool ShortDoubleText(ValueText* v, double value) {
    const double magnitude = value < 0 ? -value : value;
    if (!(magnitude >= DBL_MIN && magnitude <= DBL_MAX)) return false;
    char sci[32];
    const char* end = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific).ptr;
    const char* e = static_cast<const char*>(std::memchr(sci, 'e', static_cast<std::size_t>(end - sci)));
    if (!e) return false;
    const char* p = sci;
    const bool fNegative = *p == '-';
    if (fNegative) p++;
    char digits[20];
    int n = 0;
    for (; p < e; p++)
        if (*p != '.') {
            if (n == 15) return false;
            digits[n++] = *p;
        }
    int exponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), end, exponent);
    if (exponent < -4 || exponent >= 15) { // the scientific text is printf's
        v->UseFixed(std::copy(static_cast<const char*>(sci), end, v->sz));
        return true;
    }
    char* out = v->sz;
    if (fNegative) *out++ = '-';
    if (exponent < 0) {
        *out++ = '0';
        *out++ = '.';
        for (int k = exponent + 1; k < 0; k++)
            *out++ = '0';
        out = std::copy(digits, digits + n, out);
    } else {
        for (int k = 0; k <= exponent; k++)
            *out++ = k < n ? digits[k] : '0';
        if (n > exponent + 1) {
            *out++ = '.';
            out = std::copy(digits + exponent + 1, digits + n, out);
        }
    }
    v->UseFixed(out);
    return true;
}

// The first of the texts "%.15g", "%.16g" and "%.17g" give that reads back as the same double,
// else the last; written by the C++ conversions, which give printf's text without its cost.
static void DoubleText(ValueText* v, double value) {
    if (ShortDoubleText(v, value)) return;
    char* end = v->sz;
    for (int precision = 15; precision <= 17; precision++) {
        end =
            std::to_chars(v->sz, v->sz + sizeof v->sz - 1, value, std::chars_format::general, precision).ptr;
        *end = '\0';
        double back = 0;
        const auto read = std::from_chars(v->sz, end, back);
        if (read.ec != std::errc() || read.ptr != end) back = std::strtod(v->sz, nullptr); // subnormals
        if (back == value) break;
    }
    v->UseFixed(end);
}

// value in decimal, zero-padded to width characters, the sign included: printf's "%0*ld".
static char* PutPadded(char* p, long value, int width) {
    const unsigned long magnitude =
        value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    if (value < 0) {
        *p++ = '-';
        width--;
    }
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    for (long k = end - digits; k < width; k++)
        *p++ = '0';
    std::memcpy(p, digits, static_cast<std::size_t>(end - digits));
    return p + (end - digits);
}

// mSQL's date text (05-Jan-1997) at p, as MsqlDateText writes it; returns its end.
static char* PutDate(char* p, long year, int month, long day) {
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    p = PutPadded(p, day, 2);
    *p++ = '-';
    std::memcpy(p, month >= 1 && month <= 12 ? kMonths + 3 * (month - 1) : "???", 3);
    p += 3;
    *p++ = '-';
    return PutPadded(p, year, 4);
}

// mSQL's time text (10:30:00) at p, as MsqlTimeText writes it; returns its end.
static char* PutTime(char* p, long hour, long minute, long second) {
    p = PutPadded(p, hour, 2);
    *p++ = ':';
    p = PutPadded(p, minute, 2);
    *p++ = ':';
    return PutPadded(p, second, 2);
}

// Puts a value that goes in bare (a number, NULL, a question mark), lower-cased when the prepared
// text was lower-cased ahead, as the whole text would have been.
static void PutBare(TextSink& out, const char* s, std::size_t n, bool fLower) {
    if (!fLower) return out.Put(s, n);
    for (std::size_t i = 0; i < n; i++)
        out.Put(s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i]);
}

// Puts the current value of a parameter bound with SQLSetParam into the statement text in place of
// its slot (delimiter: a quote or a blank): a text value between quotes is escaped as an mSQL string
// literal, between blanks it must read as a number. *pcbValue is read now, as ODBC defines it:
// SQL_NTS (or no variable) takes the text to its terminator, 0 or more that many bytes, and
// SQL_NULL_DATA sends NULL. Numbers go out in the text that reads back as the same value.
static SubstituteResult SubstituteSetParam(TextSink& out, char cDelimiter, const LPSTMT lpstmt, int k,
                                           bool fLower) {
    const void* pValue = lpstmt->pParamVar[k];
    const SQLLEN* pcb = lpstmt->pcbParam[k];
    const SQLLEN cb = pcb ? *pcb : SQL_NTS;
    if (cb == SQL_NULL_DATA) {
        PutBare(out, " NULL ", 6, fLower);
        return SUBST_OK;
    }
    ValueText v;
    switch (lpstmt->fSetParamCType[k]) {
    case SQL_C_CHAR: {
        const char* s = static_cast<const char*>(pValue);
        if (cb != SQL_NTS && cb < 0) return SUBST_BAD_LENGTH;
        const std::size_t n = cb == SQL_NTS ? std::strlen(s) : static_cast<std::size_t>(cb);
        if (std::memchr(s, '\0', n)) return SUBST_ZERO_BYTE;
        v.Use(s, n);
        break;
    }
    case SQL_C_LONG: {
        SQLINTEGER value;
        std::memcpy(&value, pValue, sizeof value);
        IntegerText(&v, value);
        break;
    }
    case SQL_C_FLOAT: {
        SQLREAL value;
        std::memcpy(&value, pValue, sizeof value);
        DoubleText(&v, value);
        break;
    }
    case SQL_C_DOUBLE: {
        SQLDOUBLE value;
        std::memcpy(&value, pValue, sizeof value);
        DoubleText(&v, value);
        break;
    }
    default:
        return SUBST_UNSUPPORTED;
    }
    if (cDelimiter != '\'') {
        if (!IsNumberText(v.p, v.n)) return SUBST_NOT_A_NUMBER;
        out.Put(' ');
        PutBare(out, v.p, v.n, fLower);
        out.Put(' ');
        return SUBST_OK;
    }
    out.Put('\'');
    out.PutEscaped(v.p, v.n);
    out.Put('\'');
    return SUBST_OK;
}

// An integer of C type fCType at pValue as text; false for a C type that is no integer.
static bool IntegerValueText(ValueText* v, SQLSMALLINT fCType, const void* pValue) {
    switch (fCType) {
    case SQL_C_BIT:
    case SQL_C_UTINYINT:
        IntegerText(v, static_cast<int>(*static_cast<const unsigned char*>(pValue)));
        return true;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
        IntegerText(v, static_cast<int>(*static_cast<const signed char*>(pValue)));
        return true;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
        IntegerText(v, static_cast<int>(*static_cast<const SQLSMALLINT*>(pValue)));
        return true;
    case SQL_C_USHORT:
        IntegerText(v, static_cast<int>(*static_cast<const SQLUSMALLINT*>(pValue)));
        return true;
    case SQL_C_LONG:
    case SQL_C_SLONG:
        IntegerText(v, *static_cast<const SQLINTEGER*>(pValue));
        return true;
    case SQL_C_ULONG:
        IntegerText(v, *static_cast<const SQLUINTEGER*>(pValue));
        return true;
    case SQL_C_SBIGINT:
        IntegerText(v, *static_cast<const SQLBIGINT*>(pValue));
        return true;
    case SQL_C_UBIGINT:
        IntegerText(v, *static_cast<const SQLUBIGINT*>(pValue));
        return true;
    default:
        return false;
    }
}

// A date, time or timestamp structure of C type fCType at pValue as mSQL's text, for a parameter of
// SQL type fSqlType; false for a C type that is none of them.
static bool DateTimeValueText(ValueText* v, SQLSMALLINT fCType, SQLSMALLINT fSqlType, const void* pValue) {
    switch (fCType) {
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: {
        const auto* d = static_cast<const DATE_STRUCT*>(pValue);
        v->UseFixed(PutDate(v->sz, d->year, d->month, d->day));
        return true;
    }
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: {
        const auto* t = static_cast<const TIME_STRUCT*>(pValue);
        v->UseFixed(PutTime(v->sz, t->hour, t->minute, t->second));
        return true;
    }
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: {
        // mSQL keeps dates and times apart: a date column takes the day, a time column the time.
        const auto* ts = static_cast<const TIMESTAMP_STRUCT*>(pValue);
        if (fSqlType == SQL_TIME || fSqlType == SQL_TYPE_TIME) {
            v->UseFixed(PutTime(v->sz, ts->hour, ts->minute, ts->second));
        } else if (fSqlType == SQL_DATE || fSqlType == SQL_TYPE_DATE ||
                   (ts->hour == 0 && ts->minute == 0 && ts->second == 0 && ts->fraction == 0)) {
            v->UseFixed(PutDate(v->sz, ts->year, ts->month, ts->day));
        } else {
            char* p = PutDate(v->sz, ts->year, ts->month, ts->day);
            *p++ = ' ';
            v->UseFixed(PutTime(p, ts->hour, ts->minute, ts->second));
        }
        return true;
    }
    default:
        return false;
    }
}

// The value of C type fCType at pValue (ind: its length, or SQL_NTS) as text, for a parameter of
// SQL type fSqlType: text as it is (wide text as UTF-8), numbers, dates and times in mSQL's text.
// A text with a zero byte is refused whole, never cut.
static SubstituteResult BoundValueText(ValueText* v, SQLSMALLINT fCType, SQLSMALLINT fSqlType, const void* pValue,
                                       SQLLEN ind) {
    switch (fCType) {
    case SQL_C_CHAR:
    case SQL_C_BINARY: {
        const char* s = static_cast<const char*>(pValue);
        const std::size_t n = ind >= 0 ? static_cast<std::size_t>(ind) : std::strlen(s);
        if (std::memchr(s, '\0', n)) return SUBST_ZERO_BYTE; // mSQL text cannot hold it; never cut
        v->Use(s, n);
        return SUBST_OK;
    }
    case SQL_C_WCHAR: {
        const SQLWCHAR* w = static_cast<const SQLWCHAR*>(pValue);
        std::size_t n = 0;
        if (ind >= 0) {
            n = static_cast<std::size_t>(ind) / WideUnitSize();
            if (WideTextLength(w, n) < n) return SUBST_ZERO_BYTE;
        } else {
            n = WideTextLength(w, SIZE_MAX);
        }
        AppendUtf8FromUtf16(&v->owned, w, n, false); // an unpaired surrogate becomes U+FFFD
        v->UseOwned();
        return SUBST_OK;
    }
    case SQL_C_FLOAT:
        DoubleText(v, *static_cast<const SQLREAL*>(pValue));
        return SUBST_OK;
    case SQL_C_DOUBLE:
        DoubleText(v, *static_cast<const SQLDOUBLE*>(pValue));
        return SUBST_OK;
    default:
        return IntegerValueText(v, fCType, pValue) || DateTimeValueText(v, fCType, fSqlType, pValue)
                   ? SUBST_OK
                   : SUBST_UNSUPPORTED;
    }
}

// What ODBC's date and time text bound for SQL type fSqlType becomes (IsoToMsqlText's kind): 'd'
// a date, 't' a time, 's' a timestamp; 0 for any other SQL type.
static char DateTimeKindOf(SQLSMALLINT fSqlType) {
    switch (Odbc2Type(fSqlType)) {
    case SQL_DATE:
        return 'd';
    case SQL_TIME:
        return 't';
    case SQL_TIMESTAMP:
        return 's';
    default:
        return 0;
    }
}

// Puts the current value of a parameter bound with SQLBindParameter into the statement text, with
// the slot's own delimiters replaced: quoted and escaped for character, date and time SQL types,
// bare for numbers, and NULL without quotes for SQL_NULL_DATA.
static SubstituteResult SubstituteBound(TextSink& out, const LPSTMT lpstmt, int k, bool fLower) {
    const SQLLEN* pInd = lpstmt->pParamInd[k];
    const void* pValue = lpstmt->pParamVar[k];
    SQLLEN ind = pInd ? *pInd : SQL_NTS;
    if (IsAtExecLength(ind)) { // the value SQLPutData gathered
        if (!lpstmt->fPutGiven[k]) return SUBST_UNSUPPORTED;
        if (lpstmt->fPutNull[k]) ind = SQL_NULL_DATA;
        pValue = lpstmt->sPutData[k].pszText ? lpstmt->sPutData[k].pszText : "";
        if (ind != SQL_NULL_DATA) ind = static_cast<SQLLEN>(lpstmt->cbPutData[k]);
    }
    if (ind == SQL_NULL_DATA || !pValue) {
        PutBare(out, "NULL", 4, fLower);
        return SUBST_OK;
    }
    if (ind < 0 && ind != SQL_NTS) return SUBST_BAD_LENGTH;
    const SQLSMALLINT fSqlType = lpstmt->fParamSqlType[k];
    SQLSMALLINT fCType = lpstmt->fParamCType[k];
    if (fCType == SQL_C_DEFAULT) fCType = DefaultCTypeOfSqlType(fSqlType);
    ValueText v;
    const SubstituteResult rc = BoundValueText(&v, fCType, fSqlType, pValue, ind);
    if (rc != SUBST_OK) return rc;

    const bool fTextValue = fCType == SQL_C_CHAR || fCType == SQL_C_WCHAR;
    // ODBC's date and time forms in a text value bound as a date, time or timestamp become mSQL's.
    std::string converted;
    if (fTextValue && DateTimeKindOf(fSqlType) && IsoToMsqlText(v.p, v.n, DateTimeKindOf(fSqlType), &converted)) {
        v.owned = std::move(converted);
        v.UseOwned();
    }
    // Many applications bind every value as text (Perl's DBI does, for numbers too). A number bound
    // as text for a numeric column goes in bare, since mSQL refuses a quoted literal there.
    bool fQuoted = IsQuotedSqlType(fSqlType);
    if (fQuoted && fTextValue && IsNumberText(v.p, v.n) && IsNumericSqlType(MarkerTargetSqlType(lpstmt, k + 1)))
        fQuoted = false;
    if (!fQuoted) {
        if (!IsNumberText(v.p, v.n)) return SUBST_NOT_A_NUMBER;
        PutBare(out, v.p, v.n, fLower);
        return SUBST_OK;
    }
    out.Put('\'');
    out.PutEscaped(v.p, v.n);
    out.Put('\'');
    return SUBST_OK;
}

SubstituteResult SubstituteParameters(TextSink& out, const LPSTMT lpstmt) {
    const char* q = lpstmt->pszQuery;
    const bool fLower = lpstmt->pszQueryLower != nullptr;
    const char* from = fLower ? lpstmt->pszQueryLower : q; // same length and places as q
    int iParam = 0;
    std::size_t i = 0; // the first character of q not yet put
    for (const char* pct; (pct = std::strchr(q + i, '%')) != nullptr;) {
        const std::size_t at = static_cast<std::size_t>(pct - q);
        if (at == i || !IsSlotAt(q, at - 1)) { // a percent sign of the text: doubled, it stands for one
            out.Put(from + i, at + 1 - i);
            i = at + (q[at + 1] == '%' ? 2 : 1);
            continue;
        }
        const std::size_t slot = at - 1;
        out.Put(from + i, slot - i);
        const int k = iParam++;
        SubstituteResult rc = SUBST_OK;
        if (k < MAX_PARAMS && lpstmt->fParamCType[k] != 0) {
            rc = SubstituteBound(out, lpstmt, k, fLower);
        } else if (k < MAX_PARAMS && lpstmt->fSetParamCType[k] != 0 && lpstmt->pParamVar[k] &&
                   q[slot + 2] != '?') {
            rc = SubstituteSetParam(out, q[slot], lpstmt, k, fLower);
        } else {
            out.Put(q[slot]);
            out.Put('?');
            out.Put(q[slot + 3]);
        }
        if (rc != SUBST_OK) return rc;
        i = slot + 4;
    }
    out.Put(from + i, std::strlen(q + i));
    return SUBST_OK;
}
