// Execution: parameter substitution into the statement text, sending it, and SQLNativeSql.
#include "driver/cursor.h"
#include "driver/positioned.h"
#include "driver/sqltext.h"
#include "driver/statements.h"
#include "driver/unicode.h"
#include "driver/views.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// ---- Building the statement text ----

enum SubstituteResult { SUBST_OK, SUBST_NOT_A_NUMBER, SUBST_UNSUPPORTED, SUBST_ZERO_BYTE, SUBST_BAD_LENGTH };

// True for a length that asks for the value at execution (SQL_DATA_AT_EXEC, SQL_LEN_DATA_AT_EXEC(n)).
static bool IsAtExecLength(SQLLEN ind) {
    return ind == SQL_DATA_AT_EXEC || ind <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

// True for SQL types whose values mSQL takes as quoted literals.
static bool IsQuotedSqlType(SQLSMALLINT fSqlType) {
    switch (fSqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
    case SQL_DATE:
    case SQL_TIME:
    case SQL_TIMESTAMP:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        return true;
    default:
        return false;
    }
}

static bool IsNumericSqlType(SQLSMALLINT fSqlType) {
    switch (fSqlType) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return true;
    default:
        return false;
    }
}

// The C type SQL_C_DEFAULT stands for with a parameter of SQL type fSqlType.
static SQLSMALLINT DefaultCType(SQLSMALLINT fSqlType) {
    switch (fSqlType) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIT:
        return SQL_C_SLONG;
    case SQL_BIGINT:
        return SQL_C_SBIGINT;
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return SQL_C_DOUBLE;
    case SQL_DATE:
    case SQL_TYPE_DATE:
        return SQL_C_DATE;
    case SQL_TIME:
    case SQL_TYPE_TIME:
        return SQL_C_TIME;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
        return SQL_C_TIMESTAMP;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return SQL_C_WCHAR;
    default:
        return SQL_C_CHAR;
    }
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
    if (fCType == SQL_C_DEFAULT) fCType = DefaultCType(fSqlType);
    bool fQuoted = IsQuotedSqlType(fSqlType);

    ValueText v;
    switch (fCType) {
    case SQL_C_CHAR:
    case SQL_C_BINARY: {
        const char* s = static_cast<const char*>(pValue);
        const std::size_t n = ind >= 0 ? static_cast<std::size_t>(ind) : std::strlen(s);
        if (std::memchr(s, '\0', n)) return SUBST_ZERO_BYTE; // mSQL text cannot hold it; never cut
        v.Use(s, n);
        break;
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
        AppendUtf8FromUtf16(&v.owned, w, n, false); // an unpaired surrogate becomes U+FFFD
        v.UseOwned();
        break;
    }
    case SQL_C_BIT:
    case SQL_C_UTINYINT:
        IntegerText(&v, static_cast<int>(*static_cast<const unsigned char*>(pValue)));
        break;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
        IntegerText(&v, static_cast<int>(*static_cast<const signed char*>(pValue)));
        break;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
        IntegerText(&v, static_cast<int>(*static_cast<const SQLSMALLINT*>(pValue)));
        break;
    case SQL_C_USHORT:
        IntegerText(&v, static_cast<int>(*static_cast<const SQLUSMALLINT*>(pValue)));
        break;
    case SQL_C_LONG:
    case SQL_C_SLONG:
        IntegerText(&v, *static_cast<const SQLINTEGER*>(pValue));
        break;
    case SQL_C_ULONG:
        IntegerText(&v, *static_cast<const SQLUINTEGER*>(pValue));
        break;
    case SQL_C_SBIGINT:
        IntegerText(&v, *static_cast<const SQLBIGINT*>(pValue));
        break;
    case SQL_C_UBIGINT:
        IntegerText(&v, *static_cast<const SQLUBIGINT*>(pValue));
        break;
    case SQL_C_FLOAT:
        DoubleText(&v, *static_cast<const SQLREAL*>(pValue));
        break;
    case SQL_C_DOUBLE:
        DoubleText(&v, *static_cast<const SQLDOUBLE*>(pValue));
        break;
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: {
        const auto* d = static_cast<const DATE_STRUCT*>(pValue);
        v.UseFixed(PutDate(v.sz, d->year, d->month, d->day));
        break;
    }
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: {
        const auto* t = static_cast<const TIME_STRUCT*>(pValue);
        v.UseFixed(PutTime(v.sz, t->hour, t->minute, t->second));
        break;
    }
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: {
        // mSQL keeps dates and times apart: a date column takes the day, a time column the time.
        const auto* ts = static_cast<const TIMESTAMP_STRUCT*>(pValue);
        if (fSqlType == SQL_TIME || fSqlType == SQL_TYPE_TIME) {
            v.UseFixed(PutTime(v.sz, ts->hour, ts->minute, ts->second));
        } else if (fSqlType == SQL_DATE || fSqlType == SQL_TYPE_DATE ||
                   (ts->hour == 0 && ts->minute == 0 && ts->second == 0 && ts->fraction == 0)) {
            v.UseFixed(PutDate(v.sz, ts->year, ts->month, ts->day));
        } else {
            char* p = PutDate(v.sz, ts->year, ts->month, ts->day);
            *p++ = ' ';
            v.UseFixed(PutTime(p, ts->hour, ts->minute, ts->second));
        }
        break;
    }
    default:
        return SUBST_UNSUPPORTED;
    }
    // ODBC's date and time forms in a text value bound as a date, time or timestamp become mSQL's.
    if (fCType == SQL_C_CHAR || fCType == SQL_C_WCHAR) {
        std::string converted;
        const char cKind = fSqlType == SQL_DATE || fSqlType == SQL_TYPE_DATE             ? 'd'
                           : fSqlType == SQL_TIME || fSqlType == SQL_TYPE_TIME           ? 't'
                           : fSqlType == SQL_TIMESTAMP || fSqlType == SQL_TYPE_TIMESTAMP ? 's'
                                                                                         : 0;
        if (cKind && IsoToMsqlText(v.p, v.n, cKind, &converted)) {
            v.owned = std::move(converted);
            v.UseOwned();
        }
    }
    // Many applications bind every value as text (Perl's DBI does, for numbers too). A number bound
    // as text for a numeric column goes in bare, since mSQL refuses a quoted literal there.
    const bool fTextValue = fCType == SQL_C_CHAR || fCType == SQL_C_WCHAR;
    if (fQuoted && fTextValue && IsNumberText(v.p, v.n) &&
        IsNumericSqlType(MarkerTargetSqlType(lpstmt, k + 1)))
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

