// Binding result columns and fetching rows: SQLBindCol, SQLFetch and SQLExtendedFetch (forward
// and over a static cursor), and the row count.
#include "driver/columns.h"
#include "driver/cursor.h"
#include "driver/odbctypes.h"
#include "driver/sqltext.h"
#include "driver/statements.h"
#include "driver/types.h"

#include <cstring>

void ForgetColumnBindings(LPSTMT lpstmt) {
    std::memset(lpstmt->fSqlType, 0, sizeof lpstmt->fSqlType);
    std::memset(lpstmt->fCType, 0, sizeof lpstmt->fCType);
    std::memset(lpstmt->pResultVar, 0, sizeof lpstmt->pResultVar);
    std::memset(lpstmt->pResultLen, 0, sizeof lpstmt->pResultLen);
    std::memset(lpstmt->cbMaxLen, 0, sizeof lpstmt->cbMaxLen);
    lpstmt->cBoundSlots = 0;
}

// Counts the column slots up to the last one with a buffer, after a binding changed: a fetch looks
// at those slots only.
static void CountBoundSlots(LPSTMT lpstmt) {
    int cSlots = MAX_BOUND_COLUMNS;
    while (cSlots > 0 && !lpstmt->pResultVar[cSlots - 1])
        cSlots--;
    lpstmt->cBoundSlots = cSlots;
}

// ---- Binding ----

// What SQLBindCol stores in a bound column's length variable; the first fetch replaces it.
enum : SQLLEN { BOUND_LENGTH_PLACEHOLDER = 5 };

static const char* CTypeName(SQLSMALLINT fCType) {
    switch (fCType) {
    case SQL_C_LONG:
        return "SQL_C_INTEGER";
    case SQL_C_FLOAT:
        return "SQL_C_REAL";
    case SQL_C_DATE:
        return "SQL_C_DATE";
    case SQL_C_TIME:
        return "SQL_C_TIME";
    case SQL_C_TIMESTAMP:
        return "SQL_C_TIMESTAMP";
    case SQL_C_DOUBLE:
        return "SQL_C_DOUBLE";
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
        return "SQL_C_SHORT";
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
        return "SQL_C_BIGINT";
    case SQL_C_BINARY:
        return "SQL_C_BINARY";
    default:
        return FixedCTypeLength(fCType) < 0 ? "SQL_C_UNKNOWN" : "SQL_C_OTHER";
    }
}

