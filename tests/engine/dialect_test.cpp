// The mSQL 2 dialect: statements with the rows or errors they give, type checks and text forms,
// ordering, NULL, the pattern operators, joins, system variables and sequences.
#include <regex>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace {

using enginetest::BackendTest;

// Holds bare pointers, so the strings must outlive the RunCases call. A temporary's c_str()
// written inside the braced list does, because temporaries last until the end of the full
// expression that contains the call.
struct Case {
    const char* statement;
    const char* expected; // rows, "count N" or "error: text"
};

// Fixture for the tests below: the tables emp and dept with a few rows whose values the expected
// texts rely on. A changed row here changes the answers in many tests.
class DialectTest : public BackendTest {
  protected:
    void SetUp() override {
        BackendTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be asked for here; otherwise the statements below would run without a database.
        if (IsSkipped() || HasFatalFailure()) return;
        Exec("create table emp (id int not null, name char(10), born date, pay money, t time, r real, "
             "notes text(20), u uint)");
        Exec("create table dept (id int, title char(40))");
        Exec("insert into emp values (1, 'Ann', '5-jan-1997', 1000, '9:05:00', 2.5, 'hi', 7)");
        // Backslashes pass two readers: C++ turns \\' into \', and mSQL reads that as a quote
        // inside the text. The u value 4294967295 is the largest that 32 unsigned bits hold, and
        // pay has a third decimal to show rounding.
        Exec("insert into emp values (2, 'O\\'Brien', '31-DEC-1999', -30.035, '23:59:59', 0.1, NULL, "
             "4294967295)");
        // Bob's row names only two fields, so the other six are NULL; the NULL and pattern tests
        // count on that.
        Exec("insert into emp (id, name) values (3, 'Bob')");
        // Four backslashes in the source are two in the statement and one in the stored name,
        // back\sl. The row also brings a leap day, a zero amount, midnight and a real printed with
        // an exponent.
        Exec("insert into emp values (4, 'back\\\\sl', '29-Feb-2000', 0, '0:0:0', 1e20, 'a\\tb', 0)");
        Exec("insert into dept values (1, 'Sales')");
        Exec("insert into dept values (2, 'Eng')");
    }
    // Runs the cases in order on the same database, so a case sees what earlier ones changed;
    // inserting or moving one can alter later answers. EXPECT_EQ lets the rest run after a
    // mismatch, and the statement is printed with it.
    void RunCases(const std::vector<Case>& cases) {
        for (const Case& c : cases)
            EXPECT_EQ(Run(c.statement), c.expected) << c.statement;
    }
};

TEST_P(DialectTest, TextFormsOfEveryType) {
    // Money is rounded to two decimals with halves away from zero: -30.035 gives -30.04 and 12.345
    // gives 12.35. An amount that rounds to nothing loses its sign, so -0.004 prints as 0.00. The
    // two-digit year 05 is read as 2005, and an integer literal such as -3 may go into a real
    // field. NULL prints as the word NULL.
    RunCases({
        {"select id, name, born, pay, t, r, notes, u from emp order by id",
         "1|Ann|05-Jan-1997|1000.00|09:05:00|2.5|hi|7\n"
         "2|O'Brien|31-Dec-1999|-30.04|23:59:59|0.1|NULL|4294967295\n"
         "3|Bob|NULL|NULL|NULL|NULL|NULL|NULL\n"
         "4|back\\sl|29-Feb-2000|0.00|00:00:00|1e+20|a\tb|0"},
        {"select * from dept order by id", "1|Sales\n2|Eng"},
        {"insert into emp (id, born, pay) values (5, '7-Mar-05', 12.345)", "count 1"},
        {"select born, pay from emp where id = 5", "07-Mar-2005|12.35"},
        {"insert into emp (id, pay, r) values (6, -0.004, -3)", "count 1"},
        {"select pay, r from emp where id = 6", "0.00|-3"},
    });
}

