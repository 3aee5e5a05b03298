// Statement handles, cursor names, preparation with marker slots and parameter binding.
#include <string>
#include <vector>

#include "driver/sqltext.h"
#include "tests/unit/test_util.h"

namespace {

using testutil::TraceCapture;

// A pointer as the trace prints it.
std::string Hex(const void* p) {
    // At least eight upper-case hex digits follow the dollar sign, so a null pointer reads
    // "$00000000", the form the expected traces below spell out for a missing handle.
    char sz[32];
    std::snprintf(sz, sizeof sz, "$%08lX", (unsigned long)p);
    return sz;
}

// A connection with one allocated statement.
class StatementTest : public testutil::OneStatementTest {
  protected:
    // Reads the name straight from the statement's own buffer, so a test can check what is stored
    // without relying on SQLGetCursorName.
    std::string Name() { return BufferText(lpstmt->sCursorName); }
    // The null check matters because building a std::string from a null pointer is undefined; a
    // statement without prepared text shows up as "(null)" in a failed comparison.
    std::string Query() { return lpstmt->pszQuery ? lpstmt->pszQuery : "(null)"; }
    SQLRETURN Prepare(const char* text, SQLINTEGER cb = SQL_NTS) {
        return SQLPrepare(hstmt, (SQLCHAR*)text, cb);
    }
};

// ---- Allocation and release ----

TEST_F(StatementTest, GeneratedNamesFollowSocketAndCount) {
    // The name is built from the connection's hClient in at least five digits and a statement
    // number in at least three. Here hClient is 0 and this is the first statement, hence 00000 and
    // 001.
    EXPECT_EQ("SQLCUR_00000_001", Name());
    EXPECT_EQ(1, lpdbc->ciActive);
    EXPECT_EQ(lpdbc, lpstmt->pSqlDbc);
    EXPECT_EQ(nullptr, lpstmt->pszQuery);

    // Writing hClient directly stands for a connected socket. The fixture's statement already
    // counts as one, so the next name combines 00012 with 002, while the first statement keeps the
    // name it got at allocation.
    lpdbc->hClient = 12;
    SQLHSTMT second = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(hdbc, &second));
    EXPECT_STREQ("SQLCUR_00012_002", BufferText(static_cast<LPSTMT>(second)->sCursorName));
    EXPECT_EQ(2, lpdbc->ciActive);
    // Dropping and allocating again gives the same name.
    ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(second, SQL_DROP));
    // The drop took ciActive from 2 back to 1, so the next number is 2 again.
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(hdbc, &second));
    EXPECT_STREQ("SQLCUR_00012_002", BufferText(static_cast<LPSTMT>(second)->sCursorName));
    ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(second, SQL_DROP));
    // Puts back the value the fixture's connection started with, as the first name's 00000 shows,
    // so that teardown does not see the made-up socket.
    lpdbc->hClient = 0;
}

// A generated name another statement of the connection holds is passed over: a "current of" names
// one statement only.
TEST_F(StatementTest, GeneratedNamesAreUniqueOnTheConnection) {
    SQLHSTMT second = nullptr, third = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(hdbc, &second)); // SQLCUR_00000_002
    ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(hstmt, SQL_DROP)); // the count goes down to 1
    // The handle is dead after SQL_DROP; clearing the member leaves no stale handle behind for
    // later code to use.
    hstmt = nullptr;
    // The count is 1 here, so numbering starts at 2; the second statement still holds that name,
    // and the search moves on to 003.
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(hdbc, &third));   // 002 is taken
    EXPECT_STREQ("SQLCUR_00000_002", BufferText(static_cast<LPSTMT>(second)->sCursorName));
    EXPECT_STREQ("SQLCUR_00000_003", BufferText(static_cast<LPSTMT>(third)->sCursorName));
    // A name set by the application is refused while another statement holds it, in any case.
    EXPECT_EQ(SQL_ERROR, SQLSetCursorName(third, (SQLCHAR*)"sqlcur_00000_002", SQL_NTS));
    EXPECT_EQ("3C000", Diag(third).substr(0, 5));
    EXPECT_EQ(SQL_SUCCESS, SQLSetCursorName(third, (SQLCHAR*)"C1", SQL_NTS));
    // The second statement is refused because the third holds the name as "C1": the comparison
    // ignores case in both directions.
    EXPECT_EQ(SQL_ERROR, SQLSetCursorName(second, (SQLCHAR*)"c1", SQL_NTS));
    EXPECT_EQ(SQL_SUCCESS, SQLSetCursorName(third, (SQLCHAR*)"c1", SQL_NTS)); // its own name again
    SQLFreeStmt(second, SQL_DROP);
    SQLFreeStmt(third, SQL_DROP);
}