// SQLBindCol on a prepared statement that has no result yet: column icol (1 to MAX_BOUND_COLUMNS)
// is bound to the buffer as given; SQL_C_DEFAULT and the column's type are resolved at each fetch.
static SQLRETURN BindBeforeResult(LPSTMT lpstmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                                  SQLLEN cbValueMax, SQLLEN* pcbValue) {
    if (icol == 0 || icol > MAX_BOUND_COLUMNS)
        return Fail(lpstmt, "S1002", "[SQLBindCol] invalid column number");
    const SQLLEN cbFixed = FixedCTypeLength(fCType);
    const bool fVariable = IsCharCType(fCType) || fCType == SQL_C_DEFAULT || cbFixed == 0;
    if (!fVariable && cbFixed < 0) return Fail(lpstmt, "S1003", "[SQLBindCol] unsupported C data type");
    if (fVariable && cbValueMax < 0) return Fail(lpstmt, "S1090", "[SQLBindCol] invalid buffer length");
    const int i = icol - 1;
    lpstmt->fSqlType[i] = 0;
    lpstmt->fCType[i] = fCType;
    lpstmt->pResultVar[i] = rgbValue;
    lpstmt->pResultLen[i] = pcbValue;
    lpstmt->cbMaxLen[i] = fVariable ? cbValueMax : cbFixed;
    CountBoundSlots(lpstmt);
    return Exit("SQLBindCol", SQL_SUCCESS);
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                             SQLLEN cbValueMax, SQLLEN* pcbValue) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    TraceColumnArguments("SQLBindCol", lpstmt, icol, fCType, rgbValue, cbValueMax, pcbValue);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLBindCol] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    // Before an execution there is no result to check the column against (nothing prepared yet,
    // or prepared and not run): the binding is kept as given and serves every later execution,
    // SQLExecDirect's included.
    if (!lpstmt->pMsqlResult) return BindBeforeResult(lpstmt, icol, fCType, rgbValue, cbValueMax, pcbValue);
    std::int32_t cMaxCol = lpstmt->pMsqlResult->numFields;
    if (cMaxCol > MAX_BOUND_COLUMNS) cMaxCol = MAX_BOUND_COLUMNS;
    m_field* pField = nullptr;
    SQLRETURN rc = LookupColumn(lpstmt, icol, cMaxCol, "[SQLBindCol] invalid column number",
                                "[SQLBindCol] column not available", &pField);
    if (rc != SQL_SUCCESS) return rc;
    const int i = icol - 1;

    // Every column type can be bound; the value is converted by SQLGetData's rules on each fetch.
    lpstmt->fSqlType[i] = SqlTypeOfMsqlType(pField->type);
    LogEntry('+', "[SQLBindCol] SQL data type = %s", SqlTypeName(lpstmt->fSqlType[i]));

    lpstmt->fCType[i] = fCType;
    SQLLEN cbComputed = lpstmt->cbMaxLen[i];
    switch (fCType) {
    case SQL_C_CHAR:
    case C_CHAR_ALIAS:
    case SQL_C_WCHAR:
        LogEntry('+', "[SQLBindCol] C data type   = %s",
                 fCType == SQL_C_WCHAR ? "SQL_C_WCHAR" : "SQL_C_CHAR");
        if (const MsqlType* pType = MsqlTypeByCode(pField->type))
            cbComputed = pType->fSizeIsLength ? pField->length : pType->cbCharBinding;
        else
            cbComputed = 32;
        // Any buffer length is taken: a value that does not fit is cut at fetch time (01004).
        break;
    case SQL_C_DEFAULT:
        LogEntry('+', "[SQLBindCol] C data type   = SQL_C_DEFAULT");
        cbComputed = pField->length;
        lpstmt->fCType[i] = DefaultCTypeOfMsqlType(pField->type);
        if (lpstmt->fCType[i] == SQL_C_DEFAULT) lpstmt->fCType[i] = 0;
        break;
    default: {
        SQLLEN cbFixed = FixedCTypeLength(fCType);
        LogEntry('+', "[SQLBindCol] C data type   = %s", CTypeName(fCType));
        if (cbFixed < 0) {
            lpstmt->fCType[i] = 0;
        } else {
            cbComputed = cbFixed;
        }
        break;
    }
    }
    lpstmt->cbMaxLen[i] = cbComputed;
    if (lpstmt->fSqlType[i] == 0 || lpstmt->fCType[i] == 0) {
        lpstmt->pResultVar[i] = nullptr;
        CountBoundSlots(lpstmt);
        return Fail(lpstmt, "S1003", "[SQLBindCol] unsupported C data type");
    }
    // A NULL buffer unbinds the column: no later fetch writes where it was bound.
    lpstmt->pResultVar[i] = rgbValue;
    CountBoundSlots(lpstmt);
    LogEntry('+', "[SQLBindCol] max. length   = %d", (int)lpstmt->cbMaxLen[i]);
    if (pcbValue) {
        lpstmt->cbMaxLen[i] = cbValueMax;
        lpstmt->pResultLen[i] = pcbValue;
        *pcbValue = BOUND_LENGTH_PLACEHOLDER;
    } else if (rgbValue && IsCharCType(lpstmt->fCType[i])) {
        // A character buffer is as long as the application says, length variable or not: the
        // type-derived length (2 for an integer column) would cut values that fit.
        lpstmt->cbMaxLen[i] = cbValueMax;
    }
    msqlFieldSeek(lpstmt->pMsqlResult, 0);
    return Exit("SQLBindCol", SQL_SUCCESS);
}

// ---- Fetching ----

