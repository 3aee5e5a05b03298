// SQLNumResultCols, SQLDescribeCol, SQLColAttributes and SQLRowCount against results built as the
// client library builds them.
#include <cstring>

#include "driver/types.h"
#include "tests/unit/test_results_fixture.h"

namespace {

using resultstest::AllTypeFields;
using resultstest::ResultsTest;

// An alias, so that these tests are listed under the name DescribeTest while the fixture behind
// them stays ResultsTest.
typedef ResultsTest DescribeTest;

// Three states are told apart: without a statement text the call fails but still sets the count to
// 0, an insert succeeds with 0 columns, and a select gives the number of fields in its result.
TEST_F(DescribeTest, NumResultColsByStatementState) {
    SQLSMALLINT ccol = 99;
    LPSTMT never = MakeEmpty(nullptr);
    EXPECT_EQ(SQL_ERROR, SQLNumResultCols(never, &ccol));
    EXPECT_EQ(0, ccol);
    EXPECT_EQ("S1010 [mSQL 2.x][SQLNumResultCols] no prepared statement", Diag(never));

    // Set back to 99, because the failed call above already left 0 and the 0 expected next would
    // prove nothing.
    ccol = 99;
    LPSTMT insert = MakeEmpty("insert into t values (1)");
    EXPECT_RC(SQL_SUCCESS, SQLNumResultCols(insert, &ccol), nullptr, nullptr, insert);
    EXPECT_EQ(0, ccol);

    LPSTMT select = Make(AllTypeFields(), {});
    EXPECT_RC(SQL_SUCCESS, SQLNumResultCols(select, &ccol), nullptr, nullptr, select);
    EXPECT_EQ(12, ccol);

    EXPECT_EQ(SQL_ERROR, SQLNumResultCols(select, nullptr));
    EXPECT_EQ("S1009 [mSQL 2.x][SQLNumResultCols] pccol must not be NULL", Diag(select));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLNumResultCols(nullptr, &ccol));
}

// What SQLDescribeCol should answer for one column. precision is compared with cbColDef, which is
// therefore not the byte length of the field; the scale is expected to be 0 throughout and has no
// member.
struct DescribeCase {
    const char* name;
    int sqlType; // 0: no SQL type, SQLDescribeCol refuses with "S1097"
    int precision;
    int nullable;
};

