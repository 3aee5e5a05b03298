// The catalog functions against the fake client: the results they build (read from the statement's
// result records directly), their filters and their failures.
#include <functional>
#include <string>
#include <vector>

#include "driver/catalog.h"
#include "tests/unit/test_util.h"

namespace {

// Calls the catalog functions on a connected statement and compares the result records they leave
// in it with whole tables of expected strings. The fake client supplies the tables, fields and
// indexes, and its call log shows what the driver asked for. Helpers walk the linked lists of a
// result directly, without fetching, and write this mark for a null value. Since a statement holds
// one result at a time, each successful call replaces the previous one, while a refused call must
// leave it alone. Tests that alter the connection's fields put them back before they end.
const char* const kNull = "(null)";

// Follows the field list in its linked order, so a comparison checks the order of the columns as
// well as their names.
std::vector<std::string> FieldNames(const m_result* pResult) {
    std::vector<std::string> names;
    for (m_fdata* p = pResult->fieldData; p; p = p->next)
        names.push_back(p->field.name);
    return names;
}

// Turns each data record into strings, using the record's own width. A null pointer becomes kNull,
// which a real text of the same spelling could not be told from. No rows give an empty vector.
std::vector<std::vector<std::string>> Rows(const m_result* pResult) {
    std::vector<std::vector<std::string>> rows;
    for (m_data* p = pResult->queryData; p; p = p->next) {
        std::vector<std::string> row;
        for (int i = 0; i < p->width; i++)
            row.push_back(p->data[i] ? p->data[i] : kNull);
        rows.push_back(row);
    }
    return rows;
}

// Column col of every row.
std::vector<std::string> Column(const m_result* pResult, int col) {
    // The column counts from 0 and is not checked against the width: in a table list 2 is
    // TABLE_NAME and 3 is TABLE_TYPE.
    std::vector<std::string> out;
    for (const auto& row : Rows(pResult))
        out.push_back(row[col]);
    return out;
}

// ODBC's prototypes take writable strings even for input. The cast only fits arguments the driver
// does not write to, since literals must not be changed. A null pointer stays null.
SQLCHAR* S(const char* psz) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(psz));
}

// Adds shortcuts for planting a result in the statement and for asking for a table list.
class CatalogTest : public testutil::OneStatementTest {
  protected:
    // The statement holds the result (its own from then on) and the prepared text query (may be NULL).
    void Hold(m_result* result, const char* query) {
        // Overwrites both pointers without releasing what they held, so it belongs on a statement
        // that has no result or query yet. The text is duplicated on the heap because callers pass
        // literals.
        lpstmt->pMsqlResult = result;
        lpstmt->pszQuery = query ? strdup(query) : nullptr;
    }
    // Leaves catalog and schema unrestricted. A null name or type goes in with SQL_NTS and means
    // no filter.
    SQLRETURN Tables(const char* name, const char* type) {
        return SQLTables(lpstmt, nullptr, 0, nullptr, 0, S(name), SQL_NTS, S(type), SQL_NTS);
    }
};

