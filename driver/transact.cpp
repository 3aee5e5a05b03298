// Transactions: mSQL has none; COMMIT succeeds without a server request and ROLLBACK is refused.
#include "driver/driver.h"

// Records a failure on the environment and, when the call named a connection, on that connection
// too: a driver manager asks the handle it passed for the diagnostic. Returns SQL_ERROR.
static SQLRETURN FailTransact(LPENV lpenv, LPDBC lpdbc, const char* state, const char* msg) {
    if (lpdbc) Record(lpdbc, state, msg);
    return Fail(lpenv, state, msg);
}

SQLRETURN SQL_API SQLTransact(SQLHENV henv, SQLHDBC hdbc, SQLUSMALLINT fType) {
    LPENV lpenv = static_cast<LPENV>(henv);
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLTransact] lpenv = $%08lX", (unsigned long)lpenv);
    LogEntry(' ', "              lpdbc = $%08lX", (unsigned long)lpdbc);
    LogEntry(' ', "              fType =  %5d", fType);
    // A connection given decides the environment; the environment argument is then ignored.
    if (lpdbc ? !IsDbc(lpdbc) : !IsEnv(lpenv))
        return InvalidHandle("[SQLTransact] one handle must be specified");
    ConnectionLock lock(lpdbc);
    if (lpdbc) lpenv = lpdbc->pSqlEnv;
    if (lpenv->ciConnections == 0 || (lpdbc && !lpdbc->fConnect))
        return FailTransact(lpenv, lpdbc, "08003", "[SQLTransact] no open connections");
    if (fType != SQL_COMMIT && fType != SQL_ROLLBACK)
        return FailTransact(lpenv, lpdbc, "S1012", "[SQLTransact] invalid action code");
    if (fType == SQL_ROLLBACK)
        return FailTransact(lpenv, lpdbc, "58004", "[SQLTransact] SQL_ROLLBACK failed");
    return Exit("SQLTransact", SQL_SUCCESS);
}