TEST_F(DescribeTest, EveryMsqlType) {
    // The rows must stand in the order of AllTypeFields, because the loop pairs them with columns
    // by position only. The name check catches a row that has slipped.
    const DescribeCase cases[] = {
        {"i", SQL_INTEGER, 10, SQL_NO_NULLS}, {"c", SQL_CHAR, 40, SQL_NULLABLE},
        {"r", SQL_REAL, 16, SQL_NULLABLE},   {"t", SQL_LONGVARCHAR, 2147483647, SQL_NULLABLE},
        {"d", SQL_DATE, 10, SQL_NULLABLE},   {"u", SQL_BIGINT, 10, SQL_NULLABLE},
        {"m", SQL_REAL, 16, SQL_NULLABLE},   {"tm", SQL_TIME, 8, SQL_NULLABLE},
        {"id", 0, 0, SQL_NULLABLE},          {"n", 0, 0, SQL_NULLABLE},
        {"x", 0, 0, SQL_NULLABLE},           {"z", 0, 0, SQL_NULLABLE},
    };
    LPSTMT lpstmt = Make(AllTypeFields(), {});
    SQLUSMALLINT icol = 0;
    for (const DescribeCase& c : cases) {
        // Column numbers start at 1, so the counter is raised before its first use: "i" is column
        // 1 and "z" column 12.
        icol++;
        SQLCHAR name[32];
        // Preset to values that are not expected back, so that an output the driver forgets to
        // write shows up as a mismatch.
        SQLSMALLINT cbName = -1, fSqlType = -1, ibScale = -1, fNullable = -1;
        SQLULEN cbColDef = 99;
        SQLRETURN rc = SQLDescribeCol(lpstmt, icol, name, sizeof name, &cbName, &fSqlType, &cbColDef,
                                      &ibScale, &fNullable);
        // Checked before the return code is looked at, since the name and its length are due even
        // for a column such as "id", where the call ends in SQL_ERROR.
        EXPECT_STREQ(c.name, (char*)name) << c.name; // written before the type is examined
        EXPECT_EQ((SQLSMALLINT)std::strlen(c.name), cbName) << c.name;
        if (c.sqlType == 0) {
            EXPECT_EQ(SQL_ERROR, rc) << c.name;
            EXPECT_EQ("S1097 [mSQL 2.x][SQLDescribeCol] invalid column type detected", Diag(lpstmt));
            // Without pfSqlType the type is not examined.
            EXPECT_RC(SQL_SUCCESS,
                      SQLDescribeCol(lpstmt, icol, nullptr, 0, nullptr, nullptr, &cbColDef, nullptr, nullptr),
                      nullptr, nullptr, lpstmt);
            // The same column now succeeds, with a precision of 0 for a type that has no SQL
            // counterpart.
            EXPECT_EQ(0u, cbColDef);
            continue;
        }
        EXPECT_EQ(SQL_SUCCESS, rc) << c.name << " " << Diag(lpstmt);
        EXPECT_EQ(c.sqlType, fSqlType) << c.name;
        EXPECT_EQ((SQLULEN)c.precision, cbColDef) << c.name;
        EXPECT_EQ(0, ibScale) << c.name;
        EXPECT_EQ(c.nullable, fNullable) << c.name;
        // Every success leaves the field cursor at the first column.
        m_field* first = msqlFetchField(lpstmt->pMsqlResult);
        // msqlFetchField also moves the cursor on by one, so each further pass shows that
        // SQLDescribeCol puts it back itself and does not just leave it where it was. A null
        // pointer would mean that the cursor stood behind the last field.
        ASSERT_NE(nullptr, first);
        EXPECT_STREQ("i", first->name);
    }
}

// The outputs are filled with 7 and "garbage" first, so that the zeros and the empty name
// afterwards can only come from the failing call.
TEST_F(DescribeTest, DescribeColFailuresClearTheOutputs) {
    LPSTMT noResult = MakeEmpty("insert into t values (1)");
    SQLCHAR name[16] = "garbage";
    SQLSMALLINT cbName = 7, fSqlType = 7, ibScale = 7, fNullable = 7;
    SQLULEN cbColDef = 7;
    EXPECT_EQ(SQL_ERROR, SQLDescribeCol(noResult, 1, name, sizeof name, &cbName, &fSqlType, &cbColDef,
                                        &ibScale, &fNullable));
    EXPECT_EQ("S1010 [mSQL 2.x][SQLDescribeCol] no prepared statement", Diag(noResult));
    EXPECT_EQ('\0', name[0]);
    EXPECT_EQ(0, cbName + fSqlType + ibScale + fNullable);
    EXPECT_EQ(0u, cbColDef);

    LPSTMT lpstmt = Make({{"a", INT_TYPE, 4}, {"b", CHAR_TYPE, 8}}, {});
    // The result has two columns, so 0 and 3 are the nearest numbers outside the valid range of 1
    // to 2.
    for (SQLUSMALLINT icol : {0, 3}) {
        EXPECT_EQ(SQL_ERROR, SQLDescribeCol(lpstmt, icol, name, sizeof name, &cbName, &fSqlType, nullptr,
                                            nullptr, nullptr));
        EXPECT_EQ("S1002 [mSQL 2.x][SQLDescribeCol] invalid column number", Diag(lpstmt)) << icol;
    }
    // A result that claims more columns than its field list holds.
    lpstmt->pMsqlResult->numFields = 3;
    // With numFields raised to 3, column 3 passes the range check that refused it in the loop
    // above. The field list still ends after "b", so the lookup itself fails, with 07005 instead
    // of S1002.
    EXPECT_EQ(SQL_ERROR,
              SQLDescribeCol(lpstmt, 3, name, sizeof name, &cbName, &fSqlType, nullptr, nullptr, nullptr));
    EXPECT_EQ("07005 [mSQL 2.x][SQLDescribeCol] column not available", Diag(lpstmt));
    EXPECT_EQ(SQL_INVALID_HANDLE,
              SQLDescribeCol(nullptr, 1, name, sizeof name, &cbName, &fSqlType, nullptr, nullptr, nullptr));
}