// A connection that was allocated but not connected has hClient -1, printed as an unsigned 32-bit
// number: 4294967295. Five digits is thus a minimum width, not a limit. The number part is 001
// although the fixture's connection has a statement too, because the count belongs to each
// connection.
TEST_F(StatementTest, UnconnectedConnectionGivesSocketMinusOneUnsigned) {
    SQLHDBC other = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocConnect(henv, &other));
    SQLHSTMT s = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(other, &s));
    EXPECT_STREQ("SQLCUR_4294967295_001", BufferText(static_cast<LPSTMT>(s)->sCursorName));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(s, SQL_DROP));
    EXPECT_EQ(0, static_cast<LPDBC>(other)->ciActive);
    EXPECT_EQ(SQL_SUCCESS, SQLFreeConnect(other));
}

// A failed allocation must leave ciActive alone, or later generated names and the count at release
// would be off by one. With no statement to hold it, the error is read from the connection handle.
TEST_F(StatementTest, AllocStmtFailuresAndTrace) {
    EXPECT_EQ(SQL_ERROR, SQLAllocStmt(hdbc, nullptr));
    EXPECT_EQ("S1009 [mSQL 2.x][SQLAllocStmt] NULL == phstmt", testutil::Diag(nullptr, hdbc, nullptr));
    EXPECT_EQ(1, lpdbc->ciActive);

    SQLHSTMT s = nullptr;
    TraceCapture trace(2);
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLAllocStmt(nullptr, &s));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(hdbc, &s));
    // One capture covers both calls. A line's first character gives its kind: a blank for an
    // argument, '!' for an error and '<' for something returned. The handle is traced before it is
    // checked, so even the refused call shows its null argument, and the new statement's address
    // appears only on the successful path.
    EXPECT_EQ("  [mSQL 2.x][SQLAllocStmt] lpdbc = $00000000\n"
              "! [mSQL 2.x][SQLAllocStmt] NULL == lpdbc\n"
              "< [mSQL 2.x][SQLAllocStmt] SQL_INVALID_HANDLE\n"
              "  [mSQL 2.x][SQLAllocStmt] lpdbc = " +
                  Hex(hdbc) +
                  "\n"
                  "< [mSQL 2.x][SQLAllocStmt] *phstmt = " +
                  Hex(s) +
                  "\n"
                  "< [mSQL 2.x][SQLAllocStmt] SQL_SUCCESS\n",
              trace.Stop());
    // Dropped after the capture has been stopped, so the release adds nothing to the text compared
    // above.
    EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(s, SQL_DROP));
}

TEST_F(StatementTest, FreeStmtRefusesUnknownOptionAndClearsDiagnostics) {
    TraceCapture trace(2);
    EXPECT_EQ(SQL_ERROR, SQLFreeStmt(hstmt, 4));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLFreeStmt(nullptr, SQL_DROP));
    std::string text = trace.Stop();
    EXPECT_NE(std::string::npos, text.find("  [mSQL 2.x]              fOption = ??? (4)\n"));
    EXPECT_NE(std::string::npos, text.find("! [mSQL 2.x][SQLFreeStmt] invalid fOption specified\n"
                                           "< [mSQL 2.x][SQLFreeStmt] SQL_ERROR (S1092)\n"));
    EXPECT_NE(std::string::npos, text.find("  [mSQL 2.x]              fOption = SQL_DROP (1)\n"
                                           "! [mSQL 2.x][SQLFreeStmt] NULL == lpstmt\n"
                                           "< [mSQL 2.x][SQLFreeStmt] SQL_INVALID_HANDLE\n"));
    // The call with the null handle came later but has no statement to write to, so this statement
    // still holds its own error.
    EXPECT_EQ("S1092 [mSQL 2.x][SQLFreeStmt] invalid fOption specified", Diag(hstmt));

    // A valid option clears the pending diagnostic and the SQLSTATE.
    EXPECT_EQ(SQL_ERROR, SQLFreeStmt(hstmt, 9));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(hstmt, SQL_RESET_PARAMS));
    EXPECT_STREQ("00000", reinterpret_cast<char*>(lpstmt->szSqlState));
    EXPECT_EQ("(no diagnostic)", Diag(hstmt));
}

