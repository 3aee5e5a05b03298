// Transactions: SQL_AUTOCOMMIT and SQL_TXN_ISOLATION given to the client library, SQLTransact, and
// what SQLGetInfo and SQLDisconnect need to know of them. In auto-commit mode (the default) each
// statement is committed as it runs; with it off, the statements since the last commit or rollback
// are one transaction, which SQLTransact commits or rolls back.
#include "driver/connect.h"
#include "driver/options.h"
#include "driver/transact.h"

#include <mutex>

namespace {

// The ODBC isolation bit of each of the client library's (MSQL_TXN_READ_COMMITTED ... shifted by one).
SQLUINTEGER OdbcLevels(int msqlLevels) {
    return static_cast<SQLUINTEGER>(msqlLevels) << 1;
}

// The weakest level among `levels` (ODBC bits) that is at least `asked`; the strongest one given
// when none is.
SQLULEN EffectiveLevel(SQLULEN asked, SQLUINTEGER levels) {
    for (SQLULEN bit = SQL_TXN_READ_UNCOMMITTED; bit <= SQL_TXN_SERIALIZABLE; bit <<= 1)
        if (bit >= asked && (levels & bit)) return bit;
    for (SQLULEN bit = SQL_TXN_SERIALIZABLE; bit >= SQL_TXN_READ_UNCOMMITTED; bit >>= 1)
        if (levels & bit) return bit;
    return SQL_TXN_SERIALIZABLE;
}

bool IsIsolationLevel(SQLULEN v) {
    return v == SQL_TXN_READ_UNCOMMITTED || v == SQL_TXN_READ_COMMITTED || v == SQL_TXN_REPEATABLE_READ ||
           v == SQL_TXN_SERIALIZABLE;
}

// The texts of each entry point that sets the two options.
struct TransactTexts {
    const char* failed;   // the client library refused (its text follows in the trace)
    const char* failedCause;
    const char* open;     // "S1011": the isolation cannot change inside a transaction
    const char* badValue; // "S1009": no such isolation level
    const char* changed;  // "01S02": a stronger level stands in for the one asked
};
const TransactTexts kOptionTexts = {
    "[SQLSetConnectOption] cannot change the transaction mode",
    "[SQLSetConnectOption] cannot change the transaction mode (%s)",
    "[SQLSetConnectOption] the isolation cannot change while a transaction is open",
    "[SQLSetConnectOption] invalid isolation level", "[SQLSetConnectOption] option value changed"};
const TransactTexts kAttrTexts = {
    "[SQLSetConnectAttr] cannot change the transaction mode",
    "[SQLSetConnectAttr] cannot change the transaction mode (%s)",
    "[SQLSetConnectAttr] the isolation cannot change while a transaction is open",
    "[SQLSetConnectAttr] invalid isolation level", "[SQLSetConnectAttr] option value changed"};

bool Linked(LPDBC lpdbc) {
    return lpdbc->fConnect && lpdbc->hClient >= 0;
}

} // namespace

bool SyncTransactionMode(LPDBC lpdbc) {
    if (!Linked(lpdbc) || lpdbc->fModeSent) return true;
    int iDefault = 0;
    const int levels = msqlIsolationLevels(lpdbc->hClient, &iDefault);
    if (levels < 0) return false;
    const SQLULEN level =
        lpdbc->fIsolationAsked ? EffectiveLevel(lpdbc->fTxnIsolation, OdbcLevels(levels)) : OdbcLevels(iDefault);
    if (msqlSetIsolation(lpdbc->hClient, static_cast<int>(level >> 1)) != 0) return false;
    lpdbc->fTxnIsolation = level;
    if (msqlSetAutoCommit(lpdbc->hClient, lpdbc->fAutocommit != SQL_AUTOCOMMIT_OFF) != 0) return false;
    lpdbc->fModeSent = true;
    lpdbc->pSqlEnv->ciModeLinks++;
    return true;
}

void ForgetTransactionLink(LPDBC lpdbc) {
    if (!lpdbc->fModeSent) return;
    lpdbc->fModeSent = false;
    lpdbc->pSqlEnv->ciModeLinks--;
}