TEST_F(CatalogTest, TableListHasOdbcShapeAndOneRowPerTable) {
    fake::SetTables({"orders", "people", "pets"});
    ASSERT_EQ(SQL_SUCCESS, Tables(nullptr, nullptr)) << Diag(lpstmt);
    m_result* r = lpstmt->pMsqlResult;
    ASSERT_NE(nullptr, r);
    EXPECT_EQ((std::vector<std::string>{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"}),
              FieldNames(r));
    // The columns share one description, whatever they hold: nullable text of up to 255
    // characters.
    for (m_fdata* p = r->fieldData; p; p = p->next) {
        EXPECT_EQ(CHAR_TYPE, p->field.type);
        EXPECT_EQ(255, p->field.length);
        EXPECT_EQ(0, p->field.flags);
        EXPECT_STREQ("TABLE", p->field.table);
    }
    EXPECT_EQ(5, r->numFields);
    EXPECT_EQ(3, r->numRows);
    // Both cursors stand at the start, so a fetch begins with the first row and the first field.
    EXPECT_EQ(r->queryData, r->cursor);
    EXPECT_EQ(r->fieldData, r->fieldCursor);
    EXPECT_EQ((std::vector<std::vector<std::string>>{{kNull, kNull, "orders", "TABLE", kNull},
                                                     {kNull, kNull, "people", "TABLE", kNull},
                                                     {kNull, kNull, "pets", "TABLE", kNull}}),
              Rows(r));
    // The statement had no prepared text, so the call leaves a word of its own there. A text
    // already present is kept, as a later test shows.
    EXPECT_STREQ("TABLE", lpstmt->pszQuery);
    // The first connection of the process has socket 0, a valid one.
    ASSERT_EQ(1u, fake::CallsOf("msqlListTables").size());
    EXPECT_EQ("0", fake::CallsOf("msqlListTables")[0].args[0]);
}

TEST_F(CatalogTest, DatabaseWithoutTablesGivesColumnsAndNoRows) {
    // No table list was set. The result must still exist with its five columns, so that an
    // application can describe it before finding no rows.
    ASSERT_EQ(SQL_SUCCESS, Tables(nullptr, nullptr)) << Diag(lpstmt);
    EXPECT_EQ(5, lpstmt->pMsqlResult->numFields);
    EXPECT_EQ(0, lpstmt->pMsqlResult->numRows);
    EXPECT_EQ(nullptr, lpstmt->pMsqlResult->queryData);
    EXPECT_EQ(nullptr, lpstmt->pMsqlResult->cursor);
}

TEST_F(CatalogTest, TableListReplacesResultAndKeepsPreparedText) {
    m_result* pOld = fake::BuildResult({{"a", INT_TYPE, 4}}, {{"1"}});
    Hold(pOld, "select a from t");
    // Makes the current row point into the old result. Once that result is replaced the pointer
    // would dangle, so the call must clear it.
    lpstmt->sRow = msqlFetchRow(pOld);
    fake::SetTables({"t"});
    ASSERT_EQ(SQL_SUCCESS, Tables(nullptr, nullptr)) << Diag(lpstmt);
    EXPECT_NE(pOld, lpstmt->pMsqlResult); // the old one was released (the sanitizer build checks)
    EXPECT_EQ(nullptr, lpstmt->sRow);
    EXPECT_STREQ("select a from t", lpstmt->pszQuery);
    EXPECT_EQ(std::vector<std::string>{"t"}, Column(lpstmt->pMsqlResult, 2));
}

TEST_F(CatalogTest, TableListRefusedWithoutConnection) {
    // Either sign is enough to refuse. In the first case the socket number 0 would be valid, so
    // the flag alone decides; in the second the flag is set and the socket -1 decides.
    struct Case {
        std::int32_t fConnect;
        std::int32_t hClient;
    } cases[] = {{0, 0}, {1, -1}, {0, -1}};
    m_result* pOld = fake::BuildResult({{"a", INT_TYPE, 4}}, {{"1"}});
    Hold(pOld, nullptr);
    // Kept so that the connection can be restored before the fixture takes it down.
    const std::int32_t hSocket = lpdbc->hClient;
    for (const Case& c : cases) {
        lpdbc->fConnect = c.fConnect;
        lpdbc->hClient = c.hClient;
        EXPECT_EQ(SQL_ERROR, Tables(nullptr, nullptr));
        // Compared letter by letter, spelling included.
        EXPECT_EQ("HY000 [mSQL 2.x][SQLTables] not database connecction socket allocated!", Diag(lpstmt));
        // A refusal touches neither the result nor the query text, which is still null here.
        EXPECT_EQ(pOld, lpstmt->pMsqlResult);
        EXPECT_EQ(nullptr, lpstmt->pszQuery);
    }
    lpdbc->fConnect = 1;
    lpdbc->hClient = hSocket;
    // All three refusals came before the client library was asked for anything.
    EXPECT_TRUE(fake::CallsOf("msqlListTables").empty());
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLTables(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0));
}

TEST_F(CatalogTest, TableListFollowsNamePatternAndTypes) {
    // The pair b_c and bxc tells a wildcard underscore from an escaped one, and Mixed shows that
    // case is ignored.
    fake::SetTables({"a", "ab", "b_c", "bxc", "Mixed"});
    // A null name lists all tables, while an empty one matches none. An empty type, however,
    // filters nothing. Types may be quoted or bare, in a list and in either case: 'VIEW', 'TABLE'
    // finds the tables, while VIEW alone finds none because no view exists.
    struct Case {
        const char* name;
        const char* type;
        std::vector<std::string> expected;
    } cases[] = {
        {nullptr, nullptr, {"a", "ab", "b_c", "bxc", "Mixed"}},
        {"%", "", {"a", "ab", "b_c", "bxc", "Mixed"}},
        {"b%", nullptr, {"b_c", "bxc"}},
        {"b_c", nullptr, {"b_c", "bxc"}},
        {"b\\_c", nullptr, {"b_c"}},
        {"_", nullptr, {"a"}},
        {"%b%", nullptr, {"ab", "b_c", "bxc"}},
        {"mixed", nullptr, {"Mixed"}},
        {"", nullptr, {}},
        {"zzz", nullptr, {}},
        {nullptr, "VIEW", {}},
        {nullptr, "'VIEW', 'TABLE'", {"a", "ab", "b_c", "bxc", "Mixed"}},
        {"a%", "table", {"a", "ab"}},
        {nullptr, "SYSTEM TABLE", {}},
    };
    // One statement serves all cases, so each call also replaces the result of the one before.
    for (const Case& c : cases) {
        ASSERT_EQ(SQL_SUCCESS, Tables(c.name, c.type)) << Diag(lpstmt);
        EXPECT_EQ(c.expected, Column(lpstmt->pMsqlResult, 2))
            << (c.name ? c.name : "NULL") << " / " << (c.type ? c.type : "NULL");
    }
}

// Views live in the driver: the table list shows those of the connection's database with the type VIEW.
TEST_F(CatalogTest, TableListShowsTheDriversViews) {
    fake::SetTables({"emp"});
    // A second statement on the same connection creates the view, which shows that views belong to
    // the connection's database and not to the statement.
    SQLHSTMT h = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(hdbc, &h));
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(h, S("create view staff as select * from emp"), SQL_NTS)) << Diag(h);
    ASSERT_EQ(SQL_SUCCESS, Tables(nullptr, nullptr)) << Diag(lpstmt);
    EXPECT_EQ((std::vector<std::string>{"emp", "staff"}), Column(lpstmt->pMsqlResult, 2));
    EXPECT_EQ((std::vector<std::string>{"TABLE", "VIEW"}), Column(lpstmt->pMsqlResult, 3));
    // The type filter applies to views as well, so emp drops out.
    ASSERT_EQ(SQL_SUCCESS, Tables(nullptr, "VIEW"));
    EXPECT_EQ((std::vector<std::string>{"staff"}), Column(lpstmt->pMsqlResult, 2));
    // Removes the view again, and the following list shows that it is gone.
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(h, S("drop view staff"), SQL_NTS)) << Diag(h);
    ASSERT_EQ(SQL_SUCCESS, Tables(nullptr, "VIEW"));
    EXPECT_TRUE(Column(lpstmt->pMsqlResult, 2).empty());
    SQLFreeStmt(h, SQL_DROP);
}