TEST_P(DialectTest, TypeChecksRefuseBadValuesAndChangeNothing) {
    // Refused inserts mostly use id 9, and the count of 4 near the end shows that none left a row;
    // the accepted inserts of the limits 4294967295 and -2147483648 must therefore stay after it.
    // The name field holds 10 characters: 'abcdefghijk' has 11 and is refused, while 'Ann' ||
    // 'xyz1234' makes exactly 10 and fits. The 16 characters put in notes fit there but not when
    // copied to name. 29-Feb-1900 is refused because 1900 was no leap year.
    RunCases({
        {"insert into emp (id) values ('1')", "error: Literal value for 'id' is wrong type"},
        {"insert into emp (id) values (1.5)", "error: Literal value for 'id' is wrong type"},
        {"insert into emp (id, name) values (9, 12)", "error: Literal value for 'name' is wrong type"},
        {"insert into emp (id, pay) values (9, '12.00')", "error: Literal value for 'pay' is wrong type"},
        {"insert into emp (id, born) values (9, 19970105)", "error: Literal value for 'born' is wrong type"},
        {"insert into emp (id) values (2147483648)", "error: Value for \"id\" is out of range"},
        {"insert into emp (id, u) values (9, -1)", "error: Value for \"u\" is out of range"},
        {"insert into emp (id, u) values (9, 4294967296)", "error: Value for \"u\" is out of range"},
        {"insert into emp (id, name) values (9, 'abcdefghijk')", "error: Value for \"name\" is too large"},
        {"update emp set name = 'abcdefghijk' where id = 1", "error: Value for \"name\" is too large"},
        {"update emp set name = name || 'abcdefghijk' where id = 1",
         "error: Value for \"name\" is too large"},
        // A value from another column is measured as the statement writes it, not when it was typed.
        {"update emp set notes = 'abcdefghijklmnop' where id = 1", "count 1"},
        {"update emp set name = notes where id = 1", "error: Value for \"name\" is too large"},
        {"update emp set name = name || 'xyz1234' where id = 1", "count 1"},
        {"select name, notes from emp where id = 1", "Annxyz1234|abcdefghijklmnop"},
        {"update emp set name = 'Ann', notes = 'hi' where id = 1", "count 1"},
        {"insert into emp (id, born) values (9, '32-Jan-2000')", "error: Invalid date format"},
        {"insert into emp (id, born) values (9, '29-Feb-1900')", "error: Invalid date format"},
        {"insert into emp (id, born) values (9, '1-Jab-2000')", "error: Invalid date format"},
        {"insert into emp (id, born) values (9, '1-Jan-200')", "error: Invalid date format"},
        {"insert into emp (id, born) values (9, '1900-02-29')", "error: Invalid date format"},
        {"insert into emp (id, born) values (9, '2000-13-01')", "error: Invalid date format"},
        {"insert into emp (id, born) values (9, '2000-1-01')", "error: Invalid date format"},
        {"insert into emp (id, born) values (9, '2000-01-01 10:00:00')", "error: Invalid date format"},
        {"insert into emp (id, born) values (9, '0000-01-01')", "error: Invalid date format"},
        {"insert into emp (id, t) values (9, '24:00:00')", "error: Invalid time format"},
        {"insert into emp (id, t) values (9, '12:60:00')", "error: Invalid time format"},
        {"insert into emp (id, t) values (9, 'noon')", "error: Invalid time format"},
        {"insert into emp (name) values ('x')", "error: Field \"id\" cannot be null"},
        {"insert into emp (id) values (NULL)", "error: Field \"id\" cannot be null"},
        {"update emp set id = NULL", "error: Field \"id\" cannot be null"},
        {"insert into emp values (9, 'x')", "error: Too few values for table \"emp\""},
        {"insert into dept values (9, 'x', 3)", "error: Too many values for table \"dept\""},
        {"insert into emp (id, nope) values (9, 1)", "error: Unknown field \"emp.nope\""},
        {"select * from emp where name = 5", "error: Literal value for 'name' is wrong type"},
        {"select * from emp where born = 'yesterday'", "error: Invalid date format"},
        {"select count(*) from emp", "4"},
        {"select name from emp where id = 1", "Ann"},
        {"insert into emp (id, u) values (9, 4294967295)", "count 1"},
        {"insert into emp (id) values (-2147483648)", "count 1"},
    });
}

