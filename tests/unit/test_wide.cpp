// The wide calls and SQL_C_WCHAR data: UTF-16 in and out, lengths in characters (bytes for data),
// cuts between whole characters, surrogate pairs never split across SQLGetData pieces, and
// invalid UTF-16 refused.
#include <string>
#include <vector>

#include "tests/unit/test_results_fixture.h"

namespace {

using resultstest::ResultsTest;

// UTF-16 of a UTF-8 literal, terminated.
std::u16string U16(const char* utf8) {
    // Decodes one code point at a time: the lead byte tells how many continuation bytes follow,
    // and each of these adds six bits. The literal must be well-formed UTF-8, since neither lead
    // nor continuation bytes are checked.
    std::u16string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
    while (*p) {
        std::uint32_t c = *p;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // Drops the length marker of the lead byte. For the euro sign, 0xE2 has two bytes to
        // follow, so the mask is 0x0F and leaves 2; 0x82 and 0xAC then bring it to 0x20AC.
        if (more) c &= 0x3F >> more;
        p++;
        for (int i = 0; i < more; i++)
            c = (c << 6) | (*p++ & 0x3F);
        if (c >= 0x10000) {
            // Code points above 0xFFFF need a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
            // whose upper bits give 0xD83D and whose lower ten bits give 0xDE00.
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// The pointer leads into the string's own buffer, so it holds only while the string lives and is
// not changed. The string's terminator is what lets callers pass SQL_NTS.
SQLWCHAR* W(std::u16string& s) {
    return reinterpret_cast<SQLWCHAR*>(&s[0]);
}

class WideTest : public ResultsTest {};

// "x😀y€": four characters, five UTF-16 units, eight bytes of UTF-8.
const char* const kMixed = "x\xF0\x9F\x98\x80y\xE2\x82\xAC";

TEST_F(WideTest, GetDataDeliversWholeCharactersInPieces) {
    // Each SQLGetData call on the same column goes on where the last one stopped, so the pieces
    // must be read in this order from a single fetched row.
    LPSTMT lpstmt = Make({{"v", CHAR_TYPE, 40}}, {{kMixed}});
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(lpstmt));
    const std::u16string whole = U16(kMixed);
    // Three units of room: "x" and the terminator, since the pair does not fit after it; then the pair.
    struct {
        SQLLEN cbBuffer;
        SQLRETURN rc;
        std::u16string got;
        SQLLEN cbLeft; // bytes of UTF-16 still to come before this piece
    } pieces[] = {
        {6, SQL_SUCCESS_WITH_INFO, u"x", 10},
        {6, SQL_SUCCESS_WITH_INFO, whole.substr(1, 2), 8},
        {6, SQL_SUCCESS, u"y\u20AC", 4},
    };
    for (const auto& piece : pieces) {
        char16_t buffer[8];
        // The filler makes a write past the given length visible: six bytes cover units 0 to 2, so
        // unit 3 must still be '#'.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        SQLLEN cb = 0;
        ASSERT_EQ(piece.rc, SQLGetData(lpstmt, 1, SQL_C_WCHAR, buffer, piece.cbBuffer, &cb));
        EXPECT_EQ(piece.got, std::u16string(buffer));
        // The length told is what was left before the call, without the terminator: 10 bytes for
        // five units, 8 once "x" is gone, 4 once the pair is gone too.
        EXPECT_EQ(piece.cbLeft, cb);
        EXPECT_EQ(u'#', buffer[3]); // nothing past the buffer given
        if (piece.rc == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ("01004", State(lpstmt));
        }
    }
    char16_t buffer[4];
    // The piece that ended the value returned SQL_SUCCESS; one more call must report the end
    // instead of starting the value again.
    EXPECT_EQ(SQL_NO_DATA_FOUND, SQLGetData(lpstmt, 1, SQL_C_WCHAR, buffer, sizeof buffer, nullptr));
}

TEST_F(WideTest, BoundWideColumnIsCutAndTerminated) {
    LPSTMT lpstmt =
        Make({{"v", CHAR_TYPE, 40}, {"n", CHAR_TYPE, 40}}, {{"J\xC3\xB6rg", nullptr}, {kMixed, "a"}});
    char16_t name[4];
    // Filled beforehand so that the empty string expected after the NULL row proves that the fetch
    // wrote a terminator there.
    char16_t other[4] = u"zzz";
    SQLLEN cbName = 0, cbOther = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 1, SQL_C_WCHAR, name, sizeof name, &cbName));
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(lpstmt, 2, SQL_C_WCHAR, other, sizeof other, &cbOther));
    ASSERT_EQ(SQL_SUCCESS_WITH_INFO, SQLFetch(lpstmt)); // "Jörg" needs five units, the buffer holds four
    EXPECT_EQ(u"J\u00F6r", std::u16string(name));
    // The whole value's length, not the cut one's: four characters of two bytes each, although
    // only three were delivered.
    EXPECT_EQ(8, cbName);
    EXPECT_EQ(SQL_NULL_DATA, cbOther);
    EXPECT_EQ(u"", std::u16string(other));
    ASSERT_EQ(SQL_SUCCESS_WITH_INFO, SQLFetch(lpstmt));
    EXPECT_EQ(U16(kMixed).substr(0, 3), std::u16string(name)); // "x" and the pair; "y" finds no room
    EXPECT_EQ(10, cbName);
    EXPECT_EQ(u"a", std::u16string(other));
}

