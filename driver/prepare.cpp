// Statement handles, cursor names, preparation with marker slots and parameter binding.
#include "driver/driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- Marker slots ----

// A marker slot is four characters of the prepared text: delimiter, '%', conversion letter,
// delimiter. The unbound form is '%?'; SQLSetParam writes the delimiters and the letter.
static bool IsMarkerLetter(char c) {
    return c == '?' || c == 's' || c == 'd' || c == 'g';
}

char* FindMarker(char* pszQuery, int ipar) {
    if (!pszQuery || ipar < 1) return nullptr;
    int n = 0;
    for (char* p = pszQuery; *p; p++) {
        if (*p != '%') continue;
        if (p[1] == '%') { // a doubled percent sign of the application's text
            p++;
            continue;
        }
        if (IsMarkerLetter(p[1]) && ++n == ipar) return p;
        if (p[1]) p++;
    }
    return nullptr;
}

int CountMarkers(const char* pszQuery) {
    if (!pszQuery) return 0;
    int n = 0;
    for (const char* p = pszQuery; *p; p++) {
        if (*p != '%') continue;
        if (IsMarkerLetter(p[1])) n++;
        if (p[1]) p++;
    }
    return n;
}

// Turns every slot of a prepared text back into its unbound form.
static void UnbindMarkers(char* pszQuery) {
    int n = CountMarkers(pszQuery);
    for (int i = 1; i <= n; i++) {
        char* p = FindMarker(pszQuery, i);
        p[-1] = '\'';
        p[1] = '?';
        p[2] = '\'';
    }
}

// ---- Statement handles ----

SQLRETURN SQL_API SQLAllocStmt(SQLHDBC hdbc, SQLHSTMT* phstmt) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLAllocStmt] lpdbc = $%08lX", (unsigned long)lpdbc);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLAllocStmt] NULL == lpdbc");
    if (!phstmt) return FailDbc(lpdbc, "S1009", "[SQLAllocStmt] NULL == phstmt");
    LPSTMT lpstmt = static_cast<LPSTMT>(std::calloc(1, sizeof(tagSTMT)));
    *phstmt = lpstmt;
    if (!lpstmt) return FailDbc(lpdbc, "S1001", "[SQLAllocStmt] memory allocation failure");
    LogEntry('<', "[SQLAllocStmt] *phstmt = $%08lX", (unsigned long)lpstmt);
    lpstmt->uTag = TAG_STMT;
    lpstmt->pSqlDbc = lpdbc;
    lpstmt->szSqlState = lpdbc->szSqlState;
    lpstmt->szMsqlErrorMsg = lpdbc->szMsqlErrorMsg;
    lpstmt->pMsqlResult = nullptr;
    lpdbc->ciActive++;
    std::snprintf(lpstmt->szCursorName, sizeof lpstmt->szCursorName, "SQLCUR_%05u_%03u",
                  static_cast<unsigned>(lpdbc->hDbSocket), static_cast<unsigned>(lpdbc->ciActive));
    return Exit("SQLAllocStmt", SQL_SUCCESS);
}

static const char* FreeOptionName(SQLUSMALLINT fOption) {
    switch (fOption) {
    case SQL_CLOSE:
        return "SQL_CLOSE";
    case SQL_DROP:
        return "SQL_DROP";
    case SQL_UNBIND:
        return "SQL_UNBIND";
    case SQL_RESET_PARAMS:
        return "SQL_RESET_PARAMS";
    default:
        return "???";
    }
}

