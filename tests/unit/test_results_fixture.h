// A connected fixture for the tests of the result functions: statements holding results built as
// the client library builds them, released after each test.
#ifndef QUELMINT_TEST_RESULTS_FIXTURE_H
#define QUELMINT_TEST_RESULTS_FIXTURE_H

#include <string>
#include <vector>

#include "tests/unit/test_util.h"

namespace resultstest {

typedef std::vector<std::vector<const char*>> Rows;

class ResultsTest : public testutil::ConnectedTest {
  protected:
    void TearDown() override {
        for (LPSTMT lpstmt : statements_)
            testutil::FreeStatement(lpstmt);
        statements_.clear();
        testutil::ConnectedTest::TearDown();
    }
    // A statement with the prepared text query holding a result of these fields and rows.
    LPSTMT Make(const std::vector<fake::Field>& fields, const Rows& rows, const char* query = "select") {
        return Keep(testutil::MakeStatement(lpdbc, query, fake::BuildResult(fields, rows)));
    }
    // A statement without a result (query NULL: nothing prepared).
    LPSTMT MakeEmpty(const char* query) { return Keep(testutil::MakeStatement(lpdbc, query, nullptr)); }
    std::string Diag(LPSTMT lpstmt) { return testutil::Diag(nullptr, nullptr, lpstmt); }
    // The SQLSTATE recorded last and the statement's pending message, consuming it.
    std::string State(LPSTMT lpstmt) { return Diag(lpstmt).substr(0, 5); }

  private:
    LPSTMT Keep(LPSTMT lpstmt) {
        statements_.push_back(lpstmt);
        return lpstmt;
    }
    std::vector<LPSTMT> statements_;
};

// One field of every mSQL type code, the NOT NULL flag on the int column.
inline std::vector<fake::Field> AllTypeFields() {
    return {
        {"i", INT_TYPE, 4, NOT_NULL_FLAG},
        {"c", CHAR_TYPE, 40},
        {"r", REAL_TYPE, 8},
        {"t", TEXT_TYPE, 100},
        {"d", DATE_TYPE, 4},
        {"u", UINT_TYPE, 4},
        {"m", MONEY_TYPE, 4},
        {"tm", TIME_TYPE, 4},
        {"id", IDENT_TYPE, 4},
        {"n", NULL_TYPE, 0},
        {"x", 11, 0},
        {"z", 0, 0},
    };
}

} // namespace resultstest

#endif
