// Environment and connection handles, and opening and closing the link to the mSQL server.
#include "driver/connect.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <strings.h>

// The four texts a connect works with, each cut to its buffer and terminated.
struct ConnectTarget {
    char szDb[64];
    char szHost[64];
    char szUser[32];
    char szPw[32];
    std::string poolMode; // PoolMode=session|transaction, whole as given; empty: not given
};

// The texts one connect function writes; the lines of SQLConnect and SQLDriverConnect differ only
// in the name and the indentation.
struct ConnectTexts {
    const char* fn;
    const char* db;
    const char* host;
    const char* user;
    const char* pw;
    const char* pwMasked;
    const char* noServer;
    const char* noServerCause;
    const char* noDatabase;
    const char* noDatabaseCause;
};

static const ConnectTexts kConnectTexts = {
    "SQLConnect",
    "[SQLConnect] DB   = '%s'",
    "             host = '%s'",
    "             user = '%s'",
    "             pw   = ''",
    "             pw   = '********'",
    "[SQLConnect] can't connect to server",
    "[SQLConnect] can't connect to server (%s)",
    "[SQLConnect] can't connect to database",
    "[SQLConnect] can't connect to database (%s)",
};

static const ConnectTexts kDriverConnectTexts = {
    "SQLDriverConnect",
    "[SQLDriverConnect] DB   = '%s'",
    "                   host = '%s'",
    "                   user = '%s'",
    "                   pw   = ''",
    "                   pw   = '********'",
    "[SQLDriverConnect] can't connect to server",
    "[SQLDriverConnect] can't connect to server (%s)",
    "[SQLDriverConnect] can't connect to database",
    "[SQLDriverConnect] can't connect to database (%s)",
};

SQLRETURN SQL_API SQLAllocEnv(SQLHENV* phenv) {
    LogEntry(' ', "[SQLAllocEnv] phenv = $%08lX", (unsigned long)phenv);
    if (!phenv) return InvalidHandle("[SQLAllocEnv] NULL == phenv");
    return AllocEnvironment(phenv);
}

SQLRETURN AllocEnvironment(SQLHENV* phenv) {
    LPENV lpenv = new (std::nothrow) tagENV{};
    *phenv = lpenv;
    if (!lpenv) {
        LogEntry('!', "[SQLAllocEnv] malloc error");
        LogEntry('<', "[SQLAllocEnv] SQL_ERROR");
        return SQL_ERROR;
    }
    LogEntry(' ', "[SQLAllocEnv] *phenv = $%08lX", (unsigned long)lpenv);
    lpenv->uTag = TAG_ENV;
    return Exit("SQLAllocEnv", SQL_SUCCESS);
}

SQLRETURN SQL_API SQLFreeEnv(SQLHENV henv) {
    LPENV lpenv = static_cast<LPENV>(henv);
    LogEntry(' ', "[SQLFreeEnv] lpenv = $%08lX", (unsigned long)lpenv);
    if (!IsEnv(lpenv)) return InvalidHandle("[SQLFreeEnv] NULL == lpenv");
    return FreeEnvironment(lpenv);
}

SQLRETURN FreeEnvironment(LPENV lpenv) {
    if (lpenv->ciConnections != 0) return Fail(lpenv, "S1010", "[SQLFreeEnv] connection open (close first)");
    lpenv->uTag = TAG_FREED;
    delete lpenv;
    return Exit("SQLFreeEnv", SQL_SUCCESS);
}

void TraceAllocConnect(LPENV lpenv, SQLHDBC* phdbc) {
    LogEntry(' ', "[SQLAllocConnect] lpenv = $%08lX", (unsigned long)lpenv);
    LogEntry(' ', "                  phdbc = $%08lX", (unsigned long)phdbc);
}

SQLRETURN SQL_API SQLAllocConnect(SQLHENV henv, SQLHDBC* phdbc) {
    LPENV lpenv = static_cast<LPENV>(henv);
    TraceAllocConnect(lpenv, phdbc);
    if (!IsEnv(lpenv)) return InvalidHandle("[SQLAllocConnect] NULL == lpenv");
    return AllocConnection(lpenv, phdbc);
}

