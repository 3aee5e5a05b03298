// SQLGetInfo (every item, with the width ODBC documents for it), SQLGetTypeInfo and SQLDataSources.
#include <cstring>
#include <string>
#include <vector>

#include "tests/unit/test_util.h"

namespace {

// Tests what the driver says about itself, its types and its databases. SQLGetInfo is swept over
// two id ranges and held against a hand-written table of widths, then checked for particular
// values, truncation and refusals. SQLGetTypeInfo results are read straight from the statement's
// stored rows, and SQLDataSources walks the list of a fake server. The numeric widths are byte
// counts compared directly with the length the driver returns, while text items are marked 0 and
// checked by their terminator instead.
enum Width { kU16 = 2, kU32 = 4, kText = 0 };

// The items the driver answers and the width ODBC gives each of them, written from ODBC's
// documentation (not from the driver's table).
const struct {
    // An id may appear only once and must lie in 0 to 400 or 10000 to 10030. The sweep compares
    // the number of answered ids with the number of rows, so a duplicate or an id outside those
    // ranges makes the count fail.
    SQLUSMALLINT fInfoType;
    Width width;
} kDocumentedWidths[] = {
    {SQL_ACTIVE_CONNECTIONS, kU16},
    {SQL_ACTIVE_STATEMENTS, kU16},
    {SQL_DATA_SOURCE_NAME, kText},
    {SQL_DRIVER_NAME, kText},
    {SQL_DRIVER_VER, kText},
    {SQL_FETCH_DIRECTION, kU32},
    {SQL_ODBC_API_CONFORMANCE, kU16},
    {SQL_ROW_UPDATES, kText},
    {SQL_ODBC_SAG_CLI_CONFORMANCE, kU16},
    {SQL_SERVER_NAME, kText},
    {SQL_SEARCH_PATTERN_ESCAPE, kText},
    {SQL_ODBC_SQL_CONFORMANCE, kU16},
    {SQL_DATABASE_NAME, kText},
    {SQL_DBMS_NAME, kText},
    {SQL_DBMS_VER, kText},
    {SQL_ACCESSIBLE_TABLES, kText},
    {SQL_ACCESSIBLE_PROCEDURES, kText},
    {SQL_PROCEDURES, kText},
    {SQL_CONCAT_NULL_BEHAVIOR, kU16},
    {SQL_CURSOR_COMMIT_BEHAVIOR, kU16},
    {SQL_CURSOR_ROLLBACK_BEHAVIOR, kU16},
    {SQL_DATA_SOURCE_READ_ONLY, kText},
    {SQL_DEFAULT_TXN_ISOLATION, kU32},
    {SQL_EXPRESSIONS_IN_ORDERBY, kText},
    {SQL_IDENTIFIER_CASE, kU16},
    {SQL_IDENTIFIER_QUOTE_CHAR, kText},
    {SQL_MAX_COLUMN_NAME_LEN, kU16},
    {SQL_MAX_CURSOR_NAME_LEN, kU16},
    {SQL_MAX_OWNER_NAME_LEN, kU16},
    {SQL_MAX_PROCEDURE_NAME_LEN, kU16},
    {SQL_MAX_QUALIFIER_NAME_LEN, kU16},
    {SQL_MAX_TABLE_NAME_LEN, kU16},
    {SQL_MULT_RESULT_SETS, kText},
    {SQL_MULTIPLE_ACTIVE_TXN, kText},
    {SQL_OUTER_JOINS, kText},
    {SQL_OWNER_TERM, kText},
    {SQL_PROCEDURE_TERM, kText},
    {SQL_QUALIFIER_NAME_SEPARATOR, kText},
    {SQL_QUALIFIER_TERM, kText},
    {SQL_SCROLL_CONCURRENCY, kU32},
    {SQL_SCROLL_OPTIONS, kU32},
    {SQL_TABLE_TERM, kText},
    {SQL_TXN_CAPABLE, kU16},
    {SQL_USER_NAME, kText},
    {SQL_CONVERT_FUNCTIONS, kU32},
    {SQL_NUMERIC_FUNCTIONS, kU32},
    {SQL_STRING_FUNCTIONS, kU32},
    {SQL_SYSTEM_FUNCTIONS, kU32},
    {SQL_TIMEDATE_FUNCTIONS, kU32},
    {SQL_CONVERT_BIGINT, kU32},
    {SQL_CONVERT_BINARY, kU32},
    {SQL_CONVERT_BIT, kU32},
    {SQL_CONVERT_CHAR, kU32},
    {SQL_CONVERT_DATE, kU32},
    {SQL_CONVERT_DECIMAL, kU32},
    {SQL_CONVERT_DOUBLE, kU32},
    {SQL_CONVERT_FLOAT, kU32},
    {SQL_CONVERT_INTEGER, kU32},
    {SQL_CONVERT_LONGVARCHAR, kU32},
    {SQL_CONVERT_NUMERIC, kU32},
    {SQL_CONVERT_REAL, kU32},
    {SQL_CONVERT_SMALLINT, kU32},
    {SQL_CONVERT_TIME, kU32},
    {SQL_CONVERT_TIMESTAMP, kU32},
    {SQL_CONVERT_TINYINT, kU32},
    {SQL_CONVERT_VARBINARY, kU32},
    {SQL_CONVERT_VARCHAR, kU32},
    {SQL_CONVERT_LONGVARBINARY, kU32},
    {SQL_TXN_ISOLATION_OPTION, kU32},
    {SQL_ODBC_SQL_OPT_IEF, kText},
    {SQL_CORRELATION_NAME, kU16},
    {SQL_NON_NULLABLE_COLUMNS, kU16},
    {SQL_DRIVER_ODBC_VER, kText},
    {SQL_LOCK_TYPES, kU32},
    {SQL_POS_OPERATIONS, kU32},
    {SQL_POSITIONED_STATEMENTS, kU32},
    {SQL_GETDATA_EXTENSIONS, kU32},
    {SQL_BOOKMARK_PERSISTENCE, kU32},
    {SQL_STATIC_SENSITIVITY, kU32},
    {SQL_FILE_USAGE, kU16},
    {SQL_NULL_COLLATION, kU16},
    {SQL_ALTER_TABLE, kU32},
    {SQL_COLUMN_ALIAS, kText},
    {SQL_GROUP_BY, kU16},
    {SQL_KEYWORDS, kText},
    {SQL_ORDER_BY_COLUMNS_IN_SELECT, kText},
    {SQL_OWNER_USAGE, kU32},
    {SQL_QUALIFIER_USAGE, kU32},
    {SQL_QUOTED_IDENTIFIER_CASE, kU16},
    {SQL_SPECIAL_CHARACTERS, kText},
    {SQL_SUBQUERIES, kU32},
    {SQL_UNION, kU32},
    {SQL_MAX_COLUMNS_IN_GROUP_BY, kU16},
    {SQL_MAX_COLUMNS_IN_INDEX, kU16},
    {SQL_MAX_COLUMNS_IN_ORDER_BY, kU16},
    {SQL_MAX_COLUMNS_IN_SELECT, kU16},
    {SQL_MAX_COLUMNS_IN_TABLE, kU16},
    {SQL_MAX_INDEX_SIZE, kU32},
    {SQL_MAX_ROW_SIZE_INCLUDES_LONG, kText},
    {SQL_MAX_ROW_SIZE, kU32},
    {SQL_MAX_STATEMENT_LEN, kU32},
    {SQL_MAX_TABLES_IN_SELECT, kU16},
    {SQL_MAX_USER_NAME_LEN, kU16},
    {SQL_MAX_CHAR_LITERAL_LEN, kU32},
    {SQL_TIMEDATE_ADD_INTERVALS, kU32},
    {SQL_TIMEDATE_DIFF_INTERVALS, kU32},
    {SQL_NEED_LONG_DATA_LEN, kText},
    {SQL_MAX_BINARY_LITERAL_LEN, kU32},
    {SQL_LIKE_ESCAPE_CLAUSE, kText},
    {SQL_QUALIFIER_LOCATION, kU16},
    {115 /* SQL_OJ_CAPABILITIES */, kU32},
    {SQL_ACTIVE_ENVIRONMENTS, kU16},
    {SQL_DATETIME_LITERALS, kU32},
    {SQL_BATCH_ROW_COUNT, kU32},
    {SQL_BATCH_SUPPORT, kU32},
    {SQL_CREATE_TABLE, kU32},
    {SQL_CREATE_VIEW, kU32},
    {SQL_DROP_TABLE, kU32},
    {SQL_DROP_VIEW, kU32},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, kU32},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES2, kU32},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, kU32},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, kU32},
    {SQL_INFO_SCHEMA_VIEWS, kU32},
    {SQL_KEYSET_CURSOR_ATTRIBUTES1, kU32},
    {SQL_KEYSET_CURSOR_ATTRIBUTES2, kU32},
    {SQL_ODBC_INTERFACE_CONFORMANCE, kU32},
    {SQL_PARAM_ARRAY_ROW_COUNTS, kU32},
    {SQL_PARAM_ARRAY_SELECTS, kU32},
    {SQL_STATIC_CURSOR_ATTRIBUTES1, kU32},
    {SQL_STATIC_CURSOR_ATTRIBUTES2, kU32},
    {SQL_AGGREGATE_FUNCTIONS, kU32},
    {SQL_DDL_INDEX, kU32},
    {SQL_INSERT_STATEMENT, kU32},
    {SQL_CURSOR_SENSITIVITY, kU32},
    {SQL_DESCRIBE_PARAMETER, kText},
    {SQL_CATALOG_NAME, kText},
    {SQL_COLLATION_SEQ, kText},
    {SQL_MAX_IDENTIFIER_LEN, kU16},
    {SQL_ASYNC_MODE, kU32},
    {SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, kU32},
};

