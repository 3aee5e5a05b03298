// Statement handles and cursor names: allocating and freeing statements, and the names positioned
// updates and deletes use.
#include "driver/columns.h"
#include "driver/cursor.h"
#include "driver/sqltext.h"
#include "driver/statements.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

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
    FreeTextBuffer(&lpstmt->sCursorName);
    FreeTextBuffer(&lpstmt->sRowCondition);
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
    return AllocStatement(lpdbc, phstmt);
}

SQLRETURN AllocStatement(LPDBC lpdbc, SQLHSTMT* phstmt) {
    if (!phstmt) return Fail(lpdbc, "S1009", "[SQLAllocStmt] NULL == phstmt");
    LPSTMT lpstmt = NewStatementRecord(lpdbc);
    *phstmt = lpstmt;
    if (!lpstmt) return Fail(lpdbc, "S1001", "[SQLAllocStmt] memory allocation failure");
    // The generated name counts the connection's statements; a number another statement's name
    // already holds is passed over, so that a "current of" names one statement only.
    char szName[48];
    for (unsigned n = static_cast<unsigned>(lpdbc->ciActive) + 1;; n++) {
        std::snprintf(szName, sizeof szName, "SQLCUR_%05u_%03u", static_cast<unsigned>(lpdbc->hClient), n);
        if (!FindCursorNamed(lpdbc, szName, std::strlen(szName), nullptr)) break;
    }
    if (!AssignText(&lpstmt->sCursorName, szName, std::strlen(szName))) {
        FreeStatementRecord(lpstmt);
        *phstmt = nullptr;
        return Fail(lpdbc, "S1001", "[SQLAllocStmt] memory allocation failure");
    }
    LogEntry('<', "[SQLAllocStmt] *phstmt = $%08lX", (unsigned long)lpstmt);
    lpdbc->ciActive++;
    lpstmt->pNextStmt = lpdbc->pFirstStmt;
    if (lpdbc->pFirstStmt) lpdbc->pFirstStmt->pPrevStmt = lpstmt;
    lpdbc->pFirstStmt = lpstmt;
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
void TraceFreeStmt(LPSTMT lpstmt, SQLUSMALLINT fOption) {
    LogEntry(' ', "[SQLFreeStmt] lpstmt  = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "              fOption = %s (%d)", FreeOptionName(fOption), fOption);
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT hstmt, SQLUSMALLINT fOption) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    TraceFreeStmt(lpstmt, fOption);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLFreeStmt] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return FreeStatement(lpstmt, fOption);
}

SQLRETURN FreeStatement(LPSTMT lpstmt, SQLUSMALLINT fOption) {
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

LPSTMT FindCursorNamed(LPDBC lpdbc, const char* name, std::size_t cb, LPSTMT lpstmtExcept) {
    for (LPSTMT s = lpdbc->pFirstStmt; s; s = s->pNextStmt) {
        if (s == lpstmtExcept || !s->sCursorName.pszText) continue;
        if (std::strlen(s->sCursorName.pszText) == cb && strncasecmp(s->sCursorName.pszText, name, cb) == 0)
            return s;
    }
    return nullptr;
}

SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT hstmt, SQLCHAR* szCursor, SQLSMALLINT cbCursor) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLSetCursorName] lpstmt   = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                   szCursor = $%08lX", (unsigned long)szCursor);
    LogEntry(' ', "                   cbCursor =  %5d", cbCursor);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLSetCursorName] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return SetCursorName(lpstmt, szCursor, cbCursor);
}

SQLRETURN SetCursorName(LPSTMT lpstmt, const SQLCHAR* szCursor, SQLSMALLINT cbCursor) {
    if (!szCursor) return Fail(lpstmt, "34000", "[SQLSetCursorName] invalid cursor name");
    if (cbCursor < 0 && cbCursor != SQL_NTS)
        return Fail(lpstmt, "S1090", "[SQLSetCursorName] invalid cursor name length");
    if (cbCursor == 0 || !IsAsciiLetter(szCursor[0]))
        return Fail(lpstmt, "34000", "[SQLSetCursorName] invalid cursor name");

    // The name is taken whole (up to a NUL within the length given) or refused: a name cut short
    // could name another cursor.
    const TextArgument name = ReadTextArgument(szCursor, cbCursor);
    if (name.cb > CURSOR_NAME_MAX)
        return Fail(lpstmt, "34000", "[SQLSetCursorName] cursor name longer than 1022 characters");
    if (FindCursorNamed(lpstmt->pSqlDbc, name.p, name.cb, lpstmt))
        return Fail(lpstmt, "3C000", "[SQLSetCursorName] another statement of the connection has that cursor name");
    if (!AssignText(&lpstmt->sCursorName, name.p, name.cb))
        return Fail(lpstmt, "S1001", "[SQLSetCursorName] memory allocation error");
    // From now on SQLGetCursorName answers with the name, not with the current-row condition.
    lpstmt->fShowCondition = false;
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
    return GetCursorName(lpstmt, szCursor, cbCursorMax, pcbCursor);
}

SQLRETURN GetCursorName(LPSTMT lpstmt, SQLCHAR* szCursor, SQLSMALLINT cbCursorMax, SQLSMALLINT* pcbCursor) {
    if (!szCursor) return Fail(lpstmt, "S1090", "[SQLGetCursorName] NULL == szCursor");
    if (cbCursorMax < 0) return Fail(lpstmt, "S1090", "[SQLGetCursorName] invalid buffer length");

    // After a fetch the name is the condition that identifies the row (what an application writes
    // after "current of"), until SQLSetCursorName gives a name again.
    SettleRowCondition(lpstmt);
    const char* pszName = lpstmt->fShowCondition && lpstmt->sRowCondition.pszText ? lpstmt->sRowCondition.pszText
                                                                                   : BufferText(lpstmt->sCursorName);
    const std::size_t cbName = std::strlen(pszName);
    const std::size_t cbMax = static_cast<std::size_t>(cbCursorMax);
    if (cbMax > 0) {
        // The name, cut to cbMax - 1 characters, and zero bytes up to the end of the buffer.
        std::size_t n = cbName < cbMax - 1 ? cbName : cbMax - 1;
        std::memcpy(szCursor, pszName, n);
        std::memset(szCursor + n, 0, cbMax - n);
    }
    if (pcbCursor) *pcbCursor = ClampToSmallInt(cbName); // the whole length, also when cut
    if (cbName >= cbMax) return Warn(lpstmt, "01004", "[SQLGetCursorName] cursor name was truncated");
    return Exit("SQLGetCursorName", SQL_SUCCESS);
}