// Closing a cursor keeps the statement prepared and counted, so it can be executed again and
// dropping it afterwards counts it down once.
TEST_F(StatementTest, CloseKeepsPreparedTextAndCount) {
    // Queues one integer column with one row, so the first execution leaves a stored result for
    // SQL_CLOSE to release.
    fake::QueueRows({{"a", INT_TYPE, 4}}, {{"1"}});
    ASSERT_EQ(SQL_SUCCESS, Prepare("select a from t"));
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(hstmt)) << Diag(hstmt);
    ASSERT_NE(nullptr, lpstmt->pMsqlResult);

    EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(hstmt, SQL_CLOSE));
    EXPECT_EQ(nullptr, lpstmt->pMsqlResult);
    // The row pointer has to go together with the result; kept alone, it would refer to a row of a
    // result that is no longer held.
    EXPECT_EQ(nullptr, lpstmt->sRow);
    EXPECT_EQ("select a from t", Query());
    EXPECT_EQ(1, lpdbc->ciActive);
    EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(hstmt, SQL_CLOSE)); // closing twice is harmless
    EXPECT_EQ(1, lpdbc->ciActive);

    // Runs from the text kept through both closes, without another SQLPrepare. The two msqlQuery
    // calls counted next show that the text is sent again rather than an old result reused.
    EXPECT_EQ(SQL_SUCCESS, SQLExecute(hstmt)) << Diag(hstmt);
    EXPECT_EQ(2u, fake::CallsOf("msqlQuery").size());

    // Dropping counts the statement down once.
    EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(hstmt, SQL_DROP));
    hstmt = nullptr;
    EXPECT_EQ(0, lpdbc->ciActive);
    // Disconnecting is tried once the count has reached 0, so a statement counted down wrongly
    // would show here as well.
    EXPECT_EQ(SQL_SUCCESS, SQLDisconnect(hdbc));
}

// After SQL_UNBIND no column buffer is written and after SQL_RESET_PARAMS no parameter buffer is
// read or written: the application may release them.
TEST_F(StatementTest, UnbindAndResetParamsForgetTheBuffers) {
    char column[8];
    SQLLEN cbColumn = 0;
    // The entries are filled in by hand, as a bound first column would leave them; the arrays are
    // indexed from 0 while ODBC numbers columns from 1.
    lpstmt->pResultVar[0] = column;
    lpstmt->pResultLen[0] = &cbColumn;
    lpstmt->cbMaxLen[0] = sizeof column;
    lpstmt->fCType[0] = SQL_C_CHAR;
    EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(hstmt, SQL_UNBIND));
    EXPECT_EQ(nullptr, lpstmt->pResultVar[0]);
    EXPECT_EQ(nullptr, lpstmt->pResultLen[0]);
    EXPECT_EQ(0, lpstmt->cbMaxLen[0]);
    EXPECT_EQ(0, lpstmt->fCType[0]);

    ASSERT_EQ(SQL_SUCCESS, Prepare("insert into t values (?, ?)"));
    std::int32_t value = 5;
    // Both parameters share this length variable. The value 123 is a sentinel: it matches neither
    // buffer, so a write by the driver at binding, reset or execution would show in the last
    // check.
    SQLLEN cbValue = 123;
    char text[] = "x";
    ASSERT_EQ(SQL_SUCCESS, SQLSetParam(hstmt, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &value, &cbValue));
    ASSERT_EQ(SQL_SUCCESS, SQLSetParam(hstmt, 2, SQL_C_CHAR, SQL_CHAR, SQL_NTS, 0, text, &cbValue));
    // Binding rewrites each slot in the prepared text: the integer gets blanks and %d, the
    // character value gets quotes and %s.
    EXPECT_EQ("insert into t values ( %d , '%s')", Query());
    EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(hstmt, SQL_RESET_PARAMS));
    // Reset restores the quoted form for both slots, including the first, whose quotes the integer
    // binding had replaced with blanks.
    EXPECT_EQ("insert into t values ('%?', '%?')", Query());
    EXPECT_EQ(nullptr, lpstmt->pParamVar[0]);
    EXPECT_EQ(nullptr, lpstmt->pcbParam[1]);

    ASSERT_EQ(SQL_SUCCESS, SQLExecute(hstmt)) << Diag(hstmt);
    // An unbound slot is sent as a quoted question mark, so executing after a reset succeeds
    // without touching the released buffers.
    EXPECT_EQ("insert into t values ('?', '?')", fake::CallsOf("msqlQuery").back().args[1]);
    EXPECT_EQ(123, cbValue);
}