// Returns a pointer into the static table, or null for an id that is not listed. A plain value
// could not express "not listed", because 0 already means text.
const Width* DocumentedWidth(SQLUSMALLINT fInfoType) {
    for (const auto& item : kDocumentedWidths)
        if (item.fInfoType == fInfoType) return &item.width;
    return nullptr;
}

// Marks bytes the driver has not written. It is not zero, so untouched memory cannot pass for a
// text terminator. Comparisons with a char element cast it first: where char is signed the element
// reads -85, which would never equal 171.
const unsigned char kFill = 0xAB;

// The helpers report failures with EXPECT, so a wrong item is logged with its id and the rest of
// the test still runs.
class InfoTest : public testutil::ConnectedTest {
  protected:
    // Fetches a text item and checks that the returned length counts the characters without the
    // terminator. The length starts at -1, so a driver that never sets it fails even for an empty
    // text.
    std::string Text(SQLUSMALLINT fInfoType) {
        char sz[512];
        SQLSMALLINT cb = -1;
        EXPECT_EQ(SQL_SUCCESS, SQLGetInfo(hdbc, fInfoType, sz, sizeof sz, &cb)) << fInfoType;
        EXPECT_EQ(static_cast<SQLSMALLINT>(std::strlen(sz)), cb);
        return sz;
    }
    // Lets the returned length decide how the bytes are read: 2 means a 16-bit value, anything
    // else is read as 32 bits. Both come back as SQLUINTEGER, so callers cast their expected
    // constants to that type. The width itself is checked by the sweep, not here.
    SQLUINTEGER Number(SQLUSMALLINT fInfoType) {
        unsigned char buffer[8];
        std::memset(buffer, 0, sizeof buffer);
        SQLSMALLINT cb = -1;
        EXPECT_EQ(SQL_SUCCESS, SQLGetInfo(hdbc, fInfoType, buffer, sizeof buffer, &cb)) << fInfoType;
        if (cb == 2) {
            SQLUSMALLINT value;
            // Copying only the two bytes written gives the right number in either byte order, and
            // memcpy avoids reading a byte array through a wider type.
            std::memcpy(&value, buffer, 2);
            return value;
        }
        SQLUINTEGER value;
        std::memcpy(&value, buffer, 4);
        return value;
    }
};

