// What every backend must do alike beyond the dialect's answers: the error kind beside each text,
// values outside what a type's text form shows, the longest statement, stopping a statement by
// cancel or timeout, and one connection used by several threads.
#include <atomic>
#include <set>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace {

using enginetest::BackendTest;
using enginetest::ErrorText;

// Tests here start from a table t with one row, whose values sit at known distances from the
// limits the cases probe: 'abc' is one short of char(4), and 12:00:00 is 43200 seconds into the
// day. Changing that row changes what the expected values below mean.
class SessionTest : public BackendTest {
  protected:
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked before any statement is run here.
    void SetUp() override {
        BackendTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Exec("create table t (id int not null, name char(4), d date, tm time, m money)");
        Exec("insert into t values (1, 'abc', '1-Jan-2000', '12:00:00', 10)");
    }
    // The error kind of statement, -1 when it succeeds.
    int KindOf(const std::string& sql) {
        // A negative return marks failure. On success the kind must read MSQL_ERR_NONE, so a kind
        // left by an earlier failing statement would show up here.
        if (msqlQuery(sock_, sql.c_str()) >= 0) {
            EXPECT_EQ(msqlGetErrorKind(), MSQL_ERR_NONE) << sql;
            msqlFreeResult(msqlStoreResult());
            return -1;
        }
        return msqlGetErrorKind();
    }
    // A statement that runs for many seconds on either backend: a join of a few thousand rows with
    // itself, three times over.
    void MakeSlowTable() {
        // The 200 rows hold 0 to 199. Joined four ways they give 200^4 = 1,600,000,000
        // combinations, and no sum is below 0, so the count has no early match to stop at.
        Exec("create table big (n int)");
        for (int i = 0; i < 200; i++)
            Exec("insert into big values (" + std::to_string(i) + ")");
    }
    const char* kSlow = "select count(*) from big a, big b, big c, big d where a.n + b.n + c.n + d.n < 0";
};