// Puts the prepared text with every slot replaced: a doubled percent sign becomes one, a bound slot
// its parameter's current value, an unbound one a question mark between its delimiters. The n-th
// slot takes parameter n, bound or not. The text between slots is copied from the lower-cased copy
// when SQLPrepare made one; the values that go in bare are then lower-cased as they are put.
static SubstituteResult SubstituteParameters(TextSink& out, const LPSTMT lpstmt) {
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

// ---- Entry points ----

const char* StateOfErrorKind(int kind) {
    switch (kind) {
    case MSQL_ERR_SYNTAX:
    case MSQL_ERR_ACCESS_DENIED:
        return "37000";
    case MSQL_ERR_UNKNOWN_TABLE:
        return "S0002";
    case MSQL_ERR_UNKNOWN_FIELD:
        return "S0022";
    case MSQL_ERR_CONSTRAINT:
        return "23000";
    case MSQL_ERR_WRONG_TYPE:
        return "22005";
    case MSQL_ERR_OUT_OF_RANGE:
        return "22003";
    case MSQL_ERR_BAD_DATETIME:
        return "22008";
    case MSQL_ERR_CONNECTION_LOST:
    case MSQL_ERR_CANNOT_CONNECT:
        return "08S01";
    case MSQL_ERR_CANCELLED:
        return "S1008";
    case MSQL_ERR_TIMEOUT:
        return "S1T00";
    case MSQL_ERR_READ_ONLY:
        return "25006";
    default:
        return "S1000";
    }
}

// Writes the '+' trace line with the text about to be sent, cut to a bounded length on a character
// boundary of UTF-8.
static void TraceSentText(const char* text) {
    if (LogLevel() < 2) return;
    const std::size_t kMax = 1000;
    std::size_t n = std::strlen(text);
    const bool fCut = n > kMax;
    if (fCut) {
        n = kMax;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            n--;
    }
    LogEntry('+', "[SQLExecute] sending \"%.*s\"%s", static_cast<int>(n), text, fCut ? " (cut)" : "");
}

// The message of a failed substitution, recorded with its SQLSTATE.
static SQLRETURN FailSubstitution(LPSTMT lpstmt, SubstituteResult rc) {
    switch (rc) {
    case SUBST_NOT_A_NUMBER:
        return Fail(lpstmt, "22005", "[SQLExecute] parameter value is not a number");
    case SUBST_ZERO_BYTE:
        return Fail(lpstmt, "22005",
                    "[SQLExecute] parameter value holds a zero byte, which mSQL text cannot carry");
    case SUBST_BAD_LENGTH:
        return Fail(lpstmt, "S1090", "[SQLExecute] invalid parameter length");
    default:
        return Fail(lpstmt, "S1C00", "[SQLExecute] parameter C type is not supported");
    }
}

// Builds the statement text in the statement's own buffer (grown as needed), lets the view
// emulation handle or rewrite it, sends it and takes the result. Every value, data at execution
// included, is at hand.
static SQLRETURN RunStatement(LPSTMT lpstmt) {
    LPDBC lpdbc = lpstmt->pSqlDbc;
    if (!SyncTransactionMode(lpdbc)) {
        msqlGetErrMsg(lpstmt->szMsqlErrorMsg);
        return FailWithCause(lpstmt, StateOfErrorKind(msqlGetErrorKind()), "[SQLExecute] cannot execute",
                             "[SQLExecute] cannot execute (%s)");
    }
    // Built in one pass behind the text the buffer holds, then moved to its front, so that a text
    // that cannot be built or would not fit leaves the buffer as it was. A text that did not fit
    // is built again once the buffer is grown to its measure (with room for a few more bytes, as
    // values change their lengths from one execution to the next).
    TextBuffer* buffer = &lpstmt->sStatementText;
    const std::size_t at = buffer->pszText ? std::strlen(buffer->pszText) + 1 : 0;
    TextSink sink = {buffer->pszText ? buffer->pszText + at : nullptr,
                     buffer->cbAlloc > at ? buffer->cbAlloc - at - 1 : 0, 0};
    SubstituteResult built = SubstituteParameters(sink, lpstmt);
    if (built != SUBST_OK) return FailSubstitution(lpstmt, built);
    if (sink.len + 1 > STATEMENT_TEXT_LIMIT)
        return Fail(lpstmt, "S1000", "[SQLExecute] statement too long (more than 16 MB)");
    if (sink.Overflowed() || !buffer->pszText) {
        const std::size_t cbSlack = sink.len < 4096 ? sink.len : 4096;
        if (!ReserveText(buffer, at + sink.len + 1 + cbSlack))
            return Fail(lpstmt, "S1001", "[SQLExecute] memory allocation error");
        sink = {buffer->pszText + at, sink.len, 0};
        built = SubstituteParameters(sink, lpstmt);
        if (built != SUBST_OK) return FailSubstitution(lpstmt, built);
    }
    std::memmove(buffer->pszText, buffer->pszText + at, sink.Written());
    buffer->pszText[sink.Written()] = '\0';
    char* T = buffer->pszText;
    if (!lpstmt->pszQueryLower) LowerCaseOutsideLiterals(T);

    // The time limit is the statement's own; the client library keeps the last one given.
    if (lpstmt->uQueryTimeout != 0 || lpdbc->uTimeoutSent != 0) {
        const SQLULEN uLimit = lpstmt->uQueryTimeout < 2000000 ? lpstmt->uQueryTimeout : 2000000;
        msqlSetQueryTimeout(lpdbc->hDbSocket, static_cast<int>(uLimit));
        lpdbc->uTimeoutSent = uLimit;
    }
    // A positioned update or delete is turned onto its one row (asking the server which), before
    // a view it names is applied.
    bool fNoRow = false;
    lpstmt->fExecuting = 1;
    SQLRETURN rc = ApplyPositioned(lpstmt, &fNoRow);
    lpstmt->fExecuting = 0;
    if (rc != SQL_SUCCESS) return rc;
    if (fNoRow) {
        ReplaceResult(lpstmt, nullptr);
        lpstmt->cRows = 0;
        return Warn(lpstmt, "01001", "[SQLExecute] the cursor's row is no longer there; nothing was changed");
    }
    bool fDone = false;
    rc = EmulateViews(lpstmt, &fDone);
    if (rc != SQL_SUCCESS || fDone) return rc;

    TraceSentText(lpstmt->sStatementText.pszText);
    if (lpstmt->pParamBatch) // a set of an array: sent with the others (paramarray.cpp)
        return QueueParameterSet(lpstmt->pParamBatch, lpstmt->sStatementText.pszText)
                   ? SQL_SUCCESS
                   : Fail(lpstmt, "S1001", "[SQLExecute] memory allocation error");
    lpstmt->fExecuting = 1;
    std::int32_t cRows = msqlQuery(lpdbc->hDbSocket, lpstmt->sStatementText.pszText);
    lpstmt->fExecuting = 0;
    lpstmt->cRows = cRows;
    if (cRows < 0) {
        msqlGetErrMsg(lpstmt->szMsqlErrorMsg);
        return FailWithCause(lpstmt, StateOfErrorKind(msqlGetErrorKind()), "[SQLExecute] cannot execute",
                             "[SQLExecute] cannot execute (%s)");
    }
    ReplaceResult(lpstmt, msqlStoreResult());
    return Exit("SQLExecute", SQL_SUCCESS);
}

// The next parameter at or after k whose value comes at execution; -1 when none.
static int NextAtExecParameter(const LPSTMT lpstmt, int k) {
    const int ciMarkers = CountMarkers(lpstmt->pszQuery);
    for (; k < MAX_PARAMS && k < ciMarkers; k++)
        if (lpstmt->fParamCType[k] != 0 && lpstmt->pParamInd[k] && IsAtExecLength(*lpstmt->pParamInd[k]))
            return k;
    return -1;
}

// SQLExecute's work on a tested, locked statement: asks for the values that come at execution
// (SQL_NEED_DATA; SQLParamData runs the statement once they are in), or runs it.
static SQLRETURN ExecuteStatement(LPSTMT lpstmt) {
    LPDBC lpdbc = lpstmt->pSqlDbc;
    if (lpdbc->hDbSocket < 0) return Fail(lpstmt, "40003", "[SQLExecute] no connection to database");
    if (!lpstmt->pszQuery) return Fail(lpstmt, "S1010", "[SQLExecute] no prepared statement");
    if (lpstmt->iNeedData != 0) return Fail(lpstmt, "S1010", "[SQLExecute] data at execution is pending");
    // The bindings of an array may point at nothing until the bind offset is added (paramarray.cpp).
    if (ParamsetSize(lpstmt) > 1) return RunParameterArray(lpstmt, RunStatement);
    if (NextAtExecParameter(lpstmt, 0) >= 0) {
        for (int k = 0; k < MAX_PARAMS; k++) {
            lpstmt->fPutGiven[k] = lpstmt->fPutNull[k] = 0;
            lpstmt->cbPutData[k] = 0;
        }
        lpstmt->iNeedData = -1;
        return Exit("SQLExecute", SQL_NEED_DATA);
    }
    return RunStatement(lpstmt);
}

static void TraceExecuteArguments(LPSTMT lpstmt) {
    LogEntry(' ', "[SQLExecute] lpstmt = $%08lX", (unsigned long)lpstmt);
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT hstmt) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    TraceExecuteArguments(lpstmt);
    if (!IsStmt(lpstmt) || !IsDbc(lpstmt->pSqlDbc)) return InvalidHandle("[SQLExecute] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return ExecuteStatement(lpstmt);
}

SQLRETURN PrepareAndExecute(LPSTMT lpstmt, const SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
    SQLRETURN rc = PrepareStatement(lpstmt, szSqlStr, cbSqlStr);
    if (rc != SQL_SUCCESS) return rc;
    TraceExecuteArguments(lpstmt);
    return IsDbc(lpstmt->pSqlDbc) ? ExecuteStatement(lpstmt) : InvalidHandle("[SQLExecute] NULL == lpstmt");
}

// Prepares and executes under one lock. The trace is that of SQLPrepare and SQLExecute called in
// turn, between SQLExecDirect's arguments and its own closing line.
SQLRETURN SQL_API SQLExecDirect(SQLHSTMT hstmt, SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLExecDirect] lpstmt   = $%08lX", (unsigned long)hstmt);
    LogEntry(' ', "                szSqlStr = $%08lX", (unsigned long)szSqlStr);
    LogEntry(' ', "                cbSqlStr =  %5d", cbSqlStr);
    TracePrepareArguments(lpstmt, szSqlStr, cbSqlStr);
    SQLRETURN rc = SQL_INVALID_HANDLE;
    if (!IsStmt(lpstmt)) {
        InvalidPrepareHandle();
    } else {
        ConnectionLock lock(lpstmt);
        rc = PrepareAndExecute(lpstmt, szSqlStr, cbSqlStr);
    }
    if (rc != SQL_SUCCESS) {
        LogEntry('<', "[SQLExecDirect] SQL_??? (%d)", rc);
        return rc;
    }
    LogEntry('<', "[SQLExecute] SQL_SUCCESS");
    return SQL_SUCCESS;
}