TEST_P(DialectTest, OrderingAndComparisonOfDatesTimesAndMoney) {
    Exec("create table ev (d date, t time, m money)");
    // The rows are chosen so that sorting by text would go wrong: '01-Feb-1997' comes before
    // '15-Jan-1997' as text but after it as a date, and '9:00:00' comes after '10:00:00' as text
    // but before it as a time.
    Exec("insert into ev values ('15-Jan-1997', '10:00:00', 10.00)");
    Exec("insert into ev values ('01-Feb-1997', '9:00:00', 9.99)");
    Exec("insert into ev values ('31-Dec-1996', '23:00:00', -1)");
    // The BETWEEN range covers January and so finds just 15-Jan-1997. In the OR case, 31-Dec-1996
    // meets the first condition and 01-Feb-1997 the second, hence 2. The last case runs with a
    // fourth row, dated 31-Dec-9999 by then; min(d) is still 31-Dec-1996, where the smallest text
    // would be 01-Feb-1997.
    RunCases({
        {"select d from ev order by d", "31-Dec-1996\n15-Jan-1997\n01-Feb-1997"},
        {"select t from ev order by t desc", "23:00:00\n10:00:00\n09:00:00"},
        {"select m from ev order by m", "-1.00\n9.99\n10.00"},
        {"select d from ev where d > '20-jan-1997'", "01-Feb-1997"},
        {"select t from ev where t < '9:30:00'", "09:00:00"},
        {"select m from ev where m >= 9.995", "10.00"},
        {"select m from ev where m = 10", "10.00"},
        {"select count(*) from ev where d between '1-Jan-1997' and '31-Jan-1997'", "1"},
        // ODBC's forms beside mSQL's: the value is the same date, its text stays mSQL's.
        {"select d from ev where d = '1997-02-01'", "01-Feb-1997"},
        {"select count(*) from ev where d < '1997-01-15' or d in ('1997-02-01')", "2"},
        {"insert into ev values ('2000-02-29', '00:00:01', 0)", "count 1"},
        {"select d, t from ev where d = '29-Feb-2000'", "29-Feb-2000|00:00:01"},
        {"update ev set d = '9999-12-31' where d = '2000-02-29'", "count 1"},
        {"select d from ev where d > '0001-01-01' order by d desc limit 1", "31-Dec-9999"},
        {"select max(m), min(d), max(t) from ev", "10.00|31-Dec-1996|23:00:00"},
    });
}

TEST_P(DialectTest, NullComparisons) {
    // Comparing with = NULL and <> NULL works like IS NULL and IS NOT NULL here, where standard
    // SQL would return no rows. Other operators keep the usual rule: < NULL matches nothing, and
    // notes <> 'hi' passes over rows 2 and 3, whose notes are NULL, which leaves row 4.
    RunCases({
        {"select id from emp where notes = NULL order by id", "2\n3"},
        {"select id from emp where notes <> NULL order by id", "1\n4"},
        {"select id from emp where pay < NULL", ""},
        {"select id from emp where notes <> 'hi' order by id", "4"},
        {"select id from emp where notes is null and pay is not null", "2"},
    });
}

