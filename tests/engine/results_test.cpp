// Results of the client library: field descriptions, the list functions, msqlQuery's counts,
// msqlStoreResult's hand-over, and results released whole (run under the sanitizers).
#include <cstring>

#include "tests/engine/engine_fixture.h"

namespace {

using enginetest::EngineTest;
using enginetest::ErrorText;
using enginetest::RowsText;

// A plain copy of one m_field, so a whole field list can be compared with == against literals. The
// strings are owned here and stay valid after the result is freed.
struct FieldText {
    std::string name, table;
    int type, length, flags;
    bool operator==(const FieldText& o) const {
        return name == o.name && table == o.table && type == o.type && length == o.length && flags == o.flags;
    }
};

// GoogleTest finds this operator when an EXPECT_EQ on FieldText fails, and prints fields as
// name/table/type/length/flags instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const FieldText& f) {
    return os << f.name << "/" << f.table << "/" << f.type << "/" << f.length << "/" << f.flags;
}

std::vector<FieldText> Fields(m_result* result) {
    std::vector<FieldText> out;
    // Rewinds first, so the list is complete even if fields were fetched before. The loop then
    // leaves the cursor past the last field, and a caller that wants to fetch again must seek.
    msqlFieldSeek(result, 0);
    while (m_field* f = msqlFetchField(result))
        out.push_back({f->name ? f->name : "", f->table ? f->table : "(null)", f->type, f->length, f->flags});
    return out;
}

class ResultsTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        // One column of each of eight types. Ann fills them all, while Bob has only id, name and
        // u, so tests can see how NULLs are fetched and aggregated.
        Exec("create table emp (id int not null, name char(10), born date, pay money, t time, r real, "
             "notes text(20), u uint not null)");
        Exec("insert into emp values (1, 'Ann', '5-jan-1997', 1000, '9:05:00', 2.5, 'hi', 7)");
        Exec("insert into emp values (2, 'Bob', NULL, NULL, NULL, NULL, NULL, 8)");
    }
};

TEST_F(ResultsTest, FieldDescriptionsOfTableColumns) {
    // For a SELECT the return value is the number of rows, here Ann and Bob.
    ASSERT_EQ(msqlQuery(sock_, "select * from emp"), 2);
    m_result* result = msqlStoreResult();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(msqlNumFields(result), 8);
    // Fields come in the order of the create statement. The length is the declared size for char
    // and text, 8 for real and 4 for the other types.
    std::vector<FieldText> expected = {{"id", "emp", INT_TYPE, 4, NOT_NULL_FLAG},
                                       {"name", "emp", CHAR_TYPE, 10, 0},
                                       {"born", "emp", DATE_TYPE, 4, 0},
                                       {"pay", "emp", MONEY_TYPE, 4, 0},
                                       {"t", "emp", TIME_TYPE, 4, 0},
                                       {"r", "emp", REAL_TYPE, 8, 0},
                                       {"notes", "emp", TEXT_TYPE, 20, 0},
                                       {"u", "emp", UINT_TYPE, 4, NOT_NULL_FLAG}};
    EXPECT_EQ(Fields(result), expected);
    // msqlFieldSeek moves the cursor; past the last field msqlFetchField gives NULL.
    msqlFieldSeek(result, 6);
    EXPECT_STREQ(msqlFetchField(result)->name, "notes");
    // Takes field 7, "u", the last of the eight, so the next fetch is the one past the end.
    msqlFetchField(result);
    EXPECT_EQ(msqlFetchField(result), nullptr);
    msqlFreeResult(result);
}