// From another thread while the statement runs: asks the client library to stop it (the running
// call then fails with "S1008"); the connection's lock is not taken, since the running call holds it.
// Otherwise ends an exchange of data at execution.
SQLRETURN SQL_API SQLCancel(SQLHSTMT hstmt) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLCancel] lpstmt = $%08lX", (unsigned long)lpstmt);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLCancel] NULL == lpstmt");
    if (lpstmt->fExecuting) {
        msqlCancel(lpstmt->pSqlDbc->hDbSocket);
        return Exit("SQLCancel", SQL_SUCCESS);
    }
    ConnectionLock lock(lpstmt);
    lpstmt->iNeedData = 0;
    return Exit("SQLCancel", SQL_SUCCESS);
}

// Data at execution: each call hands back the next such parameter's rgbValue (SQL_NEED_DATA) for
// SQLPutData to fill; the call after the last one runs the statement.
SQLRETURN SQL_API SQLParamData(SQLHSTMT hstmt, SQLPOINTER* prgbValue) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLParamData] lpstmt    = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "               prgbValue = $%08lX", (unsigned long)prgbValue);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLParamData] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    if (lpstmt->iNeedData == 0)
        return Fail(lpstmt, "S1010", "[SQLParamData] no data at execution is pending");
    const int next = NextAtExecParameter(lpstmt, lpstmt->iNeedData < 0 ? 0 : lpstmt->iNeedData);
    if (next >= 0) {
        lpstmt->iNeedData = next + 1;
        if (prgbValue) *prgbValue = lpstmt->pParamVar[next];
        return Exit("SQLParamData", SQL_NEED_DATA);
    }
    lpstmt->iNeedData = 0;
    if (lpstmt->pSqlDbc->hDbSocket < 0)
        return Fail(lpstmt, "40003", "[SQLExecute] no connection to database");
    return RunStatement(lpstmt);
}

