// SQLDescribeParam: the SQL type of a marker, taken from the table column it stands for.
#include "tests/unit/test_util.h"

#include <string>
#include <vector>

namespace {

// Prepares statements and checks what SQLDescribeParam says about their markers. The driver finds
// the column a marker stands for in the SQL text, asks the client library for the fields of the
// table, and turns the field's type into an SQL type, size, scale and nullability. The fake lists
// the same fields for every table, so a test about which table was meant looks at the names asked
// for instead of the answer. A marker without a column gets a general character type, not an
// error.
class DescribeParamTest : public testutil::ConnectedTest {
  protected:
    // The base class comes first, as the statement is allocated on its connection. The index entry
    // at the end of the list is not a column and must not be taken for a ninth one.
    void SetUp() override {
        ConnectedTest::SetUp();
        // What the server lists for every table: the columns, then an index entry.
        fake::SetFields({{"id", INT_TYPE, 4, NOT_NULL_FLAG},
                         {"name", CHAR_TYPE, 20},
                         {"price", MONEY_TYPE, 8},
                         {"born", DATE_TYPE, 4},
                         {"at", TIME_TYPE, 4},
                         {"big", UINT_TYPE, 4},
                         {"note", TEXT_TYPE, 100},
                         {"score", REAL_TYPE, 8},
                         {"idx_id", IDX_TYPE, 4, UNIQUE_FLAG}});
        ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(hdbc, &hstmt));
    }
    // The statement is dropped while its connection still exists; the base class then takes that
    // down.
    void TearDown() override {
        SQLFreeStmt(hstmt, SQL_DROP);
        ConnectedTest::TearDown();
    }
    // A failed ASSERT leaves only this helper, so the calling test goes on and may report further
    // failures that follow from it.
    void Prepare(const char* sql) {
        ASSERT_EQ(SQL_SUCCESS, SQLPrepare(hstmt, (SQLCHAR*)sql, SQL_NTS)) << Diag(hstmt);
    }
    // The tables msqlListFields was asked about since the last call, in order.
    std::vector<std::string> TablesAsked() {
        std::vector<std::string> tables;
        const auto calls = fake::CallsOf("msqlListFields");
        // Starts after the calls already reported. If two were returned last time, ciAsked is 2
        // and the third is the first one added. The count fits only as long as the fake's call
        // list is not cleared between two uses in a test.
        for (std::size_t i = ciAsked; i < calls.size(); i++)
            tables.push_back(calls[i].args[1]);
        ciAsked = calls.size();
        return tables;
    }
    SQLHSTMT hstmt = nullptr;
    std::size_t ciAsked = 0;
};

// A statement, the marker's number counted from 1, and the four answers expected for it.
struct ParamCase {
    const char* sql;
    SQLUSMALLINT ipar;
    SQLSMALLINT fSqlType;
    SQLULEN cbParamDef;
    SQLSMALLINT ibScale;
    SQLSMALLINT fNullable;
};

// Goes with SQL_VARCHAR and size 255 as the answer for a marker that no column could be found for.
constexpr SQLSMALLINT kUnknown = SQL_NULLABLE_UNKNOWN;