// SQL_CLOSE releases the result and keeps the prepared text, so a statement can be executed again
// without preparing it again. SQL_DROP releases everything and the statement leaves the connection's
// count. SQL_UNBIND and SQL_RESET_PARAMS forget the application's buffers, so nothing is read from or
// written to them afterwards.
SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT hstmt, SQLUSMALLINT fOption) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLFreeStmt] lpstmt  = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "              fOption = %s (%d)", FreeOptionName(fOption), fOption);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLFreeStmt] NULL == lpstmt");
    if (fOption > SQL_RESET_PARAMS)
        return FailStmt(lpstmt, "S1092", "[SQLFreeStmt] invalid fOption specified");

    std::memcpy(lpstmt->szSqlState, "00000", 6);
    lpstmt->pszSqlMsg = nullptr;
    switch (fOption) {
    case SQL_CLOSE:
        msqlFreeResult(lpstmt->pMsqlResult);
        lpstmt->pMsqlResult = nullptr;
        lpstmt->sRow = nullptr;
        break;
    case SQL_DROP:
        std::free(lpstmt->pszQuery);
        msqlFreeResult(lpstmt->pMsqlResult);
        lpstmt->pSqlDbc->ciActive--;
        lpstmt->uTag = TAG_FREED;
        std::free(lpstmt);
        break;
    case SQL_UNBIND:
        std::memset(lpstmt->fSqlType, 0, sizeof lpstmt->fSqlType);
        std::memset(lpstmt->fCType, 0, sizeof lpstmt->fCType);
        std::memset(lpstmt->pResultVar, 0, sizeof lpstmt->pResultVar);
        std::memset(lpstmt->pResultLen, 0, sizeof lpstmt->pResultLen);
        std::memset(lpstmt->cbMaxLen, 0, sizeof lpstmt->cbMaxLen);
        break;
    case SQL_RESET_PARAMS:
        ForgetParameters(lpstmt);
        break;
    }
    return Exit("SQLFreeStmt", SQL_SUCCESS);
}

void ForgetParameters(LPSTMT lpstmt) {
    UnbindMarkers(lpstmt->pszQuery);
    std::memset(lpstmt->pParamVar, 0, sizeof lpstmt->pParamVar);
    std::memset(lpstmt->cbParamLen, 0, sizeof lpstmt->cbParamLen);
    std::memset(lpstmt->pcbParam, 0, sizeof lpstmt->pcbParam);
    std::memset(lpstmt->fParamNts, 0, sizeof lpstmt->fParamNts);
    std::memset(lpstmt->fParamCType, 0, sizeof lpstmt->fParamCType);
    std::memset(lpstmt->fParamSqlType, 0, sizeof lpstmt->fParamSqlType);
    std::memset(lpstmt->cbParamMax, 0, sizeof lpstmt->cbParamMax);
    std::memset(lpstmt->pParamInd, 0, sizeof lpstmt->pParamInd);
}

// ---- Cursor names ----

static bool IsAsciiLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT hstmt, SQLCHAR* szCursor, SQLSMALLINT cbCursor) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLSetCursorName] lpstmt   = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                   szCursor = $%08lX", (unsigned long)szCursor);
    LogEntry(' ', "                   cbCursor =  %5d", cbCursor);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLSetCursorName] NULL == lpstmt");
    if (!szCursor) return FailStmt(lpstmt, "34000", "[SQLSetCursorName] invalid cursor name");
    if (cbCursor < 0 && cbCursor != SQL_NTS)
        return FailStmt(lpstmt, "S1090", "[SQLSetCursorName] invalid cursor name length");
    if (cbCursor == 0 || !IsAsciiLetter(szCursor[0]))
        return FailStmt(lpstmt, "34000", "[SQLSetCursorName] invalid cursor name");

    if (cbCursor == SQL_NTS) // at most 255 characters
        CopyArgument(lpstmt->szCursorName, 256, szCursor, SQL_NTS);
    else
        CopyArgument(lpstmt->szCursorName, sizeof lpstmt->szCursorName, szCursor, cbCursor);
    return Exit("SQLSetCursorName", SQL_SUCCESS);
}

SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT hstmt, SQLCHAR* szCursor, SQLSMALLINT cbCursorMax,
                                   SQLSMALLINT* pcbCursor) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLGetCursorName] lpstmt      = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                   szCursor    = $%08lX", (unsigned long)szCursor);
    LogEntry(' ', "                   cbCursorMax =  %5d", cbCursorMax);
    LogEntry(' ', "                   pcbCursor   = $%08lX", (unsigned long)pcbCursor);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLGetCursorName] NULL == lpstmt");
    if (!szCursor) return FailStmt(lpstmt, "S1090", "[SQLGetCursorName] NULL == szCursor");
    if (cbCursorMax < 0) return FailStmt(lpstmt, "S1090", "[SQLGetCursorName] invalid buffer length");

    const std::size_t cbName = std::strlen(lpstmt->szCursorName);
    const std::size_t cbMax = static_cast<std::size_t>(cbCursorMax);
    if (cbMax > 0) {
        // The name, cut to cbMax - 1 characters, and zero bytes up to the end of the buffer.
        std::size_t n = cbName < cbMax - 1 ? cbName : cbMax - 1;
        std::memcpy(szCursor, lpstmt->szCursorName, n);
        std::memset(szCursor + n, 0, cbMax - n);
    }
    if (pcbCursor) *pcbCursor = static_cast<SQLSMALLINT>(cbName < cbMax ? cbName : cbMax);
    if (cbName >= cbMax) return WarnStmt(lpstmt, "01004", "[SQLGetCursorName] cursor name was truncated");
    return Exit("SQLGetCursorName", SQL_SUCCESS);
}

// ---- Preparation and parameters ----

SQLRETURN SQL_API SQLPrepare(SQLHSTMT hstmt, SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLPrepare] lpstmt   = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "             szSqlStr = $%08lX", (unsigned long)szSqlStr);
    LogEntry(' ', "             cbSqlStr =  %5d", cbSqlStr);
    if (!IsStmt(lpstmt)) {
        LogEntry('!', "[SQLPrepare] NULL == lpstmt");
        LogEntry('<', "[SQLPrepare]   SQL_INVALID_HANDLE");
        return SQL_INVALID_HANDLE;
    }
    if (!szSqlStr) return FailStmt(lpstmt, "S1009", "[SQLPrepare] NULL == szSqlStr");

    std::free(lpstmt->pszQuery);
    lpstmt->pszQuery = nullptr;
    lpstmt->ciParams = 0;

    // The characters taken: none for an empty text or a length that is neither SQL_NTS nor positive;
    // otherwise up to the terminator, and at most cbSqlStr of them when a length is given.
    const char* src = reinterpret_cast<const char*>(szSqlStr);
    std::size_t cbTaken = 0;
    if (cbSqlStr == SQL_NTS) {
        cbTaken = std::strlen(src);
    } else if (cbSqlStr > 0) {
        const void* nul = std::memchr(src, '\0', static_cast<std::size_t>(cbSqlStr));
        cbTaken = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - src)
                      : static_cast<std::size_t>(cbSqlStr);
    }

    // First pass: the size of the prepared text. Literals open with either quote character and close
    // only with the same one; there is no escape character.
    std::size_t cbQuery = 1;
    char cQuote = 0;
    for (std::size_t i = 0; i < cbTaken; i++) {
        char c = src[i];
        if (c == '%') {
            cbQuery += 2;
            continue;
        }
        if (cQuote) {
            if (c == cQuote) cQuote = 0;
        } else if (c == '\'' || c == '"') {
            cQuote = c;
        } else if (c == '?') {
            cbQuery += 4;
            continue;
        }
        cbQuery += 1;
    }

    char* pszQuery = static_cast<char*>(std::calloc(cbQuery, 1));
    if (!pszQuery) return FailStmt(lpstmt, "S1001", "[SQLPrepare] memory allocation error");

    // Second pass: percent signs doubled, markers outside literals turned into unbound slots.
    char* out = pszQuery;
    cQuote = 0;
    for (std::size_t i = 0; i < cbTaken; i++) {
        char c = src[i];
        if (c == '%') {
            *out++ = '%';
            *out++ = '%';
            continue;
        }
        if (cQuote) {
            if (c == cQuote) cQuote = 0;
        } else if (c == '\'' || c == '"') {
            cQuote = c;
        } else if (c == '?') {
            std::memcpy(out, "'%?'", 4);
            out += 4;
            lpstmt->ciParams++;
            continue;
        }
        *out++ = c;
    }
    *out = '\0';
    lpstmt->pszQuery = pszQuery;
    return Exit("SQLPrepare", SQL_SUCCESS);
}