// Works in both directions: an answered id must be in the table with the right width, and a
// refused id must not be in it. Adding an item to the driver therefore needs a new row in
// kDocumentedWidths.
TEST_F(InfoTest, EveryAnsweredItemHasItsDocumentedWidth) {
    std::vector<SQLUSMALLINT> items;
    // The ranges include ids the driver does not know, so the refusal path is exercised as well as
    // the answers.
    for (int i = 0; i <= 400; i++)
        items.push_back(static_cast<SQLUSMALLINT>(i));
    for (int i = 10000; i <= 10030; i++)
        items.push_back(static_cast<SQLUSMALLINT>(i));
    std::size_t ciAnswered = 0;
    for (SQLUSMALLINT fInfoType : items) {
        // Larger than the 512 bytes offered to the driver, and refilled for each id so that one
        // item's bytes cannot satisfy the checks of the next.
        unsigned char buffer[600];
        std::memset(buffer, kFill, sizeof buffer);
        SQLSMALLINT cb = -1;
        SQLRETURN rc = SQLGetInfo(hdbc, fInfoType, buffer, 512, &cb);
        const Width* pWidth = DocumentedWidth(fInfoType);
        // A refusal must carry exactly this diagnostic; another error, such as a lost connection,
        // fails the test instead of passing as an unknown id.
        if (rc == SQL_ERROR) {
            EXPECT_EQ("S1096 [mSQL 2.x][SQLGetInfo] information type out of range",
                      testutil::Diag(nullptr, hdbc, nullptr))
                << fInfoType;
            EXPECT_EQ(nullptr, pWidth) << "item " << fInfoType << " is not answered";
            continue;
        }
        ciAnswered++;
        ASSERT_EQ(SQL_SUCCESS, rc) << "item " << fInfoType;
        // Must stay an ASSERT: the pointer is dereferenced just below.
        ASSERT_NE(nullptr, pWidth) << "item " << fInfoType << " answered, but its width is not in the test";
        if (*pWidth == kText) {
            // The distance from the start of the buffer to the first zero byte is the text length,
            // so "mSQL" has its terminator at offset 4 and must report 4.
            const void* nul = std::memchr(buffer, '\0', 512);
            ASSERT_NE(nullptr, nul) << "item " << fInfoType << " text not terminated";
            EXPECT_EQ(static_cast<const unsigned char*>(nul) - buffer, cb) << "item " << fInfoType;
        } else {
            EXPECT_EQ(*pWidth, cb) << "item " << fInfoType;
            // The two bytes after the value must still hold the fill. For a 16-bit item these are
            // bytes 2 and 3, so a driver that stores 32 bits there is caught even if it reports a
            // length of 2.
            EXPECT_EQ(kFill, buffer[*pWidth])
                << "item " << fInfoType << " wrote past " << *pWidth << " bytes";
            EXPECT_EQ(kFill, buffer[*pWidth + 1]) << "item " << fInfoType;
        }
    }
    // Every answered id was found in the table above, so equal counts mean that no row was left
    // unanswered.
    EXPECT_EQ(sizeof kDocumentedWidths / sizeof kDocumentedWidths[0], ciAnswered);
}