SQLRETURN AllocConnection(LPENV lpenv, SQLHDBC* phdbc) {
    if (!phdbc) return Fail(lpenv, "S1009", "[SQLAllocConnect] NULL == phdbc");
    LPDBC lpdbc = new (std::nothrow) tagDBC{};
    *phdbc = lpdbc;
    if (!lpdbc) return Fail(lpenv, "S1001", "[SQLAllocConnect] malloc error");
    LogEntry('<', "[SQLAllocConnect] *phdbc = $%08lX", (unsigned long)lpdbc);
    lpdbc->uTag = TAG_DBC;
    lpdbc->hDbSocket = -1;
    lpdbc->pSqlEnv = lpenv;
    lpenv->ciConnections++;
    lpdbc->fAutocommit = SQL_AUTOCOMMIT_ON;
    lpdbc->fAccessMode = SQL_MODE_READ_WRITE;
    lpdbc->fTxnIsolation = SQL_TXN_READ_COMMITTED;
    return Exit("SQLAllocConnect", SQL_SUCCESS);
}

SQLRETURN SQL_API SQLFreeConnect(SQLHDBC hdbc) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLFreeConnect] lpdbc = $%08lX", (unsigned long)lpdbc);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLFreeConnect] NULL == lpdbc / *lpdbc");
    return FreeConnection(lpdbc);
}

static SQLRETURN DetachConnection(LPDBC lpdbc);

SQLRETURN FreeConnection(LPDBC lpdbc) {
    {
        ConnectionLock lock(lpdbc);
        SQLRETURN rc = DetachConnection(lpdbc);
        if (rc != SQL_SUCCESS) return rc;
    }
    delete lpdbc; // its lock is released: nothing else may hold it now
    return Exit("SQLFreeConnect", SQL_SUCCESS);
}

static SQLRETURN DetachConnection(LPDBC lpdbc) {
    if (lpdbc->fConnect == 1) return Fail(lpdbc, "S1010", "[SQLFreeConnect] connected");
    // Statements may be allocated before connecting; they point at this record.
    if (lpdbc->ciActive > 0)
        return Fail(lpdbc, "S1010", "[SQLFreeConnect] statements allocated (free them first)");
    lpdbc->pSqlEnv->ciConnections--;
    lpdbc->uTag = TAG_FREED;
    return SQL_SUCCESS;
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC hdbc) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLDisconnect] lpdbc = $%08lX", (unsigned long)lpdbc);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLDisconnect] NULL == lpdbc / *lpdbc");
    ConnectionLock lock(lpdbc);
    if (lpdbc->fConnect == 0) return Warn(lpdbc, "08003", "[SQLDisconnect] not connected");
    if (lpdbc->hDbSocket < 0) return Fail(lpdbc, "58004", "[SQLDisconnect] no valid mSQL handle");
    // Statements still allocated are freed with the link, as ODBC asks: the driver manager forgets
    // its own handles for them once the disconnect succeeds, and nothing else could free them.
    while (lpdbc->pFirstStmt)
        ReleaseStatement(lpdbc->pFirstStmt);
    msqlClose(lpdbc->hDbSocket);
    lpdbc->fConnect = 0;
    lpdbc->hDbSocket = -1;
    return Exit("SQLDisconnect", SQL_SUCCESS);
}

// Splits a data source name [user.]database[@host] into target. The full stop is searched over the
// whole name before the '@', so "U.D@H.X" is user U, database D, host H.X.
static void SplitDataSourceName(ConnectTarget& target, const char* dsn, std::size_t len) {
    const char* end = dsn + len;
    const char* rest = dsn;
    const char* dot = static_cast<const char*>(std::memchr(dsn, '.', len));
    if (dot) {
        CopyArgument(target.szUser, sizeof target.szUser, reinterpret_cast<const UCHAR_T*>(dsn),
                     static_cast<SQLINTEGER>(dot - dsn));
        rest = dot + 1;
    }
    const char* at = static_cast<const char*>(std::memchr(rest, '@', static_cast<std::size_t>(end - rest)));
    if (!at) {
        CopyArgument(target.szDb, sizeof target.szDb, reinterpret_cast<const UCHAR_T*>(rest),
                     static_cast<SQLINTEGER>(end - rest));
        return;
    }
    CopyArgument(target.szDb, sizeof target.szDb, reinterpret_cast<const UCHAR_T*>(rest),
                 static_cast<SQLINTEGER>(at - rest));
    CopyArgument(target.szHost, sizeof target.szHost, reinterpret_cast<const UCHAR_T*>(at + 1),
                 static_cast<SQLINTEGER>(end - at - 1));
}

