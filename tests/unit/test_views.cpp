// Views and positioned statements as SQLExecute applies them, through statements on the fake client
// library: what is sent, and what is refused with which state.
#include <string>
#include <vector>

#include "tests/unit/test_util.h"

namespace {

using testutil::Sent;
using testutil::SentTexts;
using testutil::TraceCapture;

class ViewTest : public testutil::OneStatementTest {
  protected:
    void TearDown() override {
        // Views outlive connections: drop what a test made, so the next starts without them.
        for (const std::string& v : made_)
            Exec("drop view " + v);
        OneStatementTest::TearDown();
    }
    SQLRETURN Exec(const std::string& text, SQLHSTMT s = nullptr) {
        return SQLExecDirect(s ? s : hstmt, (SQLCHAR*)text.c_str(), SQL_NTS);
    }
    void Define(const std::string& name, const std::string& command) {
        ASSERT_EQ(SQL_SUCCESS, Exec("create view " + name + " as " + command)) << Diag(hstmt);
        made_.push_back(name);
    }
    std::vector<std::string> made_;
};

// ---- Defining and dropping ----

TEST_F(ViewTest, DefineSendsNothingAndNamesMatchWhole) {
    fake::SetTables({"emp", "dept"});
    EXPECT_EQ(SQL_SUCCESS, Exec("CREATE VIEW V AS SELECT * FROM EMP"));
    made_.push_back("v");
    EXPECT_TRUE(SentTexts().empty());
    ASSERT_EQ(SQL_SUCCESS, Exec("select * from v"));
    EXPECT_EQ("select * from emp", Sent());

    // Names are whole: vv beside v, and v beside vt, ab beside abc.
    Define("vv", "select * from dept");
    Define("vt", "select * from dept");
    Define("abc", "select * from dept");
    Define("ab", "select * from emp");
    EXPECT_EQ(SQL_ERROR, Exec("drop view b"));
    EXPECT_EQ("S0002 [mSQL 2.x][SQLExecute] no view of that name", Diag(hstmt));
    ASSERT_EQ(SQL_SUCCESS, Exec("select * from ab"));
    EXPECT_EQ("select * from emp", Sent());

    struct Refused {
        std::string text;
        std::string diag;
    };
    const std::vector<Refused> refused = {
        {"create view v as select * from dept", "S0001 [mSQL 2.x][SQLExecute] a view of that name exists"},
        {"create view emp as select * from dept", "S0001 [mSQL 2.x][SQLExecute] a table of that name exists"},
        {"create table vt (a int)", "S0001 [mSQL 2.x][SQLExecute] a view of that name exists"},
        {"create view x", "37000 [mSQL 2.x][SQLExecute] a view is defined as: create view NAME as select ... from ..."},
        {"create view x as select a", "37000 [mSQL 2.x][SQLExecute] a view is defined as: create view NAME as select ... from ..."},
        {"create view", "37000 [mSQL 2.x][SQLExecute] a view name is a letter followed by letters, digits and underscores"},
        {"create view 'x' as select * from t", "37000 [mSQL 2.x][SQLExecute] a view name is a letter followed by letters, digits and underscores"},
        {"drop view", "37000 [mSQL 2.x][SQLExecute] a view is dropped as: drop view NAME"},
        {"drop view v w", "37000 [mSQL 2.x][SQLExecute] a view is dropped as: drop view NAME"},
        {"drop view nosuch", "S0002 [mSQL 2.x][SQLExecute] no view of that name"},
    };
    const std::size_t sent = SentTexts().size();
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.text);
        TraceCapture trace(2);
        EXPECT_EQ(SQL_ERROR, Exec(r.text));
        EXPECT_NE(std::string::npos, trace.Stop().find("< [mSQL 2.x][SQLExecute] SQL_ERROR (" + r.diag.substr(0, 5) + ")"));
        EXPECT_EQ(r.diag, Diag(hstmt));
    }
    EXPECT_EQ(sent, SentTexts().size());

    // A trailing semicolon is no part of the name; a dropped view is gone.
    EXPECT_EQ(SQL_SUCCESS, Exec("drop view v;"));
    EXPECT_EQ(SQL_SUCCESS, Exec("select * from v"));
    EXPECT_EQ("select * from v", Sent());
    made_.erase(made_.begin());
}

