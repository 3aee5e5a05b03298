// Connection and statement options: what is kept, what is reported back and with which width.
#include <cstring>

#include "tests/unit/test_util.h"

namespace {

// Buffers are filled with this byte before a call, so a byte that still holds it afterwards was
// not written. The answers expected here are small numbers, whose high bytes are 0 and cannot be
// mistaken for it.
const unsigned char kFill = 0xAB;

class OptionsTest : public testutil::OneStatementTest {
  protected:
};

TEST_F(OptionsTest, ConnectionOptionsAreKeptAndReportedAs32Bit) {
    struct Case {
        SQLUSMALLINT fOption;
        SQLULEN vDefault;
        SQLULEN vSet;
    } cases[] = {
        {SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON, SQL_AUTOCOMMIT_OFF},
        {SQL_ACCESS_MODE, SQL_MODE_READ_WRITE, SQL_MODE_READ_ONLY},
        {SQL_LOGIN_TIMEOUT, 0, 30},
        {SQL_TXN_ISOLATION, SQL_TXN_SERIALIZABLE, SQL_TXN_SERIALIZABLE}, // the database's level (transact tests)
    };
    for (const Case& c : cases) {
        // The first pass reads the default without setting anything, the second sets vSet and
        // reads it back, so vDefault has to come first. For SQL_TXN_ISOLATION the two values are
        // equal, so both passes set the option before reading it.
        for (SQLULEN expected : {c.vDefault, c.vSet}) {
            if (expected == c.vSet) {
                EXPECT_EQ(SQL_SUCCESS, SQLSetConnectOption(hdbc, c.fOption, c.vSet));
            }
            // Eight bytes, so that a 64-bit answer would still fit and be noticed: a 32-bit one
            // fills buffer[0] to buffer[3] and leaves 0xAB in buffer[4].
            unsigned char buffer[8];
            std::memset(buffer, kFill, sizeof buffer);
            ASSERT_EQ(SQL_SUCCESS, SQLGetConnectOption(hdbc, c.fOption, buffer)) << Diag(nullptr);
            SQLUINTEGER value;
            std::memcpy(&value, buffer, sizeof value);
            EXPECT_EQ(expected, value) << "option " << c.fOption;
            EXPECT_EQ(kFill, buffer[4]) << "option " << c.fOption << " wrote more than 4 bytes";
        }
    }
}

// Setting is lenient where reading is not: a null handle and the unknown option 9999 both succeed
// here without a diagnostic, whereas SQLGetConnectOption answers SQL_INVALID_HANDLE for the one
// and S1092 for the other.
TEST_F(OptionsTest, SetConnectOptionAcceptsEverything) {
    EXPECT_EQ(SQL_SUCCESS, SQLSetConnectOption(nullptr, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF));
    EXPECT_EQ(SQL_SUCCESS, SQLSetConnectOption(hdbc, 9999, 12345));
    EXPECT_EQ(SQL_SUCCESS, SQLSetConnectOption(hdbc, SQL_PACKET_SIZE, 4096));
    EXPECT_EQ("(no diagnostic)", testutil::Diag(nullptr, hdbc, nullptr));
}

TEST_F(OptionsTest, GetConnectOptionDatabaseAndFailures) {
    // The call takes no length argument, so the caller has to supply room for the longest option
    // string.
    char szQualifier[SQL_MAX_OPTION_STRING_LENGTH];
    ASSERT_EQ(SQL_SUCCESS, SQLGetConnectOption(hdbc, SQL_CURRENT_QUALIFIER, szQualifier));
    EXPECT_STREQ("db", szQualifier);
    SQLUINTEGER value = 0;
    struct Case {
        SQLUSMALLINT fOption;
        SQLPOINTER pv;
        const char* diag;
    } cases[] = {
        {SQL_AUTOCOMMIT, nullptr, "S1009 [mSQL 2.x][SQLGetConnectOption] NULL == pvParam"},
        {9999, &value, "S1092 [mSQL 2.x][SQLGetConnectOption] option type out of range"},
        {SQL_PACKET_SIZE, &value, "S1C00 [mSQL 2.x][SQLGetConnectOption] option not supported by the driver"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SQL_ERROR, SQLGetConnectOption(hdbc, c.fOption, c.pv));
        EXPECT_EQ(c.diag, testutil::Diag(nullptr, hdbc, nullptr));
    }
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLGetConnectOption(nullptr, SQL_AUTOCOMMIT, &value));
}

TEST_F(OptionsTest, RowsetSizeIsKept) {
    SQLULEN value = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtOption(lpstmt, SQL_ROWSET_SIZE, &value));
    EXPECT_EQ(1u, value);
    EXPECT_EQ(SQL_SUCCESS, SQLSetStmtOption(lpstmt, SQL_ROWSET_SIZE, 25));
    EXPECT_EQ(25u, RowsetSize(lpstmt));
    // A refused size must not replace the one in force, so the read below still answers 25.
    EXPECT_EQ(SQL_ERROR, SQLSetStmtOption(lpstmt, SQL_ROWSET_SIZE, 0));
    EXPECT_EQ("S1009 [mSQL 2.x][SQLSetStmtOption] rowset size 0", Diag(lpstmt));
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtOption(lpstmt, SQL_ROWSET_SIZE, &value));
    EXPECT_EQ(25u, value);
}