// The limit of 8 includes the terminator: of the 12 characters of "twelve_chars" seven are kept,
// and cbName is 7, the length after the cut. The cut is answered with plain SQL_SUCCESS.
TEST_F(DescribeTest, ColumnNameIsCutAndTerminated) {
    LPSTMT lpstmt = Make({{"twelve_chars", CHAR_TYPE, 8}}, {});
    SQLCHAR name[16];
    std::memset(name, 'x', sizeof name);
    SQLSMALLINT cbName = -1;
    EXPECT_RC(SQL_SUCCESS, SQLDescribeCol(lpstmt, 1, name, 8, &cbName, nullptr, nullptr, nullptr, nullptr),
              nullptr, nullptr, lpstmt);
    EXPECT_STREQ("twelve_", (char*)name);
    EXPECT_EQ(7, cbName);
    EXPECT_EQ('x', name[8]); // nothing past cbColNameMax

    cbName = -1;
    // Without a buffer the length is 0 and not that of the column name, so this call cannot be
    // used to ask how much room the name needs.
    EXPECT_RC(SQL_SUCCESS, SQLDescribeCol(lpstmt, 1, nullptr, 8, &cbName, nullptr, nullptr, nullptr, nullptr),
              nullptr, nullptr, lpstmt);
    EXPECT_EQ(0, cbName);

    // No room at all: nothing is written into the name buffer.
    std::memset(name, 'x', sizeof name);
    // A size of 0 leaves no room even for the terminator, so the buffer has to stay as it was,
    // unlike in the cut above, where name[7] takes the terminator.
    EXPECT_RC(SQL_SUCCESS, SQLDescribeCol(lpstmt, 1, name, 0, &cbName, nullptr, nullptr, nullptr, nullptr),
              nullptr, nullptr, lpstmt);
    EXPECT_EQ('x', name[0]);
    EXPECT_EQ(0, cbName);
}

TEST_F(DescribeTest, DescribeColTrace) {
    LPSTMT lpstmt = Make({{"age", INT_TYPE, 4, NOT_NULL_FLAG}}, {});
    SQLCHAR name[16];
    SQLSMALLINT fSqlType, ibScale, fNullable;
    SQLULEN cbColDef;
    // Started after Make and stopped before the checks, so that the captured text covers the
    // SQLDescribeCol call and not the building of the statement.
    testutil::TraceCapture trace(2);
    SQLDescribeCol(lpstmt, 1, name, sizeof name, nullptr, &fSqlType, &cbColDef, &ibScale, &fNullable);
    const std::string out = trace.Stop();
    // Each line is searched for on its own, spacing and line end included. Neither the order of
    // the lines nor other lines between them are checked.
    EXPECT_NE(std::string::npos, out.find("  [mSQL 2.x]                  icol         =    1\n")) << out;
    EXPECT_NE(std::string::npos, out.find("o [mSQL 2.x][SQLDescribeCol] name of col.  = age\n")) << out;
    EXPECT_NE(std::string::npos, out.find("o [mSQL 2.x][SQLDescribeCol] SQL_INTEGER\n")) << out;
    // The length traced is the precision of SQL_INTEGER, 10 digits, and not the field length of 4
    // given to Make.
    EXPECT_NE(std::string::npos, out.find("o [mSQL 2.x][SQLDescribeCol] max col. len. = 10\n")) << out;
    EXPECT_NE(std::string::npos, out.find("o [mSQL 2.x][SQLDescribeCol] NULLs allowed = no\n")) << out;
    EXPECT_NE(std::string::npos, out.find("< [mSQL 2.x][SQLDescribeCol] SQL_SUCCESS\n")) << out;
}

// The type-dependent answers of SQLColAttributes, one row per mSQL type of AllTypeFields.
struct AttributeCase {
    const char* name;
    // precision serves several attributes and is also the base of the display size. isUnsigned is
    // 1 for the character column "c" as well as for "u".
    int type, precision, isUnsigned, caseSensitive, searchable;
    const char* typeName;
};

