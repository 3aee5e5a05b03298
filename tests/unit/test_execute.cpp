// Execution: the text that reaches the server, result storage, failures and traces.
#include <string>
#include <vector>

#include "tests/unit/test_util.h"

namespace {

using testutil::QueryCount;
using testutil::Sent;
using testutil::TraceCapture;

// Runs statements from SQLPrepare and SQLSetParam through SQLExecute or SQLExecDirect, then
// compares the text the fake client library received with the text expected. A test queues the
// server's answer first, with fake::QueueRows, QueueChanged or QueueFailure, because the next
// execution uses it up; with nothing queued an execution succeeds. Afterwards the tests read the
// statement record directly for the stored result, row count and bindings, and Diag for the
// SQLSTATE and message. Refusals are also checked through QueryCount, which shows that no query
// went out, and through the captured trace.
class ExecuteTest : public testutil::OneStatementTest {
  protected:
    // The pointer is good only during the call when a test passes a literal, since the temporary
    // string dies on return. A later SQLExecute therefore relies on SQLPrepare having kept its own
    // copy.
    SQLRETURN Prepare(const std::string& text) { return SQLPrepare(hstmt, (SQLCHAR*)text.c_str(), SQL_NTS); }
    // Reads the statement's own buffer, where execution builds the final text. The null test is
    // needed because a std::string must not be made from a null pointer.
    std::string StatementText() { return lpstmt->sStatementText.pszText ? lpstmt->sStatementText.pszText : ""; }
};

// One bound parameter: its C and SQL type, cbColDef and value.
struct Param {
    // Zero marks a parameter that is left unbound; SentTextTable then skips SQLSetParam for it.
    SQLSMALLINT fCType;
    SQLSMALLINT fSqlType;
    SQLULEN cbColDef;
    // Held by value, so that a copied Param has a writable buffer of its own to bind.
    std::string text;    // for SQL_C_CHAR
    std::int32_t number; // for SQL_C_LONG
    float real;          // for SQL_C_FLOAT
};

// The default cb is the negative SQL_NTS turned into a huge unsigned number. Cases with 3 and 0
// send the whole text just the same, so the column size must not be used to cut a value.
Param Text(const std::string& v, SQLSMALLINT sqlType = SQL_CHAR, SQLULEN cb = (SQLULEN)SQL_NTS) {
    return {SQL_C_CHAR, sqlType, cb, v, 0, 0};
}
// The SQL type, not the C type, decides the quoting: 42 as SQL_INTEGER is sent as " 42 " between
// blanks, but -7 as SQL_CHAR is sent as '-7'.
Param Long(std::int32_t v, SQLSMALLINT sqlType = SQL_INTEGER) {
    return {SQL_C_LONG, sqlType, 0, "", v, 0};
}
// The table uses 0.5 and 1234567, which a float holds exactly, so the expected digits involve no
// rounding. The seven digits of 1234567 also show that the number is not shortened to six digits
// with an exponent.
Param Float(float v) {
    return {SQL_C_FLOAT, SQL_REAL, 0, "", 0, v};
}
// A marker without a binding is sent as the text '?', quotes included.
Param Unbound() {
    return {0, 0, 0, "", 0, 0};
}

// All cases share one statement, so preparing must also drop the earlier bindings: "select ?, ?"
// expects '?' for its first marker although the case before it bound parameter 1.
TEST_F(ExecuteTest, SentTextTable) {
    struct Case {
        std::string text;
        std::vector<Param> params;
        std::string sent;
    };
    // Letters outside single quotes are lowered, even within double quotes, while quoted literals
    // and bytes such as \xC4 stay as they are. A quote or backslash inside a text value gets a
    // backslash in front: O'Neil becomes O\'Neil. The prepared text holds %d and %s slots, so the
    // cases with 'X%' and 100% check that a percent sign of the statement's own comes through
    // unchanged.
    const std::vector<Case> cases = {
        {"SELECT Name FROM Emp WHERE Name = 'Smith'", {}, "select name from emp where name = 'Smith'"},
        {"insert into T values (?, ?)", {Long(42), Text("Bob")}, "insert into t values ( 42 , 'Bob')"},
        {"INSERT INTO t VALUES (?)", {Text("O'Neil")}, "insert into t values ('O\\'Neil')"},
        {"select * from t where a = ? AND B = 1",
         {Text("C:\\Dir\\")},
         "select * from t where a = 'C:\\\\Dir\\\\' and b = 1"},
        {"select * from t where a = ? AND B = 1",
         {Text("x' OR 'A'='A")},
         "select * from t where a = 'x\\' OR \\'A\\'=\\'A' and b = 1"},
        {"update t set A = ?", {Text("42", SQL_INTEGER)}, "update t set a =  42 "},
        {"update t set A = ?", {Text("-1.5E+3", SQL_VARCHAR)}, "update t set a =  -1.5e+3 "},
        {"update t set a = ?", {Text(".5", SQL_REAL)}, "update t set a =  .5 "},
        {"update t set a = ?", {Float(0.5f)}, "update t set a =  0.5 "},
        {"update t set a = ?", {Float(1234567.0f)}, "update t set a =  1234567 "},
        {"update t set a = ?", {Long(-7, SQL_CHAR)}, "update t set a = '-7'"},
        // cbColDef is the column's size, never the value's length.
        {"update t set a = ?", {Text("abcdef", SQL_CHAR, 3)}, "update t set a = 'abcdef'"},
        {"update t set a = ?", {Text("ab", SQL_CHAR, 0)}, "update t set a = 'ab'"},
        {"update t set a = ?", {Text("", SQL_CHAR)}, "update t set a = ''"},
        {"select ?, ?", {Unbound(), Long(5)}, "select '?',  5 "},
        {"select ? from t", {}, "select '?' from t"},
        {"select * from t where a like 'X%' and b = ?",
         {Long(1)},
         "select * from t where a like 'X%' and b =  1 "},
        {"select 100%, ?", {Text("50%")}, "select 100%, '50%'"},
        {"SELECT \"ABC\", 'It''S', '\xC4' FROM T\xC4", {}, "select \"abc\", 'It''S', '\xC4' from t\xC4"},
        {"SELECT 'a\\'B' FROM T", {}, "select 'a\\'B' from t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(SQL_SUCCESS, Prepare(c.text));
        // The cases are const and SQLExecute reads through the bound pointers, so the values are
        // bound from a writable copy that outlives the call.
        std::vector<Param> params = c.params; // buffers live until the execution returns
        for (std::size_t i = 0; i < params.size(); i++) {
            Param& p = params[i];
            // For an empty text, &p.text[0] is still valid and points at the terminating NUL.
            void* value = p.fCType == SQL_C_CHAR   ? static_cast<void*>(&p.text[0])
                          : p.fCType == SQL_C_LONG ? static_cast<void*>(&p.number)
                                                   : static_cast<void*>(&p.real);
            // Skipping still advances i, so the parameters after an unbound one keep their
            // numbers: in "select ?, ?" the 5 is bound as parameter 2.
            if (p.fCType == 0) continue;
            ASSERT_EQ(SQL_SUCCESS, SQLSetParam(hstmt, static_cast<SQLUSMALLINT>(i + 1), p.fCType, p.fSqlType,
                                               p.cbColDef, 0, value, nullptr));
        }
        ASSERT_EQ(SQL_SUCCESS, SQLExecute(hstmt)) << Diag(hstmt);
        EXPECT_EQ(c.sent, Sent());
        // The buffer must hold the same text that was sent, as other tests use it to see what was
        // built last.
        EXPECT_EQ(c.sent, StatementText());
    }
}

// A text value between blanks stands unquoted in the statement, so anything but a number is refused
// and nothing is sent.
TEST_F(ExecuteTest, NonNumberInBlankSlotIsRefused) {
    // Each value breaks the accepted form in one place: an optional sign, digits with at most one
    // point, then an optional exponent with digits of its own. "1e+" lacks the exponent's digits,
    // "e5" and "." have none before it, and blanks are refused on either side.
    const std::vector<std::string> values = {"1 or 1=1", "",   "+",    "1.2.3", "1e", "1e+", "--1",
                                             "1;",       " 1", "0x10", "1 ",    "e5", "."};
    // Prepared once for both loops, which also shows that a refused execution leaves the statement
    // ready for another value.
    ASSERT_EQ(SQL_SUCCESS, Prepare("delete from t where id = ?"));
    for (const std::string& v : values) {
        SCOPED_TRACE(v);
        std::string buffer = v;
        ASSERT_EQ(SQL_SUCCESS,
                  SQLSetParam(hstmt, 1, SQL_C_CHAR, SQL_INTEGER, (SQLULEN)SQL_NTS, 0, &buffer[0], nullptr));
        EXPECT_EQ(SQL_ERROR, SQLExecute(hstmt));
        EXPECT_EQ("22005 [mSQL 2.x][SQLExecute] parameter value is not a number", Diag(hstmt));
        // The count is never reset here, so zero after each value covers the earlier refusals too.
        EXPECT_EQ(0u, QueryCount());
    }
    // The accepted edge forms: a sign, a point with nothing after it, a signed exponent, leading
    // zeros and a capital E.
    const std::vector<std::string> numbers = {"1", "-1", "+1.", "1.5e-3", "007", "2E10"};
    for (const std::string& v : numbers) {
        SCOPED_TRACE(v);
        std::string buffer = v;
        ASSERT_EQ(SQL_SUCCESS,
                  SQLSetParam(hstmt, 1, SQL_C_CHAR, SQL_INTEGER, (SQLULEN)SQL_NTS, 0, &buffer[0], nullptr));
        EXPECT_EQ(SQL_SUCCESS, SQLExecute(hstmt)) << Diag(hstmt);
    }
    // The length variable limits the value before it is tested: "12x" taken as two bytes is a number.
    std::string buffer = "12x";
    SQLLEN cb = 2;
    ASSERT_EQ(SQL_SUCCESS, SQLSetParam(hstmt, 1, SQL_C_CHAR, SQL_INTEGER, 0, 0, &buffer[0], &cb));
    EXPECT_EQ(SQL_SUCCESS, SQLExecute(hstmt)) << Diag(hstmt);
    EXPECT_EQ("delete from t where id =  12 ", Sent());
}

// Values and SQLSetParam's length variable are read at every execution (SQL_NTS, a length,
// SQL_NULL_DATA) and the variable is never written: a longer text bound with SQL_NTS goes whole.
TEST_F(ExecuteTest, ReexecutionReadsTheBuffersAgain) {
    ASSERT_EQ(SQL_SUCCESS, Prepare("insert into t values (?, ?)"));
    std::int32_t number = 42;
    char name[16] = "Bob";
    // A length of 0 does not make the number empty: for SQL_C_LONG the whole value is read, and 42
    // is sent.
    SQLLEN cbNumber = 0, cbName = SQL_NTS;
    ASSERT_EQ(SQL_SUCCESS, SQLSetParam(hstmt, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &number, &cbNumber));
    ASSERT_EQ(SQL_SUCCESS, SQLSetParam(hstmt, 2, SQL_C_CHAR, SQL_CHAR, 0, 0, name, &cbName));
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(hstmt)) << Diag(hstmt);
    EXPECT_EQ("insert into t values ( 42 , 'Bob')", Sent());
    EXPECT_EQ(0, cbNumber);
    EXPECT_EQ(SQL_NTS, cbName);

    // From here on only the buffers and the length variable change, without another SQLSetParam,
    // so new text can come only from reading them again.
    number = 7;
    // Longer than "Bob" on purpose: had the first execution stored the length 3 in cbName, this
    // one would send 'Ann'.
    std::strcpy(name, "Annabel");
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(hstmt)) << Diag(hstmt);
    EXPECT_EQ("insert into t values ( 7 , 'Annabel')", Sent());
    EXPECT_STREQ("insert into t values ( %d , '%s')", lpstmt->pszQuery); // execution leaves the text alone