// SQLFetch's work on a tested, locked statement, its argument line included (SQLExtendedFetch
// fetches each row of a rowset through it, with the same trace).
static SQLRETURN FetchRow(LPSTMT lpstmt) {
    const bool fTrace = LogLevel() != 0;
    if (fTrace) LogEntry(' ', "[SQLFetch]  lpstmt = $%08lX", (unsigned long)lpstmt);
    m_result* pResult = lpstmt->pMsqlResult;
    if (!lpstmt->pszQuery || !pResult) return Fail(lpstmt, "S1010", "[SQLFetch] no prepared statement");
    const m_row sPrevious = lpstmt->sRow;
    lpstmt->sRow = msqlFetchRow(pResult);
    lpstmt->sDeliveredRow = nullptr; // a new row: every column is read from its start
    if (!lpstmt->sRow) {
        // A result read as it is fetched may fail on its way (a lost connection, a lock).
        if (msqlFetchFailed(pResult)) {
            lpstmt->sRow = sPrevious;
            SettleRowCondition(lpstmt);
            lpstmt->sRow = nullptr;
            msqlGetErrMsg(lpstmt->szMsqlErrorMsg);
            return FailWithCause(lpstmt, StateOfErrorKind(msqlGetErrorKind()), "[SQLFetch] cannot fetch",
                                 "[SQLFetch] cannot fetch (%s)");
        }
        // Past the last row the cursor name keeps the condition of the row fetched last.
        lpstmt->sRow = sPrevious;
        SettleRowCondition(lpstmt);
        lpstmt->sRow = nullptr;
        lpstmt->iCurrentRow = pResult->numRows + 1;
        return Exit("SQLFetch", SQL_NO_DATA_FOUND);
    }
    lpstmt->iCurrentRow++;

    SQLRETURN rc = SQL_SUCCESS;
    bool fCut = false; // a bound character or binary value did not fit its buffer
    msqlFieldSeek(pResult, 0);
    const std::int32_t cFields = pResult->numFields;
    NoteRowFetched(lpstmt);

    const int cBound = lpstmt->cBoundSlots;
    const int cColumns = cFields < MAX_BOUND_COLUMNS ? (cFields > 0 ? cFields : 0) : MAX_BOUND_COLUMNS;
    const int cSlots = cColumns < cBound ? cColumns : cBound;
    // The values of a result that hands them over typed go straight into their buffers where that
    // is plain (the trace writes what ReadColumn does for each, so it takes that way).
    const msql_value* pValues = fTrace ? nullptr : msqlRowValues(pResult);
    for (int i = 0; i < cSlots; i++) {
        if (!lpstmt->pResultVar[i]) continue;
        SQLRETURN rcBound;
        if (pValues && lpstmt->sRow[i] && DeliverBoundColumn(lpstmt, i, pValues, &rcBound)) {
            fCut = fCut || rcBound == SQL_SUCCESS_WITH_INFO;
            continue;
        }
        if (fTrace)
            TraceColumnArguments("SQLGetData", lpstmt, static_cast<SQLUSMALLINT>(i + 1), lpstmt->fCType[i],
                                 lpstmt->pResultVar[i], lpstmt->cbMaxLen[i], lpstmt->pResultLen[i]);
        const SQLRETURN rcColumn =
            ReadColumn(lpstmt, static_cast<SQLUSMALLINT>(i + 1), lpstmt->fCType[i], lpstmt->pResultVar[i],
                       lpstmt->cbMaxLen[i], lpstmt->pResultLen[i], true, fTrace);
        if (rcColumn == SQL_SUCCESS_WITH_INFO) {
            fCut = true;
        } else if (rcColumn != SQL_SUCCESS) {
            // A date or time that does not convert keeps its own state; any other failure is an
            // error in assignment.
            const char* pszState = reinterpret_cast<const char*>(lpstmt->szSqlState);
            if (std::strcmp(pszState, "22008") != 0 && std::strcmp(pszState, "07006") != 0) {
                Record(lpstmt, "22005", "[SQLFetch] error in assignment");
                LogEntry('!', "[SQLFetch] error in assignment");
            }
            rc = SQL_ERROR;
        }
    }
    if (fTrace) LogEntry('+', "[SQLFetch] columns with result parameters = %d", cColumns);
    // Bound slots past the result's columns are delivered as NULL. Usually there are none.
    for (int i = cSlots; i < cBound; i++) {
        void* pBuffer = lpstmt->pResultVar[i];
        if (!pBuffer) continue;
        if (lpstmt->pResultLen[i]) *lpstmt->pResultLen[i] = SQL_NULL_DATA;
        switch (lpstmt->fCType[i]) {
        case SQL_C_LONG:
            Store<SQLINTEGER>(pBuffer, 0);
            break;
        case SQL_C_FLOAT:
            Store<SQLREAL>(pBuffer, 0.0f);
            break;
        case SQL_C_DATE:
        case SQL_C_TIME:
            static_cast<char*>(pBuffer)[0] = '\0';
            break;
        default:
            if (lpstmt->cbMaxLen[i] > 0) static_cast<char*>(pBuffer)[0] = '\0';
            break;
        }
    }
    if (fTrace) LogEntry('+', "[SQLFetch] columns total = %d", MAX_BOUND_COLUMNS);
    msqlFieldSeek(pResult, 0);
    if (rc == SQL_ERROR) {
        if (fTrace)
            LogEntry('<', "[SQLFetch] SQL_ERROR (%s)", reinterpret_cast<const char*>(lpstmt->szSqlState));
        return rc;
    }
    if (fCut) return Warn(lpstmt, "01004", "[SQLFetch] data truncated");
    return Exit("SQLFetch", SQL_SUCCESS);
}