TEST_F(DescribeTest, ColAttributesForEveryType) {
    // In the order of AllTypeFields again: row, field and column number are matched by position.
    const AttributeCase cases[] = {
        {"i", SQL_INTEGER, 10, 0, 0, SQL_ALL_EXCEPT_LIKE, "INTEGERTYPE"},
        {"c", SQL_CHAR, 40, 1, 1, SQL_SEARCHABLE, "CHARACTERTYPE"},
        {"r", SQL_REAL, 16, 0, 0, SQL_ALL_EXCEPT_LIKE, "REALTYPE"},
        {"t", SQL_LONGVARCHAR, 2147483647, 0, 0, SQL_SEARCHABLE, "TEXTTYPE"},
        {"d", SQL_DATE, 10, 0, 0, SQL_ALL_EXCEPT_LIKE, "DATETYPE"},
        {"u", SQL_BIGINT, 10, 1, 0, SQL_ALL_EXCEPT_LIKE, "UINTTYPE"},
        {"m", SQL_REAL, 16, 0, 0, SQL_ALL_EXCEPT_LIKE, "MONEYTYPE"},
        {"tm", SQL_TIME, 8, 0, 0, SQL_ALL_EXCEPT_LIKE, "TIMETYPE"},
        {"id", 0, 0, 0, 0, SQL_UNSEARCHABLE, ""},
        {"n", 0, 0, 0, 0, SQL_UNSEARCHABLE, ""},
        {"x", 0, 0, 0, 0, SQL_UNSEARCHABLE, ""},
        {"z", 0, 0, 0, 0, SQL_UNSEARCHABLE, ""},
    };
    const std::vector<fake::Field> fields = AllTypeFields();
    LPSTMT lpstmt = Make(fields, {});
    SQLUSMALLINT icol = 0;
    for (const AttributeCase& c : cases) {
        // fields counts from 0 and columns from 1, so the field has to be taken before icol is
        // raised: fields[0] belongs to column 1.
        const fake::Field& field = fields[icol];
        icol++;
        // Asks for one numeric attribute of the current column and returns it. A usable text
        // buffer and length are passed along on purpose, to show that they stay untouched even
        // when they could be written.
        auto number = [&](SQLUSMALLINT fDescType) {
            SQLLEN value = -99;
            SQLSMALLINT cb = -7;
            char text[4] = "abc";
            EXPECT_RC(SQL_SUCCESS, SQLColAttributes(lpstmt, icol, fDescType, text, sizeof text, &cb, &value),
                      nullptr, nullptr, lpstmt);
            EXPECT_EQ(-7, cb); // a number attribute leaves the text outputs alone
            EXPECT_STREQ("abc", text);
            return value;
        };
        EXPECT_EQ(12, number(SQL_COLUMN_COUNT)) << c.name;
        EXPECT_EQ(c.type, number(SQL_COLUMN_TYPE)) << c.name;
        // Long text's length is the largest value a client may need; other columns give their length.
        const SQLLEN cbLength = c.type == SQL_LONGVARCHAR ? 2147483647 : field.length;
        EXPECT_EQ(cbLength, number(SQL_COLUMN_LENGTH)) << c.name;
        EXPECT_EQ(cbLength, number(SQL_DESC_OCTET_LENGTH)) << c.name;
        EXPECT_EQ(12, number(SQL_DESC_COUNT)) << c.name;
        // Dates and times are the one place where the two type attributes differ: SQL_COLUMN_TYPE
        // keeps SQL_DATE or SQL_TIME, while SQL_DESC_TYPE gives SQL_DATETIME for both.
        EXPECT_EQ(c.type == SQL_DATE || c.type == SQL_TIME ? SQL_DATETIME : c.type, number(SQL_DESC_TYPE)) << c.name;
        // Despite its name this is the precision and not the byte length that SQL_COLUMN_LENGTH
        // gives.
        EXPECT_EQ(c.precision, number(SQL_DESC_LENGTH)) << c.name;
        EXPECT_EQ(c.precision, number(SQL_DESC_PRECISION)) << c.name;
        EXPECT_EQ(icol == 1 ? SQL_NO_NULLS : SQL_NULLABLE, number(SQL_DESC_NULLABLE)) << c.name;
        EXPECT_EQ(SQL_NAMED, number(SQL_DESC_UNNAMED)) << c.name;
        EXPECT_EQ(c.precision, number(SQL_COLUMN_PRECISION)) << c.name;
        // Only "i" needs a place for the sign: 10 digits and a minus make 11, as in -2147483648.
        // The unsigned "u" stays at 10.
        EXPECT_EQ(c.precision + (std::string(c.name) == "i" ? 1 : 0), number(SQL_COLUMN_DISPLAY_SIZE)) << c.name;
        EXPECT_EQ(0, number(SQL_COLUMN_SCALE)) << c.name;
        EXPECT_EQ(icol == 1 ? SQL_NO_NULLS : SQL_NULLABLE, number(SQL_COLUMN_NULLABLE)) << c.name;
        EXPECT_EQ(c.isUnsigned, number(SQL_COLUMN_UNSIGNED)) << c.name;
        // 0 for the money column "m" too, which is reported as an SQL_REAL like "r".
        EXPECT_EQ(0, number(SQL_COLUMN_MONEY)) << c.name;
        EXPECT_EQ(SQL_ATTR_READWRITE_UNKNOWN, number(SQL_COLUMN_UPDATABLE)) << c.name;
        EXPECT_EQ(0, number(SQL_COLUMN_AUTO_INCREMENT)) << c.name;
        EXPECT_EQ(c.caseSensitive, number(SQL_COLUMN_CASE_SENSITIVE)) << c.name;
        EXPECT_EQ(c.searchable, number(SQL_COLUMN_SEARCHABLE)) << c.name;

        // The counterpart of number for text attributes. The buffer is filled with x, so the
        // string comes out right only if the driver writes its own terminator.
        auto text = [&](SQLUSMALLINT fDescType, SQLSMALLINT* pcb) {
            char out[32];
            std::memset(out, 'x', sizeof out);
            SQLLEN value = -99;
            EXPECT_RC(SQL_SUCCESS, SQLColAttributes(lpstmt, icol, fDescType, out, sizeof out, pcb, &value),
                      nullptr, nullptr, lpstmt);
            EXPECT_EQ(-99, value); // a text attribute leaves *pfDesc alone
            return std::string(out);
        };
        // Reset before each length that is checked, since the call before would otherwise have
        // left the very length that is expected.
        SQLSMALLINT cb = -7;
        EXPECT_EQ(c.name, text(SQL_COLUMN_NAME, &cb));
        EXPECT_EQ((SQLSMALLINT)std::strlen(c.name), cb);
        cb = -7;
        EXPECT_EQ(c.name, text(SQL_COLUMN_LABEL, &cb));
        EXPECT_EQ((SQLSMALLINT)std::strlen(c.name), cb);
        cb = -7;
        EXPECT_EQ(c.name, text(SQL_DESC_NAME, &cb));
        EXPECT_EQ(c.name, text(SQL_DESC_BASE_COLUMN_NAME, &cb));
        EXPECT_EQ(field.table, text(SQL_DESC_BASE_TABLE_NAME, &cb));
        // MsqlTypeByCode gives null for a code it does not know, and the driver then has to answer
        // an empty type name and an empty prefix. For known types the prefix is a single quote
        // only where the type has a pszQuote.
        const MsqlType* pType = MsqlTypeByCode(field.type);
        EXPECT_EQ(pType ? pType->pszName : "", text(SQL_DESC_LOCAL_TYPE_NAME, &cb));
        EXPECT_EQ(pType && pType->pszQuote ? "'" : "", text(SQL_DESC_LITERAL_PREFIX, &cb));
        cb = -7;
        EXPECT_EQ(c.typeName, text(SQL_COLUMN_TYPE_NAME, &cb));
        EXPECT_EQ((SQLSMALLINT)std::strlen(c.typeName), cb);
        // These attributes are accepted but have nothing to tell. The neighbouring number 21 is
        // refused with S1091 in ColAttributesChecksInOrder.
        for (SQLUSMALLINT fEmpty : {(SQLUSMALLINT)SQL_COLUMN_TABLE_NAME, (SQLUSMALLINT)SQL_COLUMN_OWNER_NAME,
                                    (SQLUSMALLINT)SQL_COLUMN_QUALIFIER_NAME, (SQLUSMALLINT)19,
                                    (SQLUSMALLINT)20, (SQLUSMALLINT)1250}) {
            cb = -7;
            EXPECT_EQ("", text(fEmpty, &cb)) << fEmpty;
            EXPECT_EQ(-7, cb) << fEmpty; // the empty texts leave *pcbDesc as it was
        }
    }
}