// Fixes the literal answers, so a change to one of them has to be made here too. The connection
// texts are those of the fixture's own connection to "db".
TEST_F(InfoTest, ValuesClientsDependOn) {
    EXPECT_EQ("02.50", Text(SQL_DRIVER_ODBC_VER));
    EXPECT_EQ("mSQL", Text(SQL_DBMS_NAME));
    EXPECT_EQ("libquelmint.so", Text(SQL_DRIVER_NAME));
    EXPECT_EQ("db", Text(SQL_DATABASE_NAME));
    EXPECT_EQ("db", Text(SQL_DATA_SOURCE_NAME));
    EXPECT_EQ("", Text(SQL_USER_NAME));
    EXPECT_EQ("localhost", Text(SQL_SERVER_NAME));
    EXPECT_EQ("N", Text(SQL_DESCRIBE_PARAMETER));
    EXPECT_EQ("N", Text(SQL_NEED_LONG_DATA_LEN));
    // A single space is ODBC's way of saying that quoted identifiers are not supported; an empty
    // string would not mean the same.
    EXPECT_EQ(" ", Text(SQL_IDENTIFIER_QUOTE_CHAR));
    EXPECT_EQ(static_cast<SQLUINTEGER>(SQL_CB_PRESERVE), Number(SQL_CURSOR_COMMIT_BEHAVIOR));
    EXPECT_EQ(static_cast<SQLUINTEGER>(SQL_CB_PRESERVE), Number(SQL_CURSOR_ROLLBACK_BEHAVIOR));
    EXPECT_EQ(static_cast<SQLUINTEGER>(SQL_TC_ALL), Number(SQL_TXN_CAPABLE));
    // The six direction bits add up to 1 + 2 + 4 + 8 + 16 + 32 = 63. The comparison is exact, so
    // an extra bit, such as one for bookmarks, fails as surely as a missing one.
    EXPECT_EQ(static_cast<SQLUINTEGER>(SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST |
                                       SQL_FD_FETCH_PRIOR | SQL_FD_FETCH_ABSOLUTE | SQL_FD_FETCH_RELATIVE),
              Number(SQL_FETCH_DIRECTION));
    // Bits 1 and 16, so 17: neither keyset-driven nor dynamic cursors are claimed.
    EXPECT_EQ(static_cast<SQLUINTEGER>(SQL_SO_FORWARD_ONLY | SQL_SO_STATIC), Number(SQL_SCROLL_OPTIONS));
    EXPECT_EQ(35u, Number(SQL_MAX_TABLE_NAME_LEN));
    EXPECT_EQ(35u, Number(SQL_MAX_COLUMN_NAME_LEN));
    // Bits 1, 2 and 8, so 11. The block bit, 4, is left out of the claim.
    EXPECT_EQ(static_cast<SQLUINTEGER>(SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND),
              Number(SQL_GETDATA_EXTENSIONS));
}

