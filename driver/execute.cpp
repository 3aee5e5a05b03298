// Execution: parameter substitution into the statement text, sending it, and SQLNativeSql.
#include "driver/sqltext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// ---- Building the statement text ----

enum SubstituteResult { SUBST_OK, SUBST_NOT_A_NUMBER, SUBST_UNSUPPORTED };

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
            if (!IsNumberText(text, n)) return SUBST_NOT_A_NUMBER;
            out.Put(text, n);
            return SUBST_OK;
        }
        out.PutEscaped(text, n);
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
            while (n < units && w[n])
                n++;
        } else {
            while (w[n])
                n++;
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
        text = MsqlDateText(d->year, d->month, d->day);
        break;
    }
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: {
        const auto* t = static_cast<const TIME_STRUCT*>(pValue);
        text = MsqlTimeText(t->hour, t->minute, t->second);
        break;
    }
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: {
        // mSQL keeps dates and times apart: a date column takes the day, a time column the time.
        const auto* ts = static_cast<const TIMESTAMP_STRUCT*>(pValue);
        if (fSqlType == SQL_TIME || fSqlType == SQL_TYPE_TIME) {
            text = MsqlTimeText(ts->hour, ts->minute, ts->second);
        } else if (fSqlType == SQL_DATE || fSqlType == SQL_TYPE_DATE ||
                   (ts->hour == 0 && ts->minute == 0 && ts->second == 0 && ts->fraction == 0)) {
            text = MsqlDateText(ts->year, ts->month, ts->day);
        } else {
            text = MsqlDateText(ts->year, ts->month, ts->day) + " " +
                   MsqlTimeText(ts->hour, ts->minute, ts->second);
        }
        break;
    }
    default:
        return SUBST_UNSUPPORTED;
    }
    // Many applications bind every value as text (Perl's DBI does, for numbers too). A number bound
    // as text for a numeric column goes in bare, since mSQL refuses a quoted literal there.
    const bool fTextValue = fCType == SQL_C_CHAR || fCType == SQL_C_WCHAR;
    if (fQuoted && fTextValue && IsNumberText(text.data(), text.size()) &&
        IsNumericSqlType(MarkerTargetSqlType(lpstmt, k + 1)))
        fQuoted = false;
    if (!fQuoted) {
        if (!IsNumberText(text.data(), text.size())) return SUBST_NOT_A_NUMBER;
        out.Put(text.data(), text.size());
        return SUBST_OK;
    }
    out.Put('\'');
    out.PutEscaped(text.data(), text.size());
    out.Put('\'');
    return SUBST_OK;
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

// ---- Entry points ----

// SQLExecute's work on a tested, locked statement: builds the statement text in the statement's
// own buffer, lets the view emulation handle or rewrite it, sends it and takes the result.
static SQLRETURN ExecuteStatement(LPSTMT lpstmt) {
    LPDBC lpdbc = lpstmt->pSqlDbc;
    if (lpdbc->hDbSocket < 0) return Fail(lpstmt, "40003", "[SQLExecute] no connection to database");
    if (!lpstmt->pszQuery) return Fail(lpstmt, "S1010", "[SQLExecute] no prepared statement");

    // Measure first, so that a text that cannot be built or would not fit leaves the buffer as it was.
    TextSink measure = {nullptr, 0, 0};
    switch (SubstituteParameters(measure, lpstmt)) {
    case SUBST_OK:
        break;
    case SUBST_NOT_A_NUMBER:
        return Fail(lpstmt, "22005", "[SQLExecute] parameter value is not a number");
    case SUBST_UNSUPPORTED:
        return Fail(lpstmt, "S1C00", "[SQLExecute] data at execution is not supported");
    }
    if (measure.len + 1 > STATEMENT_TEXT_LIMIT)
        return Fail(lpstmt, "S1000", "[SQLExecute] statement too long");
    if (!ReserveText(&lpstmt->sStatementText, measure.len + 1))
        return Fail(lpstmt, "S1001", "[SQLExecute] memory allocation error");
    char* T = lpstmt->sStatementText.pszText;
    TextSink sink = {T, measure.len, 0};
    SubstituteParameters(sink, lpstmt);
    T[sink.Written()] = '\0';
    LowerCaseOutsideLiterals(T);

    bool fDone = false;
    SQLRETURN rc = EmulateViews(lpstmt, &fDone);
    if (rc != SQL_SUCCESS || fDone) return rc;

    std::int32_t cRows = msqlQuery(lpdbc->hDbSocket, lpstmt->sStatementText.pszText);
    lpstmt->cRows = cRows;
    if (cRows < 0) {
        msqlGetErrMsg(lpstmt->szMsqlErrorMsg);
        return FailWithCause(lpstmt, "08001", "[SQLExecute] cannot execute",
                             "[SQLExecute] cannot execute (%s)");
    }
    if (lpstmt->pMsqlResult) {
        msqlFreeResult(lpstmt->pMsqlResult);
        lpstmt->pMsqlResult = nullptr;
    }
    lpstmt->sRow = nullptr;
    lpstmt->pMsqlResult = msqlStoreResult();
    NoteStatementRun(lpstmt);
    for (int i = 0; i < MAX_PARAMS; i++)
        if (lpstmt->pcbParam[i]) *lpstmt->pcbParam[i] = lpstmt->cbParamLen[i];
    return Exit("SQLExecute", SQL_SUCCESS);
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
        rc = PrepareStatement(lpstmt, szSqlStr, cbSqlStr);
        if (rc == SQL_SUCCESS) {
            TraceExecuteArguments(lpstmt);
            rc = IsDbc(lpstmt->pSqlDbc) ? ExecuteStatement(lpstmt)
                                        : InvalidHandle("[SQLExecute] NULL == lpstmt");
        }
    }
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
    ConnectionLock lock(lpstmt);
    return Exit("SQLCancel", SQL_SUCCESS);
}

// Parameters are always bound whole: SQLExecute never asks for data at execution, so there is
// nothing for these two to take.
SQLRETURN SQL_API SQLParamData(SQLHSTMT hstmt, SQLPOINTER* prgbValue) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLParamData] lpstmt    = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "               prgbValue = $%08lX", (unsigned long)prgbValue);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLParamData] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return Fail(lpstmt, "S1C00", "[SQLParamData] data at execution is not supported");
}

SQLRETURN SQL_API SQLPutData(SQLHSTMT hstmt, SQLPOINTER rgbValue, SQLLEN cbValue) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLPutData] lpstmt   = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "             rgbValue = $%08lX", (unsigned long)rgbValue);
    LogEntry(' ', "             cbValue  =  %5ld", (long)cbValue);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLPutData] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return Fail(lpstmt, "S1C00", "[SQLPutData] data at execution is not supported");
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