// Takes a value from p (up to end, a blank or one of stops) into dst, cut to size-1; returns where
// it stopped.
static const char* TakeValue(char* dst, std::size_t size, const char* p, const char* end, const char* stops) {
    const char* start = p;
    while (p < end && *p != ' ' && !std::strchr(stops, *p))
        p++;
    CopyArgument(dst, size, reinterpret_cast<const UCHAR_T*>(start), static_cast<SQLINTEGER>(p - start));
    return p;
}

// True when the keyword (case-insensitive) may carry a password: uid, pwd, or containing "pw" or
// "pass". Such a value never reaches the trace.
static bool MayHoldSecret(const char* keyword, std::size_t len) {
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    std::string k;
    for (std::size_t i = 0; i < len; i++)
        k += lower(keyword[i]);
    while (!k.empty() && k.back() == ' ')
        k.pop_back();
    return k == "uid" || k == "user" || k.find("pw") != std::string::npos ||
           k.find("pass") != std::string::npos;
}

// Traces an ignored piece; the value of a keyword that may carry a password is masked.
static void TraceUnknownPiece(const char* piece, std::size_t len) {
    const char* eq = static_cast<const char*>(std::memchr(piece, '=', len));
    if (eq && MayHoldSecret(piece, static_cast<std::size_t>(eq - piece))) {
        LogEntry('>', "[SQLDriverConnect] unknown input keyword '%.*s=********'",
                 static_cast<int>(eq - piece), piece);
        return;
    }
    LogEntry('>', "[SQLDriverConnect] unknown input keyword '%.*s'", static_cast<int>(len), piece);
}

// Handles one ";"-separated piece of a connection string.
static void ParseConnectionPiece(ConnectTarget& target, const char* piece, const char* end) {
    std::size_t len = static_cast<std::size_t>(end - piece);
    bool isDsn = len >= 3 && std::memcmp(piece, "DSN", 3) == 0;
    bool isUid = len >= 3 && std::memcmp(piece, "UID", 3) == 0;
    bool isPwd = len >= 3 && std::memcmp(piece, "PWD", 3) == 0;
    if (len > 9 && strncasecmp(piece, "PoolMode=", 9) == 0) {
        target.poolMode.assign(piece + 9, len - 9);
        return;
    }
    if (!isDsn && !isUid && !isPwd) {
        TraceUnknownPiece(piece, len);
        return;
    }
    if (isDsn) {
        target.szDb[0] = target.szHost[0] = '\0';
    } else if (isUid) {
        target.szUser[0] = target.szPw[0] = '\0';
    } else {
        target.szPw[0] = '\0';
    }
    const char* p = static_cast<const char*>(std::memchr(piece, '=', len));
    if (!p) return;
    p++;
    while (p < end && *p == ' ')
        p++;
    if (isDsn) {
        p = TakeValue(target.szDb, sizeof target.szDb, p, end, "@");
        if (p < end && *p == '@') TakeValue(target.szHost, sizeof target.szHost, p + 1, end, "");
    } else if (isUid) {
        p = TakeValue(target.szUser, sizeof target.szUser, p, end, "/");
        if (p < end && *p == '/') TakeValue(target.szPw, sizeof target.szPw, p + 1, end, "");
    } else {
        TakeValue(target.szPw, sizeof target.szPw, p, end, "");
    }
}