// In an INSERT the position in the value list counts, not the marker number: with "('what?, values
// (', ?, ?)" the literal is value 1, so marker 1 is value 2 and stands for id, and marker 2 stands
// for price. In a condition the marker must be compared with the bare column, so "id * 2 = ?" and
// "id = ? + 1" stay unknown. Nine values for the eight columns leave the last marker without one.
// _rowid is described as a non-null integer although the field list lacks it.
TEST_F(DescribeParamTest, DescribesTheColumnEachMarkerStandsFor) {
    const ParamCase cases[] = {
        // INSERT with a column list: the listed column at the marker's position.
        {"insert into t (name, id) values (?, ?)", 1, SQL_CHAR, 20, 0, SQL_NULLABLE},
        {"insert into t (name, id) values (?, ?)", 2, SQL_INTEGER, 10, 0, SQL_NO_NULLS},
        // A literal holding a marker, a comma and "values (" moves no position.
        {"insert into t (name, id, price) values ('what?, values (', ?, ?)", 1, SQL_INTEGER, 10, 0,
         SQL_NO_NULLS},
        {"insert into t (name, id, price) values ('what?, values (', ?, ?)", 2, SQL_REAL, 16, 2,
         SQL_NULLABLE},
        // INSERT without a list: the table's columns in order.
        {"INSERT INTO T VALUES (?, ?, ?, ?, ?, ?, ?, ?)", 3, SQL_REAL, 16, 2, SQL_NULLABLE},
        {"INSERT INTO T VALUES (?, ?, ?, ?, ?, ?, ?, ?)", 4, SQL_DATE, 10, 0, SQL_NULLABLE},
        {"INSERT INTO T VALUES (?, ?, ?, ?, ?, ?, ?, ?)", 5, SQL_TIME, 8, 0, SQL_NULLABLE},
        {"INSERT INTO T VALUES (?, ?, ?, ?, ?, ?, ?, ?)", 6, SQL_BIGINT, 10, 0, SQL_NULLABLE},
        {"INSERT INTO T VALUES (?, ?, ?, ?, ?, ?, ?, ?)", 7, SQL_LONGVARCHAR, 2147483647, 0, SQL_NULLABLE},
        {"INSERT INTO T VALUES (?, ?, ?, ?, ?, ?, ?, ?)", 8, SQL_REAL, 16, 0, SQL_NULLABLE},
        // Conditions and assignments, in either order, qualified, under NOT, in parentheses.
        {"select * from t where name = 'a = ?' and id = ?", 1, SQL_INTEGER, 10, 0, SQL_NO_NULLS},
        {"update t set name = ?, price = ? where id >= ?", 2, SQL_REAL, 16, 2, SQL_NULLABLE},
        {"update t set name = ?, price = ? where id >= ?", 3, SQL_INTEGER, 10, 0, SQL_NO_NULLS},
        {"select * from t where ? = id", 1, SQL_INTEGER, 10, 0, SQL_NO_NULLS},
        {"select * from t where name not clike ?", 1, SQL_CHAR, 20, 0, SQL_NULLABLE},
        {"delete from t where (born < ? or t.at <> ?)", 1, SQL_DATE, 10, 0, SQL_NULLABLE},
        {"delete from t where (born < ? or t.at <> ?)", 2, SQL_TIME, 8, 0, SQL_NULLABLE},
        {"select a.name from t=a, t=b where a.big <= ? and b.id = a.id", 1, SQL_BIGINT, 10, 0, SQL_NULLABLE},
        {"select * from t where _rowid = ?", 1, SQL_INTEGER, 10, 0, SQL_NO_NULLS},
        // Nothing ties the marker to a column: a character value.
        {"select ? from t", 1, SQL_VARCHAR, 255, 0, kUnknown},
        {"select * from t where id = ? + 1", 1, SQL_VARCHAR, 255, 0, kUnknown},
        {"select * from t where id * 2 = ?", 1, SQL_VARCHAR, 255, 0, kUnknown},
        {"select * from t where nosuch = ?", 1, SQL_VARCHAR, 255, 0, kUnknown},
        {"insert into t (id) values (1, ?)", 1, SQL_VARCHAR, 255, 0, kUnknown},
        {"insert into t values (1, 2, 3, 4, 5, 6, 7, 8, ?)", 1, SQL_VARCHAR, 255, 0, kUnknown},
        {"insert into t values (upper(?))", 1, SQL_VARCHAR, 255, 0, kUnknown},
    };
    for (const ParamCase& c : cases) {
        SCOPED_TRACE(std::string(c.sql) + " #" + std::to_string(c.ipar));
        Prepare(c.sql);
        // No case expects a scale or nullability of -1, or a size of 0, so an output left
        // unwritten fails the comparison.
        SQLSMALLINT fSqlType = -1, ibScale = -1, fNullable = -1;
        SQLULEN cbParamDef = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLDescribeParam(hstmt, c.ipar, &fSqlType, &cbParamDef, &ibScale, &fNullable))
            << Diag(hstmt);
        EXPECT_EQ(c.fSqlType, fSqlType);
        EXPECT_EQ(c.cbParamDef, cbParamDef);
        EXPECT_EQ(c.ibScale, ibScale);
        EXPECT_EQ(c.fNullable, fNullable);
    }
}

