// View emulation and the rewriting of "current of" statements.
#include <string>
#include <vector>

#include "tests/unit/test_util.h"

namespace {

using testutil::TraceCapture;

void ClearViews(tViewList* head) {
    while (DeleteFromViewListByViewName("", head) == 0) {
    }
}

// The recorded views, in list order, as "name|command|real name".
std::vector<std::string> Views() {
    std::vector<std::string> out;
    for (const tViewList* v = FirstView(); v; v = v->Next)
        out.push_back(std::string(v->ViewName) + "|" + v->ViewCommand + "|" + v->RealName);
    return out;
}

class ViewTest : public testutil::OneStatementTest {
  protected:
    void SetUp() override {
        OneStatementTest::SetUp();
        ClearViews(ViewListHead());
    }
    void TearDown() override {
        OneStatementTest::TearDown();
        ClearViews(ViewListHead());
    }
    SQLRETURN Exec(const std::string& text, SQLHSTMT s = nullptr) {
        return SQLExecDirect(s ? s : hstmt, (SQLCHAR*)text.c_str(), SQL_NTS);
    }
    void Define(const std::string& text) {
        ASSERT_EQ(SQL_SUCCESS, Exec(text)) << text << ": " << Diag(hstmt);
    }
    static std::vector<std::string> SentTexts() {
        std::vector<std::string> out;
        for (const fake::Call& c : fake::CallsOf("msqlQuery"))
            out.push_back(c.args[1]);
        return out;
    }
    static std::string Sent() {
        auto texts = SentTexts();
        return texts.empty() ? "(none)" : texts.back();
    }
};

// ---- Defining and dropping ----

TEST_F(ViewTest, DefineRecordsAndSendsNothing) {
    TraceCapture trace(2);
    EXPECT_EQ(SQL_SUCCESS, Exec("CREATE VIEW V AS SELECT * FROM EMP"));
    std::string text = trace.Stop();
    EXPECT_EQ(std::vector<std::string>{"v|select * from emp|emp"}, Views());
    EXPECT_TRUE(SentTexts().empty());
    // SQLExecute writes no success line of its own: the one line is SQLExecDirect's.
    EXPECT_NE(std::string::npos, text.find("  [mSQL 2.x][SQLExecute] lpstmt = $"));
    std::size_t at = text.find("[SQLExecute] SQL_SUCCESS");
    ASSERT_NE(std::string::npos, at);
    EXPECT_EQ(std::string::npos, text.find("[SQLExecute] SQL_SUCCESS", at + 1)) << text;
    EXPECT_STREQ("select * from emp", static_cast<LPSTMT>(hstmt)->sStatementText.pszText);

    // The command starts at "select", the real name after "from" and its blanks, CR and LF.
    Define("create view w as   select a, b from\r\n  dept where b > 'X'");
    EXPECT_EQ("w|select a, b from\r\n  dept where b > 'X'|dept where b > 'X'", Views().back());
}

TEST_F(ViewTest, DefineFailures) {
    Define("create view v as select * from emp");
    // A name contained in a recorded name, or the same name: refused without trace.
    TraceCapture trace(2);
    EXPECT_EQ(SQL_ERROR, Exec("create view v as select * from dept"));
    std::string text = trace.Stop();
    EXPECT_EQ(std::string::npos, text.find("! ")) << text;
    EXPECT_EQ("08001 [mSQL 2.x][SQLExecute] cannot execute", Diag(hstmt));
    EXPECT_FALSE(fake::CallsOf("msqlGetErrMsg").empty());
    Define("create view vv as select * from dept");
    EXPECT_EQ(SQL_ERROR, Exec("create view v as select * from dept"));
    EXPECT_EQ(2u, Views().size());

    // Malformed definitions: refused with both failure lines, the list unchanged.
    const std::vector<std::string> malformed = {
        "create view x",                             // no select
        "create view x as select a",                 // no from
        "create view",                               // no blank after "view"
    };
    for (const std::string& m : malformed) {
        SCOPED_TRACE(m);
        TraceCapture t(2);
        EXPECT_EQ(SQL_ERROR, Exec(m));
        std::string lines = t.Stop();
        EXPECT_NE(std::string::npos, lines.find("! [mSQL 2.x][SQLExecute] cannot execute ("));
        EXPECT_NE(std::string::npos, lines.find("< [mSQL 2.x][SQLExecute] SQL_ERROR (08001)\n"));
        EXPECT_EQ("08001 [mSQL 2.x][SQLExecute] cannot execute", Diag(hstmt));
    }
    EXPECT_EQ(2u, Views().size());
    EXPECT_TRUE(SentTexts().empty());
}

// Parts too long for the view record are refused rather than recorded cut.
TEST_F(ViewTest, OverlongDefinitionsAreRefused) {
    const std::vector<std::string> texts = {
        "create view " + std::string(255, 'n') + " as select * from emp",
        "create view v as select * from " + std::string(255, 't'),
        "create view v as select * from emp where a = '" + std::string(2048, 'x') + "'",
    };
    for (const std::string& t : texts) {
        EXPECT_EQ(SQL_ERROR, Exec(t));
        EXPECT_EQ("S1000 [mSQL 2.x][SQLExecute] view definition too long", Diag(hstmt));
    }
    EXPECT_TRUE(Views().empty());
    // The longest parts that fit are recorded whole.
    Define("create view " + std::string(254, 'n') + " as select * from " + std::string(254, 't'));
    ASSERT_EQ(1u, Views().size());
    EXPECT_EQ(254u, std::strlen(FirstView()->ViewName));
    EXPECT_EQ(254u, std::strlen(FirstView()->RealName));
}

// The words inside a literal, a bound value for instance, neither define nor drop a view: only a
// statement that begins with them does.
TEST_F(ViewTest, WordsInsideALiteralAreData) {
    Define("create view staffview as select * from dept");
    const char* value = "x'); create view w as select * from secret #";
    SQLHSTMT h = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(hdbc, &h));
    ASSERT_EQ(SQL_SUCCESS, SQLPrepare(h, (SQLCHAR*)"insert into notes values (?)", SQL_NTS));
    SQLLEN ind = SQL_NTS;
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 80, 0, (SQLPOINTER)value,
                                            0, &ind));
    EXPECT_EQ(SQL_SUCCESS, SQLExecute(h)) << Diag(h);
    EXPECT_EQ(SQL_SUCCESS, Exec(" select * from t where a = 'drop view other'"));
    EXPECT_EQ(1u, Views().size());
    auto sent = SentTexts();
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("insert into notes values ('x\\'); create view w as select * from secret #')", sent[0]);
    EXPECT_EQ(" select * from t where a = 'drop view other'", sent[1]);
    SQLFreeStmt(h, SQL_DROP);
}

