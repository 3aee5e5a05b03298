// Statements repeated with other values: the session reuses their translation, and every answer must
// be the one a first translation gives (values, errors, column descriptions), also after the schema
// changed in this session or in another client's.
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace {

using enginetest::BackendTest;
using enginetest::Env;
using enginetest::ErrorText;
using enginetest::PgHost;
using enginetest::RowsText;

class StatementCacheTest : public BackendTest {
  protected:
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Exec("create table t (id int, name char(6), born date, pay money, r real, at time)");
        Exec("insert into t values (1, 'one', '5-Jan-1997', 10.5, 2.5, '9:00:00')");
        Exec("insert into t values (2, '12', '31-Dec-1999', -3, -0.5, '23:59:59')");
        Exec("insert into t values (3, NULL, NULL, NULL, NULL, NULL)");
    }
    // Each field's name, type and length, "name:type:length" joined by spaces.
    std::string Fields(const std::string& sql) {
        if (msqlQuery(sock_, sql.c_str()) < 0) return "error: " + ErrorText();
        m_result* result = msqlStoreResult();
        if (!result) return "no result";
        std::string out;
        while (m_field* f = msqlFetchField(result))
            out += (out.empty() ? "" : " ") + std::string(f->name) + ":" + std::to_string(f->type) + ":" +
                   std::to_string(f->length);
        msqlFreeResult(result);
        return out;
    }
    // A second client of the test's database.
    int Other() {
        int sock = OnPostgres() ? msqlUserPassConnect(PgHost().c_str(), user().c_str(),
                                                      Env("QUELMINT_PG_PASSWORD").c_str())
                                : msqlUserConnect(nullptr, "tester");
        EXPECT_GE(sock, 0) << ErrorText();
        EXPECT_EQ(msqlSelectDB(sock, OnPostgres() ? database_.c_str() : "test"), 0) << ErrorText();
        return sock;
    }
};

struct Pair {
    const char* first;  // runs first, so that its translation is kept
    const char* second; // the same shape with other literals
    const char* expected;
};

// The second statement of each pair answers as it would on its own: literal kinds, signs, NULL,
// conversions for the column met, and refusals of values that do not fit.
TEST_P(StatementCacheTest, SameShapeWithOtherLiteralsAnswersAsTranslatedAlone) {
    const std::vector<Pair> pairs = {
        {"select id from t where id = 1", "select id from t where id = 2", "2"},
        {"select id from t where id = 1", "select id from t where id = -1", ""},
        {"select id from t where id > -5 and id < 2", "select id from t where id > -5 and id < 3", "1\n2"},
        {"select id from t where id = 1", "select id from t where id = 2.0", "2"},
        {"select id from t where id = 1", "select id from t where id = 1.5", ""},
        {"select id from t where name = 'one'", "select id from t where name = '12'", "2"},
        {"select id from t where name = 'one'", "select id from t where name = 12",
         "error: Literal value for 'name' is wrong type"},
        {"select id from t where id = 1", "select id from t where id = '1'",
         "error: Literal value for 'id' is wrong type"},
        {"select id from t where born = '5-Jan-1997'", "select id from t where born = '31-dec-1999'", "2"},
        {"select id from t where born = '5-Jan-1997'", "select id from t where born = '32-Jan-1997'",
         "error: Invalid date format"},
        {"select id from t where at = '9:00:00'", "select id from t where at = '23:59:59'", "2"},
        {"select id from t where pay = 10.5", "select id from t where pay = -3", "2"},
        {"select id from t where pay = 10.5", "select id from t where pay = 10.499", "1"},
        {"select id from t where pay = 10.5", "select id from t where pay = 10.49", ""},
        {"select id from t where r = 2.5", "select id from t where r = -0.5", "2"},
        {"select id from t where name = 'one'", "select id from t where name = NULL", "3"},
        {"select id from t where name like 'o%'", "select id from t where name like '1_'", "2"},
        {"select id + 1 from t where id = 1", "select id + 100 from t where id = 2", "102"},
        {"select id from t order by id limit 1", "select id from t order by id limit 2", "1\n2"},
        {"select id, name from t order by 1 limit 2", "select id, name from t order by 2 limit 2",
         "3|NULL\n2|12"},
        {"select id from t where id in (1, 2)", "select id from t where id in (3, -1)", "3"},
        {"insert into t (id, name) values (10, 'ten')", "insert into t (id, name) values (11, 'eleven')",
         "count 1"},
        {"insert into t (id, name) values (12, 'x')", "insert into t (id, name) values (13, 'thirteen')",
         "error: Value for \"name\" is too large"},
        {"insert into t (id, pay) values (14, 1)", "insert into t (id, pay) values (15, 12.345)", "count 1"},
        {"insert into t (id) values (16)", "insert into t (id) values (99999999999)",
         "error: Value for \"id\" is out of range"},
        {"insert into t (id) values (16)", "insert into t (id) values (1.5)",
         "error: Literal value for 'id' is wrong type"},
        {"update t set name = 'a' where id = 10", "update t set name = 'b' where id = 11", "count 1"},
        {"delete from t where id = 16", "delete from t where id = 15", "count 1"},
    };
    for (const Pair& p : pairs) {
        Run(p.first);
        EXPECT_EQ(Run(p.second), p.expected) << p.first << "\nthen\n" << p.second;
    }
    EXPECT_EQ(Run("select id, name, pay from t where id >= 10 order by id"),
              "10|a|NULL\n11|b|NULL\n12|x|NULL\n14|NULL|1.00");
}