    cbName = 4;
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(hstmt)) << Diag(hstmt);
    EXPECT_EQ("insert into t values ( 7 , 'Anna')", Sent());
    // A null takes the place of the quotes as well as the value, since 'null' in quotes would be
    // ordinary text.
    cbName = SQL_NULL_DATA;
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(hstmt)) << Diag(hstmt);
    EXPECT_EQ("insert into t values ( 7 ,  null )", Sent());
    EXPECT_EQ(SQL_NULL_DATA, cbName);
    cbName = -7; // no length ODBC defines
    EXPECT_EQ(SQL_ERROR, SQLExecute(hstmt));
    EXPECT_EQ("S1090 [mSQL 2.x][SQLExecute] invalid parameter length", Diag(hstmt));
}

TEST_F(ExecuteTest, ResultStoredAndBindingsKept) {
    fake::QueueRows({{"a", INT_TYPE, 4}}, {{"1"}, {"2"}});
    char column[8];
    // The binding is written straight into the record at index 3, the fourth column, which lies
    // past this one-column result. The test concerns only whether execution leaves it alone.
    lpstmt->pResultVar[3] = column;
    lpstmt->cbMaxLen[3] = sizeof column;
    lpstmt->fCType[3] = SQL_C_CHAR;
    lpstmt->fSqlType[3] = SQL_CHAR;
    ASSERT_EQ(SQL_SUCCESS, Prepare("select a from t"));
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(hstmt)) << Diag(hstmt);
    ASSERT_NE(nullptr, lpstmt->pMsqlResult);
    EXPECT_EQ(2, msqlNumRows(lpstmt->pMsqlResult));
    EXPECT_EQ(2, lpstmt->cRows);
    // Column bindings serve every execution until SQLBindCol or SQL_UNBIND changes them.
    EXPECT_EQ(column, lpstmt->pResultVar[3]);
    EXPECT_EQ((SQLLEN)sizeof column, lpstmt->cbMaxLen[3]);
    EXPECT_EQ(SQL_C_CHAR, lpstmt->fCType[3]);

    // A statement without rows leaves no result; the earlier one is released.
    fake::QueueChanged(5);
    lpstmt->sRow = reinterpret_cast<m_row>(column);
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(hstmt, (SQLCHAR*)"delete from t", SQL_NTS)) << Diag(hstmt);
    EXPECT_EQ(nullptr, lpstmt->pMsqlResult);
    EXPECT_EQ(nullptr, lpstmt->sRow);
    // Without a result, cRows holds the number of rows the server reported as changed.
    EXPECT_EQ(5, lpstmt->cRows);
}