// ---- Cursor names ----

TEST_F(StatementTest, SetCursorNameRules) {
    // The name is 3000 characters long and starts with a letter, so where it is refused the cause
    // is its length and not its first character.
    const std::string longName = "C" + std::string(2999, 'x');
    const std::string name1022 = longName.substr(0, 1022);
    struct Case {
        const char* text;
        SQLSMALLINT cb;
        SQLRETURN rc;
        std::string state;  // empty on success
        std::string stored; // the name afterwards
    };
    // The cases run in order on one statement, so a refused case must leave the name of the last
    // accepted one: "a b, c!" survives five refusals. The first character must be a letter, later
    // ones may be blanks or punctuation. A length of 0 counts as an invalid name (34000), but a
    // negative length other than SQL_NTS is an invalid length (S1090).
    const std::vector<Case> cases = {
        {"Cursor1", SQL_NTS, SQL_SUCCESS, "", "Cursor1"},
        {"a b, c!", SQL_NTS, SQL_SUCCESS, "", "a b, c!"},
        {"1abc", SQL_NTS, SQL_ERROR, "34000", "a b, c!"},
        {"_abc", SQL_NTS, SQL_ERROR, "34000", "a b, c!"},
        {nullptr, SQL_NTS, SQL_ERROR, "34000", "a b, c!"},
        {"abc", 0, SQL_ERROR, "34000", "a b, c!"},
        {"abc", -5, SQL_ERROR, "S1090", "a b, c!"},
        {"abcdef", 3, SQL_SUCCESS, "", "abc"},
        {"ab", 10, SQL_SUCCESS, "", "ab"}, // stops at the terminator
        // A name is taken whole or refused, never cut: up to 1022 characters, however given.
        {longName.c_str(), 300, SQL_SUCCESS, "", longName.substr(0, 300)},
        {name1022.c_str(), SQL_NTS, SQL_SUCCESS, "", longName.substr(0, 1022)},
        {longName.c_str(), 1022, SQL_SUCCESS, "", longName.substr(0, 1022)},
        {longName.c_str(), SQL_NTS, SQL_ERROR, "34000", longName.substr(0, 1022)},
        {longName.c_str(), 1023, SQL_ERROR, "34000", longName.substr(0, 1022)},
    };
    for (const Case& c : cases) {
        // The text may be null, which std::string cannot take, and may be thousands of characters
        // long, so the label is guarded and shortened.
        SCOPED_TRACE(std::string(c.text ? c.text : "(null)").substr(0, 20) + " cb " + std::to_string(c.cb));
        EXPECT_EQ(c.rc, SQLSetCursorName(hstmt, (SQLCHAR*)c.text, c.cb));
        std::string diag = Diag(hstmt);
        // A successful call must also have cleared the diagnostic of the refused case before it,
        // as "abcdef" with length 3 does after the S1090 case.
        if (c.state.empty())
            EXPECT_EQ("(no diagnostic)", diag);
        else
            EXPECT_EQ(c.state, diag.substr(0, 5)) << diag;
        EXPECT_EQ(c.stored, Name());
    }
    EXPECT_EQ(SQL_ERROR, SQLSetCursorName(hstmt, (SQLCHAR*)"9", SQL_NTS));
    EXPECT_EQ("34000 [mSQL 2.x][SQLSetCursorName] invalid cursor name", Diag(hstmt));
}

