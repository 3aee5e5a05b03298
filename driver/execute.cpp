// Execution: parameter substitution, lower-casing, view emulation and "current of" rewriting.
#include "driver/driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// ---- The view list ----

// The head of the process-wide list; only its Next is used.
static tViewList ViewList;
// The first SQLExecute of the process empties the list.
static bool ekakerta = true;

tViewList* ViewListHead() {
    return &ViewList;
}
const tViewList* FirstView() {
    return ViewList.Next;
}

// The first view whose name contains pszName, NULL when none.
static tViewList* FindView(const char* pszName, tViewList* pHead) {
    for (tViewList* p = pHead->Next; p; p = p->Next)
        if (std::strstr(p->ViewName, pszName)) return p;
    return nullptr;
}

std::int32_t AddNewView(const char* ViewName, const char* ViewCommand, const char* RealName,
                        tViewList* pHead) {
    if (!pHead) return -1;
    if (!ViewName) return -4;
    if (!RealName) return -5;
    if (!ViewCommand) return -6;
    if (FindView(ViewName, pHead)) return -2;
    tViewList* pNew = static_cast<tViewList*>(std::calloc(1, sizeof(tViewList)));
    if (!pNew) return -3;
    CopyBounded(pNew->ViewName, sizeof pNew->ViewName, ViewName);
    CopyBounded(pNew->RealName, sizeof pNew->RealName, RealName);
    CopyBounded(pNew->ViewCommand, sizeof pNew->ViewCommand, ViewCommand);
    tViewList* pLast = pHead;
    while (pLast->Next)
        pLast = pLast->Next;
    pLast->Next = pNew;
    return 0;
}

std::int32_t DeleteFromViewListByViewName(const char* ViewName, tViewList* pHead) {
    if (!pHead) return -1;
    if (!pHead->Next) return -2;
    if (!ViewName) return -3;
    for (tViewList* pPrev = pHead; pPrev->Next; pPrev = pPrev->Next) {
        tViewList* p = pPrev->Next;
        if (!std::strstr(p->ViewName, ViewName)) continue;
        pPrev->Next = p->Next;
        std::free(p);
        return 0;
    }
    return -3;
}

std::int32_t GetViewCommandByViewName(const char* ViewName, char* ViewCommand, tViewList* pHead) {
    if (!ViewCommand) return -1;
    ViewCommand[0] = '\0';
    if (!pHead) return -1;
    const tViewList* p = ViewName ? FindView(ViewName, pHead) : nullptr;
    if (!p) return -3;
    CopyBounded(ViewCommand, VIEW_COMMAND_SIZE, p->ViewCommand);
    return 0;
}

std::int32_t GetRealNameByViewName(const char* ViewName, char* RealName, tViewList* pHead) {
    if (!RealName) return -1;
    RealName[0] = '\0';
    if (!pHead) return -1;
    const tViewList* p = ViewName ? FindView(ViewName, pHead) : nullptr;
    if (!p) return -3;
    CopyBounded(RealName, VIEW_NAME_SIZE, p->RealName);
    return 0;
}

std::int32_t CopyCut(const char* Source, const char* EndCutText, char* TargetText, std::size_t cbTarget) {
    if (!Source) return -1;
    if (!TargetText) return -2;
    if (cbTarget == 0) return -3;
    const char* end = EndCutText ? std::strstr(Source, EndCutText) : nullptr;
    std::size_t n = end ? static_cast<std::size_t>(end - Source) : 0;
    bool fCut = n > cbTarget - 1;
    if (fCut) n = cbTarget - 1;
    std::memcpy(TargetText, Source, n);
    TargetText[n] = '\0';
    return fCut ? -3 : 0;
}

// ---- Building the statement text ----