// Appends a piece of the value of the parameter SQLParamData named: text and binary values in
// pieces (SQL_NTS: to the terminator), any other C type whole; SQL_NULL_DATA makes it NULL.
SQLRETURN SQL_API SQLPutData(SQLHSTMT hstmt, SQLPOINTER rgbValue, SQLLEN cbValue) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLPutData] lpstmt   = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "             rgbValue = $%08lX", (unsigned long)rgbValue);
    LogEntry(' ', "             cbValue  =  %5ld", (long)cbValue);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLPutData] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    if (lpstmt->iNeedData <= 0) return Fail(lpstmt, "S1010", "[SQLPutData] no parameter is waiting for data");
    const int k = lpstmt->iNeedData - 1;
    lpstmt->fPutGiven[k] = 1;
    if (cbValue == SQL_NULL_DATA) {
        lpstmt->fPutNull[k] = 1;
        return Exit("SQLPutData", SQL_SUCCESS);
    }
    SQLSMALLINT fCType = lpstmt->fParamCType[k];
    if (fCType == SQL_C_DEFAULT) fCType = DefaultCType(lpstmt->fParamSqlType[k]);
    std::size_t n = 0;
    bool fWhole = false;
    if (fCType == SQL_C_CHAR || fCType == SQL_C_BINARY || fCType == SQL_C_WCHAR) {
        if (cbValue == SQL_NTS && rgbValue) {
            if (fCType == SQL_C_WCHAR) {
                n = WideTextLength(static_cast<const SQLWCHAR*>(rgbValue), SIZE_MAX) * WideUnitSize();
            } else {
                n = std::strlen(static_cast<const char*>(rgbValue));
            }
        } else if (cbValue < 0) {
            return Fail(lpstmt, "S1090", "[SQLPutData] invalid string or buffer length");
        } else {
            n = static_cast<std::size_t>(cbValue);
        }
    } else {
        const SQLLEN cbFixed = FixedCTypeLength(fCType);
        if (cbFixed <= 0) return Fail(lpstmt, "S1C00", "[SQLPutData] parameter C type is not supported");
        n = static_cast<std::size_t>(cbFixed);
        fWhole = true;
    }
    if (n > 0 && !rgbValue) return Fail(lpstmt, "S1009", "[SQLPutData] NULL == rgbValue");
    TextBuffer* piece = &lpstmt->sPutData[k];
    const std::size_t at = fWhole ? 0 : lpstmt->cbPutData[k];
    if (at + n + 1 > STATEMENT_TEXT_LIMIT)
        return Fail(lpstmt, "S1000", "[SQLPutData] value too long (more than 16 MB)");
    if (!ReserveText(piece, at + n + 1)) return Fail(lpstmt, "S1001", "[SQLPutData] memory allocation error");
    if (n > 0) std::memcpy(piece->pszText + at, rgbValue, n);
    piece->pszText[at + n] = '\0';
    lpstmt->cbPutData[k] = at + n;
    lpstmt->fPutNull[k] = 0;
    return Exit("SQLPutData", SQL_SUCCESS);
}