TEST_F(CatalogTest, TableListEnumerations) {
    fake::SetTables({"t"});
    // Empty catalog, schema and name with the type % ask for the list of table types instead of
    // tables. Both types are listed although no view exists.
    ASSERT_EQ(SQL_SUCCESS, SQLTables(lpstmt, S(""), 0, S(""), 0, S(""), 0, S("%"), SQL_NTS));
    EXPECT_EQ((std::vector<std::string>{"TABLE", "VIEW"}), Column(lpstmt->pMsqlResult, 3));
    EXPECT_EQ((std::vector<std::string>{kNull, kNull}), Column(lpstmt->pMsqlResult, 2));
    // Here % stands in the catalog and then in the schema, which asks for their names. There are
    // none to list, so both results are empty.
    ASSERT_EQ(SQL_SUCCESS, SQLTables(lpstmt, S("%"), SQL_NTS, S(""), 0, S(""), 0, nullptr, 0));
    EXPECT_EQ(0, lpstmt->pMsqlResult->numRows);
    ASSERT_EQ(SQL_SUCCESS, SQLTables(lpstmt, S(""), 0, S("%"), SQL_NTS, S(""), 0, nullptr, 0));
    EXPECT_EQ(0, lpstmt->pMsqlResult->numRows);
    // The enumerations are answered without asking the server, although a table was set.
    EXPECT_TRUE(fake::CallsOf("msqlListTables").empty());
    // A length must be SQL_NTS or not negative, and -7 is neither.
    EXPECT_EQ(SQL_ERROR, SQLTables(lpstmt, nullptr, 0, nullptr, 0, S("t"), -7, nullptr, 0));
    EXPECT_EQ("S1090 [mSQL 2.x][SQLTables] invalid string or buffer length", Diag(lpstmt));
}