TEST_F(ResultsTest, ComputedColumnsTakeTheKindOfTheirValues) {
    // Aggregates without a group by fold both rows into one, hence the count of 1.
    ASSERT_EQ(msqlQuery(sock_, "select count(*), sum(r), max(name), 'ab', max(pay), max(id) + 1 from emp"),
              1);
    m_result* result = msqlStoreResult();
    ASSERT_NE(result, nullptr);
    std::vector<FieldText> fields = Fields(result);
    ASSERT_EQ(fields.size(), 6u);
    EXPECT_EQ(fields[0], (FieldText{"count(*)", "(null)", INT_TYPE, 4, 0}));
    EXPECT_EQ(fields[1], (FieldText{"sum(r)", "(null)", REAL_TYPE, 8, 0}));
    EXPECT_EQ(fields[2].type, CHAR_TYPE);
    // The name is the expression as written, quotes included, while the length of 2 counts only
    // the characters of the value.
    EXPECT_EQ(fields[3], (FieldText{"'ab'", "(null)", CHAR_TYPE, 2, 0}));
    EXPECT_EQ(fields[4].type, MONEY_TYPE);
    EXPECT_EQ(fields[5].type, INT_TYPE);
    // sum(r) passes over Bob's NULL and stays 2.5, max(name) picks Bob over Ann, and max(id) + 1
    // is 2 + 1 = 3.
    EXPECT_EQ(RowsText(result), "2|2.5|Bob|ab|1000.00|3");
    msqlFreeResult(result);
}

TEST_F(ResultsTest, ListFieldsGivesColumnsThenIndexes) {
    Exec("create unique index byid on emp (id)");
    Exec("create index byname on emp (name, born)");
    m_result* result = msqlListFields(sock_, "emp");
    ASSERT_NE(result, nullptr);
    // The answer is all in the field descriptions; the result has no rows to fetch.
    EXPECT_EQ(msqlNumRows(result), 0);
    EXPECT_EQ(msqlFetchRow(result), nullptr);
    std::vector<FieldText> fields = Fields(result);
    // Eight columns plus two indexes, so the indexes sit at positions 8 and 9.
    ASSERT_EQ(fields.size(), 10u);
    EXPECT_EQ(fields[0], (FieldText{"id", "emp", INT_TYPE, 4, NOT_NULL_FLAG}));
    EXPECT_EQ(fields[6], (FieldText{"notes", "emp", TEXT_TYPE, 20, 0}));
    // For an index entry the length is the number of columns it covers: 1 for (id), 2 for (name,
    // born).
    EXPECT_EQ(fields[8], (FieldText{"byid", "emp", IDX_TYPE, 1, UNIQUE_FLAG}));
    EXPECT_EQ(fields[9], (FieldText{"byname", "emp", IDX_TYPE, 2, 0}));
    msqlFreeResult(result);
    EXPECT_EQ(msqlListFields(sock_, "nope"), nullptr);
    EXPECT_EQ(ErrorText(), "Unknown table \"nope\"");

    // The columns an index covers, in order, after its kind.
    result = msqlListIndex(sock_, "emp", "byname");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(RowsText(result), "avl\nname\nborn");
    msqlFreeResult(result);
    EXPECT_EQ(msqlListIndex(sock_, "emp", "nothing"), nullptr);
    EXPECT_EQ(ErrorText(), "Unknown index \"nothing\"");
    // With the table unknown, the error names the table, although an index byid does exist on emp.
    EXPECT_EQ(msqlListIndex(sock_, "nope", "byid"), nullptr);
    EXPECT_EQ(ErrorText(), "Unknown table \"nope\"");
}

TEST_F(ResultsTest, ListTables) {
    Exec("create table abc (x int)");
    m_result* result = msqlListTables(sock_);
    ASSERT_NE(result, nullptr);
    // abc was created after emp yet is listed first.
    EXPECT_EQ(RowsText(result), "abc\nemp");
    EXPECT_STREQ(msqlFetchField(result)->name, "Table");
    msqlFreeResult(result);
    // A new connection has no database until msqlSelectDB is called, so listing its tables fails.
    int other = msqlConnect(nullptr);
    EXPECT_EQ(msqlListTables(other), nullptr);
    EXPECT_EQ(ErrorText(), "No Database Selected");
    msqlClose(other);
}

