// What a bound value or a comment can do to the statement text, data at execution, the SQLSTATE of
// a refused statement and the trace of the text sent.
#include <cstring>
#include <string>
#include <vector>

#include "driver/sqltext.h"
#include "tests/unit/test_util.h"

namespace {

using testutil::QueryCount;
using testutil::Sent;
using testutil::TraceCapture;

class StatementTextTest : public testutil::OneStatementTest {
  protected:
    SQLRETURN Prepare(const std::string& text) { return SQLPrepare(hstmt, (SQLCHAR*)text.c_str(), SQL_NTS); }
    SQLSMALLINT NumParams() {
        SQLSMALLINT n = -1;
        EXPECT_EQ(SQL_SUCCESS, SQLNumParams(hstmt, &n));
        return n;
    }
};

// A question mark inside a comment is no marker, so a value can never land in a comment (where a
// newline in it would end the comment); a quote inside a comment opens no literal, so the
// lower-casing of later code and literals is right.
TEST_F(StatementTextTest, CommentsHoldNoMarkersAndNoLiterals) {
    struct Case {
        std::string text;
        int markers;
        std::string sent; // with every marker bound to the text "\nor 1=1 #"
    };
    const std::vector<Case> cases = {
        {"delete from t where id = 1 # reason: ?", 0, "delete from t where id = 1 # reason: ?"},
        {"delete from t where c = ? # why? it's ?\nAND D = ?", 2,
         "delete from t where c = '\nor 1=1 #' # why? it's ?\nand d = '\nor 1=1 #'"},
        {"select * from t where c = 'MixedCase' # it's", 0, "select * from t where c = 'MixedCase' # it's"},
        {"SELECT A # it's\nFROM T WHERE C = 'MixedCase'", 0, "select a # it's\nfrom t where c = 'MixedCase'"},
        {"select '#?' from t where c = ?", 1, "select '#?' from t where c = '\nor 1=1 #'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(SQL_SUCCESS, Prepare(c.text));
        EXPECT_EQ(c.markers, NumParams());
        std::string value = "\nor 1=1 #";
        for (int i = 1; i <= c.markers; i++)
            ASSERT_EQ(SQL_SUCCESS, SQLSetParam(hstmt, i, SQL_C_CHAR, SQL_CHAR, 0, 0, &value[0], nullptr));
        ASSERT_EQ(SQL_SUCCESS, SQLExecute(hstmt)) << Diag(hstmt);
        EXPECT_EQ(c.sent, Sent());
        SQLFreeStmt(hstmt, SQL_RESET_PARAMS);
    }
}

// The text sent is lower-cased outside literals as one whole, values in place: a value never
// changes how the text around it is read, whether the prepared text could be lower-cased before
// the values were known (markers in code) or not (a marker after a quote or '#' inside double
// quotes, where a single-quoted literal or a comment swallows it).
TEST_F(StatementTextTest, LowerCasingIsThatOfTheWholeText) {
    struct Param {
        const char* value; // NULL: SQL_NULL_DATA
        SQLSMALLINT fSqlType;
    };
    struct Case {
        std::string text;
        std::vector<Param> params;
        bool fSetParam;    // bound with SQLSetParam (blank delimiters for a number) instead
        std::string whole; // the text with its values in place, before lower-casing
    };
    const std::vector<Case> cases = {
        {"INSERT INTO T VALUES (?, ?, ?)",
         {{"It's", SQL_VARCHAR}, {"1E5", SQL_INTEGER}, {nullptr, SQL_VARCHAR}},
         false,
         "INSERT INTO T VALUES ('It\\'s', 1E5, NULL)"},
        {"SELECT \"IT'S\", ? FROM T WHERE X = ?",
         {{"ABC", SQL_VARCHAR}, {"DEF", SQL_VARCHAR}},
         false,
         "SELECT \"IT'S\", 'ABC' FROM T WHERE X = 'DEF'"},
        {"SELECT \"A#B\", ? FROM T\nWHERE X = ?",
         {{"V", SQL_VARCHAR}, {"-2.5E3", SQL_DOUBLE}},
         false,
         "SELECT \"A#B\", 'V' FROM T\nWHERE X = -2.5E3"},
        {"SELECT A FROM T WHERE B LIKE '100%' AND C = ? # IT'S\nAND D = ?",
         {{"Q%Z", SQL_VARCHAR}, {"2.5E3", SQL_DOUBLE}},
         false,
         "SELECT A FROM T WHERE B LIKE '100%' AND C = 'Q%Z' # IT'S\nAND D = 2.5E3"},
        {"SELECT A FROM T WHERE B = 'IT\\'S ?' AND C = ?",
         {{"X\\Y'", SQL_VARCHAR}},
         false,
         "SELECT A FROM T WHERE B = 'IT\\'S ?' AND C = 'X\\\\Y\\''"},
        {"SELECT * FROM T WHERE A = ? AND B = ?",
         {{"2E3", SQL_INTEGER}, {"Mixed", SQL_CHAR}},
         true,
         "SELECT * FROM T WHERE A =  2E3  AND B = 'Mixed'"},
        {"SELECT \"X'\" FROM T WHERE A = ?",
         {{"2E3", SQL_INTEGER}},
         true,
         "SELECT \"X'\" FROM T WHERE A =  2E3 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(SQL_SUCCESS, Prepare(c.text));
        std::vector<SQLLEN> ind(c.params.size());
        for (std::size_t i = 0; i < c.params.size(); i++) {
            const Param& p = c.params[i];
            const SQLUSMALLINT ipar = static_cast<SQLUSMALLINT>(i + 1);
            ind[i] = p.value ? SQL_NTS : SQL_NULL_DATA;
            SQLPOINTER value = const_cast<char*>(p.value ? p.value : "");
            if (c.fSetParam) {
                ASSERT_EQ(SQL_SUCCESS,
                          SQLSetParam(hstmt, ipar, SQL_C_CHAR, p.fSqlType, 0, 0, value, &ind[i]));
            } else {
                ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(hstmt, ipar, SQL_PARAM_INPUT, SQL_C_CHAR, p.fSqlType,
                                                        0, 0, value, 0, &ind[i]));
            }
        }
        ASSERT_EQ(SQL_SUCCESS, SQLExecute(hstmt)) << Diag(hstmt);
        std::string whole = c.whole;
        LowerCaseOutsideLiterals(&whole[0]);
        EXPECT_EQ(whole, Sent());
        SQLFreeStmt(hstmt, SQL_RESET_PARAMS);
    }
}

// A value holding a zero byte is refused whole, through every binding, and nothing is sent.
TEST_F(StatementTextTest, ZeroBytesAreRefusedNeverCut) {
    const char value[] = "a\0zzz";
    const SQLLEN cb = 5;
    const std::string refused =
        "22005 [mSQL 2.x][SQLExecute] parameter value holds a zero byte, which mSQL text cannot carry";
    ASSERT_EQ(SQL_SUCCESS, Prepare("delete from t where c = ?"));
    for (SQLSMALLINT fCType : {SQL_C_CHAR, SQL_C_BINARY}) {
        SQLLEN ind = cb;
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, fCType, SQL_CHAR, 10, 0,
                                                (SQLPOINTER)value, 0, &ind));
        EXPECT_EQ(SQL_ERROR, SQLExecute(hstmt));
        EXPECT_EQ(refused, Diag(hstmt));
    }
    SQLWCHAR wide[] = {'a', 0, 'z'};
    SQLLEN cbWide = sizeof wide;
    ASSERT_EQ(SQL_SUCCESS,
              SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_CHAR, 10, 0, wide, 0, &cbWide));
    EXPECT_EQ(SQL_ERROR, SQLExecute(hstmt));
    EXPECT_EQ(refused, Diag(hstmt));
    SQLLEN cbSet = cb;
    ASSERT_EQ(SQL_SUCCESS, SQLSetParam(hstmt, 1, SQL_C_CHAR, SQL_CHAR, 0, 0, (SQLPOINTER)value, &cbSet));
    EXPECT_EQ(SQL_ERROR, SQLExecute(hstmt));
    EXPECT_EQ(refused, Diag(hstmt));
    EXPECT_EQ(0u, QueryCount());
}

