// Transactions: mSQL has none. COMMIT succeeds without a server request; ROLLBACK succeeds when the
// connection changed nothing since it connected or since the last commit or rollback, and is refused
// otherwise (the change cannot be undone).
#include "driver/connect.h"
#include "driver/sqltext.h"

// True when the lower-cased text begins with word followed by a blank or its end.
static bool BeginsWithWord(const char* text, const char* word) {
    const std::size_t cb = std::strlen(word);
    return std::strncmp(text, word, cb) == 0 &&
           (text[cb] == '\0' || text[cb] == ' ' || (text[cb] >= '\t' && text[cb] <= '\r'));
}

void NoteStatementRun(LPSTMT lpstmt) {
    if (lpstmt->pMsqlResult) return; // a select changes nothing
    if (lpstmt->cRows > 0) {
        lpstmt->pSqlDbc->fChanged = true;
        return;
    }
    // No row touched: an insert, update or delete changed nothing; any other statement (create,
    // drop, ...) changed the schema.
    const char* text = lpstmt->sStatementText.pszText ? SkipBlanks(lpstmt->sStatementText.pszText) : "";
    if (!BeginsWithWord(text, "insert") && !BeginsWithWord(text, "update") && !BeginsWithWord(text, "delete"))
        lpstmt->pSqlDbc->fChanged = true;
}

// Records a failure on the environment and, when the call named a connection, on that connection
// too: a driver manager asks the handle it passed for the diagnostic. Returns SQL_ERROR.
static SQLRETURN FailTransact(LPENV lpenv, LPDBC lpdbc, const char* state, const char* msg) {
    if (lpdbc) Record(lpdbc, state, msg);
    return Fail(lpenv, state, msg);
}

void TraceTransact(LPENV lpenv, LPDBC lpdbc, SQLUSMALLINT fType) {
    LogEntry(' ', "[SQLTransact] lpenv = $%08lX", (unsigned long)lpenv);
    LogEntry(' ', "              lpdbc = $%08lX", (unsigned long)lpdbc);
    LogEntry(' ', "              fType =  %5d", fType);
}

SQLRETURN SQL_API SQLTransact(SQLHENV henv, SQLHDBC hdbc, SQLUSMALLINT fType) {
    LPENV lpenv = static_cast<LPENV>(henv);
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    TraceTransact(lpenv, lpdbc, fType);
    // A connection given decides the environment; the environment argument is then ignored.
    if (lpdbc ? !IsDbc(lpdbc) : !IsEnv(lpenv))
        return InvalidHandle("[SQLTransact] one handle must be specified");
    ConnectionLock lock(lpdbc);
    return EndTransaction(lpdbc ? lpdbc->pSqlEnv : lpenv, lpdbc, fType);
}

SQLRETURN EndTransaction(LPENV lpenv, LPDBC lpdbc, SQLUSMALLINT fType) {
    if (lpenv->ciConnections == 0 || (lpdbc && !lpdbc->fConnect))
        return FailTransact(lpenv, lpdbc, "08003", "[SQLTransact] no open connections");
    if (fType != SQL_COMMIT && fType != SQL_ROLLBACK)
        return FailTransact(lpenv, lpdbc, "S1012", "[SQLTransact] invalid action code");
    // Without a connection the environment's connections cannot be told apart: a rollback over the
    // whole environment is refused as before.
    if (fType == SQL_ROLLBACK && (!lpdbc || lpdbc->fChanged))
        return FailTransact(lpenv, lpdbc, "58004", "[SQLTransact] SQL_ROLLBACK failed");
    if (lpdbc) lpdbc->fChanged = false;
    return Exit("SQLTransact", SQL_SUCCESS);
}