TEST_F(ExecuteTest, FailedQueryKeepsEarlierResult) {
    fake::QueueRows({{"a", INT_TYPE, 4}}, {{"1"}});
    ASSERT_EQ(SQL_SUCCESS, Prepare("select a from t"));
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(hstmt));
    // Kept to compare addresses: after the failure the record must still hold this very result,
    // not a new one.
    m_result* result = lpstmt->pMsqlResult;

    // The error code selects the SQLSTATE: an unknown table gives S0002, while a failure queued
    // without a code gives S1000 in ExecDirectTraceAndUnboundMarkers.
    fake::QueueFailure("Unknown table \"x\"", MSQL_ERR_UNKNOWN_TABLE);
    std::int32_t value = 1;
    // An arbitrary value that must survive, showing that a failed execution does not write the
    // length variable either.
    SQLLEN cbValue = 99;
    ASSERT_EQ(SQL_SUCCESS, Prepare("select a from x where a = ?"));
    ASSERT_EQ(SQL_SUCCESS, SQLSetParam(hstmt, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &value, &cbValue));
    char column[8];
    lpstmt->pResultVar[0] = column;
    TraceCapture trace(2);
    EXPECT_EQ(SQL_ERROR, SQLExecute(hstmt));
    std::string text = trace.Stop();
    EXPECT_NE(std::string::npos, text.find("! [mSQL 2.x][SQLExecute] cannot execute (Unknown table \"x\")\n"
                                           "< [mSQL 2.x][SQLExecute] SQL_ERROR (S0002)\n"));
    EXPECT_EQ(result, lpstmt->pMsqlResult);
    EXPECT_EQ(column, lpstmt->pResultVar[0]);
    // The row count is reset to -1 even though the earlier result, with its one row, is still
    // held.
    EXPECT_EQ(-1, lpstmt->cRows);
    EXPECT_EQ(99, cbValue);
    EXPECT_EQ("S0002 [mSQL 2.x][SQLExecute] cannot execute (Unknown table \"x\")", Diag(hstmt));
}

