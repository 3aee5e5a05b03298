// Environment and connection handles, and opening and closing the link to the mSQL server.
#include "driver/connect.h"
#include "driver/datasource.h"
#include "driver/statements.h"
#include "driver/transact.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

// What a connect works with, each value whole as the application gave it.
struct ConnectTarget {
    std::string db;
    std::string host;
    std::string user;
    std::string pw;
    std::vector<std::pair<std::string, std::string>> settings; // server settings by (lower-case) name
    std::string poolMode; // PoolMode=session|transaction, whole as given; empty: not given
    bool fKeyTooLong = false; // a key of the data source in odbc.ini was too long to read whole
    ConnectTarget() = default;
    ConnectTarget(const ConnectTarget&) = delete;
    ConnectTarget& operator=(const ConnectTarget&) = delete;
    ~ConnectTarget() {
        volatile char* p = pw.empty() ? nullptr : &pw[0];
        for (std::size_t i = 0; p && i < pw.size(); i++)
            p[i] = 0;
    }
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
    const char* noDatabase;
};

static const ConnectTexts kConnectTexts = {
    "SQLConnect",
    "[SQLConnect] DB   = '%s'",
    "             host = '%s'",
    "             user = '%s'",
    "             pw   = ''",
    "             pw   = '********'",
    "[SQLConnect] can't connect to server",
    "[SQLConnect] can't connect to database",
};

static const ConnectTexts kDriverConnectTexts = {
    "SQLDriverConnect",
    "[SQLDriverConnect] DB   = '%s'",
    "                   host = '%s'",
    "                   user = '%s'",
    "                   pw   = ''",
    "                   pw   = '********'",
    "[SQLDriverConnect] can't connect to server",
    "[SQLDriverConnect] can't connect to database",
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
    lpdbc->hClient = -1;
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
    if (lpdbc->hClient < 0) return Fail(lpdbc, "58004", "[SQLDisconnect] no valid mSQL handle");
    if (TransactionOpen(lpdbc)) return Fail(lpdbc, "25000", "[SQLDisconnect] a transaction is open");
    // Statements still allocated are freed with the link, as ODBC asks: the driver manager forgets
    // its own handles for them once the disconnect succeeds, and nothing else could free them.
    while (lpdbc->pFirstStmt)
        ReleaseStatement(lpdbc->pFirstStmt);
    msqlClose(lpdbc->hClient);
    lpdbc->fConnect = 0;
    lpdbc->hClient = -1;
    ForgetTransactionLink(lpdbc);
    return Exit("SQLDisconnect", SQL_SUCCESS);
}

// Splits a data source name [user.]database[@host] into target. The host is what follows the last
// '@'; the user what precedes the last full stop before it (a database name has none), so
// "shop@127.0.0.1:5432" is database shop on host 127.0.0.1:5432 and "a.b.c@h" user a.b, database c.
static void SplitDataSourceName(ConnectTarget& target, const std::string& dsn) {
    std::size_t at = dsn.rfind('@');
    std::string name = dsn.substr(0, at);
    target.host = at == std::string::npos ? std::string() : dsn.substr(at + 1);
    std::size_t dot = name.rfind('.');
    target.user = dot == std::string::npos ? std::string() : name.substr(0, dot);
    target.db = dot == std::string::npos ? name : name.substr(dot + 1);
}

// The target of data source dsn: the keys of its odbc.ini section where it has any (what msqlsetup
// and people write there: "dsn" as user.database@host, or Database, Host and Port, User), each
// key replacing that part of its "dsn"; otherwise the name itself, read as [user.]database[@host].
// Its TraceLevel and TraceFile keys take effect here, before the connection is traced further.
static void TargetOfDataSource(ConnectTarget& target, const std::string& dsn) {
    const DataSourceKeys keys = ReadDataSourceKeys(dsn);
    target.fKeyTooLong = keys.fTooLong;
    LogConfigure(keys.traceLevel, keys.traceFile);
    if (!keys.Any()) return SplitDataSourceName(target, dsn);
    SplitDataSourceName(target, keys.target);
    if (!keys.database.empty()) target.db = keys.database;
    if (!keys.host.empty()) target.host = keys.host;
    if (!keys.user.empty()) target.user = keys.user;
}

// The settings of a server connection a connection string may give, by their lower-case names.
static const char* const kServerSettings[] = {"target_session_attrs", "sslmode", "sslrootcert", "sslcert",
                                              "sslkey", "connect_timeout", "application_name"};

// One "keyword=value" attribute of a connection string.
struct Attribute {
    std::string keyword; // lower-case, blanks around it removed
    std::string value;   // braces removed, "}}" read as "}"
    bool hasValue;       // false for a piece without '='
};