TEST_F(DescribeTest, ColAttributesChecksInOrder) {
    LPSTMT noResult = MakeEmpty("insert into t values (1)");
    SQLLEN value = 0;
    char text[16];
    SQLSMALLINT cb = 0;
    EXPECT_EQ(SQL_ERROR, SQLColAttributes(noResult, 1, SQL_COLUMN_COUNT, nullptr, 0, nullptr, &value));
    EXPECT_EQ("S1010 [mSQL 2.x][SQLColAttributes] no prepared statement", Diag(noResult));

    LPSTMT lpstmt = Make({{"a", INT_TYPE, 4}, {"b", CHAR_TYPE, 8}}, {});
    // Some rows break two rules at once, or come close to it, to fix which check speaks first:
    // column 3 with type 999 reports the column number, so the column is checked before fDescType.
    // A null rgbDesc, a length of 0 and a negative length share one message.
    struct {
        SQLUSMALLINT icol, fDescType;
        char* rgbDesc;
        SQLSMALLINT cbDescMax;
        SQLLEN* pfDesc;
        const char* diag;
    } cases[] = {
        {0, SQL_COLUMN_COUNT, nullptr, 0, &value, "S1002 [mSQL 2.x][SQLColAttributes] invalid column number"},
        {3, 999, text, sizeof text, &value, "S1002 [mSQL 2.x][SQLColAttributes] invalid column number"},
        {1, SQL_COLUMN_TYPE, text, sizeof text, nullptr, "S1090 [mSQL 2.x][SQLColAttributes] NULL == pfDesc"},
        {1, SQL_COLUMN_NAME, nullptr, sizeof text, &value,
         "S1090 [mSQL 2.x][SQLColAttributes] NULL == rgbDesc"},
        {1, SQL_COLUMN_NAME, text, 0, &value, "S1090 [mSQL 2.x][SQLColAttributes] NULL == rgbDesc"},
        {1, SQL_COLUMN_NAME, text, -1, &value, "S1090 [mSQL 2.x][SQLColAttributes] NULL == rgbDesc"},
        {1, 999, text, sizeof text, &value, "S1091 [mSQL 2.x][SQLColAttributes] invalid fDescType value"},
        {1, 21, text, sizeof text, &value, "S1091 [mSQL 2.x][SQLColAttributes] invalid fDescType value"},
    };
    for (const auto& c : cases) {
        // Set anew for each row, so that a write by one failing call cannot be hidden by, or
        // blamed on, another.
        value = 42;
        EXPECT_EQ(SQL_ERROR,
                  SQLColAttributes(lpstmt, c.icol, c.fDescType, c.rgbDesc, c.cbDescMax, &cb, c.pfDesc));
        EXPECT_EQ(c.diag, Diag(lpstmt)) << c.icol << "/" << c.fDescType;
        EXPECT_EQ(42, value); // nothing written on failure
    }
    // The same trick as in DescribeColFailuresClearTheOutputs: column 3 passes the range check,
    // but there is no field behind it.
    lpstmt->pMsqlResult->numFields = 3;
    EXPECT_EQ(SQL_ERROR, SQLColAttributes(lpstmt, 3, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &value));
    EXPECT_EQ("07005 [mSQL 2.x][SQLColAttributes] column not available", Diag(lpstmt));
    // Back to the two real columns before the checks below, which expect a count of 2.
    lpstmt->pMsqlResult->numFields = 2;

    // A number attribute ignores cbDescMax; a text is cut to cbDescMax - 1 characters.
    EXPECT_RC(SQL_SUCCESS, SQLColAttributes(lpstmt, 1, SQL_COLUMN_COUNT, nullptr, 0, nullptr, &value),
              nullptr, nullptr, lpstmt);
    EXPECT_EQ(2, value);
    // With 5 bytes, "INTEGERTYPE" is cut to "INTE" and the terminator, and cb is 4, the length
    // after the cut. pfDesc may be null here because a text attribute does not use it.
    EXPECT_RC(SQL_SUCCESS, SQLColAttributes(lpstmt, 1, SQL_COLUMN_TYPE_NAME, text, 5, &cb, nullptr), nullptr,
              nullptr, lpstmt);
    EXPECT_STREQ("INTE", text);
    EXPECT_EQ(4, cb);
    EXPECT_EQ(SQL_INVALID_HANDLE,
              SQLColAttributes(nullptr, 1, SQL_COLUMN_COUNT, nullptr, 0, nullptr, &value));
}