TEST_F(ViewTest, Drop) {
    Define("create view v as select * from emp");
    Define("create view sales as select * from s");
    EXPECT_EQ(SQL_SUCCESS, Exec("drop view nosuch"));
    EXPECT_EQ(SQL_SUCCESS, Exec("drop view v;"));
    EXPECT_EQ(SQL_SUCCESS, Exec("drop view " + std::string(300, 'v')));
    EXPECT_EQ(2u, Views().size());
    EXPECT_EQ(SQL_SUCCESS, Exec("DROP VIEW V"));
    EXPECT_EQ(std::vector<std::string>{"sales|select * from s|s"}, Views());
    // The name is the rest of the text and matches as a part of a recorded name.
    EXPECT_EQ(SQL_SUCCESS, Exec("drop view ale"));
    EXPECT_TRUE(Views().empty());
    EXPECT_TRUE(SentTexts().empty());

    Define("create view v as select * from emp");
    for (const std::string& t : {std::string("drop view"), std::string("drop view   ")}) {
        TraceCapture trace(2);
        EXPECT_EQ(SQL_ERROR, Exec(t));
        EXPECT_NE(std::string::npos, trace.Stop().find("< [mSQL 2.x][SQLExecute] SQL_ERROR (08001)\n"));
    }
    EXPECT_EQ(1u, Views().size());
}

// ---- Applying ----

TEST_F(ViewTest, ApplyTable) {
    Define("create view v as select a, b from emp where b > 1");
    Define("create view w as select * from dept");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SELECT * FROM V", "select a, b from emp where b > 1"},
        {"select * from v where a = 2", "select a, b from emp where b > 1"},
        {"select name from w where id = 3", "select name from dept where id = 3"},
        {"select name from w", "select name from dept"},
        {"update w set name = 'X' where id = 3", "update dept set name = 'X' where id = 3"},
        {"select a from v where a = 2", "select a from emp where b > 1 where a = 2"},
        {"select a from t", "select a from t"}, // names no view
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ASSERT_EQ(SQL_SUCCESS, Exec(c.first)) << Diag(hstmt);
        EXPECT_EQ(c.second, Sent());
    }
}

