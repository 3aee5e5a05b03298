// Environment and connection handles, and connecting through the fake client library.
#include "tests/unit/test_util.h"

using testutil::Diag;
using testutil::TraceCapture;

namespace {

// Drives the driver's handle and connect functions against a fake client library and checks return
// codes, handle fields, diagnostics and trace text. SetUp clears the fake and allocates the
// environment; a test then allocates hdbc under it and connects through Connect or DriverConnect.
// What the driver passed on is read back from the calls the fake recorded, and what it reported is
// read through Diag. TearDown undoes the steps in reverse, because an environment with connections
// and a connection that is open or has statements both refuse to be freed.
class HandleTest : public testing::Test {
  protected:
    void SetUp() override {
        fake::Reset();
        ASSERT_EQ(SQL_SUCCESS, SQLAllocEnv(&henv));
    }
    // Runs after failed assertions too, so it copes with a connection that was not allocated or is
    // not connected: a disconnect without a connection only returns SQL_SUCCESS_WITH_INFO, and the
    // result is ignored. A test that frees hdbc itself must set it back to null, or it would be
    // freed twice here.
    void TearDown() override {
        if (hdbc) {
            SQLDisconnect(hdbc);
            SQLFreeConnect(hdbc);
        }
        SQLFreeEnv(henv);
    }
    // cbDsn can be given so that a case can pass a length shorter than the text; user and password
    // are always passed as null-terminated. Needs an allocated hdbc.
    SQLRETURN Connect(const char* dsn, const char* uid = nullptr, const char* pw = nullptr, SQLSMALLINT cbDsn = SQL_NTS) {
        return SQLConnect(hdbc, (SQLCHAR*)dsn, cbDsn, (SQLCHAR*)uid, SQL_NTS, (SQLCHAR*)pw, SQL_NTS);
    }
    // Asks for no prompt and no completed string: the output buffer is null, so truncation cannot
    // turn a success into SQL_SUCCESS_WITH_INFO.
    SQLRETURN DriverConnect(const char* in) {
        return SQLDriverConnect(hdbc, nullptr, (SQLCHAR*)in, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    }
    SQLHENV henv = nullptr;
    SQLHDBC hdbc = nullptr;
};

// Follows the environment's connection count from 2 down to 1. hdbc is left allocated so that
// TearDown frees it before the environment.
TEST_F(HandleTest, EnvironmentRefusesToGoWhileConnectionsExist) {
    SQLHDBC second = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocConnect(henv, &hdbc));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocConnect(henv, &second));
    auto* lpenv = static_cast<LPENV>(henv);
    EXPECT_EQ(2u, lpenv->ciConnections);
    // Each connection keeps its own SQLSTATE.
    EXPECT_NE(static_cast<LPDBC>(hdbc)->szSqlState, static_cast<LPDBC>(second)->szSqlState);
    // -1 marks a connection that has no client handle yet; failed connects and disconnects must
    // return to it.
    EXPECT_EQ(-1, static_cast<LPDBC>(hdbc)->hClient);

    // The refusal must leave the environment intact, since lpenv is read again below.
    EXPECT_EQ(SQL_ERROR, SQLFreeEnv(henv));
    EXPECT_EQ("S1010 [mSQL 2.x][SQLFreeEnv] connection open (close first)", Diag(henv, nullptr, nullptr));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeConnect(second));
    EXPECT_EQ(1u, lpenv->ciConnections);
}

// A null or wrong handle gives SQL_INVALID_HANDLE, as there is no record to hold a diagnostic. A
// valid environment with a null output pointer gives SQL_ERROR instead, with the reason stored on
// that environment.
TEST_F(HandleTest, NullArgumentsAreRefused) {
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLAllocEnv(nullptr));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLFreeEnv(nullptr));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLAllocConnect(nullptr, &hdbc));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLFreeConnect(nullptr));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLDisconnect(nullptr));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLConnect(nullptr, (SQLCHAR*)"db", SQL_NTS, nullptr, 0, nullptr, 0));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLDriverConnect(nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0));
    // A handle of another kind is no connection.
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLDisconnect(henv));

    EXPECT_EQ(SQL_ERROR, SQLAllocConnect(henv, nullptr));
    EXPECT_EQ("S1009 [mSQL 2.x][SQLAllocConnect] NULL == phdbc", Diag(henv, nullptr, nullptr));

    // A connection record without its environment is unusable.
    tagDBC orphan = {};
    // The right tag gets the record past the check on the kind of handle, so the null environment
    // is what must cause the refusal. The record is on the stack: SQLFreeConnect has to refuse
    // before it frees anything.
    orphan.uTag = TAG_DBC;
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLFreeConnect(&orphan));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLDisconnect(&orphan));
}

