// Input from outside — connection strings, data source names, statement texts, cursor names — of
// every shape and length: each call answers, nothing is read or written past a buffer (the
// sanitizer build checks that), and fixed buffers stay terminated.
#include <random>
#include <string>

#include "tests/unit/test_util.h"

namespace {

std::string RandomText(std::mt19937& rng, std::size_t maxLen) {
    static const char kAlphabet[] = "DSNUIDPW=;@./ '\"?%\\abcXYZ019\t";
    std::string s(rng() % maxLen, ' ');
    for (char& c : s) c = kAlphabet[rng() % (sizeof kAlphabet - 1)];
    return s;
}

class RobustnessTest : public testutil::ConnectedTest {};

TEST_F(RobustnessTest, ConnectingWithAnyText) {
    std::mt19937 rng(7);
    SQLHDBC other = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocConnect(henv, &other));
    for (int i = 0; i < 2000; i++) {
        const std::string in = RandomText(rng, 400);
        fake::Reset();
        char out[32];
        SQLSMALLINT cbOut = -1;
        SQLRETURN rc = (i % 2)
            ? SQLDriverConnect(other, nullptr, (SQLCHAR*)in.data(), static_cast<SQLSMALLINT>(in.size()), (SQLCHAR*)out,
                               sizeof out, &cbOut, SQL_DRIVER_NOPROMPT)
            : SQLConnect(other, (SQLCHAR*)in.data(), static_cast<SQLSMALLINT>(in.size()), (SQLCHAR*)in.data(),
                         static_cast<SQLSMALLINT>(in.size() / 2), nullptr, 0);
        // The fake accepts every name: only the parsing is tried. A name too long for the client
        // library is refused whole (08001, or 28000 for a user), never shortened.
        const auto selects = fake::CallsOf("msqlSelectDB");
        if (rc == SQL_ERROR) {
            const std::string diag = testutil::Diag(nullptr, other, nullptr);
            EXPECT_TRUE(diag.compare(0, 6, "08001 ") == 0 || diag.compare(0, 6, "28000 ") == 0) << diag;
            EXPECT_NE(std::string::npos, diag.find("longer than 63 bytes")) << diag;
            EXPECT_TRUE(selects.empty());
            continue;
        }
        if (i % 2) {
            // The whole length is reported; a string that does not fit is cut, terminated and warned of.
            const std::size_t cbIn = strnlen(in.data(), in.size());
            ASSERT_EQ(cbIn >= sizeof out ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS, rc) << in;
            EXPECT_LT(std::strlen(out), sizeof out);
            EXPECT_EQ(static_cast<SQLSMALLINT>(cbIn), cbOut);
        } else {
            ASSERT_EQ(SQL_SUCCESS, rc) << in;
        }
        ASSERT_EQ(1u, selects.size());
        EXPECT_LE(selects.back().args[1].size(), 63u);
        const auto connects = fake::CallsOf("msqlConnectWith");
        ASSERT_EQ(1u, connects.size());
        // Every value is a piece of the text given (the alphabet has no braces).
        for (std::size_t a = 0; a < 3; a++) {
            if (connects[0].args[a] != "(null)") {
                EXPECT_NE(std::string::npos, in.find(connects[0].args[a])) << in;
            }
        }
        ASSERT_EQ(SQL_SUCCESS, SQLDisconnect(other));
    }
    SQLFreeConnect(other);
}

TEST_F(RobustnessTest, PreparingExecutingAndNamingWithAnyText) {
    std::mt19937 rng(11);
    SQLHSTMT hstmt = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(hdbc, &hstmt));
    char value[] = "it's 100% \\ done";
    SQLLEN nts = SQL_NTS;
    for (int i = 0; i < 2000; i++) {
        const std::string text = RandomText(rng, 300);
        SQLRETURN rc = SQLPrepare(hstmt, (SQLCHAR*)text.data(), static_cast<SQLINTEGER>(text.size()));
        ASSERT_EQ(SQL_SUCCESS, rc);
        SQLSMALLINT markers = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLNumParams(hstmt, &markers));
        for (SQLUSMALLINT p = 1; p <= markers && p <= MAX_PARAMS; p++)
            ASSERT_EQ(SQL_SUCCESS,
                      SQLBindParameter(hstmt, p, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 0, 0, value, 0, &nts));
        rc = SQLExecute(hstmt);
        EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_ERROR) << text;
        if (rc == SQL_ERROR) Diag(hstmt);
        SQLFreeStmt(hstmt, SQL_RESET_PARAMS);

        const std::string name = RandomText(rng, 1500);
        SQLSetCursorName(hstmt, (SQLCHAR*)name.data(), static_cast<SQLSMALLINT>(name.size()));
        Diag(hstmt);
        char got[8];
        SQLSMALLINT cbGot = 0;
        rc = SQLGetCursorName(hstmt, (SQLCHAR*)got, sizeof got, &cbGot);
        EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO);
        EXPECT_LT(std::strlen(got), sizeof got);
        Diag(hstmt);
    }
    SQLFreeStmt(hstmt, SQL_DROP);
}

} // namespace