// The words inside a literal, a bound value for instance, neither define nor drop a view: only a
// statement that begins with them does.
TEST_F(ViewTest, WordsInsideALiteralAreData) {
    Define("staffview", "select * from dept");
    const char* value = "x'); create view w as select * from secret #";
    SQLHSTMT h = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(hdbc, &h));
    ASSERT_EQ(SQL_SUCCESS, SQLPrepare(h, (SQLCHAR*)"insert into notes values (?)", SQL_NTS));
    SQLLEN ind = SQL_NTS;
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 80, 0, (SQLPOINTER)value,
                                            0, &ind));
    EXPECT_EQ(SQL_SUCCESS, SQLExecute(h)) << Diag(h);
    EXPECT_EQ(SQL_SUCCESS, Exec(" select * from t where a = 'drop view other'"));
    auto sent = SentTexts();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("insert into notes values ('x\\'); create view w as select * from secret #')", sent[0]);
    EXPECT_EQ(" select * from t where a = 'drop view other'", sent[1]);
    ASSERT_EQ(SQL_SUCCESS, Exec("select * from w")); // no view w was made
    EXPECT_EQ("select * from w", Sent());
    SQLFreeStmt(h, SQL_DROP);
}

// ---- Applying ----

TEST_F(ViewTest, StatementsOnAViewKeepTheirOwnConditions) {
    Define("v", "select a, b from emp where b > 1");
    Define("w", "select * from dept");
    Define("o", "select * from emp order by a");
    Define("vv", "select a from v where a < 9");
    Define("j", "select emp.a, dept.n from emp, dept where emp.d = dept.id");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SELECT * FROM V", "select a, b from emp where b > 1"},
        {"select * from v where a = 2", "select a, b from emp where (b > 1) and (a = 2)"},
        {"select a from v where a = 2 order by a", "select a from emp where (b > 1) and (a = 2) order by a"},
        {"select name from w where id = 3", "select name from dept where id = 3"},
        {"select name from w", "select name from dept"},
        {"select * from o", "select * from emp order by a"},
        {"select * from o order by b desc", "select * from emp order by b desc"},
        {"select * from vv where a = 3", "select a from emp where (b > 1) and ((a < 9) and (a = 3))"},
        {"select * from j where dept.n = 'x'",
         "select emp.a, dept.n from emp, dept where (emp.d = dept.id) and (dept.n = 'x')"},
        {"update w set name = 'X' where id = 3", "update dept set name = 'X' where id = 3"},
        {"update v set a = 1 where a = 2;", "update emp set a = 1 where (b > 1) and (a = 2)"},
        {"delete from v", "delete from emp where b > 1"},
        {"delete from vv where a = 1", "delete from emp where (b > 1) and ((a < 9) and (a = 1))"},
        {"insert into v values (1, 2)", "insert into emp (a, b) values (1, 2)"},
        {"insert into v (b) values (2)", "insert into emp (b) values (2)"},
        {"select a from t", "select a from t"}, // names no view
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ASSERT_EQ(SQL_SUCCESS, Exec(c.first)) << Diag(hstmt);
        EXPECT_EQ(c.second, Sent());
    }
    // A view over two tables cannot be changed; a subquery or a grouped view is not rewritten.
    Define("g", "select a, count(*) from emp group by a");
    const std::size_t sent = SentTexts().size();
    EXPECT_EQ(SQL_ERROR, Exec("delete from j where a = 1"));
    EXPECT_EQ("S1000 [mSQL 2.x][SQLExecute] a view that is not over one table cannot be changed", Diag(hstmt));
    EXPECT_EQ(SQL_ERROR, Exec("select * from t where a in (select a from v)"));
    EXPECT_EQ("S1C00", Diag(hstmt).substr(0, 5));
    EXPECT_EQ(SQL_ERROR, Exec("select * from g where a = 1"));
    EXPECT_EQ("S1C00", Diag(hstmt).substr(0, 5));
    EXPECT_EQ(sent, SentTexts().size());
    ASSERT_EQ(SQL_SUCCESS, Exec("select * from g"));
    EXPECT_EQ("select a, count(*) from emp group by a", Sent());
}