TEST_F(DescribeParamTest, AsksTheTablesTheStatementNames) {
    SQLSMALLINT fSqlType = 0;
    // A qualifier picks its table (an alias its aliased table); names reach the server lower-cased.
    Prepare("SELECT * FROM Emp E, Dept WHERE E.Id = ? AND dept.name = ?");
    ASSERT_EQ(SQL_SUCCESS, SQLDescribeParam(hstmt, 1, &fSqlType, nullptr, nullptr, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLDescribeParam(hstmt, 2, &fSqlType, nullptr, nullptr, nullptr));
    // Marker 1 has the alias E and leads to emp alone, marker 2 names dept. Each description asks
    // for one table, in the order of the two calls.
    EXPECT_EQ((std::vector<std::string>{"emp", "dept"}), TablesAsked());

    // Without a qualifier each table is tried in turn until one has the column.
    Prepare("select * from emp, dept where id = ?");
    ASSERT_EQ(SQL_SUCCESS, SQLDescribeParam(hstmt, 1, &fSqlType, nullptr, nullptr, nullptr));
    EXPECT_EQ(SQL_INTEGER, fSqlType);
    // emp already has id, so the search stops there and dept is not asked.
    EXPECT_EQ((std::vector<std::string>{"emp"}), TablesAsked());
    Prepare("select * from emp, dept where other = ?");
    ASSERT_EQ(SQL_SUCCESS, SQLDescribeParam(hstmt, 1, &fSqlType, nullptr, nullptr, nullptr));
    // Neither table has the column: both were asked, and the call still succeeds with the general
    // answer.
    EXPECT_EQ(SQL_VARCHAR, fSqlType);
    EXPECT_EQ((std::vector<std::string>{"emp", "dept"}), TablesAsked());
}

// Binding one marker must not disturb the description of either, and each output pointer may be
// null when the caller does not want that value.
TEST_F(DescribeParamTest, BoundSlotsAndMissingOutputs) {
    // SQLSetParam rewrites the slot's delimiters; the marker is still found.
    Prepare("select * from t where name = ? and id = ?");
    SQLINTEGER value = 7;
    ASSERT_EQ(SQL_SUCCESS, SQLSetParam(hstmt, 2, SQL_C_LONG, SQL_INTEGER, 0, 0, &value, nullptr));
    SQLSMALLINT fSqlType = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLDescribeParam(hstmt, 2, &fSqlType, nullptr, nullptr, nullptr));
    EXPECT_EQ(SQL_INTEGER, fSqlType);
    EXPECT_EQ(SQL_SUCCESS, SQLDescribeParam(hstmt, 1, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(DescribeParamTest, WithoutAConnectionAnswersTheGeneralCase) {
    Prepare("select * from t where id = ?");
    const std::int32_t hClient = lpdbc->hClient;
    // Takes the client handle away after the prepare, so the marker is known but no table can be
    // looked up, although id would otherwise give SQL_INTEGER.
    lpdbc->hClient = -1;
    SQLSMALLINT fSqlType = 0, fNullable = 0;
    SQLULEN cbParamDef = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLDescribeParam(hstmt, 1, &fSqlType, &cbParamDef, nullptr, &fNullable));
    // Put back before the checks, as TearDown still has to disconnect with the real handle.
    lpdbc->hClient = hClient;
    EXPECT_EQ(SQL_VARCHAR, fSqlType);
    EXPECT_EQ(255u, cbParamDef);
    EXPECT_EQ(SQL_NULLABLE_UNKNOWN, fNullable);
    EXPECT_TRUE(TablesAsked().empty());
}

// Needs a valid handle, a prepared statement and a marker number within range, and each refusal
// has its own code or SQLSTATE.
TEST_F(DescribeParamTest, Refusals) {
    SQLSMALLINT fSqlType = 0;
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLDescribeParam(nullptr, 1, &fSqlType, nullptr, nullptr, nullptr));
    EXPECT_EQ(SQL_ERROR, SQLDescribeParam(hstmt, 1, &fSqlType, nullptr, nullptr, nullptr));
    EXPECT_EQ("S1010 [mSQL 2.x][SQLDescribeParam] must be called after SQLPrepare()", Diag(hstmt));
    Prepare("select * from t where id = ? and name = '?'");
    // The '?' in quotes is text, so the statement has one marker and only 1 is valid; 0 and 2 lie
    // just outside on either side.
    for (SQLUSMALLINT ipar : {0, 2}) {
        EXPECT_EQ(SQL_ERROR, SQLDescribeParam(hstmt, ipar, &fSqlType, nullptr, nullptr, nullptr));
        EXPECT_EQ("S1093 [mSQL 2.x][SQLDescribeParam] invalid parameter number ipar", Diag(hstmt));
    }
}

TEST_F(DescribeParamTest, TracesArgumentsAndAnswer) {
    Prepare("select * from t where price = ?");
    // Started after the prepare, so the captured text covers the describe call.
    testutil::TraceCapture trace(2);
    SQLSMALLINT fSqlType = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLDescribeParam(hstmt, 1, &fSqlType, nullptr, nullptr, nullptr));
    const std::string text = trace.Stop();
    EXPECT_NE(std::string::npos, text.find("  [mSQL 2.x]                   ipar        =      1\n"));
    // The whole answer is traced, even the size, scale and nullability whose output pointers are
    // null here. Type 7 is SQL_REAL, which the money column price maps to, with two decimals.
    EXPECT_NE(std::string::npos,
              text.find("o [mSQL 2.x][SQLDescribeParam] SQL type = 7, size = 16, scale = 2, nullable = 1\n"));
    EXPECT_NE(std::string::npos, text.find("< [mSQL 2.x][SQLDescribeParam] SQL_SUCCESS\n"));
}

} // namespace