// SQLSetParam's numbers go out in the text that reads back as the same value.
TEST_F(StatementTextTest, SetParamNumbersKeepEveryDigit) {
    ASSERT_EQ(SQL_SUCCESS, Prepare("insert into t values (?, ?)"));
    float f = 1234567.0f;
    double d = 0.1 + 0.2;
    ASSERT_EQ(SQL_SUCCESS, SQLSetParam(hstmt, 1, SQL_C_FLOAT, SQL_REAL, 0, 0, &f, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLSetParam(hstmt, 2, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &d, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(hstmt)) << Diag(hstmt);
    EXPECT_EQ("insert into t values ( 1234567 ,  0.30000000000000004 )", Sent());
}

// Data at execution: SQL_NEED_DATA, each parameter's token in order, pieces appended, a fixed type
// whole, NULL, and the statement run by the last SQLParamData.
TEST_F(StatementTextTest, DataAtExecutionExchange) {
    ASSERT_EQ(SQL_SUCCESS, Prepare("insert into t values (?, ?, ?, ?)"));
    char token1[] = "one", token3[] = "three", token4[] = "four";
    std::int32_t number = 0;
    SQLLEN dae = SQL_DATA_AT_EXEC, lenDae = SQL_LEN_DATA_AT_EXEC(10), ind = 0;
    ASSERT_EQ(SQL_SUCCESS,
              SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 40, 0, token1, 0, &dae));
    ASSERT_EQ(SQL_SUCCESS,
              SQLBindParameter(hstmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &number, 0, &ind));
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(hstmt, 3, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, token3,
                                            0, &lenDae));
    ASSERT_EQ(SQL_SUCCESS,
              SQLBindParameter(hstmt, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 40, 0, token4, 0, &dae));
    number = 5;
    EXPECT_EQ(SQL_NEED_DATA, SQLExecute(hstmt));
    EXPECT_EQ(SQL_ERROR, SQLExecute(hstmt));
    EXPECT_EQ("S1010", Diag(hstmt).substr(0, 5));
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQL_NEED_DATA, SQLParamData(hstmt, &token));
    EXPECT_EQ(token1, token);
    ASSERT_EQ(SQL_SUCCESS, SQLPutData(hstmt, (SQLPOINTER) "it's ", SQL_NTS));
    ASSERT_EQ(SQL_SUCCESS, SQLPutData(hstmt, (SQLPOINTER) "a piece!", 7));
    ASSERT_EQ(SQL_NEED_DATA, SQLParamData(hstmt, &token));
    EXPECT_EQ(token3, token);
    std::int32_t value = -42;
    ASSERT_EQ(SQL_SUCCESS, SQLPutData(hstmt, &value, 0));
    ASSERT_EQ(SQL_NEED_DATA, SQLParamData(hstmt, &token));
    EXPECT_EQ(token4, token);
    ASSERT_EQ(SQL_SUCCESS, SQLPutData(hstmt, nullptr, SQL_NULL_DATA));
    EXPECT_EQ(0u, QueryCount());
    ASSERT_EQ(SQL_SUCCESS, SQLParamData(hstmt, &token)) << Diag(hstmt);
    EXPECT_EQ("insert into t values ('it\\'s a piece', 5, -42, null)", Sent());
    EXPECT_EQ(SQL_ERROR, SQLPutData(hstmt, (SQLPOINTER) "x", 1));

    // SQLCancel ends an exchange; the next execution starts a new one.
    EXPECT_EQ(SQL_NEED_DATA, SQLExecute(hstmt));
    EXPECT_EQ(SQL_NEED_DATA, SQLParamData(hstmt, &token));
    EXPECT_EQ(SQL_SUCCESS, SQLCancel(hstmt));
    EXPECT_EQ(SQL_ERROR, SQLParamData(hstmt, &token));
    EXPECT_EQ(SQL_NEED_DATA, SQLExecDirect(hstmt, (SQLCHAR*)"insert into t values (?)", SQL_NTS));
    ASSERT_EQ(SQL_NEED_DATA, SQLParamData(hstmt, &token));
    ASSERT_EQ(SQL_SUCCESS, SQLPutData(hstmt, (SQLPOINTER) "", 0));
    ASSERT_EQ(SQL_SUCCESS, SQLParamData(hstmt, &token)) << Diag(hstmt);
    EXPECT_EQ("insert into t values ('')", Sent());
    EXPECT_EQ(2u, QueryCount());
}