// The text as SQLExecute sends it when no view is involved: lower-cased outside single-quoted
// literals, markers left as they are. Cut to the buffer with "01004".
SQLRETURN SQL_API SQLNativeSql(SQLHDBC hdbc, SQLCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn, SQLCHAR* szSqlStr,
                               SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLNativeSql] lpdbc       = $%08lX", (unsigned long)lpdbc);
    LogEntry(' ', "               szSqlStrIn  = $%08lX", (unsigned long)szSqlStrIn);
    LogEntry(' ', "               cbSqlStrIn  =  %5d", (int)cbSqlStrIn);
    LogEntry(' ', "               szSqlStr    = $%08lX", (unsigned long)szSqlStr);
    LogEntry(' ', "               cbSqlStrMax =  %5d", (int)cbSqlStrMax);
    LogEntry(' ', "               pcbSqlStr   = $%08lX", (unsigned long)pcbSqlStr);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLNativeSql] NULL == lpdbc");
    ConnectionLock lock(lpdbc);
    return TranslateToNative(lpdbc, szSqlStrIn, cbSqlStrIn, szSqlStr, cbSqlStrMax, pcbSqlStr);
}

SQLRETURN TranslateToNative(LPDBC lpdbc, const SQLCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn, SQLCHAR* szSqlStr,
                            SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr) {
    if (!szSqlStrIn) return Fail(lpdbc, "S1009", "[SQLNativeSql] NULL == szSqlStrIn");
    const TextArgument in = ReadTextArgument(szSqlStrIn, cbSqlStrIn);
    if (!in.fValid) return Fail(lpdbc, "S1090", "[SQLNativeSql] invalid string length");
    std::string text(in.p, in.cb);
    LowerCaseOutsideLiterals(&text[0]);
    if (pcbSqlStr) *pcbSqlStr = static_cast<SQLINTEGER>(text.size());
    if (!szSqlStr) return Exit("SQLNativeSql", SQL_SUCCESS);
    if (cbSqlStrMax <= 0) return Fail(lpdbc, "S1090", "[SQLNativeSql] invalid buffer length");
    CopyBounded(reinterpret_cast<char*>(szSqlStr), static_cast<std::size_t>(cbSqlStrMax), text.c_str());
    if (text.size() >= static_cast<std::size_t>(cbSqlStrMax))
        return Warn(lpdbc, "01004", "[SQLNativeSql] data truncated");
    return Exit("SQLNativeSql", SQL_SUCCESS);
}