// ---- Row count ----

SQLRETURN SQL_API SQLRowCount(SQLHSTMT hstmt, SQLLEN* pcrow) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLRowCount]  lpstmt = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "              *pcrow  = $%08lX", (unsigned long)pcrow);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLRowCount] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    if (!pcrow) return Fail(lpstmt, "S1009", "[SQLRowCount] pcrow must not be NULL");
    *pcrow = 0;
    *pcrow = lpstmt->pMsqlResult ? lpstmt->pMsqlResult->numRows : lpstmt->cRows;
    LogEntry('o', "[SQLRowCount] rows    = %d", (int)*pcrow);
    return Exit("SQLRowCount", SQL_SUCCESS);
}

// The function a rowset is fetched for: its name and messages, and whether a row whose value was
// cut is marked SQL_ROW_SUCCESS_WITH_INFO (ODBC 3's fetches) or SQL_ROW_SUCCESS (SQLExtendedFetch).
struct RowsetCall {
    const char* fn;
    const char* forwardOnly;
    const char* badType;
    const char* noStatement;
    const char* noMemory;
    bool fRowInfo;
};

const RowsetCall kExtendedFetch = {"SQLExtendedFetch",
                                   "[SQLExtendedFetch] fetch type out of range (only SQL_FETCH_NEXT)",
                                   "[SQLExtendedFetch] fetch type out of range",
                                   "[SQLExtendedFetch] no prepared statement",
                                   "[SQLExtendedFetch] memory allocation failure",
                                   false};
const RowsetCall kFetchScroll = {"SQLFetchScroll",
                                 "[SQLFetchScroll] fetch orientation out of range (only SQL_FETCH_NEXT)",
                                 "[SQLFetchScroll] fetch orientation out of range",
                                 "[SQLFetchScroll] no prepared statement",
                                 "[SQLFetchScroll] memory allocation failure",
                                 true};
const RowsetCall kFetchArray = {
    "SQLFetch", "", "", "[SQLFetch] no prepared statement", "[SQLFetch] memory allocation failure", true};

// Fetches a rowset of cRowset rows: the next one on a forward-only cursor; on a static cursor the
// next, prior, first or last one, or the one starting at a row (absolute) or that many rows from the
// current rowset's start (relative). Column-wise binding (SQL_BIND_TYPE 0): row r of a bound column
// goes r elements into its buffer (elements of the buffer length for text and binary, of the C
// type's size otherwise) and into its length array; row-wise binding: r structures of
// Writes the rows fetched where the application asked (NULL: nowhere). Byte by byte: some
// applications (R's RODBC) hand a pointer that is not aligned for an SQLULEN.
static void StoreRowCount(SQLULEN* pcrow, SQLULEN value) {
    if (pcrow) std::memcpy(pcrow, &value, sizeof value);
}