TEST(MatchPattern, WildcardsEscapesAndCase) {
    // The length bounds the pattern: abcdef with 3 is read as abc. A terminator ends it earlier,
    // so abc with 5 is still abc, and a negative length other than SQL_NTS matches nothing. The
    // pattern %a%a% needs two letters a, which xaxxa has and xax has not.
    struct Case {
        const char* pattern;
        SQLSMALLINT cb;
        const char* text;
        bool match;
    } cases[] = {
        {"%", SQL_NTS, "", true},          {"", SQL_NTS, "", true},
        {"", SQL_NTS, "a", false},         {"a%c", SQL_NTS, "abbbc", true},
        {"a%c", SQL_NTS, "abbbcd", false}, {"%a%a%", SQL_NTS, "xaxxa", true},
        {"%a%a%", SQL_NTS, "xax", false},  {"a_", SQL_NTS, "ab", true},
        {"a_", SQL_NTS, "a", false},       {"a\\%", SQL_NTS, "a%", true},
        {"a\\%", SQL_NTS, "ab", false},    {"ABC", SQL_NTS, "abc", true},
        {"abcdef", 3, "abc", true},        {"abc", 5, "abc", true},
        {"abc", -1, "abc", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.match, MatchPattern(S(c.pattern), c.cb, c.text)) << c.pattern << " ~ " << c.text;
}

// A key list needs its table: the call fails and the statement keeps the result it had.
TEST_F(CatalogTest, KeyListsWithoutATableAreRefusedAndKeepTheResult) {
    // Planted so that the checks below can tell whether a refused call released or replaced it.
    m_result* pOld = fake::BuildResult({{"a", INT_TYPE, 4}}, {{"1"}});
    Hold(pOld, "select a from t");
    EXPECT_EQ(SQL_ERROR, SQLPrimaryKeys(lpstmt, nullptr, 0, nullptr, 0, nullptr, SQL_NTS));
    EXPECT_EQ("S1009 [mSQL 2.x][SQLPrimaryKeys] Invalid use of null pointer", Diag(lpstmt));
    EXPECT_EQ(pOld, lpstmt->pMsqlResult);
    // Neither the primary nor the foreign table is named, which leaves nothing to search by.
    EXPECT_EQ(SQL_ERROR,
              SQLForeignKeys(lpstmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ("S1009 [mSQL 2.x][SQLForeignKeys] Invalid use of null pointer", Diag(lpstmt));
    // The table is given this time, so only the length can be at fault.
    EXPECT_EQ(SQL_ERROR, SQLPrimaryKeys(lpstmt, nullptr, 0, nullptr, 0, S("t"), -7));
    EXPECT_EQ("S1090 [mSQL 2.x][SQLPrimaryKeys] invalid string or buffer length", Diag(lpstmt));
    EXPECT_EQ(pOld, lpstmt->pMsqlResult);
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLPrimaryKeys(nullptr, nullptr, 0, nullptr, 0, S("t"), SQL_NTS));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLProcedures(nullptr, nullptr, 0, nullptr, 0, nullptr, 0));
}

// A table with an int, a text, a date and a money column, and a unique and a plain index.
class ColumnsTest : public CatalogTest {
  protected:
    // The base SetUp runs first, and the tables and fields are set on top of what it prepares.
    void SetUp() override {
        CatalogTest::SetUp();
        fake::SetTables({"people", "pets"});
        // The fake returns this one list for both tables. Indexes arrive in it as entries of
        // IDX_TYPE, which the column list has to leave out and the statistics have to pick up.
        fake::SetFields({{"id", INT_TYPE, 4, NOT_NULL_FLAG},
                         {"name", CHAR_TYPE, 40},
                         {"born", DATE_TYPE, 4},
                         {"pay", MONEY_TYPE, 8},
                         {"byname", IDX_TYPE, 0},
                         {"byid", IDX_TYPE, 0, UNIQUE_FLAG}});
    }
};

TEST_F(ColumnsTest, ColumnsDescribeEveryColumnOfMatchingTables) {
    // The pattern fits people but not pets, so the fields of just one table should be requested.
    ASSERT_EQ(SQL_SUCCESS, SQLColumns(lpstmt, nullptr, 0, nullptr, 0, S("peo%"), SQL_NTS, nullptr, 0))
        << Diag(lpstmt);
    m_result* r = lpstmt->pMsqlResult;
    EXPECT_EQ((std::vector<std::string>{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE",
                                        "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS",
                                        "NUM_PREC_RADIX", "NULLABLE", "REMARKS", "COLUMN_DEF",
                                        "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH",
                                        "ORDINAL_POSITION", "IS_NULLABLE"}),
              FieldNames(r));
    // NOT_NULL_FLAG turns id into NULLABLE 0 and NO; the others get 1 and YES. The length 40 of
    // name serves as size, buffer length and octet length. The date has type 9 with subtype 1, and
    // its buffer length 6 is that of three 16-bit fields, not the server's 4. The two index
    // entries give no rows.
    EXPECT_EQ((std::vector<std::vector<std::string>>{
                  {kNull, kNull, "people", "id", "4", "int", "10", "4", "0", "10", "0", kNull, kNull, "4",
                   kNull, kNull, "1", "NO"},
                  {kNull, kNull, "people", "name", "1", "char", "40", "40", kNull, kNull, "1", kNull, kNull,
                   "1", kNull, "40", "2", "YES"},
                  {kNull, kNull, "people", "born", "9", "date", "10", "6", kNull, kNull, "1", kNull, kNull,
                   "9", "1", kNull, "3", "YES"},
                  {kNull, kNull, "people", "pay", "7", "money", "15", "8", "2", "10", "1", kNull, kNull, "7",
                   kNull, kNull, "4", "YES"}}),
              Rows(r));
    auto fields = fake::CallsOf("msqlListFields");
    ASSERT_EQ(1u, fields.size());
    EXPECT_EQ("people", fields[0].args[1]);
}

TEST_F(ColumnsTest, ColumnsFilterByColumnPatternAndNullMeansAll) {
    // The pattern fits name and pay. It would fit byname too, but that is an index and stays out.
    ASSERT_EQ(SQL_SUCCESS, SQLColumns(lpstmt, nullptr, 0, nullptr, 0, nullptr, 0, S("%a%"), SQL_NTS));
    // Both tables; the ordinal stays the column's place in its table.
    EXPECT_EQ((std::vector<std::string>{"name", "pay", "name", "pay"}), Column(lpstmt->pMsqlResult, 3));
    EXPECT_EQ((std::vector<std::string>{"2", "4", "2", "4"}), Column(lpstmt->pMsqlResult, 16));
    EXPECT_EQ((std::vector<std::string>{"people", "people", "pets", "pets"}), Column(lpstmt->pMsqlResult, 2));
    ASSERT_EQ(SQL_SUCCESS, SQLColumns(lpstmt, nullptr, 0, nullptr, 0, S("nothing"), SQL_NTS, nullptr, 0));
    EXPECT_EQ(0, lpstmt->pMsqlResult->numRows);
    // As with the table list, a statement without a prepared text gets a word that names the kind
    // of result.
    EXPECT_STREQ("COLUMNS", lpstmt->pszQuery);
}

TEST_F(ColumnsTest, StatisticsListsTableThenUniqueThenOtherIndexes) {
    // The field list has byname before byid. The result turns them round, because unique indexes
    // come first.
    ASSERT_EQ(SQL_SUCCESS,
              SQLStatistics(lpstmt, nullptr, 0, nullptr, 0, S("people"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK))
        << Diag(lpstmt);
    EXPECT_EQ(13, lpstmt->pMsqlResult->numFields);
    // The first row stands for the table itself, with type 0 and no index name. NON_UNIQUE is 0
    // for byid and 1 for byname. The fake knows no columns for the indexes yet, so each keeps a
    // single row with ordinal 1 and a null column name.
    EXPECT_EQ(
        (std::vector<std::vector<std::string>>{
            {kNull, kNull, "people", kNull, kNull, kNull, "0", kNull, kNull, kNull, kNull, kNull, kNull},
            {kNull, kNull, "people", "0", kNull, "byid", "3", "1", kNull, kNull, kNull, kNull, kNull},
            {kNull, kNull, "people", "1", kNull, "byname", "3", "1", kNull, kNull, kNull, kNull, kNull}}),
        Rows(lpstmt->pMsqlResult));
    // SQL_INDEX_UNIQUE drops byname but not the row for the table, whose index name is null.
    // SQL_ENSURE is accepted like SQL_QUICK.
    ASSERT_EQ(SQL_SUCCESS, SQLStatistics(lpstmt, nullptr, 0, nullptr, 0, S("people"), SQL_NTS,
                                         SQL_INDEX_UNIQUE, SQL_ENSURE));
    EXPECT_EQ((std::vector<std::string>{kNull, "byid"}), Column(lpstmt->pMsqlResult, 5));
}

TEST_F(ColumnsTest, StatisticsNameEveryColumnAnIndexCovers) {
    // With the covered columns known, each index gives one row per column: one for the table, one
    // for byid and two for byname, four in all.
    fake::SetIndexColumns("byid", {"id"});
    fake::SetIndexColumns("byname", {"name", "born"});
    ASSERT_EQ(SQL_SUCCESS,
              SQLStatistics(lpstmt, nullptr, 0, nullptr, 0, S("people"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK))
        << Diag(lpstmt);
    EXPECT_EQ(
        (std::vector<std::vector<std::string>>{
            {kNull, kNull, "people", kNull, kNull, kNull, "0", kNull, kNull, kNull, kNull, kNull, kNull},
            {kNull, kNull, "people", "0", kNull, "byid", "3", "1", "id", "A", kNull, kNull, kNull},
            {kNull, kNull, "people", "1", kNull, "byname", "3", "1", "name", "A", kNull, kNull, kNull},
            {kNull, kNull, "people", "1", kNull, "byname", "3", "2", "born", "A", kNull, kNull, kNull}}),
        Rows(lpstmt->pMsqlResult));
    // One request for each index, in the order of the result.
    auto asked = fake::CallsOf("msqlListIndex");
    ASSERT_EQ(2u, asked.size());
    EXPECT_EQ("people", asked[0].args[1]);
    EXPECT_EQ("byid", asked[0].args[2]);
}

TEST_F(ColumnsTest, SpecialColumnsOfferRowidAsBestRowIdentifier) {
    // The scope 2 is SQL_SCOPE_SESSION and the last 2 is SQL_PC_PSEUDO, which marks _rowid as a
    // pseudo column. It is absent from the list that SQLColumns gives.
    ASSERT_EQ(SQL_SUCCESS, SQLSpecialColumns(lpstmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, S("people"),
                                             SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE))
        << Diag(lpstmt);
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"2", "_rowid", "4", "int", "10", "4", "0", "2"}}),
              Rows(lpstmt->pMsqlResult));
    // No column changes by itself when a row is updated, so the result has its eight columns and
    // no rows.
    ASSERT_EQ(SQL_SUCCESS, SQLSpecialColumns(lpstmt, SQL_ROWVER, nullptr, 0, nullptr, 0, S("people"), SQL_NTS,
                                             SQL_SCOPE_CURROW, SQL_NO_NULLS));
    EXPECT_EQ(8, lpstmt->pMsqlResult->numFields);
    EXPECT_EQ(0, lpstmt->pMsqlResult->numRows);
}