TEST_F(DescribeTest, ColAttributesTrace) {
    LPSTMT lpstmt = Make({{"a", INT_TYPE, 4}}, {});
    SQLLEN value = 0;
    char text[16];
    SQLSMALLINT cb = 0;
    // One capture takes in both calls: first a number attribute without a text buffer, then a text
    // attribute without pfDesc.
    testutil::TraceCapture trace(2);
    SQLColAttributes(lpstmt, 1, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &value);
    SQLColAttributes(lpstmt, 1, SQL_COLUMN_NAME, text, sizeof text, &cb, nullptr);
    const std::string out = trace.Stop();
    EXPECT_NE(std::string::npos, out.find("o [mSQL 2.x][SQLColAttributes] rgbDesc = '<NULL>'\n\n")) << out;
    // The 4 is the value of SQL_INTEGER, the type asked for; that the field is also 4 bytes long
    // is a coincidence.
    EXPECT_NE(std::string::npos, out.find("o [mSQL 2.x][SQLColAttributes] pfDesc  =     4\n\n")) << out;
    EXPECT_NE(std::string::npos, out.find("o [mSQL 2.x][SQLColAttributes] rgbDesc = 'a'\n\n")) << out;
    EXPECT_NE(std::string::npos, out.find("o [mSQL 2.x][SQLColAttributes] pcbDesc =     1\n\n")) << out;
}