// What the result describes comes from the statement's own literals: a select-list item named by
// its text, a literal's length, a computed column's type.
TEST_P(StatementCacheTest, ColumnDescriptionsFollowTheLiteralsOfEachStatement) {
    EXPECT_EQ(Fields("select 'ab', id + 1 from t where id = 1"), "'ab':2:2 id + 1:1:4");
    EXPECT_EQ(Fields("select 'abcd', id + 2 from t where id = 2"), "'abcd':2:4 id + 2:1:4");
    EXPECT_EQ(Run("select 'abcd', id + 2 from t where id = 2"), "abcd|4");
    EXPECT_EQ(Fields("select id * 2.5 from t where id = 1"), "id * 2.5:3:8");
    EXPECT_EQ(Fields("select id * 2 from t where id = 1"), "id * 2:1:4");
}

// A kept translation is never used after the schema it was made from changed: here, or in another
// client's session (a table dropped and made again with other columns or types).
TEST_P(StatementCacheTest, ASchemaChangeRetiresTheKeptTranslations) {
    EXPECT_EQ(Run("select * from t where id = 1"), "1|one|05-Jan-1997|10.50|2.5|09:00:00");
    Exec("drop table t");
    Exec("create table t (id int, code char(2))");
    Exec("insert into t values (2, 'xy')");
    EXPECT_EQ(Run("select * from t where id = 2"), "2|xy");
    EXPECT_EQ(Run("insert into t values (3, 'abc')"), "error: Value for \"code\" is too large");

    int other = Other();
    ASSERT_GE(other, 0);
    auto query = [other](const std::string& sql) {
        if (msqlQuery(other, sql.c_str()) < 0) return "error: " + ErrorText();
        m_result* result = msqlStoreResult();
        std::string text = result ? RowsText(result) : "ok";
        msqlFreeResult(result);
        return text;
    };
    EXPECT_EQ(query("select id, code from t where id = 2"), "2|xy");
    EXPECT_EQ(query("insert into t values (4, 'ab')"), "ok");
    // The same texts now mean other types: a date and money where text and an int were.
    Exec("drop table t");
    Exec("create table t (id int, code date)");
    Exec("insert into t values (2, '1-Feb-2001')");
    EXPECT_EQ(query("select id, code from t where id = 2"), "2|01-Feb-2001");
    EXPECT_EQ(query("insert into t values (4, 'ab')"), "error: Invalid date format");
    msqlClose(other);
}

INSTANTIATE_ON_BOTH_BACKENDS(StatementCacheTest);

} // namespace