// The data source name carries user, database and host in one string. The part before the @ splits
// at its dot into "joe" and "shop"; the host after the @ keeps its own dot. The data source name
// itself is returned unsplit.
TEST_F(InfoTest, ConnectionTextsFollowTheConnect) {
    // The fixture has already connected this handle, and ODBC refuses a second connect on a handle
    // in use.
    SQLDisconnect(hdbc);
    ASSERT_EQ(SQL_SUCCESS,
              SQLConnect(hdbc, (SQLCHAR*)"joe.shop@db.example", SQL_NTS, nullptr, 0, nullptr, 0));
    EXPECT_EQ("joe.shop@db.example", Text(SQL_DATA_SOURCE_NAME));
    EXPECT_EQ("joe", Text(SQL_USER_NAME));
    EXPECT_EQ("db.example", Text(SQL_SERVER_NAME));
    EXPECT_EQ("shop", Text(SQL_DATABASE_NAME));
}

// Walks the buffer size around the 5 bytes that "mSQL" needs with its terminator: 3 and 4 cut the
// text, 5 holds it.
TEST_F(InfoTest, TextCutToBufferWithWarning) {
    char sz[8];
    SQLSMALLINT cb = 0;
    std::memset(sz, kFill, sizeof sz);
    // Three bytes hold "mS" and the terminator. The fourth byte must keep its fill, and the length
    // reports the full 4 characters, so a caller can allocate 5 and ask again.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetInfo(hdbc, SQL_DBMS_NAME, sz, 3, &cb));
    EXPECT_STREQ("mS", sz);
    EXPECT_EQ(static_cast<char>(kFill), sz[3]);
    EXPECT_EQ(4, cb);
    EXPECT_EQ("01004 [mSQL 2.x][SQLGetInfo] data truncated", testutil::Diag(nullptr, hdbc, nullptr));
    // Four bytes equal the text length but leave no room for the terminator, so this is still a
    // cut.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetInfo(hdbc, SQL_DBMS_NAME, sz, 4, &cb));
    EXPECT_STREQ("mSQ", sz);
    EXPECT_EQ(SQL_SUCCESS, SQLGetInfo(hdbc, SQL_DBMS_NAME, sz, 5, &cb));
    EXPECT_STREQ("mSQL", sz);
    cb = 0;
    // With no buffer the call only reports the length. Nothing is cut, so it returns plain success
    // and not the truncation warning.
    EXPECT_EQ(SQL_SUCCESS, SQLGetInfo(hdbc, SQL_KEYWORDS, nullptr, 0, &cb));
    EXPECT_GT(cb, 10);
    // A negative size is an error in itself, even though the buffer is valid.
    EXPECT_EQ(SQL_ERROR, SQLGetInfo(hdbc, SQL_DBMS_NAME, sz, -1, &cb));
    EXPECT_EQ("S1090 [mSQL 2.x][SQLGetInfo] invalid string or buffer length",
              testutil::Diag(nullptr, hdbc, nullptr));
}

// Separates three refusals: an unknown id on a live connection, a valid handle that is not
// connected, and no handle at all. Only the first two leave a diagnostic to read, since a null
// handle has nowhere to keep one.
TEST_F(InfoTest, UnknownItemAndNoConnection) {
    SQLUINTEGER value = 0;
    // 9999 lies between the two ranges of the sweep, so it is not covered there.
    EXPECT_EQ(SQL_ERROR, SQLGetInfo(hdbc, 9999, &value, sizeof value, nullptr));
    EXPECT_EQ("S1096 [mSQL 2.x][SQLGetInfo] information type out of range",
              testutil::Diag(nullptr, hdbc, nullptr));
    // Disconnecting leaves the handle allocated, which is why the next call gives SQL_ERROR with
    // state 08003 and not SQL_INVALID_HANDLE.
    SQLDisconnect(hdbc);
    EXPECT_EQ(SQL_ERROR, SQLGetInfo(hdbc, SQL_DBMS_NAME, &value, sizeof value, nullptr));
    EXPECT_EQ("08003 [mSQL 2.x][SQLGetInfo] not connected", testutil::Diag(nullptr, hdbc, nullptr));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLGetInfo(nullptr, SQL_DBMS_NAME, &value, sizeof value, nullptr));
}