SQLRETURN SQL_API SQLSetParam(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fCType, SQLSMALLINT fSqlType,
                              SQLULEN cbColDef, SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN* pcbValue) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLSetParam] lpstmt   = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "              ipar     =  %5d", ipar);
    LogEntry(' ', "              fCType   =  %5d", fCType);
    LogEntry(' ', "              fSqlType =  %5d", fSqlType);
    LogEntry(' ', "              cbColDef =  %5d", static_cast<int>(cbColDef));
    LogEntry(' ', "              ibScale  =  %5d", ibScale);
    LogEntry(' ', "              rgbValue = $%08lX", (unsigned long)rgbValue);
    LogEntry(' ', "              pcbValue = $%08lX", (unsigned long)pcbValue);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLSetParam] NULL == lpstmt");
    if (!lpstmt->pszQuery)
        return FailStmt(lpstmt, "S1010", "[SQLSetParam] must be called after SQLPrepare()");
    char* slot = ipar <= MAX_PARAMS ? FindMarker(lpstmt->pszQuery, ipar) : nullptr;
    if (!slot) return FailStmt(lpstmt, "S1093", "[SQLSetParam] invalid parameter number ipar");
    if (!rgbValue) return FailStmt(lpstmt, "S1009", "[SQLSetParam] NULL == rgbValue");

    // The delimiters follow the SQL type, before the C type is tested.
    const char cDelimiter = fSqlType == SQL_CHAR ? '\'' : ' ';
    slot[-1] = cDelimiter;
    slot[2] = cDelimiter;

    if (fCType == SQL_C_DEFAULT) {
        switch (fSqlType) {
        case SQL_CHAR:
            fCType = SQL_C_CHAR;
            break;
        case SQL_INTEGER:
            fCType = SQL_C_LONG;
            break;
        case SQL_REAL:
            fCType = SQL_C_FLOAT;
            break;
        default:
            break;
        }
    }
    const int i = ipar - 1;
    switch (fCType) {
    case SQL_C_CHAR:
    case 16:
        slot[1] = 's';
        lpstmt->fParamNts[i] = static_cast<SQLLEN>(cbColDef) == SQL_NTS;
        lpstmt->cbParamLen[i] = lpstmt->fParamNts[i]
                                    ? static_cast<SQLLEN>(std::strlen(static_cast<char*>(rgbValue)))
                                    : static_cast<SQLLEN>(cbColDef);
        break;
    case SQL_C_LONG:
        slot[1] = 'd';
        lpstmt->fParamNts[i] = 0;
        lpstmt->cbParamLen[i] = 4;
        break;
    case SQL_C_FLOAT:
        slot[1] = 'g';
        lpstmt->fParamNts[i] = 0;
        lpstmt->cbParamLen[i] = 4;
        break;
    default:
        return FailStmt(lpstmt, "S1004", "[SQLSetParam] invalid C data type");
    }
    lpstmt->pParamVar[i] = rgbValue;
    lpstmt->pcbParam[i] = pcbValue;
    lpstmt->fParamCType[i] = 0; // SQLSetParam's binding replaces one made by SQLBindParameter
    lpstmt->pParamInd[i] = nullptr;
    return Exit("SQLSetParam", SQL_SUCCESS);
}

SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT*, SQLULEN*, SQLSMALLINT*,
                                   SQLSMALLINT*) {
    return SQL_ERROR;
}
SQLRETURN SQL_API SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT* pcpar) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLNumParams] lpstmt = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "               pcpar  = $%08lX", (unsigned long)pcpar);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLNumParams] NULL == lpstmt");
    if (!pcpar) return FailStmt(lpstmt, "S1009", "[SQLNumParams] NULL == pcpar");
    if (!lpstmt->pszQuery) return FailStmt(lpstmt, "S1010", "[SQLNumParams] must be called after SQLPrepare()");
    *pcpar = static_cast<SQLSMALLINT>(CountMarkers(lpstmt->pszQuery));
    LogEntry('o', "[SQLNumParams] *pcpar = %d", *pcpar);
    return Exit("SQLNumParams", SQL_SUCCESS);
}