// The SQLSTATE of a refused statement follows the kind of error the client library reports; the
// message keeps the server's text.
TEST_F(StatementTextTest, StatesFollowTheErrorKind) {
    const std::vector<std::pair<int, std::string>> cases = {
        {MSQL_ERR_SYNTAX, "37000"},        {MSQL_ERR_UNKNOWN_TABLE, "S0002"},
        {MSQL_ERR_UNKNOWN_FIELD, "S0022"}, {MSQL_ERR_CONSTRAINT, "23000"},
        {MSQL_ERR_WRONG_TYPE, "22005"},    {MSQL_ERR_OUT_OF_RANGE, "22003"},
        {MSQL_ERR_BAD_DATETIME, "22008"},  {MSQL_ERR_CONNECTION_LOST, "08S01"},
        {MSQL_ERR_CANCELLED, "S1008"},     {MSQL_ERR_TIMEOUT, "S1T00"},
        {MSQL_ERR_OTHER, "S1000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        fake::QueueFailure("the server's words", c.first);
        EXPECT_EQ(SQL_ERROR, SQLExecDirect(hstmt, (SQLCHAR*)"select x from t", SQL_NTS));
        EXPECT_EQ(c.second + " [mSQL 2.x][SQLExecute] cannot execute (the server's words)", Diag(hstmt));
    }
}

// At level 2 one '+' line shows the text sent, cut on a character boundary.
TEST_F(StatementTextTest, TraceShowsTheTextSent) {
    {
        TraceCapture trace(2);
        ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(hstmt, (SQLCHAR*)"SELECT 'A' FROM T", SQL_NTS));
        EXPECT_NE(std::string::npos,
                  trace.Stop().find("+ [mSQL 2.x][SQLExecute] sending \"select 'A' from t\"\n"));
    }
    std::string text = "select '" + std::string(989, 'x') + "\xC3\xA4\xC3\xA4" + std::string(3000, 'y') + "'";
    TraceCapture trace(2);
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(hstmt, (SQLCHAR*)text.c_str(), SQL_NTS));
    const std::string lines = trace.Stop();
    const std::size_t at = lines.find("+ [mSQL 2.x][SQLExecute] sending \"");
    ASSERT_NE(std::string::npos, at);
    const std::string line = lines.substr(at, lines.find('\n', at) - at);
    EXPECT_NE(std::string::npos, line.find(std::string(989, 'x') + "\xC3\xA4\" (cut)"));
    {
        TraceCapture quiet(1);
        ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(hstmt, (SQLCHAR*)"select 1", SQL_NTS));
        EXPECT_EQ(std::string::npos, quiet.Stop().find("+ "));
    }
}