// A view is named only by its whole name where a statement names its tables: never by a part of
// a word, a literal, a bound value or a comment.
TEST_F(ViewTest, OnlyWholeNamesInTablePositionsMatch) {
    Define("sal", "select * from salary");
    Define("sales", "select * from s2");
    Define("emp", "select * from employees");
    Define("v", "select * from x");
    Define("vt", "select * from vb");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"select * from sales", "select * from s2"},
        {"select * from temp", "select * from temp"},
        {"insert into t values (1)", "insert into t values (1)"},
        {"insert into t values ('see vt here')", "insert into t values ('see vt here')"},
        {"insert into vt values ('see vt here')", "insert into vb values ('see vt here')"},
        {"update vt set c = 'vt' where c = 'v'", "update vb set c = 'vt' where c = 'v'"},
        {"delete from vt where c = 1 # from v", "delete from vb where c = 1"},
        {"delete from t where c = 1 # from vt", "delete from t where c = 1 # from vt"},
        {"select a, b from t1, vt where t1.a = vt.a", "select a, b from t1, vb where t1.a = vt.a"},
        {"select a from t1 x, vt y where x.a = 1", "select a from t1 x, vb y where x.a = 1"},
        {"select v from t where vt = 1", "select v from t where vt = 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ASSERT_EQ(SQL_SUCCESS, Exec(c.first)) << Diag(hstmt);
        EXPECT_EQ(c.second, Sent());
    }
    // A bound value naming a view stays a value.
    ASSERT_EQ(SQL_SUCCESS, SQLPrepare(hstmt, (SQLCHAR*)"insert into t values (?)", SQL_NTS));
    char value[] = "x from vt";
    ASSERT_EQ(SQL_SUCCESS, SQLSetParam(hstmt, 1, SQL_C_CHAR, SQL_CHAR, 0, 0, value, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(hstmt)) << Diag(hstmt);
    EXPECT_EQ("insert into t values ('x from vt')", Sent());
}