TEST_P(DialectTest, PatternOperators) {
    // 100% gives the escaped percent sign something to match and is the one name without a
    // lower-case letter; Bobb sits beside Bob to tell a whole match from a partial one.
    Exec("insert into emp (id, name) values (7, '100%')");
    Exec("insert into emp (id, name) values (8, 'Bobb')");
    // like minds case and clike does not. like must cover the whole value, whereas rlike finds its
    // expression anywhere in it, so 'ri' finds O'Brien. A backslash makes % an ordinary character:
    // '1%\%' needs a value that starts with 1 and ends in a percent sign. A NULL matches neither
    // like nor not like, so the cases on notes leave out the rows without notes.
    RunCases({
        {"select name from emp where name like 'A%'", "Ann"},
        {"select name from emp where name like 'a%'", ""},
        {"select name from emp where name clike 'a%'", "Ann"},
        {"select name from emp where name like '_nn'", "Ann"},
        {"select name from emp where name like 'O\\'%'", "O'Brien"},
        {"select name from emp where name like '100\\%'", "100%"},
        {"select name from emp where name like '1%\\%'", "100%"},
        {"select name from emp where name like 'B%' and name not like '%bb' order by id", "Bob"},
        {"select name from emp where name rlike '^B' order by id", "Bob\nBobb"},
        {"select name from emp where name rlike 'ri'", "O'Brien"},
        {"select id from emp where name not rlike '[a-z]' order by id", "7"},
        {"select name from emp where name slike 'Bop' order by id", "Bob\nBobb"},
        {"select name from emp where name not clike '%O%' and name not slike 'Bob' order by id",
         "Ann\nback\\sl\n100%"},
        {"select notes from emp where notes like '%' order by id", "hi\na\tb"},
        {"select name from emp where notes not like 'zz%' order by id", "Ann\nback\\sl"},
        {"select name from emp where pay like '1%'", "error: Can't perform like on non-text field \"pay\""},
        {"select name from emp where name rlike '('", "error: Invalid regular expression"},
    });
}

// Long chains of OR and long IN lists of literals (past SQLite's limits on the depth of an
// expression and on the number of parameters) give the answers short ones give, quotes and
// backslashes in text included, and a literal of the wrong type is still refused.
TEST_P(DialectTest, LongOrChainsAndInListsAnswerAsShortOnes) {
    // The chain tests id against 0 and the multiples of 7 from 35 to 34993, none of them an id in
    // emp, so only the terms added at the end can match a row.
    std::string orChain = "select id from emp where id = 0";
    for (int i = 5; i < 5000; i++)
        orChain += " or id = " + std::to_string(i * 7);
    EXPECT_EQ(Run(orChain + " or name = 'Bob' or id = 1 order by id"), "1\n3");
    // AND binds tighter than OR, so "and u = 0" belongs to the last id comparison alone. Row 4 has
    // u = 0 but is not found; row 2 comes from pay < 0.
    EXPECT_EQ(Run(orChain + " and u = 0 or pay < 0 order by id"), "2");
    // A long chain over one column and literals: the values past the first ones are written into
    // the statement, each as the column's type reads it.
    auto oneColumn = [](const std::string& column, const std::string& filler, const std::string& last) {
        // Builds the chain from its right end: last stays at the end and 100 comparisons are put
        // in front of it. The counter is appended to filler as digits, so "10" gives 100 to 109
        // and 1010 to 1099. A filler that opens with a quote gets its closing quote here, and last
        // may bring further OR terms of its own.
        std::string chain = column + " = " + last;
        for (int i = 0; i < 100; i++)
            chain =
                column + " = " + filler + std::to_string(i) + (filler[0] == '\'' ? "'" : "") + " or " + chain;
        return chain;
    };
    EXPECT_EQ(
        Run("select id from emp where " + oneColumn("id", "10", "-4 or id = 2 or id = 4") + " order by id"),
        "2\n4");
    // The fillers are negative numbers that no row has, so NOT over the whole chain leaves out
    // just rows 1 and 3. A chain rewritten without keeping its brackets would give other rows.
    EXPECT_EQ(Run("select id from emp where not (" + oneColumn("id", "-10", "1 or id = 3") + ") order by id"),
              "2\n4");
    // Each filler value contains an escaped quote, as in 'x\'0', so text values must be escaped
    // again properly wherever they are written into the statement.
    EXPECT_EQ(Run("select id from emp where " + oneColumn("name", "'x\\'", "'O\\'Brien'")), "2");
    // The stored amount is the rounded one, so -30.04 finds row 2, inserted as -30.035. No filler
    // equals 1000, which keeps row 1 out.
    EXPECT_EQ(Run("select id from emp where " + oneColumn("pay", "10", "-30.04 or pay = 0") + " order by id"),
              "2\n4");
    // The last value is a good date, but the fillers '0' to '99' are not, so a bad literal early
    // in the chain must still be refused.
    EXPECT_EQ(Run("select id from emp where " + oneColumn("born", "'", "'29-feb-2000'")),
              "error: Invalid date format");
    // The fillers run from 0.00 to 0.099 and never reach 0.1, so row 2 stays out and only the
    // values in last match.
    EXPECT_EQ(Run("select id from emp where " + oneColumn("r", "0.0", "2.5 or r = 1e20") + " order by id"),
              "1\n4");
    std::string ints, names;
    for (int i = 0; i < 40000; i++) {
        // Each entry ends with a comma, so a query must add at least one more value after the
        // list. The numbers run from 100 to 40099, clear of the ids in emp, and each name has an
        // escaped quote in it.
        ints += std::to_string(100 + i) + ", ";
        names += "'x\\'" + std::to_string(i) + "', ";
    }
    EXPECT_EQ(Run("select id from emp where id in (" + ints + "-4, 4) order by id"), "4");
    // Rows 2 and 3 are excluded by the two values at the very end, which shows that the tail of
    // the list is read and not cut off.
    EXPECT_EQ(Run("select id from emp where id not in (" + ints + "2, 3) order by id"), "1\n4");
    EXPECT_EQ(Run("select id from emp where name in (" + names + "'O\\'Brien', 'back\\\\sl') order by id"),
              "2\n4");
    EXPECT_EQ(Run("select id from emp where born in (" + names + "'5-Jan-1997')"),
              "error: Invalid date format");
    // One text literal after 40000 good integers must still fail the type check.
    EXPECT_EQ(Run("select id from emp where id in (" + ints + "'7')"),
              "error: Literal value for 'id' is wrong type");
}

