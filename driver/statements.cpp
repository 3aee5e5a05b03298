// Statement handles and cursor names: allocating and freeing statements, and the names positioned
// updates and deletes use.
#include "driver/cursor.h"
#include "driver/sqltext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- Statement handles ----

LPSTMT NewStatementRecord(LPDBC lpdbc) {
    LPSTMT lpstmt = static_cast<LPSTMT>(std::calloc(1, sizeof(tagSTMT)));
    if (!lpstmt) return nullptr;
    lpstmt->uTag = TAG_STMT;
    lpstmt->pSqlDbc = lpdbc;
    lpstmt->szSqlState = lpstmt->szOwnSqlState;
    lpstmt->szMsqlErrorMsg = lpdbc->szMsqlErrorMsg;
    return lpstmt;
}

void FreeStatementRecord(LPSTMT lpstmt) {
    std::free(lpstmt->pszQuery);
    msqlFreeResult(lpstmt->pMsqlResult);
    FreeCursor(lpstmt);
    FreeTextBuffer(&lpstmt->sStatementText);
    for (TextBuffer& piece : lpstmt->sPutData)
        FreeTextBuffer(&piece);
    lpstmt->uTag = TAG_FREED;
    std::free(lpstmt);
}

SQLRETURN SQL_API SQLAllocStmt(SQLHDBC hdbc, SQLHSTMT* phstmt) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLAllocStmt] lpdbc = $%08lX", (unsigned long)lpdbc);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLAllocStmt] NULL == lpdbc");
    ConnectionLock lock(lpdbc);
    if (!phstmt) return Fail(lpdbc, "S1009", "[SQLAllocStmt] NULL == phstmt");
    LPSTMT lpstmt = NewStatementRecord(lpdbc);
    *phstmt = lpstmt;
    if (!lpstmt) return Fail(lpdbc, "S1001", "[SQLAllocStmt] memory allocation failure");
    LogEntry('<', "[SQLAllocStmt] *phstmt = $%08lX", (unsigned long)lpstmt);
    lpdbc->ciActive++;
    lpstmt->pNextStmt = lpdbc->pFirstStmt;
    if (lpdbc->pFirstStmt) lpdbc->pFirstStmt->pPrevStmt = lpstmt;
    lpdbc->pFirstStmt = lpstmt;
    std::snprintf(lpstmt->szCursorName, sizeof lpstmt->szCursorName, "SQLCUR_%05u_%03u",
                  static_cast<unsigned>(lpdbc->hDbSocket), static_cast<unsigned>(lpdbc->ciActive));
    return Exit("SQLAllocStmt", SQL_SUCCESS);
}

void ReleaseStatement(LPSTMT lpstmt) {
    LPDBC lpdbc = lpstmt->pSqlDbc;
    // Unlinked in one step, however many statements the connection holds.
    if (lpstmt->pPrevStmt) {
        lpstmt->pPrevStmt->pNextStmt = lpstmt->pNextStmt;
    } else if (lpdbc->pFirstStmt == lpstmt) {
        lpdbc->pFirstStmt = lpstmt->pNextStmt;
    }
    if (lpstmt->pNextStmt) lpstmt->pNextStmt->pPrevStmt = lpstmt->pPrevStmt;
    lpdbc->ciActive--;
    FreeStatementRecord(lpstmt);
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
    ConnectionLock lock(lpstmt);
    if (fOption > SQL_RESET_PARAMS) return Fail(lpstmt, "S1092", "[SQLFreeStmt] invalid fOption specified");

    std::memcpy(lpstmt->szSqlState, "00000", 6);
    lpstmt->pszSqlMsg = nullptr;
    switch (fOption) {
    case SQL_CLOSE:
        ReplaceResult(lpstmt, nullptr);
        break;
    case SQL_DROP:
        ReleaseStatement(lpstmt);
        break;
    case SQL_UNBIND:
        ForgetColumnBindings(lpstmt);
        break;
    case SQL_RESET_PARAMS:
        ForgetParameters(lpstmt);
        break;
    }
    return Exit("SQLFreeStmt", SQL_SUCCESS);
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
    ConnectionLock lock(lpstmt);
    if (!szCursor) return Fail(lpstmt, "34000", "[SQLSetCursorName] invalid cursor name");
    if (cbCursor < 0 && cbCursor != SQL_NTS)
        return Fail(lpstmt, "S1090", "[SQLSetCursorName] invalid cursor name length");
    if (cbCursor == 0 || !IsAsciiLetter(szCursor[0]))
        return Fail(lpstmt, "34000", "[SQLSetCursorName] invalid cursor name");

    // A name given with SQL_NTS keeps at most 255 characters; it replaces a current-row condition.
    lpstmt->fRowConditionDue = false;
    CopyArgument(lpstmt->szCursorName, cbCursor == SQL_NTS ? 256 : sizeof lpstmt->szCursorName, szCursor,
                 cbCursor);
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
    ConnectionLock lock(lpstmt);
    if (!szCursor) return Fail(lpstmt, "S1090", "[SQLGetCursorName] NULL == szCursor");
    if (cbCursorMax < 0) return Fail(lpstmt, "S1090", "[SQLGetCursorName] invalid buffer length");

    SettleRowCondition(lpstmt);
    const std::size_t cbName = std::strlen(lpstmt->szCursorName);
    const std::size_t cbMax = static_cast<std::size_t>(cbCursorMax);
    if (cbMax > 0) {
        // The name, cut to cbMax - 1 characters, and zero bytes up to the end of the buffer.
        std::size_t n = cbName < cbMax - 1 ? cbName : cbMax - 1;
        std::memcpy(szCursor, lpstmt->szCursorName, n);
        std::memset(szCursor + n, 0, cbMax - n);
    }
    if (pcbCursor) *pcbCursor = ClampToSmallInt(cbName); // the whole length, also when cut
    if (cbName >= cbMax) return Warn(lpstmt, "01004", "[SQLGetCursorName] cursor name was truncated");
    return Exit("SQLGetCursorName", SQL_SUCCESS);
}
