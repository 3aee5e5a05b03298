// SQLGetFunctions answers from the export list: TRUE only for functions that work.
#include "tests/unit/test_util.h"

namespace {

// Checks SQLGetFunctions on a connected handle in its three forms: one function id, the 100-entry
// table and the ODBC 3 bitmap. Single answers and bitmap are both compared with the table, so the
// forms must agree for ids 1 to 99. The last test covers a null handle and a null output pointer.
class FunctionsTest : public testutil::ConnectedTest {};

TEST_F(FunctionsTest, AllFunctionsTableMatchesSingleAnswers) {
    SQLUSMALLINT all[100];
    // Untouched entries read 0xABAB while an untouched single answer reads 0x00AB, so a value
    // neither call wrote cannot compare equal.
    std::memset(all, 0xAB, sizeof all);
    ASSERT_EQ(SQL_SUCCESS, SQLGetFunctions(hdbc, SQL_API_ALL_FUNCTIONS, all));
    EXPECT_EQ(SQL_TRUE, all[SQL_API_SQLCONNECT]);
    EXPECT_EQ(SQL_TRUE, all[SQL_API_SQLERROR]);
    EXPECT_EQ(SQL_TRUE, all[SQL_API_SQLGETFUNCTIONS]);
    EXPECT_EQ(SQL_FALSE, all[0]);
    EXPECT_EQ(SQL_FALSE, all[99]);
    // Starts at 1 because id 0 is SQL_API_ALL_FUNCTIONS, which would write 100 entries into one
    // variable.
    for (SQLUSMALLINT id = 1; id < 100; id++) {
        SQLUSMALLINT one = 0xAB;
        ASSERT_EQ(SQL_SUCCESS, SQLGetFunctions(hdbc, id, &one));
        EXPECT_EQ(all[id], one) << "function " << id;
    }
}

TEST_F(FunctionsTest, Odbc3BitmapAgreesWithTheTable) {
    SQLUSMALLINT all[100];
    SQLUSMALLINT bits[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
    ASSERT_EQ(SQL_SUCCESS, SQLGetFunctions(hdbc, SQL_API_ALL_FUNCTIONS, all));
    ASSERT_EQ(SQL_SUCCESS, SQLGetFunctions(hdbc, SQL_API_ODBC3_ALL_FUNCTIONS, bits));
    // The macro finds id 35 in word 35 >> 4 = 2, bit 35 & 15 = 3.
    for (SQLUSMALLINT id = 1; id < 100; id++)
        EXPECT_EQ(all[id] == SQL_TRUE, SQL_FUNC_EXISTS(bits, id) == SQL_TRUE) << "function " << id;
    // ODBC 3 functions are claimed exactly when the driver exports them.
    EXPECT_EQ(SQL_TRUE, SQL_FUNC_EXISTS(bits, SQL_API_SQLFETCHSCROLL));
    EXPECT_EQ(SQL_TRUE, SQL_FUNC_EXISTS(bits, SQL_API_SQLALLOCHANDLE));
    EXPECT_EQ(SQL_FALSE, SQL_FUNC_EXISTS(bits, SQL_API_SQLGETDIAGFIELD));
}

TEST_F(FunctionsTest, Refusals) {
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLGetFunctions(nullptr, SQL_API_SQLCONNECT, nullptr));
    EXPECT_EQ(SQL_ERROR, SQLGetFunctions(hdbc, SQL_API_SQLCONNECT, nullptr));
    EXPECT_EQ("S1009 [mSQL 2.x][SQLGetFunctions] NULL == pfExists", testutil::Diag(nullptr, hdbc, nullptr));
}

} // namespace