TEST_P(DialectTest, JoinsAliasesDistinctOrderAndLimit) {
    // Ids 1 and 2 occur in both tables, so the equality joins give two rows. Joining emp and dept
    // without a condition makes 4 x 2 = 8 rows, which distinct brings down to two titles. Errors
    // about a field name the real table, emp.nope, even when the query uses the alias e. In "order
    // by 2, title" the 2 means the second column; both counts are 1, so title decides.
    RunCases({
        {"select e.name, d.title from emp e, dept d where e.id = d.id order by e.id",
         "Ann|Sales\nO'Brien|Eng"},
        {"select e.name, d.title from emp=e, dept=d where e.id = d.id and d.title = 'Eng'", "O'Brien|Eng"},
        {"select emp.name, dept.title from emp, dept where emp.id = dept.id order by dept.title desc",
         "Ann|Sales\nO'Brien|Eng"},
        {"select a.id, b.id from dept a, dept b where a.id < b.id", "1|2"},
        {"select name from emp, dept where emp.id = dept.id and title = 'Sales'", "Ann"},
        {"select id from emp, dept", "error: Field \"id\" is ambiguous"},
        {"select x.name from emp e", "error: Unknown table \"x\""},
        {"select e.nope from emp e", "error: Unknown field \"emp.nope\""},
        {"select distinct title from dept, emp order by title", "Eng\nSales"},
        {"select id from emp order by id desc limit 2", "4\n3"},
        {"select id from emp order by id limit 2 offset 1", "2\n3"},
        {"select id from emp where (id = 1 or id = 4) and name <> 'Ann'", "4"},
        {"select name from emp where id in (select id from dept where title = 'Eng')", "O'Brien"},
        {"select title, count(*) from dept group by title order by 2, title", "Eng|1\nSales|1"},
        {"select id * 10 + 1 as x from dept order by x desc", "21\n11"},
    });
}