// ODBC's date and time forms become mSQL's: in text values bound as dates, times and timestamps,
// and in the escape clauses of the statement text. Anything else stays as it is.
TEST_F(StatementTextTest, OdbcDateAndTimeFormsBecomeMsqlForms) {
    struct Case {
        SQLSMALLINT fSqlType;
        std::string value;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {SQL_DATE, "1998-05-13", "'13-May-1998'"},
        {SQL_TYPE_DATE, "1998-05-13 00:00:00", "'13-May-1998'"},
        {SQL_TIME, "10:30:00", "'10:30:00'"},
        {SQL_TIMESTAMP, "1998-05-13 10:30:00.000", "'13-May-1998 10:30:00'"},
        {SQL_TIMESTAMP, "1998-05-13 00:00:00", "'13-May-1998'"},
        {SQL_DATE, "13-May-1998", "'13-May-1998'"},
        {SQL_DATE, "1998-13-01", "'1998-13-01'"},
        {SQL_CHAR, "1998-05-13", "'1998-05-13'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(SQL_SUCCESS, Prepare("insert into t values (?)"));
        std::string value = c.value;
        SQLLEN nts = SQL_NTS;
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, c.fSqlType, 0, 0,
                                                &value[0], 0, &nts));
        ASSERT_EQ(SQL_SUCCESS, SQLExecute(hstmt)) << Diag(hstmt);
        EXPECT_EQ("insert into t values (" + c.sent + ")", Sent());
    }
    const std::vector<std::pair<std::string, std::string>> escapes = {
        {"select * from t where d = {d '1998-05-13'} and t = {t '10:30:00'}",
         "select * from t where d = '13-May-1998' and t = '10:30:00'"},
        {"insert into t values ({ts '1998-05-13 10:30:00'}, {TS '1998-05-13 00:00:00'})",
         "insert into t values ('13-May-1998 10:30:00', '13-May-1998')"},
        {"select '{d ''1998-05-13''}' from t # {d '1998-05-13'}",
         "select '{d ''1998-05-13''}' from t # {d '1998-05-13'}"},
        {"select {d 'x'} from t", "select {d 'x'} from t"},
    };
    for (const auto& c : escapes) {
        SCOPED_TRACE(c.first);
        ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(hstmt, (SQLCHAR*)c.first.c_str(), SQL_NTS)) << Diag(hstmt);
        EXPECT_EQ(c.second, Sent());
    }
}

} // namespace
