// Results read forward once (msqlStreamQuery): the same rows as a stored result, the rest of an open
// stream kept when the connection runs something else, a stream let go, closed or cancelled midway.
#include <atomic>
#include <cstdlib>
#include <thread>

#include "tests/engine/engine_fixture.h"

namespace {

using enginetest::Backend;
using enginetest::BackendName;
using enginetest::BackendTest;
using enginetest::EngineTest;
using enginetest::ErrorText;
using enginetest::RowsText;

// A streamed result of sql (the test fails when there is none).
m_result* Stream(int sock, const std::string& sql) {
    m_result* result = nullptr;
    EXPECT_GE(msqlStreamQuery(sock, sql.c_str(), &result), 0) << sql << ": " << ErrorText();
    EXPECT_NE(result, nullptr) << sql;
    return result;
}

// Fills table t (id int, v char(8)) with ids 1 to n.
void Fill(int sock, int n) {
    ASSERT_GE(msqlQuery(sock, "create table t (id int, v char(8))"), 0) << ErrorText();
    for (int i = 1; i <= n; i++)
        ASSERT_GE(msqlQuery(sock, ("insert into t values (" + std::to_string(i) + ", 'v" + std::to_string(i) + "')").c_str()), 0)
            << ErrorText();
}

// Fetches up to n rows of (id, ...), checking that the ids follow from *next on.
void TakeIds(m_result* result, int n, int* next) {
    for (int k = 0; k < n; k++) {
        m_row row = msqlFetchRow(result);
        ASSERT_NE(row, nullptr) << "row " << *next << ": " << ErrorText();
        ASSERT_EQ(std::atoi(row[0]), *next);
        ++*next;
    }
}

class StreamTest : public BackendTest {};

TEST_P(StreamTest, RowsAreThoseOfTheStoredResultWithTheirTypedValues) {
    Exec("create table emp (id int not null, name char(10), born date, pay money, t time, r real, "
         "notes text(20), u uint)");
    Exec("insert into emp values (1, 'Ann', '5-jan-1997', 1000.25, '9:05:00', 2.5, 'hi', 7)");
    Exec("insert into emp values (2, 'Bob', NULL, NULL, NULL, NULL, NULL, NULL)");
    Exec("insert into emp values (-3, 'Cy', '31-dec-1999', -0.5, '23:59:59', 0.1, 'a longer note', 4000000000)");
    const std::string sql = "select id, name, born, pay, t, r, notes, u from emp order by id";
    const std::string stored = Run(sql);

    m_result* result = Stream(sock_, sql);
    ASSERT_NE(result, nullptr);
    if (!OnPostgres()) {
        EXPECT_EQ(msqlNumRows(result), -1); // not known before the last row
    }
    std::string streamed;
    while (m_row row = msqlFetchRow(result)) {
        if (!streamed.empty()) streamed += "\n";
        for (int i = 0; i < msqlNumFields(result); i++) {
            if (i) streamed += "|";
            streamed += row[i] ? row[i] : "NULL";
        }
        const msql_value* values = msqlRowValues(result);
        if (!OnPostgres()) {
            ASSERT_NE(values, nullptr);
        }
        if (!values) continue;
        // The typed value is the one the text shows.
        for (int i : {0, 7}) {
            if (!row[i]) {
                EXPECT_EQ(values[i].kind, MSQL_VALUE_NULL);
                continue;
            }
            EXPECT_EQ(values[i].kind, MSQL_VALUE_INT);
            EXPECT_EQ(values[i].i, std::strtoll(row[i], nullptr, 10));
        }
        if (row[5]) {
            EXPECT_EQ(values[5].kind, MSQL_VALUE_REAL);
            EXPECT_EQ(values[5].r, std::strtod(row[5], nullptr));
        }
        EXPECT_EQ(values[1].kind, MSQL_VALUE_TEXT);
    }
    EXPECT_EQ(msqlFetchFailed(result), 0);
    EXPECT_EQ(streamed, stored);
    EXPECT_EQ(msqlNumRows(result), 3);
    msqlFreeResult(result);

    // Other statements answer as msqlQuery does; an empty result ends at once.
    m_result* none = reinterpret_cast<m_result*>(1);
    EXPECT_EQ(msqlStreamQuery(sock_, "update emp set u = 1 where id > 0", &none), 2);
    EXPECT_EQ(none, nullptr);
    m_result* empty = Stream(sock_, "select id from emp where id > 100");
    EXPECT_EQ(msqlFetchRow(empty), nullptr);
    EXPECT_EQ(msqlFetchFailed(empty), 0);
    EXPECT_EQ(msqlNumRows(empty), 0);
    msqlFreeResult(empty);
    EXPECT_LT(msqlStreamQuery(sock_, "select nothing from emp", &none), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(msqlGetErrorKind(), MSQL_ERR_UNKNOWN_FIELD) << ErrorText();
}

// Texts written only when asked for: the same texts as the stored result, for the row read before
// another statement took the rest of the rows into memory, for the rows kept then, and for the last
// row once the rows have ended.
TEST_P(StreamTest, TextsOnRequestAreThoseOfTheStoredResult) {
    Exec("create table emp (id int, born date, pay money, t time, r real, notes text(20), u uint)");
    Exec("insert into emp values (1, '5-jan-1997', 1000.25, '9:05:00', 2.5, 'hi', 7)");
    Exec("insert into emp values (2, NULL, NULL, NULL, NULL, NULL, NULL)");
    Exec("insert into emp values (-3, '31-dec-1999', -0.5, '23:59:59', 0.1, '', 4000000000)");
    Exec("insert into emp values (4, '1-mar-0004', 0.07, '0:00:00', 1e+20, 'x', 0)");
    const std::string sql = "select id, born, pay, t, r, notes, u from emp order by id";
    const std::string stored = Run(sql);

    m_result* result = Stream(sock_, sql);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(msqlTextOnRequest(result), 1);
    const auto texts = [&](m_row row) {
        std::string line;
        for (int i = 0; i < msqlNumFields(result); i++) {
            const char* text = msqlRowText(result, i);
            EXPECT_EQ(text == nullptr, row[i] == nullptr) << "column " << i;
            line += (i ? "|" : "") + std::string(text ? text : "NULL");
        }
        return line;
    };
    std::string streamed;
    m_row row = msqlFetchRow(result);
    ASSERT_NE(row, nullptr) << ErrorText();
    EXPECT_EQ(Run("select count(*) from emp"), "4"); // the rows left are read into memory
    streamed = texts(row);
    std::string last;
    while ((row = msqlFetchRow(result))) {
        last = texts(row);
        streamed += "\n" + last;
    }
    EXPECT_EQ(msqlFetchFailed(result), 0);
    EXPECT_EQ(streamed, stored);
    // Past the end, the last row's texts are still those of the last row.
    std::string again;
    for (int i = 0; i < msqlNumFields(result); i++)
        again += (i ? "|" : "") + std::string(msqlRowText(result, i) ? msqlRowText(result, i) : "NULL");
    EXPECT_EQ(again, last);
    msqlFreeResult(result);

    // Read from the backend without another statement in between, each text asked for once.
    result = Stream(sock_, sql);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(msqlTextOnRequest(result), 1);
    streamed.clear();
    while ((row = msqlFetchRow(result)))
        streamed += (streamed.empty() ? "" : "\n") + texts(row);
    EXPECT_EQ(streamed, stored);
    msqlFreeResult(result);

    // A stored result writes its texts and is left as it is.
    m_result* tables = msqlListTables(sock_);
    ASSERT_NE(tables, nullptr) << ErrorText();
    EXPECT_EQ(msqlTextOnRequest(tables), 0);
    EXPECT_EQ(msqlRowText(tables, 0), nullptr);
    msqlFreeResult(tables);
}

// Another statement, a commit or a catalog list on the connection while a stream is open: each
// runs, and the stream still gives every row left, in order.
TEST_P(StreamTest, OtherCallsMidStreamKeepTheRestOfTheRows) {
    Fill(sock_, 60);
    ASSERT_EQ(msqlSetAutoCommit(sock_, 0), 0) << ErrorText();
    Exec("insert into t values (61, 'v61')");
    m_result* result = Stream(sock_, "select id, v from t order by id");
    ASSERT_NE(result, nullptr);
    int next = 1;
    TakeIds(result, 10, &next);
    m_row current = msqlFetchRow(result);
    ASSERT_NE(current, nullptr);
    ASSERT_STREQ(current[1], "v11");
    next = 12;
    // The current row stays readable across the calls that follow.
    EXPECT_EQ(Run("select count(*) from t"), "61");
    EXPECT_EQ(msqlCommit(sock_), 0) << ErrorText();
    Exec("create table other (a int)");
    Exec("insert into other values (1)");
    m_result* tables = msqlListTables(sock_);
    ASSERT_NE(tables, nullptr) << ErrorText();
    msqlFreeResult(tables);
    EXPECT_STREQ(current[1], "v11");
    TakeIds(result, 50, &next);
    EXPECT_EQ(msqlFetchRow(result), nullptr);
    EXPECT_EQ(msqlFetchFailed(result), 0);
    EXPECT_EQ(msqlNumRows(result), 61);
    msqlFreeResult(result);
    EXPECT_EQ(msqlRollback(sock_), 0);
    EXPECT_EQ(Run("select a from other"), "error: Unknown table \"other\"");
    EXPECT_EQ(Run("select count(*) from t where id = 61"), "1"); // committed mid-stream
}

// A stream released before its end lets the database go: the table it read can be dropped.
TEST_P(StreamTest, ReleasedMidStreamLetsTheTableGo) {
    Fill(sock_, 5);
    m_result* result = Stream(sock_, "select id from t");
    ASSERT_NE(result, nullptr);
    ASSERT_NE(msqlFetchRow(result), nullptr);
    msqlFreeResult(result);
    EXPECT_EQ(Run("drop table t"), "count 0");
}

// A thread reads a stream while another runs statements on the same connection.
TEST_P(StreamTest, AnotherThreadOnTheConnectionMidStream) {
    Fill(sock_, 300);
    m_result* result = Stream(sock_, "select id from t order by id");
    ASSERT_NE(result, nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread other([&] {
        while (!done.load()) {
            if (msqlQuery(sock_, "select count(*) from t where id > 0") < 0) failures++;
            m_result* r = msqlStoreResult();
            if (r) msqlFreeResult(r);
        }
    });
    int next = 1;
    TakeIds(result, 300, &next);
    EXPECT_EQ(msqlFetchRow(result), nullptr);
    done = true;
    other.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(msqlNumRows(result), 300);
    msqlFreeResult(result);
}

INSTANTIATE_TEST_SUITE_P(Backends, StreamTest, ::testing::Values(Backend::Sqlite, Backend::Postgres), BackendName);

// On the embedded engine: a stream whose connection closes or whose statement is cancelled fails at
// its next row, saying so, and the connection serves on after a cancel.
TEST_F(EngineTest, StreamEndsWithAFailureWhenClosedOrCancelled) {
    Fill(sock_, 20);
    m_result* result = Stream(sock_, "select id from t order by id");
    ASSERT_NE(result, nullptr);
    int next = 1;
    TakeIds(result, 2, &next);
    ASSERT_EQ(msqlCancel(sock_), 0);
    EXPECT_EQ(msqlFetchRow(result), nullptr);
    EXPECT_EQ(msqlFetchFailed(result), 1);
    EXPECT_EQ(msqlGetErrorKind(), MSQL_ERR_CANCELLED) << ErrorText();
    EXPECT_EQ(msqlFetchRow(result), nullptr); // stays ended
    msqlFreeResult(result);
    EXPECT_EQ(Run("select count(*) from t"), "20");

    result = Stream(sock_, "select id from t order by id");
    ASSERT_NE(result, nullptr);
    next = 1;
    TakeIds(result, 3, &next);
    msqlClose(sock_);
    EXPECT_EQ(msqlFetchRow(result), nullptr);
    EXPECT_EQ(msqlFetchFailed(result), 1);
    EXPECT_EQ(msqlGetErrorKind(), MSQL_ERR_CONNECTION_LOST) << ErrorText();
    msqlFreeResult(result);
}

} // namespace