TEST_P(DialectTest, CountsOfChanges) {
    // The counts follow from the four rows of the fixture: ids 3 and 4 are above 2, and after row
    // 4 is deleted three are left for the plain delete. An update that finds no row is a success
    // with count 0, and so are create and drop. For row 1, 1000 + 1.5 gives 1001.50.
    RunCases({
        {"update emp set pay = 5 where id > 2", "count 2"},
        {"select pay from emp where id > 2 order by id", "5.00\n5.00"},
        {"update emp set pay = pay + 1.5, notes = 'x' where id = 1", "count 1"},
        {"select pay, notes from emp where id = 1", "1001.50|x"},
        {"update emp set r = 1 where id = 99", "count 0"},
        {"delete from emp where id = 4", "count 1"},
        {"delete from emp", "count 3"},
        {"select id from emp", ""},
        {"create table z (a int)", "count 0"},
        {"drop table z", "count 0"},
    });
}

TEST_P(DialectTest, LiteralsNeverBecomeSql) {
    // Text that looks like SQL must be stored as it is: emp still has its four rows after the
    // first insert. A doubled quote does not escape in mSQL, so 'a''b' reads as 'a' followed by a
    // stray 'b'. The refused inserts 5 and 6 add nothing, so dept counts 2 + 2 = 4. The catalog
    // tables of the backend and of the engine are reported as unknown, like a name that does not
    // exist.
    RunCases({
        {"insert into dept values (3, 'x\\'); drop table emp; #')", "count 1"},
        {"insert into dept values (4, 'select * from dept where')", "count 1"},
        {"select title from dept where id >= 3 order by id",
         "x'); drop table emp; #\nselect * from dept where"},
        {"select count(*) from emp", "4"},
        {"insert into dept values (5, 'a''b')", "error: Parse error at line 1 near \"'b'\""},
        {"select * from emp; drop table emp", "error: Parse error at line 1 near \"drop\""},
        {"select * from emp where", "error: Parse error at line 1: unexpected end of query"},
        {"selec * from emp", "error: Parse error at line 1 near \"selec\""},
        {"select * from emp where id = \"1\"", "error: Parse error at line 1 near \"\"\""},
        {"insert into dept values (6, 'unterminated)", "error: Unterminated string at line 1"},
        // Another dialect's type: the error names the one to use.
        {"create table other (a integer)",
         "error: Parse error at line 1 near \"integer\": the type \"integer\" is not in mSQL; use int"},
        {"create table other (a varchar(10))",
         "error: Parse error at line 1 near \"varchar\": the type \"varchar\" is not in mSQL; use char(n) or text"},
        {"create table other (a nonsense)", "error: Parse error at line 1 near \"nonsense\""},
        {"select count(*) from emp", "4"},
        {"select count(*) from dept", "4"},
        {"select title from sqlite_master", "error: Unknown table \"sqlite_master\""},
        {"select name from _msql_columns", "error: Unknown table \"_msql_columns\""},
    });
}

TEST_P(DialectTest, KeywordsAnyCaseCommentsAndSemicolon) {
    // Table and field names ignore case as keywords do. A # comment ends at the line break, so the
    // where clause on the next line still counts; without it the query would return four names.
    RunCases({
        {"SELECT Name FROM Emp WHERE ID = 1", "Ann"},
        {"Select name from emp # the first one\n where id = 1;", "Ann"},
        {"select name from emp where id = 1 ;  # done", "Ann"},
    });
}