// A view is named only by its whole name where a statement names its tables: never by a part of
// a word, a literal, a bound value or a comment.
TEST_F(ViewTest, OnlyWholeNamesInTablePositionsMatch) {
    Define("create view sal as select * from salary");
    Define("create view sales as select * from s2");
    Define("create view emp as select * from employees");
    Define("create view v as select * from x");
    Define("create view vt as select * from vb");
    struct Case {
        std::string text;
        std::string sent;
    };
    const std::vector<Case> cases = {
        {"select * from sales", "select * from s2"},
        {"select * from temp", "select * from temp"},
        {"insert into t values (1)", "insert into t values (1)"},
        {"insert into t values ('see vt here')", "insert into t values ('see vt here')"},
        {"insert into vt values ('see vt here')", "insert into vb values ('see vt here')"},
        {"update vt set c = 'vt' where c = 'v'", "update vb set c = 'vt' where c = 'v'"},
        {"delete from vt where c = 1 # from v", "delete from vb where c = 1 # from v"},
        {"delete from t where c = 1 # from vt", "delete from t where c = 1 # from vt"},
        {"select a, b from t1, vt where t1.a = vt.a", "select a, b from t1, vb where t1.a = vt.a"},
        {"select a from t1 x, vt y where x.a = 1", "select a from t1 x, vb y where x.a = 1"},
        {"select v from t where vt = 1", "select v from t where vt = 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(SQL_SUCCESS, Exec(c.text)) << Diag(hstmt);
        EXPECT_EQ(c.sent, Sent());
    }
    // A bound value naming a view stays a value.
    ASSERT_EQ(SQL_SUCCESS, SQLPrepare(hstmt, (SQLCHAR*)"insert into t values (?)", SQL_NTS));
    char value[] = "x from vt";
    ASSERT_EQ(SQL_SUCCESS, SQLSetParam(hstmt, 1, SQL_C_CHAR, SQL_CHAR, 0, 0, value, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(hstmt)) << Diag(hstmt);
    EXPECT_EQ("insert into t values ('x from vt')", Sent());
}

TEST_F(ViewTest, ListIsSharedByConnections) {
    SQLHDBC other = nullptr;
    SQLHSTMT s = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocConnect(henv, &other));
    ASSERT_EQ(SQL_SUCCESS, SQLConnect(other, (SQLCHAR*)"db2", SQL_NTS, nullptr, 0, nullptr, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(other, &s));
    ASSERT_EQ(SQL_SUCCESS, Exec("create view v as select * from emp", s));
    ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(s, SQL_DROP));
    ASSERT_EQ(SQL_SUCCESS, SQLDisconnect(other));
    ASSERT_EQ(SQL_SUCCESS, SQLFreeConnect(other));
    ASSERT_EQ(SQL_SUCCESS, Exec("select * from v"));
    EXPECT_EQ("select * from emp", Sent());
    EXPECT_EQ("0", fake::CallsOf("msqlQuery").back().args[0]);
}

// A statement that names a view is rewritten whole, however long.
TEST_F(ViewTest, LongStatementIsNotCut) {
    Define("create view v as select * from emp");
    std::string value(5000, 'x');
    ASSERT_EQ(SQL_SUCCESS, Exec("update v set a = '" + value + "' where id = 1"));
    EXPECT_EQ("update emp set a = '" + value + "' where id = 1", Sent());

    // Replacing the name by a longer real name must still fit the buffer.
    Define("create view w as select * from " + std::string(200, 'r'));
    std::string big = "update w set a = '" + std::string(STATEMENT_TEXT_LIMIT - 40, 'x') + "'";
    std::size_t sent = SentTexts().size();
    EXPECT_EQ(SQL_ERROR, Exec(big));
    EXPECT_EQ("S1000 [mSQL 2.x][SQLExecute] statement too long", Diag(hstmt));
    EXPECT_EQ(sent, SentTexts().size());
}

// ---- "current of" ----

TEST_F(ViewTest, CurrentOfRewriting) {
    Define("create view v as select * from emp");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"update v set a = 1 where current of name >= 'Smith' AND name <= 'Smith'",
         "update emp set a = 1 where name >= 'Smith' and name <= 'Smith'"},
        {"DELETE FROM V WHERE CURRENT OF id = 7 AND name >= 'O\\'Brien' AND name <= 'O\\'Brien'",
         "delete from emp where id = 7 and name >= 'O\\'Brien' and name <= 'O\\'Brien'"},
        {"update v set a = 1 where current of", "update emp set a = 1 where "},
        {"update v set a = 1 where current of ", "update emp set a = 1 where "},
        {"update v set a = 1 where current of  x = 1", "update emp set a = 1 where  x = 1"},
        // Two blanks between the words: not rewritten.
        {"delete from v where current  of x = 1", "delete from emp where current  of x = 1"},
        // "select * from" takes the view's command whole.
        {"select * from v where current of x = 1", "select * from emp"},
        // No view named: sent as it stands.
        {"delete from emp2 where current of x = 1", "delete from emp2 where current of x = 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        ASSERT_EQ(SQL_SUCCESS, Exec(c.first)) << Diag(hstmt);
        EXPECT_EQ(c.second, Sent());
    }
}