TEST_F(StatementTest, GetCursorNameCopiesCutsAndWarns) {
    SQLCHAR buf[40];
    SQLSMALLINT cb = -1;
    // The fill makes untouched bytes visible: the buffer has 40 bytes but the driver is told 30,
    // so bytes 30 to 39 must keep their 'z'.
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(SQL_SUCCESS, SQLGetCursorName(hstmt, buf, 30, &cb));
    EXPECT_STREQ("SQLCUR_00000_001", reinterpret_cast<char*>(buf));
    EXPECT_EQ(16, cb);
    for (int i = 16; i < 30; i++)
        EXPECT_EQ(0, buf[i]) << i; // zero up to the buffer's end
    EXPECT_EQ('z', buf[30]);       // and not beyond

    TraceCapture trace(2);
    std::memset(buf, 'z', sizeof buf);
    // Five bytes hold four characters and the terminator, "SQLC"; the returned length is still 16,
    // from which a caller can work out the 17 bytes it needs.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetCursorName(hstmt, buf, 5, &cb));
    std::string text = trace.Stop();
    EXPECT_STREQ("SQLC", reinterpret_cast<char*>(buf));
    EXPECT_EQ('z', buf[5]);
    EXPECT_EQ(16, cb); // the whole name's length
    EXPECT_NE(std::string::npos, text.find("  [mSQL 2.x]                   cbCursorMax =      5\n"));
    EXPECT_NE(std::string::npos, text.find("> [mSQL 2.x][SQLGetCursorName] cursor name was truncated\n"
                                           "< [mSQL 2.x][SQLGetCursorName] SQL_SUCCESS_WITH_INFO (01004)\n"));
    EXPECT_EQ("01004 [mSQL 2.x][SQLGetCursorName] cursor name was truncated", Diag(hstmt));

    // An exact fit minus the terminator is a truncation; one byte more is not.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetCursorName(hstmt, buf, 16, &cb));
    EXPECT_EQ(16, cb);
    // The length pointer is optional: null is accepted when the caller wants just the name.
    EXPECT_EQ(SQL_SUCCESS, SQLGetCursorName(hstmt, buf, 17, nullptr));
    EXPECT_STREQ("SQLCUR_00000_001", reinterpret_cast<char*>(buf));

    // A zero-sized buffer gets nothing written.
    std::memset(buf, 'z', sizeof buf);
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetCursorName(hstmt, buf, 0, &cb));
    EXPECT_EQ('z', buf[0]);
    EXPECT_EQ(16, cb);

    // A null buffer is an error, unlike a zero size, which is a truncation warning that still
    // reports the length. A negative size is an error too and leaves the buffer as it was.
    EXPECT_EQ(SQL_ERROR, SQLGetCursorName(hstmt, nullptr, 30, &cb));
    EXPECT_EQ("S1090 [mSQL 2.x][SQLGetCursorName] NULL == szCursor", Diag(hstmt));
    EXPECT_EQ(SQL_ERROR, SQLGetCursorName(hstmt, buf, -1, &cb));
    EXPECT_EQ("S1090", Diag(hstmt).substr(0, 5));
    EXPECT_EQ('z', buf[0]);
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLGetCursorName(nullptr, buf, 30, &cb));
}

// The first call passes SQL_NTS, which the trace prints as its value, -3, and not as the computed
// length 4. The second call prints its arguments before it reports the null handle, and must not
// disturb the name just stored.
TEST_F(StatementTest, CursorNameSetThenRead) {
    SQLCHAR name[] = "Mine";
    TraceCapture trace(2);
    ASSERT_EQ(SQL_SUCCESS, SQLSetCursorName(hstmt, name, SQL_NTS));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLSetCursorName(nullptr, name, 4));
    EXPECT_EQ("  [mSQL 2.x][SQLSetCursorName] lpstmt   = " + Hex(hstmt) + "\n" +
                  "  [mSQL 2.x]                   szCursor = " + Hex(name) + "\n" +
                  "  [mSQL 2.x]                   cbCursor =     -3\n"
                  "< [mSQL 2.x][SQLSetCursorName] SQL_SUCCESS\n"
                  "  [mSQL 2.x][SQLSetCursorName] lpstmt   = $00000000\n"
                  "  [mSQL 2.x]                   szCursor = " +
                  Hex(name) + "\n" +
                  "  [mSQL 2.x]                   cbCursor =      4\n"
                  "! [mSQL 2.x][SQLSetCursorName] NULL == lpstmt\n"
                  "< [mSQL 2.x][SQLSetCursorName] SQL_INVALID_HANDLE\n",
              trace.Stop());
    SQLCHAR buf[16];
    SQLSMALLINT cb = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLGetCursorName(hstmt, buf, sizeof buf, &cb));
    EXPECT_STREQ("Mine", reinterpret_cast<char*>(buf));
    EXPECT_EQ(4, cb);
}

// ---- Preparation ----