TEST_F(OptionsTest, StatementOptionsAnswerTheValueInForce) {
    // diag is nullptr where no diagnostic is expected, vAfter is the value read back after the
    // set, and cbWidth is how many bytes that read may write. SQLULEN has to be 8 bytes wide,
    // since up to 8 bytes are copied into one.
    struct Case {
        SQLUSMALLINT fOption;
        SQLULEN vSet;
        SQLRETURN rc;
        const char* diag;
        SQLULEN vAfter;
        std::size_t cbWidth;
    } cases[] = {
        {SQL_MAX_ROWS, 0, SQL_SUCCESS, nullptr, 0, 8},
        {SQL_MAX_ROWS, 100, SQL_SUCCESS_WITH_INFO, "01S02 [mSQL 2.x][SQLSetStmtOption] option value changed",
         0, 8},
        {SQL_MAX_LENGTH, 4096, SQL_SUCCESS_WITH_INFO,
         "01S02 [mSQL 2.x][SQLSetStmtOption] option value changed", 0, 8},
        {SQL_KEYSET_SIZE, 10, SQL_SUCCESS_WITH_INFO,
         "01S02 [mSQL 2.x][SQLSetStmtOption] option value changed", 0, 8},
        {SQL_QUERY_TIMEOUT, 30, SQL_SUCCESS, nullptr, 30, 4},
        {SQL_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_SUCCESS, nullptr, SQL_CURSOR_STATIC, 4},
        {SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS_WITH_INFO,
         "01S02 [mSQL 2.x][SQLSetStmtOption] option value changed", SQL_CURSOR_STATIC, 4},
        {SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, SQL_SUCCESS, nullptr, SQL_CURSOR_FORWARD_ONLY, 4},
        {SQL_CONCURRENCY, SQL_CONCUR_READ_ONLY, SQL_SUCCESS, nullptr, SQL_CONCUR_READ_ONLY, 4},
        {SQL_NOSCAN, SQL_NOSCAN_OFF, SQL_SUCCESS_WITH_INFO,
         "01S02 [mSQL 2.x][SQLSetStmtOption] option value changed", SQL_NOSCAN_ON, 4},
        {SQL_BIND_TYPE, 64, SQL_SUCCESS, nullptr, 64, 4},
        {SQL_BIND_TYPE, SQL_BIND_BY_COLUMN, SQL_SUCCESS, nullptr, SQL_BIND_BY_COLUMN, 4},
        {SQL_USE_BOOKMARKS, SQL_UB_ON, SQL_ERROR,
         "S1C00 [mSQL 2.x][SQLSetStmtOption] option value not supported by the driver", SQL_UB_OFF, 4},
        {SQL_RETRIEVE_DATA, SQL_RD_ON, SQL_SUCCESS, nullptr, SQL_RD_ON, 4},
    };
    // All rows work on the same statement, so their order matters: SQL_CURSOR_KEYSET_DRIVEN reads
    // back as SQL_CURSOR_STATIC because the row before it set that.
    for (const Case& c : cases) {
        EXPECT_EQ(c.rc, SQLSetStmtOption(lpstmt, c.fOption, c.vSet)) << "option " << c.fOption;
        EXPECT_EQ(c.diag ? c.diag : "(no diagnostic)", Diag(lpstmt)) << "option " << c.fOption;
        unsigned char buffer[16];
        std::memset(buffer, kFill, sizeof buffer);
        ASSERT_EQ(SQL_SUCCESS, SQLGetStmtOption(lpstmt, c.fOption, buffer));
        // Starts at 0 because a 4-byte answer fills only half of it. On a little-endian machine
        // those are the low bytes, so a timeout of 30 compares as 30.
        SQLULEN value = 0;
        std::memcpy(&value, buffer, c.cbWidth);
        EXPECT_EQ(c.vAfter, value) << "option " << c.fOption;
        EXPECT_EQ(kFill, buffer[c.cbWidth])
            << "option " << c.fOption << " wrote past " << c.cbWidth << " bytes";
        // The 8-byte options in the table are expected to read 0, so a full write leaves 0 in the
        // last byte, while a 4-byte write would leave 0xAB there.
        if (c.cbWidth == 8) {
            EXPECT_NE(kFill, buffer[7]) << "option " << c.fOption << " wrote only 4 bytes";
        }
    }
}

// An unknown number gets S1092, a known option that cannot be read S1C00, and a null result
// pointer S1009. Unlike SQLSetConnectOption, SQLSetStmtOption refuses a null handle.
TEST_F(OptionsTest, UnknownStatementOptions) {
    SQLULEN value = 0;
    EXPECT_EQ(SQL_ERROR, SQLSetStmtOption(lpstmt, 999, 1));
    EXPECT_EQ("S1092 [mSQL 2.x][SQLSetStmtOption] option type out of range", Diag(lpstmt));
    EXPECT_EQ(SQL_ERROR, SQLGetStmtOption(lpstmt, 999, &value));
    EXPECT_EQ("S1092 [mSQL 2.x][SQLGetStmtOption] option type out of range", Diag(lpstmt));
    EXPECT_EQ(SQL_ERROR, SQLGetStmtOption(lpstmt, SQL_GET_BOOKMARK, &value));
    EXPECT_EQ("S1C00 [mSQL 2.x][SQLGetStmtOption] option not supported by the driver", Diag(lpstmt));
    EXPECT_EQ(SQL_ERROR, SQLGetStmtOption(lpstmt, SQL_MAX_ROWS, nullptr));
    EXPECT_EQ("S1009 [mSQL 2.x][SQLGetStmtOption] NULL == pvParam", Diag(lpstmt));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLSetStmtOption(nullptr, SQL_MAX_ROWS, 0));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLGetStmtOption(nullptr, SQL_MAX_ROWS, &value));
}

} // namespace