namespace {

// The executable text under construction: counts every character, and writes only when it has a
// buffer and the character fits, so a first pass can measure what a second pass writes.
struct TextSink {
    char* dst;       // NULL: measure only
    std::size_t cap; // bytes available in dst, the terminator included
    std::size_t len; // characters put so far
    void Put(char c) {
        if (dst && len + 1 < cap) dst[len] = c;
        len++;
    }
    void Put(const char* s, std::size_t n) {
        for (std::size_t i = 0; i < n; i++)
            Put(s[i]);
    }
    bool Fits() const { return len + 1 <= cap; }
    void Terminate() {
        if (dst && cap) dst[len < cap ? len : cap - 1] = '\0';
    }
};

enum SubstituteResult { SUBST_OK, SUBST_NOT_A_NUMBER, SUBST_UNSUPPORTED };

// True when text[0..n) reads as a number: an optional sign, digits with at most one decimal point
// and at least one digit, and optionally an exponent with an optional sign and at least one digit.
bool IsNumber(const char* text, std::size_t n) {
    std::size_t i = 0;
    if (i < n && (text[i] == '+' || text[i] == '-')) i++;
    std::size_t digits = 0, points = 0;
    for (; i < n; i++) {
        if (text[i] >= '0' && text[i] <= '9') {
            digits++;
        } else if (text[i] == '.' && points == 0) {
            points++;
        } else {
            break;
        }
    }
    if (digits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        i++;
        if (i < n && (text[i] == '+' || text[i] == '-')) i++;
        std::size_t expDigits = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            i++;
            expDigits++;
        }
        if (expDigits == 0) return false;
    }
    return i == n;
}

} // namespace

// Puts one parameter value into the statement text. fQuoted tells whether the slot's delimiters are
// quotes: a text value is then escaped as an mSQL string literal; between blanks a text value must
// read as a number, since it stands in the statement unquoted. cbValue limits a text value
// (SQL_NTS or negative: up to its terminator). This is the only place where a bound value enters
// the statement.
static SubstituteResult SubstituteValue(TextSink& out, bool fQuoted, SQLSMALLINT fCType, const void* pValue,
                                        SQLLEN cbValue) {
    switch (fCType) {
    case SQL_C_CHAR: {
        const char* text = static_cast<const char*>(pValue);
        std::size_t n = cbValue < 0 ? std::strlen(text) : strnlen(text, static_cast<std::size_t>(cbValue));
        if (!fQuoted) {
            if (!IsNumber(text, n)) return SUBST_NOT_A_NUMBER;
            out.Put(text, n);
            return SUBST_OK;
        }
        for (std::size_t i = 0; i < n; i++) {
            if (text[i] == '\'' || text[i] == '\\') out.Put('\\');
            out.Put(text[i]);
        }
        return SUBST_OK;
    }
    case SQL_C_LONG: {
        std::int32_t value;
        std::memcpy(&value, pValue, sizeof value);
        char sz[16];
        int n = std::snprintf(sz, sizeof sz, "%d", static_cast<int>(value));
        out.Put(sz, static_cast<std::size_t>(n));
        return SUBST_OK;
    }
    case SQL_C_FLOAT: {
        float value;
        std::memcpy(&value, pValue, sizeof value);
        char sz[64];
        int n = std::snprintf(sz, sizeof sz, "%g", static_cast<double>(value));
        out.Put(sz, static_cast<std::size_t>(n));
        return SUBST_OK;
    }
    default: // a C type without a conversion: sent as an unbound marker
        out.Put('?');
        return SUBST_OK;
    }
}