TEST_F(StatementTest, PreparedTextTable) {
    // Several cases give an explicit length, which may end the text before its terminator; markers
    // is the count expected both in ciParams and from a rescan of the prepared text.
    struct Case {
        const char* text;
        SQLINTEGER cb;
        const char* prepared;
        int markers;
    };
    // Preparation turns the text into a format: a marker becomes '%?' in quotes and a plain
    // percent sign is doubled, inside literals as well, so that it can't be taken for a slot. "%?"
    // therefore becomes "%%" followed by '%?'. Letter case, blanks and line ends stay as given. A
    // length of 0, or a negative one that is not SQL_NTS, succeeds with an empty text.
    const std::vector<Case> cases = {
        {"SELECT Name  FROM Emp\r\n WHERE x = 1 ", SQL_NTS, "SELECT Name  FROM Emp\r\n WHERE x = 1 ", 0},
        {"update t set a = ? where b like 'x%?'", SQL_NTS, "update t set a = '%?' where b like 'x%%?'", 1},
        {"select a from t where b = \"?\" and c = ?", SQL_NTS, "select a from t where b = \"?\" and c = '%?'",
         1},
        {"select 'say \"hi?' , ?", SQL_NTS, "select 'say \"hi?' , '%?'", 1}, // other quote inside
        {"select \"it's ?\" , ?", SQL_NTS, "select \"it's ?\" , '%?'", 1},
        // A backslash in a literal takes the next character, as mSQL reads literals.
        {"insert into t values ('it\\'s ?', ?)", SQL_NTS, "insert into t values ('it\\'s ?', '%?')", 1},
        {"select 'a\\\\' , ?", SQL_NTS, "select 'a\\\\' , '%?'", 1},
        {"select 'a\\%?' , ?", SQL_NTS, "select 'a\\%%?' , '%?'", 1},
        {"100% of ?", SQL_NTS, "100%% of '%?'", 1},
        {"??", SQL_NTS, "'%?''%?'", 2},
        {"%?", SQL_NTS, "%%'%?'", 1},
        {"select * from t", 6, "select", 0},
        {"ab", 20, "ab", 0}, // stops at the terminator
        {"select ?", 0, "", 0},
        {"select ?", -1, "", 0},
        {"", SQL_NTS, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(SQL_SUCCESS, Prepare(c.text, c.cb)) << Diag(hstmt);
        EXPECT_EQ(c.prepared, Query());
        EXPECT_EQ(c.markers, lpstmt->ciParams);
        // The rescan must agree with the stored count. It has to step over "%%" as a pair: in
        // 'x%%?' a plain search for "%?" would find a second marker where there is one.
        EXPECT_EQ(c.markers, CountMarkers(lpstmt->pszQuery));
    }
}

// Arguments are checked before the old text is given up, so a statement whose SQLPrepare fails can
// still be executed with its earlier text.
TEST_F(StatementTest, PrepareFailuresKeepTheText) {
    ASSERT_EQ(SQL_SUCCESS, Prepare("select 1"));
    TraceCapture trace(2);
    EXPECT_EQ(SQL_ERROR, SQLPrepare(hstmt, nullptr, SQL_NTS));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLPrepare(nullptr, (SQLCHAR*)"x", SQL_NTS));
    std::string text = trace.Stop();
    EXPECT_EQ("select 1", Query());
    // The null-handle call that followed can't replace this, as it had no statement to report to.
    EXPECT_EQ("S1009 [mSQL 2.x][SQLPrepare] NULL == szSqlStr", Diag(hstmt));
    EXPECT_NE(std::string::npos, text.find("  [mSQL 2.x]             cbSqlStr =     -3\n"));
    EXPECT_NE(std::string::npos, text.find("! [mSQL 2.x][SQLPrepare] NULL == lpstmt\n"
                                           "< [mSQL 2.x][SQLPrepare]   SQL_INVALID_HANDLE\n"));
}