// True for the C types SQLBindParameter can send.
static bool IsBindableCType(SQLSMALLINT fCType) {
    switch (fCType) {
    case SQL_C_DEFAULT:
    case SQL_C_CHAR:
    case SQL_C_WCHAR:
    case SQL_C_BINARY:
    case SQL_C_BIT:
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
    case SQL_C_DATE:
    case SQL_C_TIME:
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIME:
    case SQL_C_TYPE_TIMESTAMP:
        return true;
    default:
        return false;
    }
}

// Binds parameter ipar on the marker slots SQLPrepare made. The value is read from rgbValue and
// pcbValue (its length, SQL_NTS or SQL_NULL_DATA) when the statement is executed, and quoted or not
// by its SQL type. Output and input-output parameters are taken as input: mSQL has no procedures.
// The binding may be made before the statement is prepared and survives preparing again.
SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType, SQLSMALLINT fCType,
                                   SQLSMALLINT fSqlType, SQLULEN cbColDef, SQLSMALLINT ibScale, SQLPOINTER rgbValue,
                                   SQLLEN cbValueMax, SQLLEN* pcbValue) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLBindParameter] lpstmt     = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                   ipar       =  %5d", ipar);
    LogEntry(' ', "                   fParamType =  %5d", fParamType);
    LogEntry(' ', "                   fCType     =  %5d", fCType);
    LogEntry(' ', "                   fSqlType   =  %5d", fSqlType);
    LogEntry(' ', "                   cbColDef   =  %5lu", (unsigned long)cbColDef);
    LogEntry(' ', "                   ibScale    =  %5d", ibScale);
    LogEntry(' ', "                   rgbValue   = $%08lX", (unsigned long)rgbValue);
    LogEntry(' ', "                   cbValueMax =  %5ld", (long)cbValueMax);
    LogEntry(' ', "                   pcbValue   = $%08lX", (unsigned long)pcbValue);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLBindParameter] NULL == lpstmt");
    if (ipar < 1 || ipar > MAX_PARAMS) return FailStmt(lpstmt, "S1093", "[SQLBindParameter] invalid parameter number ipar");
    if (fParamType != SQL_PARAM_INPUT && fParamType != SQL_PARAM_INPUT_OUTPUT && fParamType != SQL_PARAM_OUTPUT)
        return FailStmt(lpstmt, "S1105", "[SQLBindParameter] invalid parameter type");
    if (!IsBindableCType(fCType)) return FailStmt(lpstmt, "S1003", "[SQLBindParameter] C data type not supported");
    if (!rgbValue && !pcbValue) return FailStmt(lpstmt, "S1009", "[SQLBindParameter] NULL == rgbValue and pcbValue");
    const int i = ipar - 1;
    lpstmt->pParamVar[i] = rgbValue;
    lpstmt->fParamCType[i] = fCType;
    lpstmt->fParamSqlType[i] = fSqlType;
    lpstmt->cbParamMax[i] = cbValueMax;
    lpstmt->pParamInd[i] = pcbValue;
    lpstmt->pcbParam[i] = nullptr; // the indicator is the application's input, never written
    lpstmt->cbParamLen[i] = 0;
    lpstmt->fParamNts[i] = 0;
    return Exit("SQLBindParameter", SQL_SUCCESS);
}
SQLRETURN SQL_API SQLParamOptions(SQLHSTMT, SQLULEN, SQLULEN*) {
    return SQL_ERROR;
}
SQLRETURN SQL_API SQLSetScrollOptions(SQLHSTMT, SQLUSMALLINT, SQLLEN, SQLUSMALLINT) {
    return SQL_ERROR;
}
