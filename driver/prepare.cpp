// Preparation and parameters: the prepared text with its marker slots, and the bindings of
// SQLSetParam and SQLBindParameter that SQLExecute substitutes into it.
#include "driver/odbctypes.h"
#include "driver/sqltext.h"
#include "driver/statements.h"

#include <cstdlib>
#include <cstring>

// ---- Preparation and parameters ----

void TracePrepareArguments(LPSTMT lpstmt, const SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
    LogEntry(' ', "[SQLPrepare] lpstmt   = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "             szSqlStr = $%08lX", (unsigned long)szSqlStr);
    LogEntry(' ', "             cbSqlStr =  %5d", cbSqlStr);
}

SQLRETURN InvalidPrepareHandle() {
    LogEntry('!', "[SQLPrepare] NULL == lpstmt");
    LogEntry('<', "[SQLPrepare]   SQL_INVALID_HANDLE");
    return SQL_INVALID_HANDLE;
}

SQLRETURN PrepareStatement(LPSTMT lpstmt, const SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
    if (!szSqlStr) return Fail(lpstmt, "S1009", "[SQLPrepare] NULL == szSqlStr");

    std::free(lpstmt->pszQuery);
    lpstmt->pszQuery = nullptr;
    lpstmt->pszQueryLower = nullptr;
    lpstmt->ciParams = 0;
    lpstmt->iNeedData = 0; // a new text ends an exchange of data at execution

    // A length that is neither SQL_NTS nor 0 or more takes no characters.
    const TextArgument text = ReadTextArgument(szSqlStr, cbSqlStr);
    // Measure, then write: percent signs doubled, markers outside literals unbound slots. The
    // allocation holds the text twice: as prepared, then lower-cased for every execution to copy.
    TextSink measure = {nullptr, 0, 0};
    PutPreparedText(measure, text.p, text.cb);
    char* pszQuery = static_cast<char*>(std::calloc(2 * (measure.len + 1), 1));
    if (!pszQuery) return Fail(lpstmt, "S1001", "[SQLPrepare] memory allocation error");
    TextSink out = {pszQuery, measure.len, 0};
    lpstmt->ciParams = PutPreparedText(out, text.p, text.cb);
    pszQuery[out.len] = '\0';
    lpstmt->pszQuery = pszQuery;
    char* pszLower = pszQuery + out.len + 1;
    if (LowerPreparedText(pszQuery, pszLower)) lpstmt->pszQueryLower = pszLower;
    std::memset(lpstmt->fParamTarget, 0, sizeof lpstmt->fParamTarget);
    return Exit("SQLPrepare", SQL_SUCCESS);
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT hstmt, SQLCHAR* szSqlStr, SQLINTEGER cbSqlStr) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    TracePrepareArguments(lpstmt, szSqlStr, cbSqlStr);
    if (!IsStmt(lpstmt)) return InvalidPrepareHandle();
    ConnectionLock lock(lpstmt);
    return PrepareStatement(lpstmt, szSqlStr, cbSqlStr);
}

void TraceSetParam(LPSTMT lpstmt, SQLUSMALLINT ipar, SQLSMALLINT fCType, SQLSMALLINT fSqlType,
                   SQLULEN cbColDef, SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN* pcbValue) {
    LogEntry(' ', "[SQLSetParam] lpstmt   = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "              ipar     =  %5d", ipar);
    LogEntry(' ', "              fCType   =  %5d", fCType);
    LogEntry(' ', "              fSqlType =  %5d", fSqlType);
    LogEntry(' ', "              cbColDef =  %5d", static_cast<int>(cbColDef));
    LogEntry(' ', "              ibScale  =  %5d", ibScale);
    LogEntry(' ', "              rgbValue = $%08lX", (unsigned long)rgbValue);
    LogEntry(' ', "              pcbValue = $%08lX", (unsigned long)pcbValue);
}

SQLRETURN SQL_API SQLSetParam(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fCType, SQLSMALLINT fSqlType,
                              SQLULEN cbColDef, SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN* pcbValue) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    TraceSetParam(lpstmt, ipar, fCType, fSqlType, cbColDef, ibScale, rgbValue, pcbValue);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLSetParam] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return SetParam(lpstmt, ipar, fCType, fSqlType, cbColDef, ibScale, rgbValue, pcbValue);
}