// A view belongs to its database: other connections to it see it, after its maker is gone; a
// connection to another database never does.
TEST_F(ViewTest, ViewsBelongToTheirDatabase) {
    SQLHDBC other = nullptr;
    SQLHSTMT s = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocConnect(henv, &other));
    ASSERT_EQ(SQL_SUCCESS, SQLConnect(other, (SQLCHAR*)"db2", SQL_NTS, nullptr, 0, nullptr, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(other, &s));
    Define("v", "select * from emp");
    ASSERT_EQ(SQL_SUCCESS, Exec("select * from v where a = 1", s));
    EXPECT_EQ("select * from v where a = 1", Sent());
    EXPECT_EQ(SQL_ERROR, Exec("drop view v", s));
    EXPECT_EQ("S0002", Diag(s).substr(0, 5));
    ASSERT_EQ(SQL_SUCCESS, Exec("create view v as select * from dept", s)) << Diag(s);
    ASSERT_EQ(SQL_SUCCESS, Exec("select * from v", s));
    EXPECT_EQ("select * from dept", Sent());
    ASSERT_EQ(SQL_SUCCESS, Exec("drop view v", s));
    SQLFreeStmt(s, SQL_DROP);
    SQLDisconnect(other);

    // The same database again, on a new connection: the view is there.
    ASSERT_EQ(SQL_SUCCESS, SQLConnect(other, (SQLCHAR*)"db", SQL_NTS, nullptr, 0, nullptr, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(other, &s));
    ASSERT_EQ(SQL_SUCCESS, Exec("select * from v", s));
    EXPECT_EQ("select * from emp", Sent());
    SQLFreeStmt(s, SQL_DROP);
    SQLDisconnect(other);
    SQLFreeConnect(other);
}

// A statement that names a view is rewritten whole, however long.
TEST_F(ViewTest, LongStatementIsNotCut) {
    Define("v", "select * from emp");
    std::string value(5000, 'x');
    ASSERT_EQ(SQL_SUCCESS, Exec("update v set a = '" + value + "' where id = 1"));
    EXPECT_EQ("update emp set a = '" + value + "' where id = 1", Sent());

    // Replacing the name by a longer real name must still fit the buffer.
    Define("w", "select * from " + std::string(200, 'r'));
    std::string big = "update w set a = '" + std::string(STATEMENT_TEXT_LIMIT - 40, 'x') + "'";
    std::size_t sent = SentTexts().size();
    EXPECT_EQ(SQL_ERROR, Exec(big));
    EXPECT_EQ("S1000 [mSQL 2.x][SQLExecute] statement too long", Diag(hstmt));
    EXPECT_EQ(sent, SentTexts().size());
}

// ---- "current of" ----

class PositionedTest : public ViewTest {
  protected:
    // The answer to the driver's look-up of the rows a condition matches: _rowid and the columns.
    static void QueueRows(const std::vector<std::vector<const char*>>& rows) {
        fake::QueueRows({{"_rowid", INT_TYPE, 4}, {"id", INT_TYPE, 4}, {"name", CHAR_TYPE, 10}}, rows);
    }
    void SetUp() override {
        ViewTest::SetUp();
        fake::SetFields({{"id", INT_TYPE, 4}, {"name", CHAR_TYPE, 10}});
    }
};

TEST_F(PositionedTest, TheRowIsReachedByItsRowid) {
    struct Case {
        std::string text;
        std::vector<std::vector<const char*>> rows; // what the look-up finds
        std::string lookup;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"DELETE FROM EMP WHERE CURRENT OF id = 7 AND name >= 'O\\'Brien' AND name <= 'O\\'Brien'",
         {{"4", "7", "O'Brien"}},
         "select _rowid, id, name from emp where (id = 7 and name >= 'O\\'Brien' and name <= 'O\\'Brien')",
         "delete from emp where _rowid = 4 and (id = 7 and name >= 'O\\'Brien' and name <= 'O\\'Brien')"},
        // Rows alike in every column cannot be told apart: one of them.
        {"update emp set name = 'z' where current of id = 1 # the row\n",
         {{"9", "1", "x"}, {"3", "1", "x"}},
         "select _rowid, id, name from emp where (id = 1)",
         "update emp set name = 'z' where _rowid = 3 and (id = 1)"},
        // A comment ahead of the statement hides nothing.
        {"# the row on screen\ndelete from emp where current of id = 6", {{"2", "6", "w"}},
         "select _rowid, id, name from emp where (id = 6)",
         "# the row on screen\ndelete from emp where _rowid = 2 and (id = 6)"},
        {"delete from emp where\ncurrent  of\tid = 2;", {{"5", "2", "y"}},
         "select _rowid, id, name from emp where (id = 2)", "delete from emp where\n_rowid = 5 and (id = 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QueueRows(c.rows);
        ASSERT_EQ(SQL_SUCCESS, Exec(c.text)) << Diag(hstmt);
        auto sent = SentTexts();
        ASSERT_LE(2u, sent.size());
        EXPECT_EQ(c.lookup, sent[sent.size() - 2]);
        EXPECT_EQ(c.sent, sent.back());
    }
    // Through a view, the view's condition holds too.
    Define("v", "select * from emp where id > 1");
    QueueRows({{"8", "2", "y"}});
    ASSERT_EQ(SQL_SUCCESS, Exec("delete from v where current of id = 2")) << Diag(hstmt);
    auto sent = SentTexts();
    EXPECT_EQ("select _rowid, id, name from emp where (id > 1) and (id = 2)", sent[sent.size() - 2]);
    EXPECT_EQ("delete from emp where (id > 1) and (_rowid = 8 and (id = 2))", sent.back());
}

TEST_F(PositionedTest, NothingIsChangedUnlessOneRowIsMeant) {
    // No row: nothing sent after the look-up, a warning, no rows counted.
    QueueRows({});
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, Exec("delete from emp where current of id = 3"));
    EXPECT_EQ("01001 [mSQL 2.x][SQLExecute] the cursor's row is no longer there; nothing was changed", Diag(hstmt));
    SQLLEN count = -1;
    SQLRowCount(hstmt, &count);
    EXPECT_EQ(0, count);
    EXPECT_EQ("select _rowid, id, name from emp where (id = 3)", Sent());

    // Rows that differ in a column the cursor did not read.
    QueueRows({{"1", "1", "x"}, {"2", "1", "y"}});
    EXPECT_EQ(SQL_ERROR, Exec("delete from emp where current of id = 1"));
    EXPECT_EQ("21000", Diag(hstmt).substr(0, 5));
    EXPECT_EQ("select _rowid, id, name from emp where (id = 1)", Sent());

    // Refused before anything is sent.
    struct Refused {
        std::string text;
        std::string state;
    };
    const std::vector<Refused> refused = {
        {"delete from emp where current of", "34000"},
        {"delete from emp where current of  ;", "34000"},
        {"delete from emp where current of nosuch", "34000"},
        {"delete from emp where current of id = 1) or (id = 2", "37000"},
        {"update emp set id = 1 where current of " + std::string(BufferText(lpstmt->sCursorName)), "24000"},
    };
    const std::size_t sent = SentTexts().size();
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(SQL_ERROR, Exec(r.text));
        EXPECT_EQ(r.state, Diag(hstmt).substr(0, 5));
    }
    EXPECT_EQ(sent, SentTexts().size());
    // Not a positioned statement: sent as it stands.
    ASSERT_EQ(SQL_SUCCESS, Exec("select * from emp where current of x = 1"));
    EXPECT_EQ("select * from emp where current of x = 1", Sent());
}