static void ParseConnectionString(ConnectTarget& target, const char* text, std::size_t len) {
    const char* end = text + len;
    const char* piece = text;
    while (piece < end) {
        const char* semi =
            static_cast<const char*>(std::memchr(piece, ';', static_cast<std::size_t>(end - piece)));
        const char* pieceEnd = semi ? semi : end;
        if (pieceEnd > piece) ParseConnectionPiece(target, piece, pieceEnd);
        piece = pieceEnd + 1;
    }
}

// The connect common to SQLConnect and SQLDriverConnect: the client library's connect and database
// selection, with their diagnostics recorded on the connection.
static SQLRETURN OpenLink(LPDBC lpdbc, const ConnectTarget& target, const ConnectTexts& texts) {
    LogEntry('+', texts.db, target.szDb);
    LogEntry('+', texts.host, target.szHost);
    LogEntry('+', texts.user, target.szUser);
    LogEntry('+', "%s", target.szPw[0] ? texts.pwMasked : texts.pw);
    // A password given goes to the client library (a server's role needs it), never to the trace.
    const char* pszHost = target.szHost[0] ? target.szHost : nullptr;
    const char* pszUser = target.szUser[0] ? target.szUser : nullptr;
    lpdbc->hDbSocket = target.szPw[0] ? msqlUserPassConnect(pszHost, pszUser, target.szPw)
                                      : msqlUserConnect(pszHost, pszUser);
    if (lpdbc->hDbSocket < 0) {
        msqlGetErrMsg(lpdbc->szMsqlErrorMsg);
        return FailWithCause(lpdbc, "08001", texts.noServer, texts.noServerCause);
    }
    if ((!target.poolMode.empty() && msqlSetPoolMode(lpdbc->hDbSocket, target.poolMode.c_str()) != 0) ||
        msqlSelectDB(lpdbc->hDbSocket, target.szDb) != 0) {
        msqlGetErrMsg(lpdbc->szMsqlErrorMsg);
        // A server's login is tried when its database is opened: a refused login or a server out
        // of reach is the server's refusal, as before.
        const int kind = msqlGetErrorKind();
        const bool login = kind == MSQL_ERR_ACCESS_DENIED || kind == MSQL_ERR_CANNOT_CONNECT;
        SQLRETURN rc = login ? FailWithCause(lpdbc, "08001", texts.noServer, texts.noServerCause)
                             : FailWithCause(lpdbc, "08004", texts.noDatabase, texts.noDatabaseCause);
        msqlClose(lpdbc->hDbSocket);
        lpdbc->hDbSocket = -1;
        return rc;
    }
    // ciActive keeps counting the statements allocated on the connection, also those allocated
    // before it connected.
    lpdbc->fConnect = 1;
    lpdbc->fChanged = false;
    lpdbc->szMsqlErrorMsg[0] = '\0'; // a failed attempt's client text no longer applies
    CopyBounded(lpdbc->szDatabase, sizeof lpdbc->szDatabase, target.szDb);
    CopyBounded(lpdbc->szUser, sizeof lpdbc->szUser, target.szUser);
    CopyBounded(lpdbc->szHost, sizeof lpdbc->szHost, target.szHost);
    return Exit(texts.fn, SQL_SUCCESS);
}

SQLRETURN SQL_API SQLConnect(SQLHDBC hdbc, SQLCHAR* szDSN, SQLSMALLINT cbDSN, SQLCHAR* szUID,
                             SQLSMALLINT cbUID, SQLCHAR* szAuthStr, SQLSMALLINT cbAuthStr) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLConnect] lpdbc     = $%08lX", (unsigned long)lpdbc);
    LogEntry(' ', "             szDSN     = $%08lX", (unsigned long)szDSN);
    LogEntry(' ', "             cbDSN     = %5d", cbDSN);
    LogEntry(' ', "             szUID     = $%08lX", (unsigned long)szUID);
    LogEntry(' ', "             cbUID     = %5d", cbUID);
    LogEntry(' ', "             szAuthStr = $%08lX", (unsigned long)szAuthStr);
    LogEntry(' ', "             cbAuthStr = %5d", cbAuthStr);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLConnect] NULL == lpdbc / *lpdbc");
    ConnectionLock lock(lpdbc);
    return ConnectToDataSource(lpdbc, szDSN, cbDSN, szUID, cbUID, szAuthStr, cbAuthStr);
}