// Walks one connection through not connected, connected, connected with a bad client handle, and
// disconnected again.
TEST_F(HandleTest, DisconnectStates) {
    ASSERT_EQ(SQL_SUCCESS, SQLAllocConnect(henv, &hdbc));
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLDisconnect(hdbc));
    EXPECT_EQ("08003 [mSQL 2.x][SQLDisconnect] not connected", Diag(nullptr, hdbc, nullptr));

    ASSERT_EQ(SQL_SUCCESS, Connect("db"));
    // An open connection must be disconnected before it is freed; the record stays valid after the
    // refusal and is used below.
    EXPECT_EQ(SQL_ERROR, SQLFreeConnect(hdbc));
    EXPECT_EQ("S1010 [mSQL 2.x][SQLFreeConnect] connected", Diag(nullptr, hdbc, nullptr));

    auto* lpdbc = static_cast<LPDBC>(hdbc);
    lpdbc->hClient = -5; // connected without a client handle
    EXPECT_EQ(SQL_ERROR, SQLDisconnect(hdbc));
    EXPECT_EQ("58004 [mSQL 2.x][SQLDisconnect] no valid mSQL handle", Diag(nullptr, hdbc, nullptr));
    // Zero counts as a valid client handle, so the next disconnect goes through. The single
    // msqlClose call counted after it also shows that the refused attempt closed nothing.
    lpdbc->hClient = 0;

    EXPECT_EQ(SQL_SUCCESS, SQLDisconnect(hdbc));
    EXPECT_EQ(1u, fake::CallsOf("msqlClose").size());
    EXPECT_EQ(-1, lpdbc->hClient);
    EXPECT_EQ(0, lpdbc->fConnect);
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLDisconnect(hdbc));
}

// One SQLConnect call and the arguments the client library should get from it. The expected fields
// hold "(null)" where no value is passed on, since the fake records arguments as text.
struct DsnCase {
    const char* dsn;
    SQLSMALLINT cbDsn;
    const char* uid; // NULL: not given
    const char* host;
    const char* user;
    const char* db;
};

TEST_F(HandleTest, DataSourceNameForms) {
    const DsnCase cases[] = {
        {"U.D@H.X", SQL_NTS, nullptr, "H.X", "U", "D"},
        {"D@H.X", SQL_NTS, nullptr, "H.X", "(null)", "D"},
        {"shop@127.0.0.1:55451", SQL_NTS, nullptr, "127.0.0.1:55451", "(null)", "shop"},
        {"D@h1:5432,h2:5433", SQL_NTS, nullptr, "h1:5432,h2:5433", "(null)", "D"},
        {"D", SQL_NTS, nullptr, "(null)", "(null)", "D"},
        {"U.D", SQL_NTS, "", "(null)", "U", "D"}, // an empty user keeps the data source's
        {"U.D", SQL_NTS, "other", "(null)", "other", "D"},
        {"D@H", 1, nullptr, "(null)", "(null)", "D"},
        {"a.b.c@h", SQL_NTS, nullptr, "h", "a.b", "c"},
        {"a@corp.c@h", SQL_NTS, nullptr, "h", "a@corp", "c"},
    };
    ASSERT_EQ(SQL_SUCCESS, SQLAllocConnect(henv, &hdbc));
    for (const DsnCase& c : cases) {
        SCOPED_TRACE(c.dsn);
        // Forgets the calls of the case before, so that exactly one connect and one select are
        // expected each time. The disconnect at the end of the loop is needed as well, because a
        // second connect on an open connection is refused.
        fake::Reset();
        ASSERT_EQ(SQL_SUCCESS, Connect(c.dsn, c.uid, nullptr, c.cbDsn));
        auto connects = fake::CallsOf("msqlConnectWith");
        auto selects = fake::CallsOf("msqlSelectDB");
        ASSERT_EQ(1u, connects.size());
        ASSERT_EQ(1u, selects.size());
        EXPECT_EQ(c.host, connects[0].args[0]);
        EXPECT_EQ(c.user, connects[0].args[1]);
        EXPECT_EQ(c.db, selects[0].args[1]);
        ASSERT_EQ(SQL_SUCCESS, SQLDisconnect(hdbc));
    }
}