TEST_F(ExecuteTest, RefusalsBeforeSending) {
    TraceCapture trace(2);
    // Nothing has been prepared on the fixture's statement yet, so this must stay ahead of any
    // Prepare.
    EXPECT_EQ(SQL_ERROR, SQLExecute(hstmt));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLExecute(nullptr));
    std::string text = trace.Stop();
    EXPECT_EQ("S1010 [mSQL 2.x][SQLExecute] no prepared statement", Diag(hstmt));
    EXPECT_NE(std::string::npos, text.find("! [mSQL 2.x][SQLExecute] no prepared statement\n"
                                           "< [mSQL 2.x][SQLExecute] SQL_ERROR (S1010)\n"));
    EXPECT_NE(std::string::npos, text.find("  [mSQL 2.x][SQLExecute] lpstmt = $00000000\n"
                                           "! [mSQL 2.x][SQLExecute] NULL == lpstmt\n"
                                           "< [mSQL 2.x][SQLExecute] SQL_INVALID_HANDLE\n"));

    // A connection that was never connected.
    SQLHDBC other = nullptr;
    SQLHSTMT s = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocConnect(henv, &other));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(other, &s));
    // Preparing succeeds without a connection; only the execution needs one.
    ASSERT_EQ(SQL_SUCCESS, SQLPrepare(s, (SQLCHAR*)"select 1", SQL_NTS));
    EXPECT_EQ(SQL_ERROR, SQLExecute(s));
    EXPECT_EQ("40003 [mSQL 2.x][SQLExecute] no connection to database", testutil::Diag(nullptr, nullptr, s));
    // The statement is dropped before the connection it belongs to.
    EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(s, SQL_DROP));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeConnect(other));
    EXPECT_EQ(0u, QueryCount());
}