TEST_P(DialectTest, SchemaStatements) {
    std::string wide = "create table wide (";
    // Writes 76 fields, c0 to c75, one more than the maximum of 75. The string is a named variable
    // because the case below keeps just a pointer to it.
    for (int i = 0; i < 76; i++)
        wide += (i ? ", c" : "c") + std::to_string(i) + " int";
    wide += ")";
    // The cases build on each other. While the unique index ix exists, a second id 1 in dept is
    // refused; once it is dropped the row goes in, and that duplicate then stops the unique index
    // nu. The sequence with step 5 and value 100 gives 100 and then 105, and one made without
    // options starts at 1. The length 2147483647 is accepted and one more is refused. At the end
    // dept is dropped and made again with another field, and must be empty.
    RunCases({
        {"create table emp (a int)", "error: Table \"emp\" exists"},
        {"create table _x (a int)", "error: Invalid name \"_x\""},
        {"create table abcdefghijabcdefghijabcdefghijabcdef1 (a int)",
         "error: Invalid name \"abcdefghijabcdefghijabcdefghijabcdef1\""},
        {"create table t2 (a int, a char(2))", "error: Field \"a\" specified twice"},
        {"create table t2 (a char(2) text)", "error: Parse error at line 1 near \"text\""},
        {"create table t2 (a int primary key)", "error: Parse error at line 1 near \"primary\""},
        {"create table t2 (a text(2147483648))", "error: Invalid length for field \"a\""},
        {"create table t2 (a char(0))", "error: Invalid length for field \"a\""},
        {"create table t2 (a text(2147483647), b char(2147483647))", "count 0"},
        {"insert into t2 values ('long text', 'c')", "count 1"},
        {"select a, b from t2", "long text|c"},
        {"drop table t2", "count 0"},
        // The type names alone, as clients write them from the driver's type list: text of a
        // default average length that limits nothing, char of one character.
        {"create table t3 (a text, b char, c text not null)", "count 0"},
        {("insert into t3 values ('" + std::string(3000, 'x') + "', 'y', '')").c_str(), "count 1"},
        {"select b, c from t3 where a like 'xxx%'", "y|"},
        {"insert into t3 values ('a', 'yz', 'c')", "error: Value for \"b\" is too large"},
        {"drop table t3", "count 0"},
        {wide.c_str(), "error: Too many fields in table (75 maximum)"},
        {"drop table nope", "error: Unknown table \"nope\""},
        {"create unique index ix on dept (id)", "count 0"},
        {"insert into dept values (1, 'again')", "error: Non unique value for unique index"},
        {"update dept set id = 1 where id = 2", "error: Non unique value for unique index"},
        {"create index ix on dept (title)", "error: Index \"ix\" exists"},
        {"create index ix2 on dept (nope)", "error: Unknown field \"dept.nope\""},
        {"drop index ix from dept", "count 0"},
        {"drop index ix from dept", "error: Unknown index \"ix\""},
        {"insert into dept values (1, 'again')", "count 1"},
        {"create unique index nu on dept (id)", "error: Non unique value for unique index"},
        {"select _seq from dept", "error: No sequence defined on \"dept\""},
        {"create sequence on dept step 5 value 100", "count 0"},
        {"create sequence on dept", "error: Table \"dept\" already has a sequence"},
        {"select _seq from dept", "100"},
        {"select _seq from dept", "105"},
        {"drop sequence from dept", "count 0"},
        {"drop sequence from dept", "error: No sequence defined on \"dept\""},
        {"create sequence on dept", "count 0"},
        {"select _seq from dept", "1"},
        {"drop table dept", "count 0"},
        {"select * from dept", "error: Unknown table \"dept\""},
        {"create table dept (x real)", "count 0"},
        {"select * from dept", ""},
    });
}

TEST_P(DialectTest, SystemVariables) {
    // The value of _rowid is read from the database and put into the next queries, so the test
    // does not depend on how a backend numbers its rows.
    std::string rowid = Run("select _rowid from emp where id = 2");
    ASSERT_FALSE(rowid.empty());
    EXPECT_EQ(Run("select id from emp where _rowid = " + rowid), "2");
    // In a join _rowid needs the table's alias in front, because each table has its own.
    EXPECT_EQ(Run("select e.id from emp e, dept d where e.id = d.id and e._rowid = " + rowid), "2");
    EXPECT_EQ(Run("select _user from dept where id = 1"), user());
    // The pattern checks the form and not the moment: two-digit day, capitalised month, four-digit
    // year, then the time. The bar between the two values separates fields in the result text and
    // is escaped because it means "or" in a regular expression.
    EXPECT_TRUE(std::regex_match(
        Run("select _sysdate, _systime from dept where id = 1"),
        std::regex("[0-3][0-9]-[A-Z][a-z][a-z]-[0-9]{4}\\|[0-2][0-9]:[0-5][0-9]:[0-5][0-9]")));
    // atol gives 0 for an error text, which is far more than 60 seconds from the present, so a
    // failed query also fails the next check.
    long stamp = std::atol(Run("select _timestamp from emp where id = 1").c_str());
    EXPECT_LE(std::labs(stamp - static_cast<long>(std::time(nullptr))), 60);
    EXPECT_EQ(Run("select _nope from emp"), "error: Unknown system variable \"_nope\"");
    EXPECT_EQ(Run("select id from emp where e._rowid = 1"), "error: Unknown table \"e\"");
}