// ---- SQLGetTypeInfo ----

class TypeInfoTest : public testutil::OneStatementTest {
  protected:
    // Column col of every row of the statement's result.
    std::vector<std::string> Column(int col) {
        // Walks the stored row list directly instead of fetching, so the cursor is not involved
        // and col counts from 0, unlike ODBC column numbers. A null cell becomes "(null)", which
        // lets whole columns be compared as strings.
        std::vector<std::string> out;
        for (m_data* p = lpstmt->pMsqlResult->queryData; p; p = p->next)
            out.push_back(p->data[col] ? p->data[col] : "(null)");
        return out;
    }
};

// Compares whole columns, so each list below is in row order and its positions refer to the type
// names in column 0. A new type needs an entry at the same position in every list.
TEST_F(TypeInfoTest, AllTypesInOdbcShapeSortedByDataType) {
    ASSERT_EQ(SQL_SUCCESS, SQLGetTypeInfo(lpstmt, SQL_ALL_TYPES)) << Diag(lpstmt);
    std::vector<std::string> names;
    for (m_fdata* p = lpstmt->pMsqlResult->fieldData; p; p = p->next)
        names.push_back(p->field.name);
    EXPECT_EQ(
        (std::vector<std::string>{"TYPE_NAME", "DATA_TYPE", "COLUMN_SIZE", "LITERAL_PREFIX", "LITERAL_SUFFIX",
                                  "CREATE_PARAMS", "NULLABLE", "CASE_SENSITIVE", "SEARCHABLE",
                                  "UNSIGNED_ATTRIBUTE", "FIXED_PREC_SCALE", "AUTO_UNIQUE_VALUE",
                                  "LOCAL_TYPE_NAME", "MINIMUM_SCALE", "MAXIMUM_SCALE", "SQL_DATA_TYPE",
                                  "SQL_DATETIME_SUB", "NUM_PREC_RADIX", "INTERVAL_PRECISION"}),
        names);
    EXPECT_EQ((std::vector<std::string>{"uint", "text", "char", "int", "real", "money", "date", "time"}),
              Column(0));
    // Rows ascend by number, not as text. real and money share type 7, so their order relative to
    // each other is fixed only by this expectation.
    EXPECT_EQ((std::vector<std::string>{"-5", "-1", "1", "4", "7", "7", "9", "10"}), Column(1));
    const std::vector<std::string> createParams = Column(5);
    EXPECT_EQ("length", createParams[1]); // text(n)
    EXPECT_EQ("length", createParams[2]); // char(n)
    // Only text, char, date and time literals are quoted; the four numeric types have a null
    // prefix.
    EXPECT_EQ((std::vector<std::string>{"(null)", "'", "'", "(null)", "(null)", "(null)", "'", "'"}),
              Column(3));
    // Unsigned is 1 for uint and 0 for the signed numbers. It is null, not 0, where a sign has no
    // meaning.
    EXPECT_EQ((std::vector<std::string>{"1", "(null)", "(null)", "0", "0", "0", "(null)", "(null)"}),
              Column(9));
    // date and time differ from DATA_TYPE here: both report the general datetime code 9, and the
    // subcode in column 16 tells them apart, 1 for date and 2 for time.
    EXPECT_EQ((std::vector<std::string>{"-5", "-1", "1", "4", "7", "7", "9", "9"}), Column(15));
    EXPECT_EQ(
        (std::vector<std::string>{"(null)", "(null)", "(null)", "(null)", "(null)", "(null)", "1", "2"}),
        Column(16));
    // The application passed no SQL, yet the statement holds this text as its query.
    EXPECT_STREQ("TYPEINFO", lpstmt->pszQuery);
}