// One connection string and the values expected from it; the password and the settings are
// compared here too, unlike in DsnCase.
struct ConnStrCase {
    const char* in;
    const char* host;
    const char* user;
    const char* db;
    const char* password; // "(null)": none given
    const char* settings; // "name=value" lines passed to the client library
};

// Keywords match in any case and as whole words, so DSNX is not DSN. Blanks before a value are
// dropped and those after it kept: "D " stays as it is. In braces, blanks and ';' belong to the
// value and "}}" stands for one '}', so "{a;b}}c}" gives "a;b}c". PWD wins over a password after
// the '/' in UID whatever their order, and UID wins over the user in DSN. For a repeated keyword
// the last one counts: "DSN=D;DSN" ends with an empty database name.
TEST_F(HandleTest, ConnectionStringGrammar) {
    const ConnStrCase cases[] = {
        {"DSN=D@H;UID=U/secret", "H", "U", "D", "secret", ""},
        {"dsn=D@H;uid=U;pwd=lower", "H", "U", "D", "lower", ""},
        {"Dsn = D ; Uid=U", "(null)", "U", "D ", "(null)", ""},
        {"DSN=D;DSN", "(null)", "(null)", "", "(null)", ""},
        {"DRIVER={mSQL};DSN= shop@db.example.org;UID=joe", "db.example.org", "joe", "shop", "(null)", ""},
        {";;DSNX=x.y;;PWD=pw;UID=u", "(null)", "u", "", "pw", ""},
        {"UID=a/b;PWD=c", "(null)", "a", "", "c", ""},
        {"PWD=c;UID=a/b", "(null)", "a", "", "c", ""},
        {"DSN=D;UID=u;PWD=two words", "(null)", "u", "D", "two words", ""},
        {"DSN=D;PWD={a;b}}c};UID=u", "(null)", "u", "D", "a;b}c", ""},
        {"DSN=D;PWD={ x=y; }  ;UID={u}", "(null)", "u", "D", " x=y; ", ""},
        {"DSN=U.D@H;UID=V", "H", "V", "D", "(null)", ""},
        {"DSN=D@H;SSLMode=require;application_name={x' sslmode='disable};Connect_Timeout=5",
         "H", "(null)", "D", "(null)", "sslmode=require\napplication_name=x' sslmode='disable\nconnect_timeout=5\n"},
        {"DSN=D@H;sslmode=allow;sslmode=verify-full", "H", "(null)", "D", "(null)", "sslmode=verify-full\n"},
    };
    ASSERT_EQ(SQL_SUCCESS, SQLAllocConnect(henv, &hdbc));
    for (const ConnStrCase& c : cases) {
        SCOPED_TRACE(c.in);
        fake::Reset();
        ASSERT_EQ(SQL_SUCCESS, DriverConnect(c.in));
        auto connects = fake::CallsOf("msqlConnectWith");
        ASSERT_EQ(1u, connects.size());
        EXPECT_EQ(c.host, connects[0].args[0]);
        EXPECT_EQ(c.user, connects[0].args[1]);
        EXPECT_EQ(c.password, connects[0].args[2]);
        // Setting names arrive in lower case, one to a line, with their values unchanged. The
        // quote and "sslmode=" inside application_name must stay part of that one value and not
        // become a setting.
        EXPECT_EQ(c.settings, connects[0].args[3]);
        EXPECT_EQ(c.db, fake::CallsOf("msqlSelectDB")[0].args[1]);
        ASSERT_EQ(SQL_SUCCESS, SQLDisconnect(hdbc));
    }
}

