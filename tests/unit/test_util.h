// Helpers shared by the driver's unit tests: diagnostics of a failed call, trace capture, and
// handles connected to the fake client library.
#ifndef QUELMINT_TEST_UTIL_H
#define QUELMINT_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/cursor.h"
#include "driver/driver.h"
#include "tests/unit/fake_msql.h"

namespace testutil {

// The pending diagnostic of the most specific handle given, as "SQLSTATE message" (consumes it).
inline std::string Diag(SQLHENV henv, SQLHDBC hdbc, SQLHSTMT hstmt) {
    SQLCHAR state[6] = {0};
    SQLCHAR msg[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    SQLRETURN rc = SQLError(henv, hdbc, hstmt, state, &native, msg, sizeof msg, &len);
    if (rc == SQL_NO_DATA_FOUND) return "(no diagnostic)";
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(msg);
}

// Captures the trace on standard error at a level for the life of the object.
class TraceCapture {
  public:
    explicit TraceCapture(int level) {
        LogSetLevel(level);
        testing::internal::CaptureStderr();
    }
    ~TraceCapture() {
        if (!stopped_) Stop();
    }
    std::string Stop() {
        stopped_ = true;
        LogSetLevel(0);
        return testing::internal::GetCapturedStderr();
    }

  private:
    bool stopped_ = false;
};

// The statement texts the fake client library received through msqlQuery, in order.
inline std::vector<std::string> SentTexts() {
    std::vector<std::string> out;
    for (const fake::Call& c : fake::CallsOf("msqlQuery"))
        out.push_back(c.args[1]);
    return out;
}
// The text of the last msqlQuery, or "(none)".
inline std::string Sent() {
    const std::vector<std::string> texts = SentTexts();
    return texts.empty() ? "(none)" : texts.back();
}
// How many statements reached msqlQuery.
inline std::size_t QueryCount() { return fake::CallsOf("msqlQuery").size(); }

// An environment and a connection connected through the fake client to database "db".
class ConnectedTest : public testing::Test {
  protected:
    void SetUp() override {
        fake::Reset();
        ASSERT_EQ(SQL_SUCCESS, SQLAllocEnv(&henv));
        ASSERT_EQ(SQL_SUCCESS, SQLAllocConnect(henv, &hdbc));
        ASSERT_EQ(SQL_SUCCESS, SQLConnect(hdbc, (SQLCHAR*)"db", SQL_NTS, nullptr, 0, nullptr, 0))
            << testutil::Diag(henv, hdbc, nullptr);
        lpdbc = static_cast<LPDBC>(hdbc);
    }
    void TearDown() override {
        SQLDisconnect(hdbc);
        SQLFreeConnect(hdbc);
        SQLFreeEnv(henv);
        fake::Reset();
    }
    std::string Diag(SQLHSTMT hstmt) { return testutil::Diag(nullptr, nullptr, hstmt); }
    std::string Diag(SQLHENV e, SQLHDBC d, SQLHSTMT s) { return testutil::Diag(e, d, s); }

    SQLHENV henv = nullptr;
    SQLHDBC hdbc = nullptr;
    LPDBC lpdbc = nullptr;
};

// A connected fixture with one statement allocated by SQLAllocStmt (hstmt, and lpstmt its record);
// a test that frees it sets hstmt to NULL.
class OneStatementTest : public ConnectedTest {
  protected:
    void SetUp() override {
        ConnectedTest::SetUp();
        ASSERT_EQ(SQL_SUCCESS, SQLAllocStmt(hdbc, &hstmt));
        lpstmt = static_cast<LPSTMT>(hstmt);
    }
    void TearDown() override {
        if (hstmt) SQLFreeStmt(hstmt, SQL_DROP);
        ConnectedTest::TearDown();
    }

    SQLHSTMT hstmt = nullptr;
    LPSTMT lpstmt = nullptr;
};

// A statement record laid out as SQLAllocStmt leaves it, on connection lpdbc, holding the prepared
// text query (may be NULL) and the result (may be NULL, owned by the statement from then on). For
// tests of the result functions that should not depend on preparing and executing.
// The statement's cursor name as SQLGetCursorName reads it: after a fetch, the current-row condition.
inline const char* CursorName(LPSTMT lpstmt) {
    SettleRowCondition(lpstmt);
    return lpstmt->fShowCondition && lpstmt->sRowCondition.pszText ? lpstmt->sRowCondition.pszText
                                                                   : BufferText(lpstmt->sCursorName);
}

inline LPSTMT MakeStatement(LPDBC lpdbc, const char* query, m_result* result) {
    LPSTMT lpstmt = NewStatementRecord(lpdbc);
    AssignText(&lpstmt->sCursorName, "SQL_CUR00001", 12);
    lpstmt->pszQuery = query ? strdup(query) : nullptr;
    lpstmt->pMsqlResult = result;
    return lpstmt;
}

// Releases a statement made by MakeStatement, with its text and result.
inline void FreeStatement(LPSTMT lpstmt) {
    if (lpstmt) FreeStatementRecord(lpstmt);
}

} // namespace testutil

// Expects call to return rc; on a difference prints the diagnostic of the handles given.
#define EXPECT_RC(rc, call, henv, hdbc, hstmt)                                                               \
    do {                                                                                                     \
        SQLRETURN actual_ = (call);                                                                          \
        EXPECT_EQ((rc), actual_) << #call << ": " << testutil::Diag((henv), (hdbc), (hstmt));                \
    } while (0)

#endif