// Splits a connection string into its attributes, by ODBC's grammar: attributes separated by ';',
// keywords in any case (blanks around them ignored), a value either up to the next ';' (blanks
// before it skipped, all others kept) or in braces, where "}}" stands for '}' and ';' and blanks
// are plain text; only blanks may follow the closing brace. Returns NULL, or what is malformed
// (the values are never part of it).
static const char* SplitAttributes(const char* text, std::size_t len, std::vector<Attribute>* out) {
    std::size_t i = 0;
    while (i < len) {
        Attribute a{std::string(), std::string(), false};
        std::size_t start = i;
        while (i < len && text[i] != '=' && text[i] != ';')
            i++;
        std::string keyword(text + start, i - start);
        std::size_t first = keyword.find_first_not_of(' ');
        std::size_t last = keyword.find_last_not_of(' ');
        keyword = first == std::string::npos ? std::string() : keyword.substr(first, last - first + 1);
        for (char& c : keyword)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        a.keyword = keyword;
        if (i < len && text[i] == '=') {
            a.hasValue = true;
            i++;
            while (i < len && text[i] == ' ')
                i++;
            if (i < len && text[i] == '{') {
                i++;
                bool closed = false;
                while (i < len) {
                    if (text[i] == '}') {
                        if (i + 1 < len && text[i + 1] == '}') {
                            a.value += '}';
                            i += 2;
                            continue;
                        }
                        i++;
                        closed = true;
                        break;
                    }
                    a.value += text[i++];
                }
                if (!closed) return "a value in braces is not closed";
                while (i < len && text[i] == ' ')
                    i++;
                if (i < len && text[i] != ';') return "text follows a value in braces";
            } else {
                std::size_t v = i;
                while (i < len && text[i] != ';')
                    i++;
                a.value.assign(text + v, i - v);
            }
        }
        if (i < len) i++; // the ';'
        if (!a.keyword.empty() || a.hasValue) out->push_back(std::move(a));
    }
    return nullptr;
}

// Reads a connection string into target: DSN ([user.]database[@host]), UID (user, or user/password),
// PWD, and the server settings of kServerSettings; the keywords of the driver manager (DRIVER,
// FILEDSN, SAVEFILE) are passed over. UID gives the user and PWD the password whatever their place in
// the string. An unknown keyword is traced by its place only: it may be a piece of a password
// written without braces. Returns NULL, or what is malformed.
static const char* ParseConnectionString(ConnectTarget& target, const char* text, std::size_t len) {
    std::vector<Attribute> attributes;
    const char* malformed = SplitAttributes(text, len, &attributes);
    bool hasUid = false, hasPwd = false;
    std::string uid, uidPw, dsnUser;
    int place = 0;
    for (Attribute& a : attributes) {
        place++;
        if (a.keyword == "dsn") {
            TargetOfDataSource(target, a.value);
            dsnUser = target.user;
        } else if (a.keyword == "uid") {
            hasUid = true;
            std::size_t slash = a.value.find('/');
            uid = a.value.substr(0, slash);
            uidPw = slash == std::string::npos ? std::string() : a.value.substr(slash + 1);
        } else if (a.keyword == "pwd") {
            hasPwd = true;
            target.pw.swap(a.value);
        } else if (a.keyword == "poolmode") {
            target.poolMode = a.value;
        } else if (a.keyword == "driver" || a.keyword == "filedsn" || a.keyword == "savefile") {
            // the driver manager's
        } else {
            bool known = false;
            for (const char* name : kServerSettings) {
                if (a.keyword != name) continue;
                known = true;
                bool replaced = false;
                for (auto& setting : target.settings)
                    if (setting.first == name) {
                        setting.second = a.value;
                        replaced = true;
                    }
                if (!replaced) target.settings.emplace_back(name, a.value);
            }
            if (!known) LogEntry('>', "[SQLDriverConnect] unknown input keyword (attribute %d) ignored", place);
        }
        std::fill(a.value.begin(), a.value.end(), '\0');
    }
    target.user = hasUid ? uid : dsnUser;
    if (!hasPwd) target.pw = uidPw;
    std::fill(uidPw.begin(), uidPw.end(), '\0');
    return malformed;
}

// Records a failed connect with a message built at run time, kept in the connection record until
// the next connect (the pending diagnostic points at it).
static SQLRETURN FailConnect(LPDBC lpdbc, const char* state, std::string message) {
    lpdbc->sConnectMessage = std::move(message);
    lpdbc->szMsqlErrorMsg[0] = '\0'; // any client text is part of the message
    return Fail(lpdbc, state, lpdbc->sConnectMessage.c_str());
}

// "prefix (the client library's whole error text)", or the prefix alone when it has none.
static std::string WithClientText(const char* prefix) {
    std::string message = prefix;
    const char* text = msqlGetErrText();
    if (text && *text) message.append(" (").append(text).append(")");
    return message;
}