// Nothing is cut on the way to the client library; a name longer than it takes is refused whole,
// as is a string whose braces do not close.
TEST_F(HandleTest, LongValuesGoWholeOrAreRefused) {
    // 63 characters is the longest name accepted for user and database, and the refused cases
    // below use 64. The password and the host list have no such limit here.
    const std::string pw(300, 'p'), user63(63, 'u'), db63(63, 'd'), hosts = "h1.example.org:5432,h2.example.org:5433,h3.example.org:5434";
    ASSERT_EQ(SQL_SUCCESS, SQLAllocConnect(henv, &hdbc));
    fake::Reset();
    const std::string good = "DSN=" + db63 + "@" + hosts + ";UID=" + user63 + ";PWD=" + pw;
    ASSERT_EQ(SQL_SUCCESS, DriverConnect(good.c_str()));
    auto connects = fake::CallsOf("msqlConnectWith");
    ASSERT_EQ(1u, connects.size());
    EXPECT_EQ(hosts, connects[0].args[0]);
    EXPECT_EQ(user63, connects[0].args[1]);
    EXPECT_EQ(pw, connects[0].args[2]);
    EXPECT_EQ(db63, fake::CallsOf("msqlSelectDB")[0].args[1]);
    char name[200];
    SQLSMALLINT cb = 0;
    // The host list has 59 characters, and the driver must give it back whole as the server name.
    ASSERT_EQ(SQL_SUCCESS, SQLGetInfo(hdbc, SQL_SERVER_NAME, name, sizeof name, &cb));
    EXPECT_EQ(hosts, name);
    ASSERT_EQ(SQL_SUCCESS, SQLDisconnect(hdbc));

    // Each string breaks one rule and has its own diagnostic. In "{sec}ret}" the single '}' ends
    // the value, so "ret}" is text after it; a brace within a value has to be doubled.
    const struct {
        std::string in;
        const char* diag;
    } refused[] = {
        {"DSN=" + std::string(64, 'd') + "@H", "08001 [mSQL 2.x][SQLDriverConnect] database name longer than 63 bytes"},
        {"DSN=D@H;UID=" + std::string(64, 'u'), "28000 [mSQL 2.x][SQLDriverConnect] user name longer than 63 bytes"},
        {"DSN=D;PWD={secret", "08001 [mSQL 2.x][SQLDriverConnect] malformed connection string: a value in braces is not closed"},
        {"DSN=D;PWD={sec}ret}", "08001 [mSQL 2.x][SQLDriverConnect] malformed connection string: text follows a value in braces"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.in);
        fake::Reset();
        EXPECT_EQ(SQL_ERROR, DriverConnect(c.in.c_str()));
        EXPECT_EQ(c.diag, Diag(nullptr, hdbc, nullptr));
        // The string is checked before the client library is called, so a refused one makes no
        // connection attempt.
        EXPECT_TRUE(fake::CallsOf("msqlConnectWith").empty());
    }
}

// The trace holds no piece of a password, whatever shape the string has, and a value cannot begin
// a trace line of its own.
TEST_F(HandleTest, TraceHidesPasswordsAndEscapesValues) {
    ASSERT_EQ(SQL_SUCCESS, SQLAllocConnect(henv, &hdbc));
    // The passwords stand after a '/', in braces, unbraced with a ';' inside, and in two malformed
    // strings. An unbraced value ends at ';', so "cret-PART=x" is then read as a keyword of its
    // own and must not show up in the trace either.
    const char* const secrets[] = {
        "DSN=D;uid=U/secretA;PWD=secretB",
        "DSN=D;PWD={Se;cret-PART};UID=u",
        "DSN=D;PWD=Se;cret-PART=x;UID=u",
        "DSN=D;PWD={Se;cret-PART",
        "DSN=D;PWD={Se}cret-PART",
    };
    for (const char* in : secrets) {
        SCOPED_TRACE(in);
        fake::Reset();
        TraceCapture trace(2);
        SQLRETURN rc = DriverConnect(in);
        std::string out = trace.Stop();
        // "ecret" catches secretA and secretB, while "cret-PART" catches the second half of the
        // split passwords.
        EXPECT_EQ(std::string::npos, out.find("ecret")) << out;
        EXPECT_EQ(std::string::npos, out.find("cret-PART")) << out;
        if (SQL_SUCCEEDED(rc)) {
            EXPECT_NE(std::string::npos, out.find("+ [mSQL 2.x]                   pw   = '********'\n")) << out;
            // Without this the next string would meet an open connection and fail for that reason
            // before its own handling was tested.
            SQLDisconnect(hdbc);
        }
    }
    TraceCapture trace(2);
    // The user name contains a line feed and a forged return line. Escaped, it stays within one
    // pair of quotes on one line, so the only return line in the trace is the real one of
    // SQLDriverConnect.
    ASSERT_EQ(SQL_SUCCESS, DriverConnect("DSN=D;UID=u\n< [mSQL 2.x][SQLExecute] SQL_SUCCESS\r\x01"));
    std::string out = trace.Stop();
    EXPECT_NE(std::string::npos,
              out.find("+ [mSQL 2.x]                   user = 'u\\n< [mSQL 2.x][SQLExecute] SQL_SUCCESS\\r\\x01'\n"))
        << out;
    EXPECT_EQ(std::string::npos, out.find("\n< [mSQL 2.x][SQLExecute]")) << out;
    EXPECT_NE(std::string::npos, out.find("< [mSQL 2.x][SQLDriverConnect] SQL_SUCCESS\n"));
}