// The C type a slot's conversion letter stands for; 0 for an unbound slot.
static SQLSMALLINT CTypeOfLetter(char c) {
    switch (c) {
    case 's':
        return SQL_C_CHAR;
    case 'd':
        return SQL_C_LONG;
    case 'g':
        return SQL_C_FLOAT;
    default:
        return 0;
    }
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

// Appends UTF-16 text (n code units) to dst as UTF-8; an unpaired surrogate becomes U+FFFD.
static void AppendUtf8FromUtf16(std::string& dst, const SQLWCHAR* src, std::size_t n) {
    for (std::size_t i = 0; i < n; i++) {
        std::uint32_t c = src[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (src[i + 1] - 0xDC00);
            i++;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            dst += static_cast<char>(c);
        } else if (c < 0x800) {
            dst += static_cast<char>(0xC0 | (c >> 6));
            dst += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            dst += static_cast<char>(0xE0 | (c >> 12));
            dst += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            dst += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            dst += static_cast<char>(0xF0 | (c >> 18));
            dst += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            dst += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            dst += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// mSQL's date form, 05-Jan-1997; an impossible month gives a text the server refuses as a date.
static std::string DateText(int year, int month, int day) {
    char sz[32];
    const char* mon = month >= 1 && month <= 12 ? kMonths[month - 1] : "???";
    std::snprintf(sz, sizeof sz, "%02d-%s-%04d", day, mon, year);
    return sz;
}

static std::string TimeText(int hour, int minute, int second) {
    char sz[32];
    std::snprintf(sz, sizeof sz, "%02d:%02d:%02d", hour, minute, second);
    return sz;
}

// The shortest text that reads back as the same double.
static std::string DoubleText(double value) {
    char sz[40];
    for (int precision = 15; precision <= 17; precision++) {
        std::snprintf(sz, sizeof sz, "%.*g", precision, value);
        if (std::strtod(sz, nullptr) == value) break;
    }
    return sz;
}

// Puts the current value of a parameter bound with SQLBindParameter into the statement text, with
// the slot's own delimiters replaced: quoted and escaped for character, date and time SQL types,
// bare for numbers, and NULL without quotes for SQL_NULL_DATA.
static SubstituteResult SubstituteBound(TextSink& out, const LPSTMT lpstmt, int k) {
    const SQLLEN* pInd = lpstmt->pParamInd[k];
    const void* pValue = lpstmt->pParamVar[k];
    const SQLLEN ind = pInd ? *pInd : SQL_NTS;
    if (ind == SQL_NULL_DATA || !pValue) {
        out.Put("NULL", 4);
        return SUBST_OK;
    }
    if (ind == SQL_DATA_AT_EXEC || ind <= SQL_LEN_DATA_AT_EXEC_OFFSET) return SUBST_UNSUPPORTED;
    const SQLSMALLINT fSqlType = lpstmt->fParamSqlType[k];
    SQLSMALLINT fCType = lpstmt->fParamCType[k];
    if (fCType == SQL_C_DEFAULT) fCType = DefaultCType(fSqlType);
    bool fQuoted = IsQuotedSqlType(fSqlType);

    std::string text;
    switch (fCType) {
    case SQL_C_CHAR:
    case SQL_C_BINARY: {
        const char* s = static_cast<const char*>(pValue);
        std::size_t n = ind >= 0 ? static_cast<std::size_t>(ind) : std::strlen(s);
        if (fCType == SQL_C_CHAR && ind >= 0) n = strnlen(s, n);
        text.assign(s, n);
        break;
    }
    case SQL_C_WCHAR: {
        const SQLWCHAR* w = static_cast<const SQLWCHAR*>(pValue);
        std::size_t n = 0;
        if (ind >= 0) {
            std::size_t units = static_cast<std::size_t>(ind) / sizeof(SQLWCHAR);
            while (n < units && w[n]) n++;
        } else {
            while (w[n]) n++;
        }
        AppendUtf8FromUtf16(text, w, n);
        break;
    }
    case SQL_C_BIT:
    case SQL_C_UTINYINT:
        text = std::to_string(*static_cast<const unsigned char*>(pValue));
        break;
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
        text = std::to_string(*static_cast<const signed char*>(pValue));
        break;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
        text = std::to_string(*static_cast<const SQLSMALLINT*>(pValue));
        break;
    case SQL_C_USHORT:
        text = std::to_string(*static_cast<const SQLUSMALLINT*>(pValue));
        break;
    case SQL_C_LONG:
    case SQL_C_SLONG:
        text = std::to_string(*static_cast<const SQLINTEGER*>(pValue));
        break;
    case SQL_C_ULONG:
        text = std::to_string(*static_cast<const SQLUINTEGER*>(pValue));
        break;
    case SQL_C_SBIGINT:
        text = std::to_string(*static_cast<const SQLBIGINT*>(pValue));
        break;
    case SQL_C_UBIGINT:
        text = std::to_string(*static_cast<const SQLUBIGINT*>(pValue));
        break;
    case SQL_C_FLOAT:
        text = DoubleText(*static_cast<const SQLREAL*>(pValue));
        break;
    case SQL_C_DOUBLE:
        text = DoubleText(*static_cast<const SQLDOUBLE*>(pValue));
        break;
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: {
        const auto* d = static_cast<const DATE_STRUCT*>(pValue);
        text = DateText(d->year, d->month, d->day);
        break;
    }
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: {
        const auto* t = static_cast<const TIME_STRUCT*>(pValue);
        text = TimeText(t->hour, t->minute, t->second);
        break;
    }
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: {
        // mSQL keeps dates and times apart: a date column takes the day, a time column the time.
        const auto* ts = static_cast<const TIMESTAMP_STRUCT*>(pValue);
        if (fSqlType == SQL_TIME || fSqlType == SQL_TYPE_TIME) {
            text = TimeText(ts->hour, ts->minute, ts->second);
        } else if (fSqlType == SQL_DATE || fSqlType == SQL_TYPE_DATE ||
                   (ts->hour == 0 && ts->minute == 0 && ts->second == 0 && ts->fraction == 0)) {
            text = DateText(ts->year, ts->month, ts->day);
        } else {
            text = DateText(ts->year, ts->month, ts->day) + " " + TimeText(ts->hour, ts->minute, ts->second);
        }
        break;
    }
    default:
        return SUBST_UNSUPPORTED;
    }
    // Many applications bind every value as text (Perl's DBI does, for numbers too). A number bound
    // as text for a numeric column goes in bare, since mSQL refuses a quoted literal there.
    const bool fTextValue = fCType == SQL_C_CHAR || fCType == SQL_C_WCHAR;
    if (fQuoted && fTextValue && IsNumber(text.data(), text.size()) &&
        IsNumericSqlType(MarkerTargetSqlType(lpstmt, k + 1)))
        fQuoted = false;
    if (!fQuoted) {
        if (!IsNumber(text.data(), text.size())) return SUBST_NOT_A_NUMBER;
        out.Put(text.data(), text.size());
        return SUBST_OK;
    }
    out.Put('\'');
    for (char c : text) {
        if (c == '\'' || c == '\\') out.Put('\\');
        out.Put(c);
    }
    out.Put('\'');
    return SUBST_OK;
}

// True when q[i] starts a marker slot: a delimiter, '%', the conversion letter, the same delimiter.
static bool IsSlotAt(const char* q, std::size_t i) {
    char d = q[i];
    return (d == '\'' || d == ' ') && q[i + 1] == '%' && q[i + 2] && (q[i + 2] == '?' || CTypeOfLetter(q[i + 2])) &&
           q[i + 3] == d;
}

// Copies the prepared text into out with every slot replaced: a doubled percent sign becomes one,
// a bound slot its parameter's current value, an unbound one a question mark. The n-th slot takes
// parameter n, bound or not.
static SubstituteResult SubstituteParameters(TextSink& out, const LPSTMT lpstmt) {
    const char* q = lpstmt->pszQuery;
    int iParam = 0;
    for (std::size_t i = 0; q[i]; i++) {
        if (iParam < MAX_PARAMS && lpstmt->fParamCType[iParam] != 0 && IsSlotAt(q, i)) {
            SubstituteResult rc = SubstituteBound(out, lpstmt, iParam++);
            if (rc != SUBST_OK) return rc;
            i += 3;
            continue;
        }
        if (q[i] != '%' || !q[i + 1]) {
            out.Put(q[i]);
            continue;
        }
        char c = q[++i];
        if (c == '%') {
            out.Put('%');
            continue;
        }
        if (c != '?' && !CTypeOfLetter(c)) { // not a slot: kept as it stands
            out.Put('%');
            out.Put(c);
            continue;
        }
        int k = iParam++;
        SQLSMALLINT fCType = CTypeOfLetter(c);
        if (!fCType || k >= MAX_PARAMS || !lpstmt->pParamVar[k]) {
            out.Put('?');
            continue;
        }
        bool fQuoted = i >= 2 && q[i - 2] == '\'';
        SQLLEN cbValue = lpstmt->fParamNts[k] ? SQL_NTS : lpstmt->cbParamLen[k];
        SubstituteResult rc = SubstituteValue(out, fQuoted, fCType, lpstmt->pParamVar[k], cbValue);
        if (rc != SUBST_OK) return rc;
    }
    return SUBST_OK;
}

// Lower-cases A to Z outside single-quoted literals, in place. Inside a literal a backslash and the
// character after it belong to the literal.
static void LowerCaseOutsideLiterals(char* text) {
    bool ok = false; // inside a literal
    for (char* p = text; *p; p++) {
        if (ok) {
            if (*p == '\\' && p[1]) {
                p++;
            } else if (*p == '\'') {
                ok = false;
            }
        } else if (*p == '\'') {
            ok = true;
        } else if (*p >= 'A' && *p <= 'Z') {
            *p = static_cast<char>(*p - 'A' + 'a');
        }
    }
}

// ---- View statements ----

namespace {
// Working texts of the view emulation. The statement texts are as large as the environment's buffer,
// so a statement that names a view is never cut on its way through.
char szViewName[VIEW_NAME_SIZE];
char szRealName[VIEW_NAME_SIZE];
char szViewCommand[ENV_BUFFER_SIZE];
char szApuText[ENV_BUFFER_SIZE];
char szViewCommand2[ENV_BUFFER_SIZE];
char szViewCommand3[ENV_BUFFER_SIZE];
} // namespace

// A failure of the view emulation: the client library's last error text goes to the connection, the
// statement records "08001"; with fTrace the failure lines are written.
static SQLRETURN FailView(LPSTMT lpstmt, bool fTrace) {
    msqlGetErrMsg(lpstmt->szMsqlErrorMsg);
    if (fTrace)
        return FailStmtMsql(lpstmt, "08001", "[SQLExecute] cannot execute",
                            "[SQLExecute] cannot execute (%s)");
    RecordStmt(lpstmt, "08001", "[SQLExecute] cannot execute");
    return SQL_ERROR;
}

static const char* SkipBlanks(const char* p) {
    while (*p == ' ')
        p++;
    return p;
}

// "create view NAME as select ... from ...": records the view; nothing is sent. A name, command or
// real name too long for the view record is refused rather than cut.
static SQLRETURN DefineView(LPSTMT lpstmt, char* T) {
    const char* p = std::strstr(T, "view");
    if (!p) return FailView(lpstmt, true);
    p = std::strchr(p, ' ');
    if (!p) return FailView(lpstmt, true);
    p = SkipBlanks(p);
    if (CopyCut(p, " ", szViewName, sizeof szViewName) != 0)
        return FailStmt(lpstmt, "S1000", "[SQLExecute] view definition too long");
    if (!szViewName[0]) return FailView(lpstmt, true);
    const char* q = std::strstr(T, "select");
    if (!q) return FailView(lpstmt, true);
    if (std::strlen(q) >= VIEW_COMMAND_SIZE)
        return FailStmt(lpstmt, "S1000", "[SQLExecute] view definition too long");
    char szCommand[VIEW_COMMAND_SIZE];
    CopyBounded(szCommand, sizeof szCommand, q);
    CopyBounded(T, ENV_BUFFER_SIZE, szCommand);
    const char* r = std::strstr(szCommand, "from");
    if (!r) return FailView(lpstmt, true);
    r += 4;
    while (*r == ' ' || *r == '\r' || *r == '\n')
        r++;
    if (std::strlen(r) >= VIEW_NAME_SIZE)
        return FailStmt(lpstmt, "S1000", "[SQLExecute] view definition too long");
    CopyBounded(szRealName, sizeof szRealName, r);
    std::int32_t ErrorNumb = AddNewView(szViewName, szCommand, szRealName, &ViewList);
    if (ErrorNumb < 0) return FailView(lpstmt, false);
    return SQL_SUCCESS;
}

// "drop view NAME": removes the first view whose name contains NAME (the rest of the text); nothing
// is sent, and finding no such view is no failure. A missing name is refused.
static SQLRETURN DropView(LPSTMT lpstmt, const char* T) {
    const char* p = std::strstr(T, "view");
    if (!p) return FailView(lpstmt, true);
    p = std::strchr(p, ' ');
    if (!p) return FailView(lpstmt, true);
    p = SkipBlanks(p);
    if (!*p) return FailView(lpstmt, true);
    // A name longer than any recorded name matches none.
    if (std::strlen(p) < VIEW_NAME_SIZE) DeleteFromViewListByViewName(p, &ViewList);
    return SQL_SUCCESS;
}

// Removes the words "current of" and the character after them from szViewCommand, so that the
// current-row condition that follows stands directly after WHERE.
static void RewriteCurrentOf() {
    const char* p = std::strstr(szViewCommand, "current of");
    if (!p) return;
    std::size_t cbRest = std::strlen(p);
    CopyBounded(szViewCommand2, sizeof szViewCommand2, cbRest > 11 ? p + 11 : "");
    CopyCut(szViewCommand, "current of", szViewCommand3, sizeof szViewCommand3);
    std::size_t n3 = std::strlen(szViewCommand3);
    std::size_t n2 = std::strlen(szViewCommand2);
    std::memcpy(szViewCommand, szViewCommand3, n3);
    std::memcpy(szViewCommand + n3, szViewCommand2, n2 + 1); // never longer than before
}

// Rewrites the statement T (in the environment's buffer) onto the first recorded view whose name
// occurs in it: a "select * from" statement becomes the view's command; in any other statement the
// word that starts with the view's name is replaced by the view's real name, and "current of" is
// removed. T stays as it is when no view name occurs.
static SQLRETURN ApplyView(LPSTMT lpstmt, char* T) {
    CopyBounded(szApuText, sizeof szApuText, T);
    for (tViewList* CurView = ViewList.Next; CurView; CurView = CurView->Next) {
        if (!std::strstr(szApuText, CurView->ViewName)) continue;
        // The token: from the view's name to the next blank.
        char szToken[VIEW_NAME_SIZE];
        CopyBounded(szToken, sizeof szToken, std::strstr(T, CurView->ViewName));
        if (char* blank = std::strchr(szToken, ' ')) *blank = '\0';

        if (std::strstr(szApuText, "select * from")) {
            if (GetViewCommandByViewName(szToken, szViewCommand, &ViewList) < 0)
                return FailView(lpstmt, false);
        } else {
            CopyCut(szApuText, szToken, szViewCommand, sizeof szViewCommand);
            if (GetRealNameByViewName(szToken, szRealName, &ViewList) < 0) return FailView(lpstmt, false);
            const char* rest = std::strchr(std::strstr(szApuText, szToken), ' ');
            std::size_t cbHead = std::strlen(szViewCommand);
            std::size_t cbReal = std::strlen(szRealName);
            std::size_t cbRest = rest ? std::strlen(rest) : 0;
            if (cbHead + cbReal + cbRest >= ENV_BUFFER_SIZE)
                return FailStmt(lpstmt, "S1000", "[SQLExecute] statement too long");
            std::memcpy(szViewCommand + cbHead, szRealName, cbReal);
            std::memcpy(szViewCommand + cbHead + cbReal, rest ? rest : "", cbRest);
            szViewCommand[cbHead + cbReal + cbRest] = '\0';
            RewriteCurrentOf();
        }
        CopyBounded(T, ENV_BUFFER_SIZE, szViewCommand);
        break;
    }
    return SQL_SUCCESS;
}

// ---- Entry points ----

SQLRETURN SQL_API SQLExecute(SQLHSTMT hstmt) {
    if (ekakerta) {
        ekakerta = false;
        while (DeleteFromViewListByViewName("", &ViewList) == 0) {
        }
    }
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLExecute] lpstmt = $%08lX", (unsigned long)lpstmt);
    if (!IsStmt(lpstmt) || !IsDbc(lpstmt->pSqlDbc)) return InvalidHandle("[SQLExecute] NULL == lpstmt");
    LPDBC lpdbc = lpstmt->pSqlDbc;
    if (lpdbc->hDbSocket < 0) return FailStmt(lpstmt, "40003", "[SQLExecute] no connection to database");
    if (!lpstmt->pszQuery) return FailStmt(lpstmt, "S1010", "[SQLExecute] no prepared statement");

    // Measure first, so that a text that cannot be built or would not fit leaves the buffer as it was.
    TextSink measure = {nullptr, ENV_BUFFER_SIZE, 0};
    switch (SubstituteParameters(measure, lpstmt)) {
    case SUBST_OK:
        break;
    case SUBST_NOT_A_NUMBER:
        return FailStmt(lpstmt, "22005", "[SQLExecute] parameter value is not a number");
    case SUBST_UNSUPPORTED:
        return FailStmt(lpstmt, "S1C00", "[SQLExecute] data at execution is not supported");
    }
    if (!measure.Fits()) return FailStmt(lpstmt, "S1000", "[SQLExecute] statement too long");
    char* T = reinterpret_cast<char*>(lpdbc->pSqlEnv->szEnvBuffer);
    TextSink sink = {T, ENV_BUFFER_SIZE, 0};
    SubstituteParameters(sink, lpstmt);
    sink.Terminate();
    LowerCaseOutsideLiterals(T);

    // Only a statement that begins with the words defines or drops a view: the same words inside a
    // literal, a bound value for instance, never do.
    const char* start = SkipBlanks(T);
    if (std::strncmp(start, "create view", 11) == 0) return DefineView(lpstmt, T);
    if (std::strncmp(start, "drop view", 9) == 0) return DropView(lpstmt, T);
    if (ViewList.Next) {
        SQLRETURN rc = ApplyView(lpstmt, T);
        if (rc != SQL_SUCCESS) return rc;
    }

    std::int32_t cRows = msqlQuery(lpdbc->hDbSocket, T);
    lpstmt->cRows = cRows;
    if (cRows < 0) {
        msqlGetErrMsg(lpstmt->szMsqlErrorMsg);
        return FailStmtMsql(lpstmt, "08001", "[SQLExecute] cannot execute",
                            "[SQLExecute] cannot execute (%s)");
    }
    if (lpstmt->pMsqlResult) {
        msqlFreeResult(lpstmt->pMsqlResult);
        lpstmt->pMsqlResult = nullptr;
    }
    lpstmt->sRow = nullptr;
    lpstmt->pMsqlResult = msqlStoreResult();
    for (int i = 0; i < MAX_PARAMS; i++)
        if (lpstmt->pcbParam[i]) *lpstmt->pcbParam[i] = lpstmt->cbParamLen[i];
    std::memset(lpstmt->fSqlType, 0, sizeof lpstmt->fSqlType);
    std::memset(lpstmt->fCType, 0, sizeof lpstmt->fCType);
    std::memset(lpstmt->pResultVar, 0, sizeof lpstmt->pResultVar);
    std::memset(lpstmt->pResultLen, 0, sizeof lpstmt->pResultLen);
    std::memset(lpstmt->cbMaxLen, 0, sizeof lpstmt->cbMaxLen);
    return Exit("SQLExecute", SQL_SUCCESS);
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT hstmt, SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
    LogEntry(' ', "[SQLExecDirect] lpstmt   = $%08lX", (unsigned long)hstmt);
    LogEntry(' ', "                szSqlStr = $%08lX", (unsigned long)szSqlStr);
    LogEntry(' ', "                cbSqlStr =  %5d", cbSqlStr);
    SQLRETURN rc = SQLPrepare(hstmt, szSqlStr, cbSqlStr);
    if (rc != SQL_SUCCESS) {
        LogEntry('<', "[SQLExecDirect] SQL_??? (%d)", rc);
        return rc;
    }
    rc = SQLExecute(hstmt);
    if (rc != SQL_SUCCESS) {
        LogEntry('<', "[SQLExecDirect] SQL_??? (%d)", rc);
        return rc;
    }
    LogEntry('<', "[SQLExecute] SQL_SUCCESS");
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT hstmt) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLCancel] lpstmt = $%08lX", (unsigned long)lpstmt);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLCancel] NULL == lpstmt");
    return Exit("SQLCancel", SQL_SUCCESS);
}