// The cases share one table and run in order. The second insert of id 1 fails only because the
// unique index was created just before it, and -1 marks statements that must succeed. Some values
// miss by one: 2147483648 is 2^31, one past the largest 32-bit int, and 'abc' || 'xy' has five
// characters for a char(4).
TEST_P(SessionTest, EveryErrorHasItsKind) {
    const struct {
        const char* sql;
        int kind;
    } cases[] = {
        {"select * from t where", MSQL_ERR_SYNTAX},
        {"insert into t values ('unterminated", MSQL_ERR_SYNTAX},
        {"select * from nope", MSQL_ERR_UNKNOWN_TABLE},
        {"drop index nope from t", MSQL_ERR_UNKNOWN_TABLE},
        {"select nope from t", MSQL_ERR_UNKNOWN_FIELD},
        {"select _nope from t", MSQL_ERR_UNKNOWN_FIELD},
        {"insert into t (name) values ('x')", MSQL_ERR_CONSTRAINT},
        {"update t set id = NULL", MSQL_ERR_CONSTRAINT},
        {"create unique index u on t (id)", -1},
        {"insert into t (id) values (1)", MSQL_ERR_CONSTRAINT},
        {"insert into t (id) values ('1')", MSQL_ERR_WRONG_TYPE},
        {"select * from t where name like 5", MSQL_ERR_WRONG_TYPE},
        {"insert into t (id) values (2147483648)", MSQL_ERR_OUT_OF_RANGE},
        {"insert into t (id, name) values (2, 'abcde')", MSQL_ERR_OUT_OF_RANGE},
        {"update t set name = name || 'xy'", MSQL_ERR_OUT_OF_RANGE},
        {"insert into t (id, d) values (2, '30-Feb-2000')", MSQL_ERR_BAD_DATETIME},
        {"insert into t (id, tm) values (2, '25:00:00')", MSQL_ERR_BAD_DATETIME},
        {"select * from t where name rlike '('", MSQL_ERR_OTHER},
        {"select id from t", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KindOf(c.sql), c.kind) << c.sql << ": " << ErrorText();
}

// Order matters, since each accepted update sets the start for the next case while a refused one
// must leave the row as it was. The date 1-Jan-2000 is day 10957 counted from 1970 and 31-Dec-9999
// is day 2932896, so adding 2932896 - 10957 lands on the last valid day and one more is refused.
// For time, 43200 - 43201 gives -1 second. For money, 10.00 is 1000 hundredths, and 1000 *
// 9223372036854775 stays just below 2^63.
TEST_P(SessionTest, ValuesBeyondTheTextFormsAreRefusedOnEveryPath) {
    const struct {
        const char* sql;
        const char* expected;
    } cases[] = {
        {"update t set d = d - d + 9223372036854775807", "error: Invalid date format"},
        {"update t set d = d + 3000000", "error: Invalid date format"},
        {"update t set d = d - 800000", "error: Invalid date format"},
        {"insert into t (id, d) values (2, '1-Jan-0000')", "error: Invalid date format"},
        {"update t set tm = tm + 86400", "error: Invalid time format"},
        {"update t set tm = tm - 43201", "error: Invalid time format"},
        {"update t set m = m * 9223372036854775807", "error: Value for \"m\" is out of range"},
        {"update t set m = m * 9223372036854775", "count 1"},
        {"select d, tm, m from t", "01-Jan-2000|12:00:00|92233720368547750.00"},
        {"update t set m = m + 100000", "error: Value for \"m\" is out of range"},
        {"update t set d = d + 2932896 - 10957", "count 1"},
        {"select d from t", "31-Dec-9999"},
        {"update t set d = d + 1", "error: Invalid date format"},
        {"insert into t (id, d) values (2, '31-Dec-9999')", "count 1"},
        {"insert into t (id, d) values (3, '01-Jan-0001')", "count 1"},
        {"select d from t where id > 1 order by id", "31-Dec-9999\n01-Jan-0001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.sql), c.expected) << c.sql;
    // PostgreSQL stops an overflowing 64-bit computation itself, before any column's constraint
    // sees it; when several columns are computed its words cannot say which one overflowed.
    EXPECT_EQ(Run("update t set m = m * 2, tm = tm + 1 where id = 1"),
              OnPostgres() ? "error: bigint out of range" : "error: Value for \"m\" is out of range");
    // The texts differ by backend, but the kind must be the same on both.
    EXPECT_EQ(msqlGetErrorKind(), MSQL_ERR_OUT_OF_RANGE);
}

TEST_P(SessionTest, StatementsUpToTheLimitRunAndLongerOnesAreRefused) {
    Exec("create table doc (body text(100))");
    const std::string head = "insert into doc values ('", tail = "')";
    // The filler makes up what the 25 bytes of head and 2 of tail leave, so the whole statement is
    // exactly at the limit. That is also where the 27 in the length check comes from.
    std::string sql = head + std::string(MSQL_MAX_QUERY_LENGTH - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(sql.size(), static_cast<std::size_t>(MSQL_MAX_QUERY_LENGTH));
    EXPECT_EQ(Run(sql), "count 1");
    EXPECT_EQ(Run("select length(body) from doc"), std::to_string(MSQL_MAX_QUERY_LENGTH - 27));
    // One more byte inside the literal keeps the syntax valid, so length is the only reason left
    // for a refusal. The final count of 1 shows that nothing of it was stored.
    sql.insert(head.size(), "y");
    EXPECT_EQ(Run(sql), "error: Query too long (at most 16777216 bytes)");
    EXPECT_EQ(msqlGetErrorKind(), MSQL_ERR_OTHER);
    EXPECT_EQ(Run("select count(*) from doc"), "1");
}

TEST_P(SessionTest, CancelFromAnotherThreadStopsTheStatement) {
    MakeSlowTable();
    std::atomic<bool> done{false};
    // The first cancel waits 300 ms so that the query is likely to be running. It is repeated
    // every 100 ms because a single one could come before the statement has started and leave the
    // test waiting for the whole join.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        while (!done) {
            EXPECT_EQ(msqlCancel(sock_), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    auto start = std::chrono::steady_clock::now();
    int rc = msqlQuery(sock_, kSlow);
    done = true;
    // Joining before the next statement matters: a cancel still on its way could otherwise stop
    // the count below, which checks that the connection remains usable.
    canceller.join();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(msqlGetErrorKind(), MSQL_ERR_CANCELLED) << ErrorText();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(Run("select count(*) from big"), "200");
    EXPECT_EQ(msqlCancel(-1), -1);
}

TEST_P(SessionTest, QueryTimeoutStopsAStatementAndLeavesTheNextOnesAlone) {
    MakeSlowTable();
    ASSERT_EQ(msqlSetQueryTimeout(sock_, 1), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(msqlQuery(sock_, kSlow), -1);
    EXPECT_EQ(msqlGetErrorKind(), MSQL_ERR_TIMEOUT) << ErrorText();
    auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the statement really ran until the limit instead of failing at
    // once; 900 ms leaves some slack under the one second set.
    EXPECT_GE(took, std::chrono::milliseconds(900));
    EXPECT_LT(took, std::chrono::seconds(10));
    // This runs with the timeout still set, so a limit that had expired for the slow statement
    // must not carry over. It turns 0 to 9 into 1 to 10, which is why the last count below 10 is
    // 9.
    EXPECT_EQ(Run("update big set n = n + 1 where n < 10"), "count 10");
    ASSERT_EQ(msqlSetQueryTimeout(sock_, 0), 0);
    EXPECT_EQ(Run("select count(*) from big where n < 10"), "9");
}

TEST_P(SessionTest, OneConnectionUsedByManyThreadsInTurn) {
    constexpr int kThreads = 8, kRows = 40;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRows; i++) {
                // Each thread has its own block of 40 ids: thread 0 inserts 100 to 139, thread 7
                // inserts 380 to 419.
                std::string sql =
                    "insert into t (id, name) values (" + std::to_string(100 + t * kRows + i) + ", 'w')";
                if (msqlQuery(sock_, sql.c_str()) != 1) failures++;
                // The thread has just inserted a 'w' row of its own, so at least one row must come
                // back whatever the other threads have done.
                if (msqlQuery(sock_, "select id from t where name = 'w'") < 1) failures++;
                msqlFreeResult(msqlStoreResult());
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(Run("select count(*) from t where name = 'w'"), std::to_string(kThreads * kRows));
}

TEST_P(SessionTest, ConnectionsOfTheirOwnInManyThreads) {
    constexpr int kThreads = 6, kRows = 25;
    Exec("create sequence on t");
    std::vector<std::thread> threads;
    // The outer vector gets its full size before any thread starts, and each thread appends only
    // to its own element, so no lock is needed.
    std::vector<std::vector<std::string>> seqs(kThreads);
    std::atomic<int> failures{0};
    const std::string database = OnPostgres() ? database_ : "test";
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            // Every thread opens and closes its own connection, so the sequence is drawn on by six
            // sessions at once and not through the shared sock_.
            int sock = OnPostgres() ? msqlUserPassConnect(enginetest::PgHost().c_str(), user().c_str(),
                                                          enginetest::Env("QUELMINT_PG_PASSWORD").c_str())
                                    : msqlConnect(nullptr);
            if (sock < 0 || msqlSelectDB(sock, database.c_str()) != 0) {
                failures++;
                return;
            }
            for (int i = 0; i < kRows; i++) {
                if (msqlQuery(sock, "select _seq from t") != 1) {
                    failures++;
                    continue;
                }
                m_result* result = msqlStoreResult();
                // The value is copied into a std::string before the result that holds the row is
                // freed.
                seqs[t].push_back(msqlFetchRow(result)[0]);
                msqlFreeResult(result);
                std::string sql = "insert into t (id) values (" + seqs[t].back() + ")";
                if (msqlQuery(sock, sql.c_str()) != 1) failures++;
            }
            msqlClose(sock);
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures, 0) << ErrorText();
    // A set drops duplicates, so a sequence value handed to two threads would leave fewer than 6 *
    // 25 = 150 entries. The row count could not show this, because t has no unique index here; it
    // expects 151, with the row from SetUp.
    std::set<std::string> unique;
    for (const auto& list : seqs)
        unique.insert(list.begin(), list.end());
    EXPECT_EQ(unique.size(), static_cast<std::size_t>(kThreads * kRows));
    EXPECT_EQ(Run("select count(*) from t"), std::to_string(kThreads * kRows + 1));
}

INSTANTIATE_ON_BOTH_BACKENDS(SessionTest);

} // namespace