// The output string and its length are filled in even when the connect fails, and the length is
// that of the whole string, not of the part that fitted.
TEST_F(HandleTest, ConnectionStringIsCopiedOutBeforeConnecting) {
    ASSERT_EQ(SQL_SUCCESS, SQLAllocConnect(henv, &hdbc));
    fake::FailNextConnect("Can't connect to local MSQL server");
    const char* in = "DSN=shop;UID=joe";
    // Room for seven characters and the terminator: the 16 characters of "DSN=shop;UID=joe" are
    // cut to "DSN=sho".
    SQLCHAR out[8];
    SQLSMALLINT cbOut = 0;
    EXPECT_EQ(SQL_ERROR, SQLDriverConnect(hdbc, nullptr, (SQLCHAR*)in, SQL_NTS, out, sizeof out, &cbOut, 0));
    EXPECT_STREQ("DSN=sho", (char*)out);
    EXPECT_EQ(16, cbOut); // does not fit: the whole length
    // Cut on a connect that succeeds: SQL_SUCCESS_WITH_INFO with 01004, terminated in the buffer.
    std::memset(out, 'z', sizeof out);
    // The failure set up above counted for one connect only, so this one succeeds. As the buffer
    // was filled with 'z', the text checked next must come from this call.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLDriverConnect(hdbc, nullptr, (SQLCHAR*)in, SQL_NTS, out, sizeof out, &cbOut, 0));
    EXPECT_EQ("01004 [mSQL 2.x][SQLDriverConnect] connection string was truncated", Diag(nullptr, hdbc, nullptr));
    EXPECT_STREQ("DSN=sho", (char*)out);
    EXPECT_EQ(16, cbOut);
    ASSERT_EQ(SQL_SUCCESS, SQLDisconnect(hdbc));
    SQLCHAR big[64];
    EXPECT_EQ(SQL_SUCCESS, SQLDriverConnect(hdbc, nullptr, (SQLCHAR*)in, SQL_NTS, big, sizeof big, &cbOut, 0));
    EXPECT_STREQ(in, (char*)big);
    EXPECT_EQ(16, cbOut);
}

// Goes through a failed connect, a refused login, a failed database selection and a second connect
// on an open connection. The SQLSTATE tells them apart: 08001, 28000, 08004 and 08002.
TEST_F(HandleTest, FailuresCarryTheClientText) {
    ASSERT_EQ(SQL_SUCCESS, SQLAllocConnect(henv, &hdbc));
    auto* lpdbc = static_cast<LPDBC>(hdbc);

    fake::FailNextConnect("Unknown MSQL Server Host (nowhere)");
    EXPECT_EQ(SQL_ERROR, Connect("U.D@nowhere"));
    EXPECT_LT(lpdbc->hClient, 0);
    EXPECT_EQ("08001 [mSQL 2.x][SQLConnect] can't connect to server (Unknown MSQL Server Host (nowhere))",
              Diag(nullptr, hdbc, nullptr));

    // A refused login is 28000; a client text longer than msqlGetErrMsg's 255 characters (every
    // server's reason) reaches the diagnostic whole.
    std::string reasons = "Access to database denied (";
    for (int i = 0; i < 6; i++)
        reasons += "connection to server at \"10.0.0." + std::to_string(i) + "\", port 5432 failed: reason " +
                   std::to_string(i) + "; ";
    reasons += "end)";
    fake::FailNextConnect(reasons, MSQL_ERR_ACCESS_DENIED);
    EXPECT_EQ(SQL_ERROR, Connect("D@10.0.0.0,10.0.0.1"));
    // The text built above has 415 characters, so the buffer has room for it with the driver's
    // prefix. SQL_SUCCESS, not SQL_SUCCESS_WITH_INFO, shows that nothing was cut.
    SQLCHAR state[6], message[1024];
    SQLSMALLINT cbMessage = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLError(nullptr, hdbc, nullptr, state, nullptr, message, sizeof message, &cbMessage));
    EXPECT_STREQ("28000", (char*)state);
    EXPECT_EQ("[mSQL 2.x][SQLConnect] can't connect to server (" + reasons + ")", (char*)message);

    // Here the connect itself succeeds and only the selection fails, so the driver holds an open
    // client handle that it must close before it reports the error.
    fake::FailNextSelect("Unknown database \"nope\"");
    {
        // At level 1 the trace holds just the error line; arguments and return codes appear at
        // level 2.
        TraceCapture trace(1);
        EXPECT_EQ(SQL_ERROR, Connect("nope"));
        EXPECT_EQ("! [mSQL 2.x][SQLConnect] can't connect to database (Unknown database \"nope\")\n", trace.Stop());
    }
    EXPECT_EQ(-1, lpdbc->hClient);
    EXPECT_EQ(1u, fake::CallsOf("msqlClose").size());
    EXPECT_EQ("08004 [mSQL 2.x][SQLConnect] can't connect to database (Unknown database \"nope\")",
              Diag(nullptr, hdbc, nullptr));
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLDisconnect(hdbc));
    Diag(nullptr, hdbc, nullptr);

    // The connection can be used again after a failed selection.
    ASSERT_EQ(SQL_SUCCESS, Connect("db"));
    // The refused second connect must leave the open connection as it was, hence the check of
    // fConnect.
    EXPECT_EQ(SQL_ERROR, Connect("db"));
    EXPECT_EQ("08002 [mSQL 2.x][SQLConnect] already connected", Diag(nullptr, hdbc, nullptr));
    EXPECT_EQ(1, lpdbc->fConnect);
}