// A statement that has run nothing counts 0 rows and succeeds, whereas SQLNumResultCols refuses
// the same state with S1010.
TEST_F(DescribeTest, RowCount) {
    SQLLEN crow = -5;
    LPSTMT fresh = MakeEmpty(nullptr);
    EXPECT_RC(SQL_SUCCESS, SQLRowCount(fresh, &crow), nullptr, nullptr, fresh);
    EXPECT_EQ(0, crow);

    LPSTMT update = MakeEmpty("update t set a = 1");
    // Set by hand, since no update is run here. Without a stored result, SQLRowCount answers from
    // this member.
    update->cRows = 7;
    EXPECT_RC(SQL_SUCCESS, SQLRowCount(update, &crow), nullptr, nullptr, update);
    EXPECT_EQ(7, crow);

    resultstest::Rows rows;
    for (int i = 0; i < 12; i++)
        rows.push_back({"1"});
    LPSTMT select = Make({{"a", INT_TYPE, 4}}, rows);
    select->cRows = 3; // a stored result wins over the count
    EXPECT_RC(SQL_SUCCESS, SQLRowCount(select, &crow), nullptr, nullptr, select);
    EXPECT_EQ(12, crow);
    // Reads to the end of the result. The count must stay 12 afterwards, as it is the size of the
    // stored result and not the number of rows still to be fetched.
    while (SQLFetch(select) == SQL_SUCCESS) {
    }
    EXPECT_RC(SQL_SUCCESS, SQLRowCount(select, &crow), nullptr, nullptr, select);
    EXPECT_EQ(12, crow);

    EXPECT_EQ(SQL_ERROR, SQLRowCount(select, nullptr));
    EXPECT_EQ("S1009 [mSQL 2.x][SQLRowCount] pcrow must not be NULL", Diag(select));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLRowCount(nullptr, &crow));
}

} // namespace