// The dialect's functions answer alike on both backends; any other name, the backends' own
// functions among them, is refused before anything reaches the backend.
TEST_P(DialectTest, OnlyTheDialectsFunctionsExist) {
    // The averages and sums come from ids 1 to 4: the sum is 10 and the mean 2.5. substr counts
    // from 1, so position 2 of Ann gives nn, and a length of 1 gives n. In row 3 notes is NULL, so
    // coalesce goes on to the name, and nullif(3, 3) is NULL.
    RunCases({
        {"select count(*), count(distinct name), sum(id), avg(id), min(name), max(id) from emp",
         "4|4|10|2.5|Ann|4"},
        {"select upper(name), lower(name), length(name), substr(name, 2), substr(name, 2, 1) from emp "
         "where id = 1",
         "ANN|ann|3|nn|n"},
        {"select replace(name, 'n', 'N'), trim('  x  '), ltrim('xxa', 'x'), rtrim('a  '), abs(0 - id) from "
         "emp "
         "where id = 1",
         "ANN|x|a|a|1"},
        {"select coalesce(notes, name, 'z'), nullif(id, 3) from emp where id = 3", "Bob|NULL"},
        {"select id from emp where length(name) = 3 and upper(name) = 'ANN'", "1"},
    });
    // name is the function as the error should quote it, in lower case even when the query writes
    // Sqlite_Version. The list mixes functions of SQLite and of PostgreSQL, placed in the select
    // list and in the where clause, so both places are checked.
    const struct {
        const char* sql;
        const char* name;
    } refused[] = {
        {"select sqlite_version()", "sqlite_version"},
        {"select Sqlite_Version()", "sqlite_version"},
        {"select version()", "version"},
        {"select pg_sleep(5)", "pg_sleep"},
        {"select * from emp where pg_sleep(1) is not null", "pg_sleep"},
        {"select current_setting('a')", "current_setting"},
        {"select random() from emp", "random"},
        {"select typeof(id) from emp", "typeof"},
        {"select id from emp where randomblob(2) = 1", "randomblob"},
        {"select group_concat(name) from emp", "group_concat"},
        {"select string_agg(name, ',') from emp", "string_agg"},
        {"select msql_like(name, 'a') from emp", "msql_like"},
        {"select left(name, 1) from emp", "left"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(Run(c.sql), std::string("error: Unknown function \"") + c.name + "\"") << c.sql;
        // An unknown function counts as a syntax error, so programs can tell it from a failure of
        // the backend without reading the text.
        EXPECT_EQ(msqlGetErrorKind(), MSQL_ERR_SYNTAX) << c.sql;
    }
    // These functions exist but are called wrongly: substr needs more than one argument, max takes
    // just one and coalesce more than one, and the star in sum(*) is a parse error although
    // count(*) is allowed. A schema prefix is read as a table name, so pg_catalog is reported as
    // an unknown table.
    RunCases({
        {"select substr(name) from emp", "error: Wrong number of arguments to function \"substr\""},
        {"select max(id, 2) from emp", "error: Wrong number of arguments to function \"max\""},
        {"select coalesce(name) from emp", "error: Wrong number of arguments to function \"coalesce\""},
        {"select sum(*) from emp", "error: Parse error at line 1 near \"*\""},
        {"select pg_catalog.version() from emp", "error: Unknown table \"pg_catalog\""},
        {"select * from generate_series(1, 3)", "error: Unknown table \"generate_series\""},
    });
}

// TEST_P only describes a test; this line makes it run, once for each backend. An expected text
// above must therefore hold on both, and an answer that differs between them fails here.
INSTANTIATE_ON_BOTH_BACKENDS(DialectTest);

} // namespace