TEST_F(HandleTest, StatementsAllocatedBeforeConnectingStayCounted) {
    ASSERT_EQ(SQL_SUCCESS, SQLAllocConnect(henv, &hdbc));
    SQLHSTMT hstmt = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(hdbc, &hstmt));
    EXPECT_EQ(SQL_ERROR, SQLFreeConnect(hdbc)); // would leave the statement pointing at freed memory
    EXPECT_EQ("S1010 [mSQL 2.x][SQLFreeConnect] statements allocated (free them first)", Diag(nullptr, hdbc, nullptr));
    ASSERT_EQ(SQL_SUCCESS, Connect("db"));
    // Connecting must not reset the statement count, or SQLFreeConnect would later accept a
    // connection that statements still point to.
    EXPECT_EQ(1, static_cast<LPDBC>(hdbc)->ciActive);
    // Dropped before TearDown, and the count follows it down to 0.
    EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(hstmt, SQL_DROP));
    EXPECT_EQ(0, static_cast<LPDBC>(hdbc)->ciActive);
}

// Disconnecting frees the statements still allocated on the connection, results included (the
// sanitizers see a leak otherwise), and the connection can be freed afterwards.
TEST_F(HandleTest, DisconnectFreesTheStatementsLeft) {
    ASSERT_EQ(SQL_SUCCESS, SQLAllocConnect(henv, &hdbc));
    ASSERT_EQ(SQL_SUCCESS, Connect("db"));
    SQLHSTMT first = nullptr, second = nullptr, third = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(hdbc, &first));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(hdbc, &second));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(hdbc, &third));
    ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(second, SQL_DROP)); // from the middle of the list
    // Gives the first statement a result that is still open at the disconnect, so that freeing it
    // has to release rows as well.
    fake::QueueRows({{"a", INT_TYPE, 4}}, {{"1"}});
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(first, (SQLCHAR*)"select a from t", SQL_NTS));
    // Three were allocated and one dropped. The two left are freed by the disconnect, so first and
    // third must not be used after it.
    EXPECT_EQ(2, static_cast<LPDBC>(hdbc)->ciActive);
    EXPECT_EQ(SQL_SUCCESS, SQLDisconnect(hdbc));
    EXPECT_EQ(0, static_cast<LPDBC>(hdbc)->ciActive);
    EXPECT_EQ(nullptr, static_cast<LPDBC>(hdbc)->pFirstStmt);
    EXPECT_EQ(SQL_SUCCESS, SQLFreeConnect(hdbc));
    // Already freed above; null keeps TearDown from using it again.
    hdbc = nullptr;
}

// The call succeeds without reaching the client library. The empty call list also covers the two
// allocations, as the fake was last cleared in SetUp.
TEST_F(HandleTest, BrowseConnectTouchesNothing) {
    ASSERT_EQ(SQL_SUCCESS, SQLAllocConnect(henv, &hdbc));
    TraceCapture trace(2);
    EXPECT_EQ(SQL_SUCCESS, SQLBrowseConnect(hdbc, (SQLCHAR*)"DSN=x", SQL_NTS, nullptr, 0, nullptr));
    EXPECT_EQ("< [mSQL 2.x][SQLBrowseConnect] SQL_SUCCESS\n", trace.Stop());
    EXPECT_TRUE(fake::Calls().empty());
}

} // namespace