// Preparing keeps the stored result and the parameter entries; the new slots are unbound.
TEST_F(StatementTest, PrepareKeepsResultAndOldEntries) {
    // No rows are queued, but the column alone makes a result, which is enough to follow its
    // pointer through the second SQLPrepare.
    fake::QueueRows({{"a", INT_TYPE, 4}}, {});
    ASSERT_EQ(SQL_SUCCESS, Prepare("select a from t where a = ?"));
    std::int32_t value = 3;
    ASSERT_EQ(SQL_SUCCESS, SQLSetParam(hstmt, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &value, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(hstmt)) << Diag(hstmt);
    m_result* result = lpstmt->pMsqlResult;
    ASSERT_NE(nullptr, result);
    ASSERT_EQ(SQL_SUCCESS, Prepare("select b from t where b = ?"));
    EXPECT_EQ(result, lpstmt->pMsqlResult);
    // The old address stays in the entry, so a non-null pParamVar does not by itself mean that the
    // new text's marker is bound; the slot in the text still reads '%?'.
    EXPECT_EQ(&value, lpstmt->pParamVar[0]);
    EXPECT_EQ("select b from t where b = '%?'", Query());
}

// ---- Parameter binding ----

TEST_F(StatementTest, SetParamChecksInOrder) {
    // The first call is wrong in four ways: no prepared text, parameter number 0, an unknown C
    // type and a null value. Only the missing text is reported, which fixes that check as the
    // first.
    std::int32_t value = 1;
    // No prepared text is reported before anything else.
    EXPECT_EQ(SQL_ERROR, SQLSetParam(hstmt, 0, 123, SQL_INTEGER, 0, 0, nullptr, nullptr));
    EXPECT_EQ("S1010 [mSQL 2.x][SQLSetParam] must be called after SQLPrepare()", Diag(hstmt));

    ASSERT_EQ(SQL_SUCCESS, Prepare("select ? , ?"));
    struct Case {
        SQLUSMALLINT ipar;
        SQLSMALLINT fCType;
        SQLSMALLINT fSqlType;
        void* rgbValue;
        std::string diag;
        std::string query; // the prepared text afterwards
    };
    // The cases build on each other and show the order of checks: parameter number, then null
    // value, then C type. The third has both a null value and C type 123 and reports the null. A
    // refused C type leaves the slot's delimiters changed: parameter 2 gets blanks from
    // SQL_INTEGER and keeps them, while parameter 1 goes to blanks for SQL_SMALLINT and back to
    // quotes for SQL_CHAR.
    const std::vector<Case> cases = {
        {0, 123, SQL_INTEGER, nullptr, "S1093 [mSQL 2.x][SQLSetParam] invalid parameter number ipar",
         "select '%?' , '%?'"},
        {3, SQL_C_LONG, SQL_INTEGER, &value, "S1093 [mSQL 2.x][SQLSetParam] invalid parameter number ipar",
         "select '%?' , '%?'"},
        {2, 123, SQL_INTEGER, nullptr, "S1009 [mSQL 2.x][SQLSetParam] NULL == rgbValue",
         "select '%?' , '%?'"},
        // The delimiters already follow the SQL type when the C type is refused.
        {2, SQL_C_BINARY, SQL_INTEGER, &value, "S1004 [mSQL 2.x][SQLSetParam] invalid C data type",
         "select '%?' ,  %? "},
        {1, SQL_C_DEFAULT, SQL_SMALLINT, &value, "S1004 [mSQL 2.x][SQLSetParam] invalid C data type",
         "select  %?  ,  %? "},
        {1, SQL_C_SHORT, SQL_CHAR, &value, "S1004 [mSQL 2.x][SQLSetParam] invalid C data type",
         "select '%?' ,  %? "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.diag);
        EXPECT_EQ(SQL_ERROR, SQLSetParam(hstmt, c.ipar, c.fCType, c.fSqlType, 0, 0, c.rgbValue, nullptr));
        EXPECT_EQ(c.diag, Diag(hstmt));
        EXPECT_EQ(c.query, Query());
        // Whatever happened to the delimiters, a refused call must not store an address, or
        // execution could read a buffer the caller believes was never bound.
        EXPECT_EQ(nullptr, lpstmt->pParamVar[0]);
        EXPECT_EQ(nullptr, lpstmt->pParamVar[1]);
    }

    // Parameter 17 is refused even when the text has 17 markers.
    ASSERT_EQ(SQL_SUCCESS, Prepare("? ? ? ? ? ? ? ? ? ? ? ? ? ? ? ? ?"));
    // Preparation counts markers beyond the limit for binding; the refusal comes from SQLSetParam,
    // which accepts numbers 1 to 16.
    EXPECT_EQ(17, lpstmt->ciParams);
    EXPECT_EQ(SQL_SUCCESS, SQLSetParam(hstmt, 16, SQL_C_LONG, SQL_INTEGER, 0, 0, &value, nullptr));
    EXPECT_EQ(SQL_ERROR, SQLSetParam(hstmt, 17, SQL_C_LONG, SQL_INTEGER, 0, 0, &value, nullptr));
    EXPECT_EQ("S1093", Diag(hstmt).substr(0, 5));
}

TEST_F(StatementTest, SetParamWritesSlotAndEntries) {
    char text[] = "Bob";
    std::int32_t number = 42;
    float real = 0.5f;
    SQLLEN cb = 0;
    struct Case {
        SQLSMALLINT fCType;
        SQLSMALLINT fSqlType;
        SQLULEN cbColDef;
        void* value;
        const char* slot;
        SQLSMALLINT fCTypeKept; // the C type kept for execution
    };
    // Delimiters follow the SQL type: quotes for SQL_CHAR, blanks for the other types here,
    // SQL_VARCHAR and SQL_DATE included. The conversion follows the C type: %d, %s or %g, so a
    // float bound as SQL_CHAR gives '%g'. SQL_C_DEFAULT is resolved from the SQL type before it is
    // kept, and C type 16 is kept as SQL_C_CHAR. Values are not read at binding, which is why the
    // double case can pass the float's address.
    const std::vector<Case> cases = {
        {SQL_C_LONG, SQL_INTEGER, 0, &number, " %d ", SQL_C_LONG},
        {SQL_C_CHAR, SQL_CHAR, (SQLULEN)SQL_NTS, text, "'%s'", SQL_C_CHAR},
        {SQL_C_CHAR, SQL_CHAR, 10, text, "'%s'", SQL_C_CHAR},
        {SQL_C_CHAR, SQL_VARCHAR, (SQLULEN)SQL_NTS, text, " %s ", SQL_C_CHAR},
        {SQL_C_CHAR, SQL_DATE, (SQLULEN)SQL_NTS, text, " %s ", SQL_C_CHAR},
        {16, SQL_CHAR, 2, text, "'%s'", SQL_C_CHAR},
        {SQL_C_FLOAT, SQL_REAL, 0, &real, " %g ", SQL_C_FLOAT},
        {SQL_C_FLOAT, SQL_CHAR, 0, &real, "'%g'", SQL_C_FLOAT},
        {SQL_C_DOUBLE, SQL_DOUBLE, 0, &real, " %g ", SQL_C_DOUBLE},
        {SQL_C_DEFAULT, SQL_CHAR, (SQLULEN)SQL_NTS, text, "'%s'", SQL_C_CHAR},
        {SQL_C_DEFAULT, SQL_INTEGER, 0, &number, " %d ", SQL_C_LONG},
        {SQL_C_DEFAULT, SQL_REAL, 0, &real, " %g ", SQL_C_FLOAT},
    };
    // A literal percent sign and a question mark inside a literal are no markers.
    ASSERT_EQ(SQL_SUCCESS, Prepare("select '%?%' , ? , ?"));
    // Parameter 2 is bound again and again without a reset, so each call must find its slot in
    // whatever form the last one left, such as " %d " before '%s'. The unbound first slot and the
    // literal must stay as they are.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        ASSERT_EQ(SQL_SUCCESS, SQLSetParam(hstmt, 2, c.fCType, c.fSqlType, c.cbColDef, 0, c.value, &cb));
        EXPECT_EQ(std::string("select '%%?%%' , '%?' , ") + c.slot, Query());
        EXPECT_EQ(c.value, lpstmt->pParamVar[1]);
        EXPECT_EQ(c.fCTypeKept, lpstmt->fSetParamCType[1]);
        EXPECT_EQ(&cb, lpstmt->pcbParam[1]);
    }
    EXPECT_EQ(0, cb); // the driver does not write it at binding
}