// "current of NAME" takes the current row of the connection's statement of that name.
TEST_F(PositionedTest, ACursorNameNamesAnotherStatementsRow) {
    SQLHSTMT sel = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(hdbc, &sel));
    ASSERT_EQ(SQL_SUCCESS, SQLSetCursorName(sel, (SQLCHAR*)"Orders", SQL_NTS));
    fake::QueueRows({{"id", INT_TYPE, 4}, {"name", CHAR_TYPE, 10}}, {{"1", "a'b"}, {"2", "c"}});
    ASSERT_EQ(SQL_SUCCESS, Exec("select id, name from emp", sel));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(sel));
    QueueRows({{"11", "1", "a'b"}});
    ASSERT_EQ(SQL_SUCCESS, Exec("update emp set name = 'n' where current of orders")) << Diag(hstmt);
    auto sent = SentTexts();
    EXPECT_EQ("select _rowid, id, name from emp where (id = 1 AND name >= 'a\\'b' AND name <= 'a\\'b')",
              sent[sent.size() - 2]);
    EXPECT_EQ("update emp set name = 'n' where _rowid = 11 and (id = 1 AND name >= 'a\\'b' AND name <= 'a\\'b')",
              sent.back());
    SQLFreeStmt(sel, SQL_DROP);
}

// An array of sets is sent together unless its statement is positioned: each set of a positioned
// one reads its row first. Words are read as words: 'current' inside a value keeps an insert
// gathered, and a comment ahead of "create view" still defines a view.
TEST_F(PositionedTest, ArraysAreGatheredUnlessPositioned) {
    SQLINTEGER ids[3] = {1, 2, 3};
    SQLLEN cb[3] = {0, 0, 0};
    SQLUSMALLINT status[3] = {};
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(hstmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)3, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(hstmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0));
    ASSERT_EQ(SQL_SUCCESS,
              SQLBindParameter(hstmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, ids, 0, cb));

    ASSERT_EQ(SQL_SUCCESS, Exec("insert into emp values (?, 'current of the river')")) << Diag(hstmt);
    ASSERT_EQ(1u, fake::CallsOf("msqlQueryBatch").size());
    EXPECT_EQ("3", fake::CallsOf("msqlQueryBatch")[0].args[0]);

    for (const char* row : {"1", "2", "3"}) {
        QueueRows({{row, row, "x"}}); // the look-up of the set's row, then its update
        fake::QueueChanged(1);
    }
    ASSERT_EQ(SQL_SUCCESS, Exec("UPDATE emp SET name = 'y' WHERE CURRENT OF id = ?")) << Diag(hstmt);
    EXPECT_EQ(1u, fake::CallsOf("msqlQueryBatch").size()); // nothing gathered
    EXPECT_EQ("update emp set name = 'y' where _rowid = 3 and (id = 3)", Sent());
    for (SQLUSMALLINT s : status)
        EXPECT_EQ(SQL_PARAM_SUCCESS, s);

    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(hstmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0));
    const std::size_t sent = testutil::SentTexts().size();
    ASSERT_EQ(SQL_SUCCESS, Exec("# made for the report\ncreate view w as select * from emp")) << Diag(hstmt);
    made_.push_back("w");
    EXPECT_EQ(sent, testutil::SentTexts().size());
}

} // namespace