TEST_F(WideTest, DescribeAndCursorNameCountCharacters) {
    // The literal is split because a hex escape takes every hex digit after it: "\x9Fe" would be
    // read as one escape. The name has five characters in seven bytes of UTF-8.
    LPSTMT lpstmt = Make({{"gr\xC3\xB6\xC3\x9F"
                           "e",
                           INT_TYPE, 4}},
                         {});
    SQLWCHAR name[4];
    SQLSMALLINT cch = 0, fSqlType = 0;
    // The 4 is room in characters with the terminator included, so three characters of the name
    // arrive while cch still tells all five.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              SQLDescribeColW(lpstmt, 1, name, 4, &cch, &fSqlType, nullptr, nullptr, nullptr));
    EXPECT_EQ(u"gr\u00F6", std::u16string(reinterpret_cast<char16_t*>(name)));
    EXPECT_EQ(5, cch);
    EXPECT_EQ(SQL_INTEGER, fSqlType);
    EXPECT_EQ("01004", State(lpstmt));

    std::u16string cursor = U16("c\xE6\x97\xA5\xE6\x9C\xAC");
    ASSERT_EQ(SQL_SUCCESS, SQLSetCursorNameW(lpstmt, W(cursor), SQL_NTS));
    SQLWCHAR out[8];
    ASSERT_EQ(SQL_SUCCESS, SQLGetCursorNameW(lpstmt, out, 8, &cch));
    EXPECT_EQ(cursor, std::u16string(reinterpret_cast<char16_t*>(out)));
    EXPECT_EQ(3, cch);
    // Room for three leaves two characters beside the terminator. The name needs a fourth unit, so
    // the call warns and cch stays at the full 3.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetCursorNameW(lpstmt, out, 3, &cch));
    EXPECT_EQ(cursor.substr(0, 2), std::u16string(reinterpret_cast<char16_t*>(out)));
    EXPECT_EQ(3, cch);
}

TEST_F(WideTest, TextArgumentsAreReadByTheOneRule) {
    LPSTMT lpstmt = MakeEmpty(nullptr);
    std::u16string text = U16("select '\xE6\x97\xA5' from t");
    ASSERT_EQ(SQL_SUCCESS, SQLPrepareW(lpstmt, W(text), 10)); // ten characters, not bytes
    // The statement keeps its text as UTF-8: the ten characters up to the closing quote become
    // twelve bytes, and " from t" is left out.
    EXPECT_STREQ("select '\xE6\x97\xA5'", lpstmt->pszQuery);

    std::u16string lone = u"select '";
    lone += static_cast<char16_t>(0xD83D); // a high surrogate with nothing after it
    lone += u"'";
    EXPECT_EQ(SQL_ERROR, SQLPrepareW(lpstmt, W(lone), SQL_NTS));
    EXPECT_EQ("22018", State(lpstmt));
    // A negative length other than SQL_NTS is refused, even though the text itself is well formed.
    EXPECT_EQ(SQL_ERROR, SQLPrepareW(lpstmt, W(text), -7));
    EXPECT_EQ("S1090", State(lpstmt));
}