// Both the ODBC 2 and the ODBC 3 code for date find the same row. A type mSQL lacks, such as
// SQL_VARCHAR, is not an error: the call succeeds with an empty result.
TEST_F(TypeInfoTest, OneTypeOrNone) {
    struct Case {
        SQLSMALLINT fSqlType;
        std::vector<std::string> names;
    } cases[] = {
        {SQL_DATE, {"date"}},        {SQL_TYPE_DATE, {"date"}}, {SQL_TYPE_TIME, {"time"}},
        {SQL_INTEGER, {"int"}},      {SQL_BIGINT, {"uint"}},    {SQL_CHAR, {"char"}},
        {SQL_LONGVARCHAR, {"text"}}, {SQL_VARCHAR, {}},         {SQL_TYPE_TIMESTAMP, {}},
        {SQL_WVARCHAR, {}},
    };
    // The statement is reused without being closed, so each call has to replace the result of the
    // one before.
    for (const Case& c : cases) {
        ASSERT_EQ(SQL_SUCCESS, SQLGetTypeInfo(lpstmt, c.fSqlType)) << Diag(lpstmt);
        // An empty result must still describe all 19 columns, because applications bind them
        // before they fetch.
        EXPECT_EQ(19, lpstmt->pMsqlResult->numFields);
        EXPECT_EQ(c.names, Column(0)) << c.fSqlType;
    }
}

// ---- SQLDataSources ----

class DataSourcesTest : public testing::Test {
  protected:
    // Only an environment is allocated, since listing data sources needs no connection handle. The
    // names are deliberately not in alphabetical order: the tests expect them back in the server's
    // order.
    void SetUp() override {
        fake::Reset();
        ASSERT_EQ(SQL_SUCCESS, SQLAllocEnv(&henv));
        fake::SetDatabases({"test", "shop"});
    }
    void TearDown() override {
        // Ends any enumeration, so the next test starts without a list.
        char sz[64];
        // Needs a live environment, so it has to run before SQLFreeEnv.
        while (SQLDataSources(henv, SQL_FETCH_NEXT, (SQLCHAR*)sz, sizeof sz, nullptr, nullptr, 0, nullptr) !=
               SQL_NO_DATA_FOUND) {
        }
        SQLFreeEnv(henv);
        fake::Reset();
    }
    // Makes one enumeration step and hands back the name. Buffers start empty and lengths at -1,
    // so values that were not written show up. Description and lengths are checked only on
    // SQL_SUCCESS, because the end of the list is a normal outcome the tests ask for.
    SQLRETURN Next(SQLUSMALLINT fDir, std::string* name) {
        char szDSN[64] = "", szDesc[64] = "";
        SQLSMALLINT cbDSN = -1, cbDesc = -1;
        SQLRETURN rc = SQLDataSources(henv, fDir, (SQLCHAR*)szDSN, sizeof szDSN, &cbDSN, (SQLCHAR*)szDesc,
                                      sizeof szDesc, &cbDesc);
        *name = szDSN;
        if (rc == SQL_SUCCESS) {
            EXPECT_STREQ("msql2", szDesc);
            EXPECT_EQ(5, cbDesc);
            EXPECT_EQ(static_cast<SQLSMALLINT>(name->size()), cbDSN);
        }
        return rc;
    }
    SQLHENV henv = nullptr;
};

// Covers one full pass, then looks at the fake server's call record to see what that pass cost.
TEST_F(DataSourcesTest, ListsDatabasesOfLocalServer) {
    testutil::TraceCapture trace(2);
    std::string name;
    EXPECT_EQ(SQL_SUCCESS, Next(SQL_FETCH_FIRST, &name));
    EXPECT_EQ("test", name);
    EXPECT_EQ(SQL_SUCCESS, Next(SQL_FETCH_NEXT, &name));
    EXPECT_EQ("shop", name);
    EXPECT_EQ(SQL_NO_DATA_FOUND, Next(SQL_FETCH_NEXT, &name));
    // Even at level 2, the most detailed, the enumeration writes nothing to the trace.
    EXPECT_EQ("", trace.Stop());
    // Every call connects to the local server and closes the connection again.
    EXPECT_EQ(3u, fake::CallsOf("msqlConnect").size());
    // The null host is recorded as "(null)"; for msqlConnect it means the local server.
    EXPECT_EQ("(null)", fake::CallsOf("msqlConnect")[0].args[0]);
    EXPECT_EQ(3u, fake::CallsOf("msqlClose").size());
    // The names are asked for once, on the first call. The later steps use the list already held,
    // although they connect again.
    EXPECT_EQ(1u, fake::CallsOf("msqlListDBs").size());
}