SQLRETURN ConnectToDataSource(LPDBC lpdbc, const SQLCHAR* szDSN, SQLSMALLINT cbDSN, const SQLCHAR* szUID,
                              SQLSMALLINT cbUID, const SQLCHAR* szAuthStr, SQLSMALLINT cbAuthStr) {
    if (lpdbc->fConnect == 1) return Fail(lpdbc, "08002", "[SQLConnect] already connected");

    ConnectTarget target = {};
    // Any negative length reads as SQL_NTS here.
    const TextArgument dsn = ReadTextArgument(szDSN, cbDSN < 0 ? SQL_NTS : cbDSN);
    if (szDSN) SplitDataSourceName(target, dsn.p, dsn.cb);
    if (szUID) CopyArgument(target.szUser, sizeof target.szUser, szUID, cbUID);
    if (szAuthStr) CopyArgument(target.szPw, sizeof target.szPw, szAuthStr, cbAuthStr);
    return OpenLink(lpdbc, target, kConnectTexts);
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                                   SQLCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax,
                                   SQLSMALLINT* pcbConnStrOut, SQLUSMALLINT fDriverCompletion) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLDriverConnect] lpdbc             = $%08lX", (unsigned long)lpdbc);
    LogEntry(' ', "                   hwnd              = %5d",
             static_cast<int>(reinterpret_cast<std::intptr_t>(hwnd)));
    LogEntry(' ', "                   szConnStrIn       = $%08lX", (unsigned long)szConnStrIn);
    LogEntry(' ', "                   cbConnStrIn       = %5d", cbConnStrIn);
    LogEntry(' ', "                   szConnStrOut      = $%08lX", (unsigned long)szConnStrOut);
    LogEntry(' ', "                   cbConnStrOutMax   = %5d", cbConnStrOutMax);
    LogEntry(' ', "                   pcbConnStrOut     = $%08lX", (unsigned long)pcbConnStrOut);
    LogEntry(' ', "                   fDriverCompletion = %5d", fDriverCompletion);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLDriverConnect] NULL == lpdbc / *lpdbc");
    ConnectionLock lock(lpdbc);
    return ConnectWithString(lpdbc, szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax, pcbConnStrOut);
}

SQLRETURN ConnectWithString(LPDBC lpdbc, const SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                            SQLCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut) {
    if (lpdbc->fConnect == 1) return Fail(lpdbc, "08002", "[SQLDriverConnect] already connected");

    ConnectTarget target = {};
    // Any negative length reads as SQL_NTS here.
    const TextArgument in = ReadTextArgument(szConnStrIn, cbConnStrIn < 0 ? SQL_NTS : cbConnStrIn);
    const std::size_t len = in.cb;
    if (szConnStrIn) ParseConnectionString(target, in.p, len);
    // The completed string is the one given: cut to the buffer and terminated, its whole length
    // reported; a cut one makes a successful connect SQL_SUCCESS_WITH_INFO with 01004.
    bool fCut = false;
    if (szConnStrOut && cbConnStrOutMax > 0) {
        std::size_t max = static_cast<std::size_t>(cbConnStrOutMax);
        std::size_t n = len < max - 1 ? len : max - 1;
        if (n) std::memcpy(szConnStrOut, szConnStrIn, n);
        szConnStrOut[n] = '\0';
        fCut = n < len;
    }
    if (pcbConnStrOut) *pcbConnStrOut = ClampToSmallInt(len);
    SQLRETURN rc = OpenLink(lpdbc, target, kDriverConnectTexts);
    if (rc == SQL_SUCCESS && fCut)
        return Warn(lpdbc, "01004", "[SQLDriverConnect] connection string was truncated");
    return rc;
}

SQLRETURN SQL_API SQLBrowseConnect(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*) {
    LogEntry('<', "[SQLBrowseConnect] SQL_SUCCESS");
    return SQL_SUCCESS;
}