TEST_F(WideTest, ErrorTextComesBackInCharacters) {
    LPSTMT lpstmt = Make({{"v", CHAR_TYPE, 40}}, {{"1"}});
    SQLCHAR narrow[4];
    // No SQLFetch came before this call, which is what provokes the error the rest of the test
    // reads.
    ASSERT_EQ(SQL_ERROR, SQLGetData(lpstmt, 1, SQL_C_CHAR, narrow, sizeof narrow, nullptr)); // no current row
    SQLWCHAR state[6], msg[16];
    SQLINTEGER native = 0;
    SQLSMALLINT cch = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLErrorW(nullptr, nullptr, lpstmt, state, &native, msg, 16, &cch));
    EXPECT_EQ(u"24000", std::u16string(reinterpret_cast<char16_t*>(state)));
    // Sixteen units hold fifteen characters and the terminator. The call still returns
    // SQL_SUCCESS, so only cch, which gives the full length, shows the cut.
    EXPECT_EQ(u"[mSQL 2.x][SQLG", std::u16string(reinterpret_cast<char16_t*>(msg)));
    EXPECT_EQ(static_cast<SQLSMALLINT>(std::strlen("[mSQL 2.x][SQLGetData] no current row")), cch);
    // SQLErrorW has already taken the error off the statement, so no first record is left to find.
    EXPECT_EQ(SQL_NO_DATA_FOUND, SQLGetDiagRecW(SQL_HANDLE_STMT, lpstmt, 1, state, &native, msg, 16, &cch));
}

TEST_F(WideTest, AttributesReachTheOptions) {
    LPSTMT lpstmt = MakeEmpty("select");
    EXPECT_EQ(SQL_SUCCESS,
              SQLSetStmtAttrW(lpstmt, SQL_ROWSET_SIZE, reinterpret_cast<SQLPOINTER>(7), 0));
    SQLULEN rows = 0;
    // Reading through the older option call shows that both interfaces work on the same setting.
    // The 7 above is passed as the pointer's value, not as an address.
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtOption(lpstmt, SQL_ROWSET_SIZE, &rows));
    EXPECT_EQ(7u, rows);
    EXPECT_EQ(SQL_ERROR, SQLSetStmtAttrW(lpstmt, 5000, nullptr, 0));
    EXPECT_EQ("S1092", State(lpstmt));

    EXPECT_EQ(SQL_SUCCESS, SQLSetConnectAttrW(lpdbc, SQL_ATTR_AUTOCOMMIT,
                                              reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0));
    // SQL_AUTOCOMMIT_OFF is 0, so a start value of 99 tells a real answer from a variable left
    // untouched.
    SQLUINTEGER autocommit = 99;
    ASSERT_EQ(SQL_SUCCESS, SQLGetConnectAttrW(lpdbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr));
    EXPECT_EQ(static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_OFF), autocommit);
    // Two units hold "d" and the terminator, so "db" is cut. The '#' in the second unit shows that
    // the terminator was really written.
    SQLWCHAR catalog[2] = {u'#', u'#'};
    SQLINTEGER cb = 0;
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO,
              SQLGetConnectAttrW(lpdbc, SQL_ATTR_CURRENT_CATALOG, catalog, sizeof catalog, &cb));
    EXPECT_EQ(4, cb); // "db", in bytes of UTF-16
    EXPECT_EQ(u'd', catalog[0]);
    EXPECT_EQ(0, catalog[1]);
}

} // namespace