// ---- The list operations ----

TEST(ViewListFunctions, ReturnCodes) {
    tViewList head = {};
    EXPECT_EQ(-1, AddNewView("a", "select * from a", "a", nullptr));
    EXPECT_EQ(-4, AddNewView(nullptr, "c", "r", &head));
    EXPECT_EQ(-5, AddNewView("n", "c", nullptr, &head));
    EXPECT_EQ(-6, AddNewView("n", nullptr, "r", &head));
    EXPECT_EQ(-2, DeleteFromViewListByViewName("a", &head));
    EXPECT_EQ(-1, DeleteFromViewListByViewName("a", nullptr));

    EXPECT_EQ(0, AddNewView("alpha", "select * from a", "a", &head));
    EXPECT_EQ(0, AddNewView("beta", "select * from b", "b", &head));
    EXPECT_EQ(-2, AddNewView("lph", "x", "x", &head));
    EXPECT_EQ(0, AddNewView("alphabet", "select * from c", "c", &head));

    char command[VIEW_COMMAND_SIZE] = "junk";
    char real[VIEW_NAME_SIZE] = "junk";
    EXPECT_EQ(0, GetViewCommandByViewName("bet", command, &head)); // first in list order: beta
    EXPECT_STREQ("select * from b", command);
    EXPECT_EQ(0, GetRealNameByViewName("alphab", real, &head));
    EXPECT_STREQ("c", real);
    EXPECT_EQ(-3, GetViewCommandByViewName("gamma", command, &head));
    EXPECT_STREQ("", command);
    EXPECT_EQ(-3, GetRealNameByViewName("gamma", real, &head));
    EXPECT_STREQ("", real);
    EXPECT_EQ(-1, GetRealNameByViewName("a", real, nullptr));

    EXPECT_EQ(-3, DeleteFromViewListByViewName("gamma", &head));
    EXPECT_EQ(0, DeleteFromViewListByViewName("alpha", &head)); // the first match only
    ASSERT_NE(nullptr, head.Next);
    EXPECT_STREQ("beta", head.Next->ViewName);
    EXPECT_STREQ("alphabet", head.Next->Next->ViewName);
    ClearViews(&head);
    EXPECT_EQ(nullptr, head.Next);
}

TEST(ViewListFunctions, AddCutsTextsToTheirFields) {
    tViewList head = {};
    std::string longText(3000, 'q');
    ASSERT_EQ(0, AddNewView(longText.c_str(), longText.c_str(), longText.c_str(), &head));
    EXPECT_EQ(254u, std::strlen(head.Next->ViewName));
    EXPECT_EQ(254u, std::strlen(head.Next->RealName));
    EXPECT_EQ(2047u, std::strlen(head.Next->ViewCommand));
    ClearViews(&head);
}

TEST(ViewListFunctions, CopyCut) {
    char target[8];
    struct Case {
        const char* source;
        const char* end;
        std::int32_t rc;
        const char* out;
    };
    const std::vector<Case> cases = {
        {"abc def", " ", 0, "abc"},
        {"abc", " ", 0, ""},
        {" abc", " ", 0, ""},
        {"abcdefghij k", " ", -3, "abcdefg"},
        {"x current of y", "current of", 0, "x "},
        {"abc", nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        std::strcpy(target, "junk");
        EXPECT_EQ(c.rc, CopyCut(c.source, c.end, target, sizeof target));
        EXPECT_STREQ(c.out, target);
    }
    EXPECT_EQ(-1, CopyCut(nullptr, " ", target, sizeof target));
    EXPECT_EQ(-2, CopyCut("a b", " ", nullptr, 8));
}

} // namespace