TEST_F(DataSourcesTest, FirstRestartsAndNextWithoutListStarts) {
    std::string name;
    // With no list yet, SQL_FETCH_NEXT acts like SQL_FETCH_FIRST. The SQL_FETCH_FIRST that follows
    // returns "test" again instead of moving on to "shop".
    EXPECT_EQ(SQL_SUCCESS, Next(SQL_FETCH_NEXT, &name));
    EXPECT_EQ("test", name);
    EXPECT_EQ(SQL_SUCCESS, Next(SQL_FETCH_FIRST, &name));
    EXPECT_EQ("test", name);
    EXPECT_EQ(SQL_SUCCESS, Next(SQL_FETCH_NEXT, &name));
    EXPECT_EQ("shop", name);
    EXPECT_EQ(SQL_NO_DATA_FOUND, Next(SQL_FETCH_NEXT, &name));
    // A restart has to ask the server again: names kept from the earlier pass would give
    // SQL_SUCCESS here.
    fake::SetDatabases({});
    EXPECT_EQ(SQL_NO_DATA_FOUND, Next(SQL_FETCH_FIRST, &name));
}

// After "test" has been read, each refused call must leave both the caller's buffer and the place
// in the list alone.
TEST_F(DataSourcesTest, FailuresWriteNothingAndKeepThePosition) {
    std::string name;
    EXPECT_EQ(SQL_SUCCESS, Next(SQL_FETCH_FIRST, &name));
    char szDSN[16] = "untouched";
    // 3 is neither SQL_FETCH_NEXT (1) nor SQL_FETCH_FIRST (2).
    EXPECT_EQ(SQL_ERROR,
              SQLDataSources(henv, 3, (SQLCHAR*)szDSN, sizeof szDSN, nullptr, nullptr, 0, nullptr));
    EXPECT_EQ(SQL_ERROR,
              SQLDataSources(henv, SQL_FETCH_NEXT, (SQLCHAR*)szDSN, -1, nullptr, nullptr, 0, nullptr));
    // The name buffer is valid this time and only the description size is negative, so both sizes
    // must be checked before the name is written.
    EXPECT_EQ(SQL_ERROR, SQLDataSources(henv, SQL_FETCH_NEXT, (SQLCHAR*)szDSN, sizeof szDSN, nullptr, nullptr,
                                        -2, nullptr));
    // The arguments are now correct and the server is what fails, which shows the position also
    // survives a lost connection attempt.
    fake::FailNextConnect("Can't connect to local MSQL server");
    EXPECT_EQ(SQL_ERROR, SQLDataSources(henv, SQL_FETCH_NEXT, (SQLCHAR*)szDSN, sizeof szDSN, nullptr, nullptr,
                                        0, nullptr));
    EXPECT_STREQ("untouched", szDSN);
    EXPECT_EQ(SQL_INVALID_HANDLE,
              SQLDataSources(nullptr, SQL_FETCH_FIRST, nullptr, 0, nullptr, nullptr, 0, nullptr));
    // "shop" directly follows "test": had a failed call advanced the position, this would be the
    // end of the list.
    EXPECT_EQ(SQL_SUCCESS, Next(SQL_FETCH_NEXT, &name));
    EXPECT_EQ("shop", name);
}

// The name gets too little room and the description exactly enough, so the single warning comes
// from the name alone.
TEST_F(DataSourcesTest, NamesCutToBufferStayTerminated) {
    char szDSN[8];
    char szDesc[8];
    std::memset(szDSN, kFill, sizeof szDSN);
    std::memset(szDesc, kFill, sizeof szDesc);
    SQLSMALLINT cbDSN = 0, cbDesc = 0;
    // Four bytes hold "tes" and the terminator, with the full length 4 reported. Six bytes are
    // just enough for "msql2" and its terminator.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLDataSources(henv, SQL_FETCH_FIRST, (SQLCHAR*)szDSN, 4, &cbDSN,
                                                    (SQLCHAR*)szDesc, 6, &cbDesc));
    EXPECT_STREQ("tes", szDSN);
    EXPECT_EQ(static_cast<char>(kFill), szDSN[4]);
    EXPECT_EQ(4, cbDSN);
    EXPECT_STREQ("msql2", szDesc);
    EXPECT_EQ(5, cbDesc);
    EXPECT_EQ("01004 [mSQL 2.x][SQLDataSources] data truncated", testutil::Diag(henv, nullptr, nullptr));
    // Null buffers: only the lengths.
    EXPECT_EQ(SQL_SUCCESS, SQLDataSources(henv, SQL_FETCH_NEXT, nullptr, 10, &cbDSN, nullptr, 10, &cbDesc));
    EXPECT_EQ(4, cbDSN);
}

} // namespace