// cbColDef has an unsigned type, yet SQL_NTS passed through it must be traced as -3. SQL_C_LONG
// and SQL_INTEGER both print as 4, and the null length pointer is shown as zeros and accepted.
TEST_F(StatementTest, SetParamTrace) {
    ASSERT_EQ(SQL_SUCCESS, Prepare("select ?"));
    std::int32_t value = 1;
    TraceCapture trace(2);
    ASSERT_EQ(SQL_SUCCESS,
              SQLSetParam(hstmt, 1, SQL_C_LONG, SQL_INTEGER, (SQLULEN)SQL_NTS, 2, &value, nullptr));
    std::string text = trace.Stop();
    EXPECT_NE(std::string::npos, text.find("  [mSQL 2.x]              ipar     =      1\n"
                                           "  [mSQL 2.x]              fCType   =      4\n"
                                           "  [mSQL 2.x]              fSqlType =      4\n"
                                           "  [mSQL 2.x]              cbColDef =     -3\n"
                                           "  [mSQL 2.x]              ibScale  =      2\n"));
    EXPECT_NE(std::string::npos, text.find("  [mSQL 2.x]              pcbValue = $00000000\n"
                                           "< [mSQL 2.x][SQLSetParam] SQL_SUCCESS\n"));
}

} // namespace