TEST_F(CatalogTest, CatalogArgumentChecks) {
    // Each call is wrapped in a function object so that calls with different signatures fit one
    // table. The lambdas run later, inside the loop, and read the fixture's statement at that
    // time.
    struct Case {
        std::function<SQLRETURN()> call;
        const char* diag;
    } cases[] = {
        {[&] { return SQLStatistics(lpstmt, nullptr, 0, nullptr, 0, nullptr, 0, SQL_INDEX_ALL, SQL_QUICK); },
         "S1009 [mSQL 2.x][SQLStatistics] NULL == szTableName"},
        {[&] { return SQLStatistics(lpstmt, nullptr, 0, nullptr, 0, S("t"), SQL_NTS, 5, SQL_QUICK); },
         "S1100 [mSQL 2.x][SQLStatistics] uniqueness option type out of range"},
        {[&] { return SQLStatistics(lpstmt, nullptr, 0, nullptr, 0, S("t"), SQL_NTS, SQL_INDEX_ALL, 7); },
         "S1101 [mSQL 2.x][SQLStatistics] accuracy option type out of range"},
        {[&] {
             // Only SQL_BEST_ROWID, 1, and SQL_ROWVER, 2, are column types, so 3 is just outside.
             return SQLSpecialColumns(lpstmt, 3, nullptr, 0, nullptr, 0, S("t"), SQL_NTS, SQL_SCOPE_CURROW,
                                      SQL_NULLABLE);
         },
         "S1097 [mSQL 2.x][SQLSpecialColumns] column type out of range"},
        {[&] {
             // The scopes run from 0 to 2.
             return SQLSpecialColumns(lpstmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, S("t"), SQL_NTS, 9,
                                      SQL_NULLABLE);
         },
         "S1098 [mSQL 2.x][SQLSpecialColumns] scope type out of range"},
        {[&] {
             // Two arguments are wrong here, the missing table and the nullability 4. The
             // diagnostic names the table, which fixes which check wins.
             return SQLSpecialColumns(lpstmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, nullptr, 0,
                                      SQL_SCOPE_CURROW, 4);
         },
         "S1009 [mSQL 2.x][SQLSpecialColumns] NULL == szTableName"},
        {[&] { return SQLColumns(lpstmt, nullptr, 0, nullptr, 0, S("t"), -5, nullptr, 0); },
         "S1090 [mSQL 2.x][SQLColumns] invalid string or buffer length"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SQL_ERROR, c.call());
        EXPECT_EQ(c.diag, Diag(lpstmt));
    }
    // None of the refused calls left a result behind.
    EXPECT_EQ(nullptr, lpstmt->pMsqlResult);
    // Clears only the flag. The socket is still open, so the flag has to be put back before the
    // fixture disconnects.
    lpdbc->fConnect = 0;
    EXPECT_EQ(SQL_ERROR, SQLColumns(lpstmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ("08003 [mSQL 2.x][SQLColumns] not connected", Diag(lpstmt));
    lpdbc->fConnect = 1;
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLColumns(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0));
}

// What mSQL has none of is an empty result of ODBC's columns, in ODBC's order.
TEST_F(CatalogTest, PrivilegesKeysAndProceduresAreEmptySetsOfOdbcShape) {
    // Pairs each call with the full list of columns it must return, since an application binds
    // these results by position.
    const struct {
        std::function<SQLRETURN()> call;
        std::vector<std::string> columns;
    } cases[] = {
        {[&] { return SQLColumnPrivileges(lpstmt, nullptr, 0, nullptr, 0, S("t"), SQL_NTS, nullptr, 0); },
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "GRANTOR", "GRANTEE", "PRIVILEGE",
          "IS_GRANTABLE"}},
        {[&] { return SQLTablePrivileges(lpstmt, nullptr, 0, nullptr, 0, S("t"), SQL_NTS); },
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "GRANTOR", "GRANTEE", "PRIVILEGE", "IS_GRANTABLE"}},
        {[&] { return SQLProcedureColumns(lpstmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); },
         {"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "COLUMN_NAME", "COLUMN_TYPE", "DATA_TYPE",
          "TYPE_NAME", "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE",
          "REMARKS", "COLUMN_DEF", "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH",
          "ORDINAL_POSITION", "IS_NULLABLE"}},
        {[&] { return SQLPrimaryKeys(lpstmt, nullptr, 0, nullptr, 0, S("t"), SQL_NTS); },
         {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "KEY_SEQ", "PK_NAME"}},
        {[&] {
             // Only the foreign table is named, which is enough; the call is refused only when
             // both are missing.
             return SQLForeignKeys(lpstmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, S("t"),
                                   SQL_NTS);
         },
         {"PKTABLE_CAT", "PKTABLE_SCHEM", "PKTABLE_NAME", "PKCOLUMN_NAME", "FKTABLE_CAT", "FKTABLE_SCHEM",
          "FKTABLE_NAME", "FKCOLUMN_NAME", "KEY_SEQ", "UPDATE_RULE", "DELETE_RULE", "FK_NAME", "PK_NAME",
          "DEFERRABILITY"}},
        {[&] { return SQLProcedures(lpstmt, nullptr, 0, nullptr, 0, S("%"), SQL_NTS); },
         {"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "NUM_INPUT_PARAMS", "NUM_OUTPUT_PARAMS",
          "NUM_RESULT_SETS", "REMARKS", "PROCEDURE_TYPE"}},
    };
    // The statement is reused without closing it, even after a fetch has reached the end of the
    // previous result.
    for (const auto& c : cases) {
        ASSERT_EQ(SQL_SUCCESS, c.call()) << c.columns[2];
        EXPECT_EQ(c.columns, FieldNames(lpstmt->pMsqlResult));
        EXPECT_EQ(0, lpstmt->pMsqlResult->numRows);
        // An empty result must also behave as one when fetched: the first fetch already reports
        // the end.
        EXPECT_EQ(SQL_NO_DATA_FOUND, SQLFetch(lpstmt));
    }
    // Being empty anyway does not excuse the call from needing a connection.
    lpdbc->fConnect = 0;
    EXPECT_EQ(SQL_ERROR, SQLProcedures(lpstmt, nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ("08003 [mSQL 2.x][SQLProcedures] not connected", Diag(lpstmt));
    lpdbc->fConnect = 1;
}

} // namespace