// The statement's buffer grows to what the text needs: a 200 KB value goes whole. A text past the
// client library's limit is refused before the buffer is touched.
TEST_F(ExecuteTest, LongStatementsGrowTheBufferUpToTheLimit) {
    std::string big(200 * 1024, 'x');
    // One quote inside the long value makes the sent text one character longer than the value, so
    // the buffer's size has to allow for escaping.
    big[1000] = '\'';
    ASSERT_EQ(SQL_SUCCESS, Prepare("insert into t values (?)"));
    ASSERT_EQ(SQL_SUCCESS, SQLSetParam(hstmt, 1, SQL_C_CHAR, SQL_CHAR, 0, 0, &big[0], nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(hstmt)) << Diag(hstmt);
    // substr(1000) begins with the quote itself, so the backslash lands directly before it.
    EXPECT_EQ("insert into t values ('" + big.substr(0, 1000) + "\\" + big.substr(1000) + "')", Sent());

    // Leaves a short, known text in the buffer; finding it again below proves that the refused
    // statement did not touch the buffer.
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(hstmt, (SQLCHAR*)"select 1", SQL_NTS));
    // Escaping counts twice: half the limit in quotes is past it.
    std::string quotes(MSQL_MAX_QUERY_LENGTH / 2, '\'');
    ASSERT_EQ(SQL_SUCCESS, Prepare("select ?"));
    ASSERT_EQ(SQL_SUCCESS, SQLSetParam(hstmt, 1, SQL_C_CHAR, SQL_CHAR, 0, 0, &quotes[0], nullptr));
    EXPECT_EQ(SQL_ERROR, SQLExecute(hstmt));
    EXPECT_EQ("S1000 [mSQL 2.x][SQLExecute] statement too long (more than 16 MB)", Diag(hstmt));
    EXPECT_EQ("select 1", StatementText());
    // The long insert and "select 1" were sent; the refused statement was not.
    EXPECT_EQ(2u, QueryCount());
}