// Parameters are always bound whole: SQLExecute never asks for data at execution, so there is
// nothing for these two to take.
SQLRETURN SQL_API SQLParamData(SQLHSTMT hstmt, SQLPOINTER* prgbValue) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLParamData] lpstmt    = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "               prgbValue = $%08lX", (unsigned long)prgbValue);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLParamData] NULL == lpstmt");
    return FailStmt(lpstmt, "S1C00", "[SQLParamData] data at execution is not supported");
}

SQLRETURN SQL_API SQLPutData(SQLHSTMT hstmt, SQLPOINTER rgbValue, SQLLEN cbValue) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLPutData] lpstmt   = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "             rgbValue = $%08lX", (unsigned long)rgbValue);
    LogEntry(' ', "             cbValue  =  %5ld", (long)cbValue);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLPutData] NULL == lpstmt");
    return FailStmt(lpstmt, "S1C00", "[SQLPutData] data at execution is not supported");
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
    if (!szSqlStrIn) return FailDbc(lpdbc, "S1009", "[SQLNativeSql] NULL == szSqlStrIn");
    if (cbSqlStrIn < 0 && cbSqlStrIn != SQL_NTS)
        return FailDbc(lpdbc, "S1090", "[SQLNativeSql] invalid string length");
    const char* in = reinterpret_cast<const char*>(szSqlStrIn);
    std::string text = cbSqlStrIn == SQL_NTS ? std::string(in) : std::string(in, strnlen(in, cbSqlStrIn));
    LowerCaseOutsideLiterals(&text[0]);
    if (pcbSqlStr) *pcbSqlStr = static_cast<SQLINTEGER>(text.size());
    if (!szSqlStr) return Exit("SQLNativeSql", SQL_SUCCESS);
    if (cbSqlStrMax <= 0) return FailDbc(lpdbc, "S1090", "[SQLNativeSql] invalid buffer length");
    CopyBounded(reinterpret_cast<char*>(szSqlStr), static_cast<std::size_t>(cbSqlStrMax), text.c_str());
    if (text.size() >= static_cast<std::size_t>(cbSqlStrMax))
        return WarnDbc(lpdbc, "01004", "[SQLNativeSql] data truncated");
    return Exit("SQLNativeSql", SQL_SUCCESS);
}