SQLRETURN SetTransactionOption(LPDBC lpdbc, SQLUSMALLINT fOption, SQLULEN vParam, bool fAttr) {
    const TransactTexts& texts = fAttr ? kAttrTexts : kOptionTexts;
    const char* fn = fAttr ? "SQLSetConnectAttr" : "SQLSetConnectOption";
    if (fOption == SQL_AUTOCOMMIT) {
        const SQLULEN previous = lpdbc->fAutocommit;
        lpdbc->fAutocommit = vParam == SQL_AUTOCOMMIT_OFF ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON;
        // Switching auto-commit on commits the transaction that is open. A link that never took the
        // mode takes it whole now, the new value with it.
        const bool fWasSent = lpdbc->fModeSent;
        if (Linked(lpdbc) &&
            (!SyncTransactionMode(lpdbc) ||
             (fWasSent && msqlSetAutoCommit(lpdbc->hClient, lpdbc->fAutocommit == SQL_AUTOCOMMIT_ON) != 0))) {
            lpdbc->fAutocommit = previous;
            msqlGetErrMsg(lpdbc->szMsqlErrorMsg);
            return FailWithCause(lpdbc, "S1000", texts.failed, texts.failedCause);
        }
        return Exit(fn, SQL_SUCCESS);
    }
    // SQL_TXN_ISOLATION
    if (!IsIsolationLevel(vParam)) return Fail(lpdbc, "S1009", texts.badValue);
    if (!Linked(lpdbc)) {
        lpdbc->fTxnIsolation = vParam;
        lpdbc->fIsolationAsked = true;
        return Exit(fn, SQL_SUCCESS);
    }
    if (!SyncTransactionMode(lpdbc)) {
        msqlGetErrMsg(lpdbc->szMsqlErrorMsg);
        return FailWithCause(lpdbc, "S1000", texts.failed, texts.failedCause);
    }
    if (msqlInTransaction(lpdbc->hClient) == 1) return Fail(lpdbc, "S1011", texts.open);
    const SQLULEN level = EffectiveLevel(vParam, OdbcLevels(msqlIsolationLevels(lpdbc->hClient, nullptr)));
    if (msqlSetIsolation(lpdbc->hClient, static_cast<int>(level >> 1)) != 0) {
        msqlGetErrMsg(lpdbc->szMsqlErrorMsg);
        return FailWithCause(lpdbc, "S1000", texts.failed, texts.failedCause);
    }
    lpdbc->fTxnIsolation = level;
    lpdbc->fIsolationAsked = true;
    if (level != vParam) return Warn(lpdbc, "01S02", texts.changed);
    return Exit(fn, SQL_SUCCESS);
}

void ResetConnectionForReuse(LPDBC lpdbc) {
    if (Linked(lpdbc)) msqlRollback(lpdbc->hClient);
    lpdbc->fAutocommit = SQL_AUTOCOMMIT_ON;
    lpdbc->fIsolationAsked = false;
    ForgetTransactionLink(lpdbc);
}

bool TransactionOpen(LPDBC lpdbc) {
    return Linked(lpdbc) && msqlInTransaction(lpdbc->hClient) == 1;
}

SQLUINTEGER TransactionInfo(LPDBC lpdbc, SQLUSMALLINT fInfoType, SQLUINTEGER value) {
    if (fInfoType != SQL_DEFAULT_TXN_ISOLATION && fInfoType != SQL_TXN_ISOLATION_OPTION) return value;
    if (!Linked(lpdbc)) return value;
    int iDefault = 0;
    const int levels = msqlIsolationLevels(lpdbc->hClient, &iDefault);
    if (levels < 0) return value;
    return fInfoType == SQL_DEFAULT_TXN_ISOLATION ? OdbcLevels(iDefault) : OdbcLevels(levels);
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
    // The environment keeps no list of its connections (a driver manager ends the transactions of
    // an environment one connection at a time): it answers alone only while none of them ran a
    // statement in a transaction mode, so that none can have a transaction open.
    if (!lpdbc) {
        if (lpenv->ciModeLinks == 0) return Exit("SQLTransact", SQL_SUCCESS);
        return FailTransact(lpenv, lpdbc, "S1C00",
                            "[SQLTransact] transactions are ended one connection at a time");
    }
    if (lpdbc->hClient < 0) return FailTransact(lpenv, lpdbc, "08003", "[SQLTransact] no open connections");
    // Nothing was sent yet: no transaction can be open.
    if (!lpdbc->fModeSent) return Exit("SQLTransact", SQL_SUCCESS);
    const int rc = fType == SQL_COMMIT ? msqlCommit(lpdbc->hClient) : msqlRollback(lpdbc->hClient);
    if (rc != 0) {
        msqlGetErrMsg(lpdbc->szMsqlErrorMsg);
        const char* state = msqlGetErrorKind() == MSQL_ERR_CONNECTION_LOST ? "08S01" : "S1000";
        return FailWithCause(lpdbc, state,
                             fType == SQL_COMMIT ? "[SQLTransact] SQL_COMMIT failed" : "[SQLTransact] SQL_ROLLBACK failed",
                             fType == SQL_COMMIT ? "[SQLTransact] SQL_COMMIT failed (%s)"
                                                 : "[SQLTransact] SQL_ROLLBACK failed (%s)");
    }
    return Exit("SQLTransact", SQL_SUCCESS);
}