TEST_F(ResultsTest, StoreResultHandsOverTheLastSelectOnly) {
    ASSERT_EQ(msqlQuery(sock_, "select id from emp where id > 5"), 0);
    m_result* empty = msqlStoreResult();
    ASSERT_NE(empty, nullptr); // a SELECT without rows still has a result
    EXPECT_EQ(msqlNumRows(empty), 0);
    EXPECT_EQ(msqlNumFields(empty), 1);
    EXPECT_EQ(msqlStoreResult(), nullptr); // handed over once
    msqlFreeResult(empty);

    ASSERT_EQ(msqlQuery(sock_, "select id from emp"), 2);
    ASSERT_EQ(msqlQuery(sock_, "update emp set r = 1"), 2); // the unclaimed result is released
    // The update has no result of its own, and the ids selected before it can no longer be
    // claimed.
    EXPECT_EQ(msqlStoreResult(), nullptr);
    ASSERT_EQ(msqlQuery(sock_, "select id from emp"), 2);
    ASSERT_EQ(msqlQuery(sock_, "select nope from emp"), -1);
    // A failed SELECT also drops the earlier unclaimed result, so stale rows can't be taken for
    // its answer.
    EXPECT_EQ(msqlStoreResult(), nullptr);
}

TEST_F(ResultsTest, DataSeekAndFetchWalkTheRows) {
    ASSERT_EQ(msqlQuery(sock_, "select id, born from emp order by id"), 2);
    m_result* result = msqlStoreResult();
    m_row row = msqlFetchRow(result);
    ASSERT_NE(row, nullptr);
    // Stored as '5-jan-1997', the date comes back with a two-digit day and a capitalised month.
    EXPECT_STREQ(row[1], "05-Jan-1997");
    row = msqlFetchRow(result);
    EXPECT_EQ(row[1], nullptr); // SQL NULL is a null pointer
    EXPECT_EQ(msqlFetchRow(result), nullptr);
    // Rows are numbered from 0, so 1 is the second row, the one with id 2.
    msqlDataSeek(result, 1);
    EXPECT_STREQ(msqlFetchRow(result)[0], "2");
    // Seeking past the two rows is accepted; the next fetch simply finds nothing.
    msqlDataSeek(result, 5);
    EXPECT_EQ(msqlFetchRow(result), nullptr);
    msqlFreeResult(result);
}

TEST_F(ResultsTest, ResultsBuiltWithGccmallocAreReleasedWhole) {
    // Every block hung on the result comes from msqlAllocResultBlock, because msqlFreeResult
    // releases them all.
    auto* result = static_cast<m_result*>(msqlAllocResultBlock(sizeof(m_result)));
    // Members not set below must read as null or zero when the result is walked and freed.
    std::memset(result, 0, sizeof *result);
    auto* field = static_cast<m_fdata*>(msqlAllocResultBlock(sizeof(m_fdata)));
    // Room for "0" and its terminator; likewise the 4 bytes for "emp" below.
    field->field.name = static_cast<char*>(msqlAllocResultBlock(2));
    std::strcpy(field->field.name, "0");
    field->field.table = nullptr;
    field->next = nullptr;
    // The cursor starts at the head of the list, where reading begins; the row cursor is set the
    // same way.
    result->fieldData = result->fieldCursor = field;
    auto* row = static_cast<m_data*>(msqlAllocResultBlock(sizeof(m_data)));
    row->width = 1;
    row->data = static_cast<char**>(msqlAllocResultBlock(sizeof(char*)));
    row->data[0] = static_cast<char*>(msqlAllocResultBlock(4));
    std::strcpy(row->data[0], "emp");
    row->next = nullptr;
    result->queryData = result->cursor = row;
    result->numRows = result->numFields = 1;
    EXPECT_EQ(RowsText(result), "emp");
    msqlFreeResult(result); // the leak checker of the sanitizer build sees any block left behind
    msqlFreeResult(nullptr);
}

TEST_F(ResultsTest, LargeResultsAreHeldWhole) {
    Exec("create table big (a int, b char(40))");
    for (int i = 0; i < 2000; i++)
        Exec("insert into big values (" + std::to_string(i) + ", 'row " + std::to_string(i) + "')");
    ASSERT_EQ(msqlQuery(sock_, "select a, b from big order by a desc"), 2000);
    m_result* result = msqlStoreResult();
    int count = 0;
    while (m_row row = msqlFetchRow(result)) {
        // Descending order starts at 1999, so with count 0 "row 1999" is expected and with count
        // 1999 "row 0".
        ASSERT_EQ(std::string(row[1]), "row " + std::to_string(1999 - count));
        count++;
    }
    // The loop ends quietly at the first null row, so only this check notices a result cut short.
    EXPECT_EQ(count, 2000);
    msqlFreeResult(result);
}

} // namespace