SQLRETURN SetParam(LPSTMT lpstmt, SQLUSMALLINT ipar, SQLSMALLINT fCType, SQLSMALLINT fSqlType,
                   SQLULEN /*cbColDef*/, SQLSMALLINT /*ibScale*/, SQLPOINTER rgbValue, SQLLEN* pcbValue) {
    if (!lpstmt->pszQuery) return Fail(lpstmt, "S1010", "[SQLSetParam] must be called after SQLPrepare()");
    char* slot = ipar <= MAX_PARAMS ? FindMarker(lpstmt->pszQuery, ipar) : nullptr;
    if (!slot) return Fail(lpstmt, "S1093", "[SQLSetParam] invalid parameter number ipar");
    if (!rgbValue) return Fail(lpstmt, "S1009", "[SQLSetParam] NULL == rgbValue");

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
    // The value and its length (*pcbValue: SQL_NTS, a length or SQL_NULL_DATA) are read at every
    // execution; pcbValue is never written.
    switch (fCType) {
    case SQL_C_CHAR:
    case C_CHAR_ALIAS:
        slot[1] = 's';
        fCType = SQL_C_CHAR;
        break;
    case SQL_C_LONG:
        slot[1] = 'd';
        break;
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
        slot[1] = 'g';
        break;
    default:
        return Fail(lpstmt, "S1004", "[SQLSetParam] invalid C data type");
    }
    lpstmt->fSetParamCType[i] = fCType;
    lpstmt->pParamVar[i] = rgbValue;
    lpstmt->pcbParam[i] = pcbValue;
    lpstmt->fParamCType[i] = 0; // SQLSetParam's binding replaces one made by SQLBindParameter
    lpstmt->pParamInd[i] = nullptr;
    return Exit("SQLSetParam", SQL_SUCCESS);
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT* pcpar) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLNumParams] lpstmt = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "               pcpar  = $%08lX", (unsigned long)pcpar);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLNumParams] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    if (!pcpar) return Fail(lpstmt, "S1009", "[SQLNumParams] NULL == pcpar");
    if (!lpstmt->pszQuery) return Fail(lpstmt, "S1010", "[SQLNumParams] must be called after SQLPrepare()");
    *pcpar = ClampToSmallInt(static_cast<std::size_t>(CountMarkers(lpstmt->pszQuery)));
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
SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType,
                                   SQLSMALLINT fCType, SQLSMALLINT fSqlType, SQLULEN cbColDef,
                                   SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                                   SQLLEN* pcbValue) {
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
    ConnectionLock lock(lpstmt);
    if (ipar < 1 || ipar > MAX_PARAMS)
        return Fail(lpstmt, "S1093", "[SQLBindParameter] invalid parameter number ipar");
    if (fParamType != SQL_PARAM_INPUT && fParamType != SQL_PARAM_INPUT_OUTPUT &&
        fParamType != SQL_PARAM_OUTPUT)
        return Fail(lpstmt, "S1105", "[SQLBindParameter] invalid parameter type");
    if (!IsBindableCType(fCType))
        return Fail(lpstmt, "S1003", "[SQLBindParameter] C data type not supported");
    if (!rgbValue && !pcbValue)
        return Fail(lpstmt, "S1009", "[SQLBindParameter] NULL == rgbValue and pcbValue");
    const int i = ipar - 1;
    lpstmt->pParamVar[i] = rgbValue;
    lpstmt->fParamCType[i] = fCType;
    lpstmt->fParamSqlType[i] = fSqlType;
    lpstmt->cbParamMax[i] = cbValueMax;
    lpstmt->pParamInd[i] = pcbValue;
    lpstmt->pcbParam[i] = nullptr; // the indicator is the application's input, never written
    lpstmt->fSetParamCType[i] = 0;
    lpstmt->cbParamLen[i] = 0;
    lpstmt->fParamNts[i] = 0;
    return Exit("SQLBindParameter", SQL_SUCCESS);
}
// One set of parameter values per execution: crow 1 is what the driver does anyway.
SQLRETURN SQL_API SQLParamOptions(SQLHSTMT hstmt, SQLULEN crow, SQLULEN* pirow) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLParamOptions] lpstmt = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                  crow   =  %5lu", (unsigned long)crow);
    LogEntry(' ', "                  pirow  = $%08lX", (unsigned long)pirow);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLParamOptions] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    // ODBC 2's form of SQL_ATTR_PARAMSET_SIZE with SQL_ATTR_PARAMS_PROCESSED_PTR.
    if (crow == 0) return Fail(lpstmt, "S1107", "[SQLParamOptions] row value out of range");
    lpstmt->cParamsetSize = crow;
    lpstmt->pcParamsProcessed = pirow;
    return Exit("SQLParamOptions", SQL_SUCCESS);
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
    std::memset(lpstmt->fSetParamCType, 0, sizeof lpstmt->fSetParamCType);
}