// SQL_BIND_TYPE bytes past the bound addresses. pcrow and rgfRowStatus are optional.
static SQLRETURN FetchRowset(LPSTMT lpstmt, SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN cRowset,
                             SQLULEN* pcrow, SQLUSMALLINT* rgfRowStatus, const RowsetCall& call) {
    const bool fStatic = lpstmt->fCursorType == SQL_CURSOR_STATIC;
    if (!fStatic && fFetchType != SQL_FETCH_NEXT) return Fail(lpstmt, "S1106", call.forwardOnly);
    if (!lpstmt->pszQuery || !lpstmt->pMsqlResult) return Fail(lpstmt, "S1010", call.noStatement);

    StoreRowCount(pcrow, 0);
    m_result* pResult = lpstmt->pMsqlResult;
    if (fStatic) {
        const SQLLEN cRows = pResult->numRows;
        const SQLLEN iStart =
            ScrollTarget(fFetchType, irow, lpstmt->iRowsetStart, static_cast<SQLLEN>(cRowset), cRows);
        if (iStart < 0) return Fail(lpstmt, "S1106", call.badType);
        if (iStart == 0 || iStart > cRows) {
            // Before the first row or after the last: nothing is delivered, the cursor name keeps
            // the condition of the row fetched last.
            SettleRowCondition(lpstmt);
            lpstmt->sRow = nullptr;
            lpstmt->sDeliveredRow = nullptr;
            lpstmt->iRowsetStart = lpstmt->iCurrentRow = iStart;
            if (rgfRowStatus)
                for (SQLULEN r = 0; r < cRowset; r++)
                    rgfRowStatus[r] = SQL_ROW_NOROW;
            return Exit(call.fn, SQL_NO_DATA_FOUND);
        }
        if (!SeekRow(lpstmt, iStart)) return Fail(lpstmt, "S1001", call.noMemory);
    }
    const SQLLEN iFirst = lpstmt->iCurrentRow + 1;

    void* pBase[MAX_BOUND_COLUMNS];
    SQLLEN* pLenBase[MAX_BOUND_COLUMNS];
    SQLLEN cbStride[MAX_BOUND_COLUMNS];
    int iBound[MAX_BOUND_COLUMNS]; // the columns with a buffer or a length: only they move per row
    int cBound = 0;
    const SQLULEN cbRow = lpstmt->uRowBindType; // 0: column-wise
    if (cRowset > 1) {
        for (int i = 0; i < MAX_BOUND_COLUMNS; i++) {
            pBase[i] = lpstmt->pResultVar[i];
            pLenBase[i] = lpstmt->pResultLen[i];
            const SQLLEN cbFixed = FixedCTypeLength(lpstmt->fCType[i]);
            cbStride[i] = cbRow ? static_cast<SQLLEN>(cbRow) : cbFixed > 0 ? cbFixed : lpstmt->cbMaxLen[i];
            if (pBase[i] || pLenBase[i]) iBound[cBound++] = i;
        }
    }
    SQLRETURN rc = SQL_SUCCESS;
    SQLULEN cFetched = 0;
    for (SQLULEN r = 0; r < cRowset; r++) {
        for (int k = 0; k < cBound; k++) {
            const int i = iBound[k];
            if (pBase[i]) lpstmt->pResultVar[i] = static_cast<char*>(pBase[i]) + r * cbStride[i];
            if (pLenBase[i])
                lpstmt->pResultLen[i] = cbRow ? reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(pLenBase[i]) + r * cbRow)
                                              : pLenBase[i] + r;
        }
        SQLRETURN rcRow = FetchRow(lpstmt);
        if (rcRow == SQL_NO_DATA_FOUND) break;
        if (rgfRowStatus)
            rgfRowStatus[r] = rcRow == SQL_ERROR                                ? SQL_ROW_ERROR
                              : rcRow == SQL_SUCCESS_WITH_INFO && call.fRowInfo ? SQL_ROW_SUCCESS_WITH_INFO
                                                                                : SQL_ROW_SUCCESS;
        cFetched++;
        if (rcRow == SQL_ERROR) {
            rc = SQL_ERROR;
            break;
        }
        if (rcRow == SQL_SUCCESS_WITH_INFO) rc = SQL_SUCCESS_WITH_INFO;
    }
    if (cRowset > 1) {
        for (int i = 0; i < MAX_BOUND_COLUMNS; i++) {
            lpstmt->pResultVar[i] = pBase[i];
            lpstmt->pResultLen[i] = pLenBase[i];
        }
    }
    if (rgfRowStatus)
        for (SQLULEN r = cFetched; r < cRowset; r++)
            rgfRowStatus[r] = SQL_ROW_NOROW;
    StoreRowCount(pcrow, cFetched);
    lpstmt->iRowsetStart = cFetched > 0 ? iFirst : lpstmt->iCurrentRow;
    if (rc == SQL_ERROR) return rc;
    if (cFetched == 0) return Exit(call.fn, SQL_NO_DATA_FOUND);
    return Exit(call.fn, rc);
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT hstmt) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    if (!IsStmt(lpstmt)) {
        if (LogLevel() != 0) LogEntry(' ', "[SQLFetch]  lpstmt = $%08lX", (unsigned long)lpstmt);
        return InvalidHandle("[SQLFetch] NULL == lpstmt");
    }
    ConnectionLock lock(lpstmt);
    // A row array, a rows-fetched pointer or a row status array (set with SQLSetStmtAttr) make
    // SQLFetch deliver a rowset; otherwise it delivers one row into the bound buffers.
    if (lpstmt->cRowArraySize > 1 || lpstmt->pcRowsFetched || lpstmt->pRowStatus)
        return FetchRowset(lpstmt, SQL_FETCH_NEXT, 0, RowArraySize(lpstmt), lpstmt->pcRowsFetched,
                           lpstmt->pRowStatus, kFetchArray);
    const SQLRETURN rc = FetchRow(lpstmt);
    lpstmt->iRowsetStart = lpstmt->iCurrentRow;
    return rc;
}

SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN* pcrow,
                                   SQLUSMALLINT* rgfRowStatus) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLExtendedFetch] lpstmt       = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                   fFetchType   =  %5d", fFetchType);
    LogEntry(' ', "                   irow         =  %5ld", (long)irow);
    LogEntry(' ', "                   pcrow        = $%08lX", (unsigned long)pcrow);
    LogEntry(' ', "                   rgfRowStatus = $%08lX", (unsigned long)rgfRowStatus);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLExtendedFetch] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return FetchRowset(lpstmt, fFetchType, irow, RowsetSize(lpstmt), pcrow, rgfRowStatus, kExtendedFetch);
}

// SQLExtendedFetch's moves with SQL_ATTR_ROW_ARRAY_SIZE rows, the rows-fetched pointer and the row
// status array of the statement's attributes.
SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT hstmt, SQLSMALLINT FetchOrientation, SQLLEN FetchOffset) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLFetchScroll] lpstmt           = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                 FetchOrientation =  %5d", FetchOrientation);
    LogEntry(' ', "                 FetchOffset      =  %5ld", (long)FetchOffset);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLFetchScroll] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return FetchRowset(lpstmt, static_cast<SQLUSMALLINT>(FetchOrientation), FetchOffset, RowArraySize(lpstmt),
                       lpstmt->pcRowsFetched, lpstmt->pRowStatus, kFetchScroll);
}

// A statement has one result: there is never a next one.
SQLRETURN SQL_API SQLMoreResults(SQLHSTMT hstmt) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLMoreResults] lpstmt = $%08lX", (unsigned long)lpstmt);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLMoreResults] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return Exit("SQLMoreResults", SQL_NO_DATA_FOUND);
}
// Rowsets are read forward only and rows change only through SQL: positioning within a rowset is
// not offered (positioned updates go through the cursor name).
SQLRETURN SQL_API SQLSetPos(SQLHSTMT hstmt, SQLSETPOSIROW irow, SQLUSMALLINT fOption, SQLUSMALLINT fLock) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLSetPos] lpstmt  = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "            irow    =  %5lu", (unsigned long)irow);
    LogEntry(' ', "            fOption =  %5d", fOption);
    LogEntry(' ', "            fLock   =  %5d", fLock);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLSetPos] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return Fail(lpstmt, "S1C00", "[SQLSetPos] positioning in a rowset is not supported");
}