// The connect common to SQLConnect and SQLDriverConnect: the client library's connect and database
// selection, with their diagnostics recorded on the connection. A name too long for the client
// library is refused before anything is tried (never shortened); a refused login is 28000.
static SQLRETURN OpenLink(LPDBC lpdbc, const ConnectTarget& target, const ConnectTexts& texts) {
    LogEntry('+', texts.db, target.db.c_str());
    LogEntry('+', texts.host, target.host.c_str());
    LogEntry('+', texts.user, target.user.c_str());
    LogEntry('+', "%s", target.pw.empty() ? texts.pw : texts.pwMasked);
    const std::string fn = std::string("[") + texts.fn + "] ";
    if (target.fKeyTooLong)
        return FailConnect(lpdbc, "08001", fn + "a key of the data source in odbc.ini is too long");
    if (target.db.size() > MSQL_MAX_NAME_LENGTH)
        return FailConnect(lpdbc, "08001",
                           fn + "database name longer than " + std::to_string(MSQL_MAX_NAME_LENGTH) + " bytes");
    if (!target.host.empty() && target.user.size() > MSQL_MAX_NAME_LENGTH)
        return FailConnect(lpdbc, "28000",
                           fn + "user name longer than " + std::to_string(MSQL_MAX_NAME_LENGTH) + " bytes");
    // A password given goes to the client library (a server's role needs it), never to the trace.
    std::vector<msql_setting> settings;
    for (const auto& setting : target.settings)
        settings.push_back(msql_setting{setting.first.c_str(), setting.second.c_str()});
    lpdbc->hClient = msqlConnectWith(target.host.empty() ? nullptr : target.host.c_str(),
                                       target.user.empty() ? nullptr : target.user.c_str(),
                                       target.pw.empty() ? nullptr : target.pw.c_str(), settings.data(),
                                       static_cast<int>(settings.size()));
    if (lpdbc->hClient < 0) {
        const char* state = msqlGetErrorKind() == MSQL_ERR_ACCESS_DENIED ? "28000" : "08001";
        return FailConnect(lpdbc, state, WithClientText(texts.noServer));
    }
    if ((!target.poolMode.empty() && msqlSetPoolMode(lpdbc->hClient, target.poolMode.c_str()) != 0) ||
        msqlSelectDB(lpdbc->hClient, target.db.c_str()) != 0) {
        // Opening the database may be where the server is first reached.
        const int kind = msqlGetErrorKind();
        const char* state =
            kind == MSQL_ERR_ACCESS_DENIED ? "28000" : (kind == MSQL_ERR_CANNOT_CONNECT ? "08001" : "08004");
        SQLRETURN rc = FailConnect(lpdbc, state, WithClientText(texts.noDatabase));
        msqlClose(lpdbc->hClient);
        lpdbc->hClient = -1;
        return rc;
    }
    // ciActive keeps counting the statements allocated on the connection, also those allocated
    // before it connected.
    lpdbc->fConnect = 1;
    lpdbc->szMsqlErrorMsg[0] = '\0'; // a failed attempt's client text no longer applies
    lpdbc->sDatabase = target.db;
    lpdbc->sUser = target.user;
    lpdbc->sHost = target.host;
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

    ConnectTarget target;
    // Any negative length reads as SQL_NTS here.
    const TextArgument dsn = ReadTextArgument(szDSN, cbDSN < 0 ? SQL_NTS : cbDSN);
    if (szDSN) TargetOfDataSource(target, std::string(dsn.p, dsn.cb));
    // A user given to SQLConnect replaces the data source's; an empty one leaves it.
    if (szUID) {
        const TextArgument uid = ReadTextArgument(szUID, cbUID < 0 ? SQL_NTS : cbUID);
        if (uid.cb > 0) target.user.assign(uid.p, uid.cb);
    }
    if (szAuthStr) {
        const TextArgument pw = ReadTextArgument(szAuthStr, cbAuthStr < 0 ? SQL_NTS : cbAuthStr);
        target.pw.assign(pw.p, pw.cb);
    }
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

    ConnectTarget target;
    // Any negative length reads as SQL_NTS here.
    const TextArgument in = ReadTextArgument(szConnStrIn, cbConnStrIn < 0 ? SQL_NTS : cbConnStrIn);
    const std::size_t len = in.cb;
    const char* malformed = szConnStrIn ? ParseConnectionString(target, in.p, len) : nullptr;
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
    // A malformed string is refused whole: read otherwise, a password could go elsewhere.
    if (malformed) return FailConnect(lpdbc, "08001", std::string("[SQLDriverConnect] malformed connection string: ") + malformed);
    SQLRETURN rc = OpenLink(lpdbc, target, kDriverConnectTexts);
    if (rc == SQL_SUCCESS && fCut)
        return Warn(lpdbc, "01004", "[SQLDriverConnect] connection string was truncated");
    return rc;
}

SQLRETURN SQL_API SQLBrowseConnect(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*) {
    LogEntry('<', "[SQLBrowseConnect] SQL_SUCCESS");
    return SQL_SUCCESS;
}