TEST_F(ExecuteTest, ExecDirectTraceAndUnboundMarkers) {
    TraceCapture trace(2);
    EXPECT_EQ(SQL_SUCCESS, SQLExecDirect(hstmt, (SQLCHAR*)"SELECT ? FROM T", SQL_NTS));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLExecDirect(nullptr, (SQLCHAR*)"select 1", SQL_NTS));
    EXPECT_EQ(SQL_ERROR, SQLExecDirect(hstmt, nullptr, SQL_NTS));
    std::string text = trace.Stop();
    EXPECT_EQ("select '?' from t", Sent());
    EXPECT_NE(std::string::npos, text.find("  [mSQL 2.x]                cbSqlStr =     -3\n"));
    EXPECT_NE(std::string::npos, text.find("< [mSQL 2.x][SQLExecute] SQL_SUCCESS\n"
                                           "< [mSQL 2.x][SQLExecute] SQL_SUCCESS\n"));
    // SQLExecDirect prepares first, and a failure there ends the call, so SQLPrepare's closing
    // line stands directly before its own. The number in parentheses is the return code: -2 for
    // the null handle, -1 for the null text.
    EXPECT_NE(std::string::npos, text.find("< [mSQL 2.x][SQLPrepare]   SQL_INVALID_HANDLE\n"
                                           "< [mSQL 2.x][SQLExecDirect] SQL_??? (-2)\n"));
    EXPECT_NE(std::string::npos, text.find("< [mSQL 2.x][SQLPrepare] SQL_ERROR (S1009)\n"
                                           "< [mSQL 2.x][SQLExecDirect] SQL_??? (-1)\n"));

    fake::QueueFailure("boom");
    EXPECT_EQ(SQL_ERROR, SQLExecDirect(hstmt, (SQLCHAR*)"select 2", SQL_NTS));
    // The S1009 left by the null text was not collected, and the newer failure has replaced it.
    EXPECT_EQ("S1000 [mSQL 2.x][SQLExecute] cannot execute (boom)", Diag(hstmt));
}

TEST_F(ExecuteTest, CancelChangesNothing) {
    ASSERT_EQ(SQL_SUCCESS, Prepare("select 1"));
    TraceCapture trace(2);
    EXPECT_EQ(SQL_SUCCESS, SQLCancel(hstmt));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLCancel(nullptr));
    std::string text = trace.Stop();
    // The prepared text is still there after the cancel, so the statement could be executed.
    EXPECT_STREQ("select 1", lpstmt->pszQuery);
    EXPECT_NE(std::string::npos, text.find("< [mSQL 2.x][SQLCancel] SQL_SUCCESS\n"));
    EXPECT_NE(std::string::npos, text.find("! [mSQL 2.x][SQLCancel] NULL == lpstmt\n"
                                           "< [mSQL 2.x][SQLCancel] SQL_INVALID_HANDLE\n"));
    EXPECT_EQ(0u, QueryCount());
}

} // namespace

namespace {

// The statement's time limit goes to the client library before the statement is sent, and only
// while a limit is or was in force.
TEST_F(ExecuteTest, QueryTimeoutReachesTheClientLibrary) {
    // Gathers the seconds from every recorded timeout call so far, so the list grows through the
    // test instead of showing only the latest execution.
    auto Limits = [] {
        std::vector<std::string> seconds;
        for (const fake::Call& c : fake::CallsOf("msqlSetQueryTimeout")) seconds.push_back(c.args[1]);
        return seconds;
    };
    const std::string text = "delete from t where id = 1";
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(hstmt, (SQLCHAR*)text.c_str(), SQL_NTS));
    EXPECT_TRUE(Limits().empty());
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtOption(hstmt, SQL_QUERY_TIMEOUT, 5));
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(hstmt, (SQLCHAR*)text.c_str(), SQL_NTS));
    // Going back to 0 needs one more call, to lift the 5 seconds left on the client library. The
    // second execution after it makes none.
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtOption(hstmt, SQL_QUERY_TIMEOUT, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(hstmt, (SQLCHAR*)text.c_str(), SQL_NTS));
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(hstmt, (SQLCHAR*)text.c_str(), SQL_NTS));
    // Four executions lead to two timeout calls. The extra parentheses keep the macro from
    // splitting its argument at the comma inside the braces.
    EXPECT_EQ((std::vector<std::string>{"5", "0"}), Limits());
    EXPECT_EQ(4u, QueryCount());
}

} // namespace
