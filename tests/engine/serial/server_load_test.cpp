// The server under load and through a restart; these run alone, because they load or restart the
// test server that the other tests share. Many clients (processes and threads, each on its own
// connection) write and read one database for a bounded time: every acknowledged row is there and
// every _seq value is unique. A restart under a connected client fails the call with "connection
// lost" and the server's words; a new connection works and the committed rows are there.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace {

using enginetest::Env;
using enginetest::ErrorText;
using enginetest::PgHost;
using enginetest::RowsText;

constexpr int kProcesses = 32, kThreads = 32;
constexpr auto kRunTime = std::chrono::seconds(4);
constexpr int kMinRows = 5; // each writer's least, however long connecting took on a busy machine

class ServerLoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (PgHost().empty()) GTEST_FAIL() << enginetest::kNoServer;
        int sock = Connect();
        ASSERT_GE(sock, 0) << ErrorText();
        database_ = enginetest::PgDatabaseName();
        ASSERT_EQ(msqlCreateDB(sock, database_.c_str()), 0) << ErrorText();
        msqlClose(sock);
        sock = Open();
        ASSERT_GE(sock, 0) << ErrorText();
        ASSERT_EQ(msqlQuery(sock, "create table log (writer int not null, n int not null, seq int)"), 0)
            << ErrorText();
        ASSERT_EQ(msqlQuery(sock, "create unique index wn on log (writer, n)"), 0) << ErrorText();
        ASSERT_EQ(msqlQuery(sock, "create sequence on log"), 0) << ErrorText();
        msqlClose(sock);
    }
    static int Connect() {
        return msqlUserPassConnect(PgHost().c_str(), Env("QUELMINT_PG_USER").c_str(),
                                   Env("QUELMINT_PG_PASSWORD").c_str());
    }
    int Open() const {
        int sock = Connect();
        if (sock >= 0 && msqlSelectDB(sock, database_.c_str()) != 0) {
            msqlClose(sock);
            return -1;
        }
        return sock;
    }
    // One writer: until the deadline (and at least kMinRows times), takes a _seq value, inserts a row with it
    // and reads the writer's count back. Appends each acknowledged row as "writer n seq" to acked; counts
    // errors.
    void Write(int writer, std::chrono::steady_clock::time_point deadline, std::vector<std::string>* acked,
               int* errors) const {
        int sock = Open();
        if (sock < 0) {
            (*errors)++;
            return;
        }
        for (int n = 0; n < kMinRows || std::chrono::steady_clock::now() < deadline; n++) {
            if (msqlQuery(sock, "select _seq from log") != 1) {
                (*errors)++;
                continue;
            }
            m_result* result = msqlStoreResult();
            std::string seq = msqlFetchRow(result)[0];
            msqlFreeResult(result);
            std::string sql = "insert into log values (" + std::to_string(writer) + ", " + std::to_string(n) +
                              ", " + seq + ")";
            if (msqlQuery(sock, sql.c_str()) != 1) {
                (*errors)++;
                continue;
            }
            acked->push_back(std::to_string(writer) + " " + std::to_string(n) + " " + seq);
            sql = "select count(*) from log where writer = " + std::to_string(writer);
            if (msqlQuery(sock, sql.c_str()) != 1) (*errors)++;
            msqlFreeResult(msqlStoreResult());
        }
        msqlClose(sock);
    }
    std::string database_;
};

TEST_F(ServerLoadTest, ManyProcessesAndThreadsWriteAndReadOneDatabase) {
    auto deadline = std::chrono::steady_clock::now() + kRunTime;
    char dir[] = "/tmp/quelmint-load-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; p++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::vector<std::string> acked;
            int errors = 0;
            Write(p, deadline, &acked, &errors);
            std::ofstream out(std::string(dir) + "/" + std::to_string(p));
            for (const std::string& row : acked)
                out << row << "\n";
            out.close();
            _exit(errors == 0 && out ? 0 : 1);
        }
        children.push_back(pid);
    }
    std::vector<std::vector<std::string>> threadAcks(kThreads);
    std::vector<int> threadErrors(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&, t] { Write(kProcesses + t, deadline, &threadAcks[t], &threadErrors[t]); });
    for (std::thread& th : threads)
        th.join();
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer process " << pid;
    }
    std::set<std::string> acked;
    for (int p = 0; p < kProcesses; p++) {
        std::ifstream in(std::string(dir) + "/" + std::to_string(p));
        for (std::string line; std::getline(in, line);)
            acked.insert(line);
    }
    std::string cleanup = std::string("rm -rf ") + dir;
    EXPECT_EQ(std::system(cleanup.c_str()), 0);
    for (int t = 0; t < kThreads; t++) {
        EXPECT_EQ(threadErrors[t], 0) << "writer thread " << t;
        acked.insert(threadAcks[t].begin(), threadAcks[t].end());
    }
    ASSERT_GE(acked.size(), static_cast<std::size_t>((kProcesses + kThreads) * kMinRows))
        << "every writer wrote";

    int sock = Open();
    ASSERT_GE(sock, 0) << ErrorText();
    ASSERT_GE(msqlQuery(sock, "select writer, n, seq from log"), 0) << ErrorText();
    m_result* result = msqlStoreResult();
    std::set<std::string> stored, seqs;
    while (m_row row = msqlFetchRow(result)) {
        stored.insert(std::string(row[0]) + " " + row[1] + " " + row[2]);
        EXPECT_TRUE(seqs.insert(row[2]).second) << "_seq value " << row[2] << " given twice";
    }
    msqlFreeResult(result);
    msqlClose(sock);
    for (const std::string& row : acked)
        EXPECT_EQ(stored.count(row), 1u) << "acknowledged row missing: " << row;
    EXPECT_EQ(stored.size(), acked.size());
}

TEST_F(ServerLoadTest, ARestartUnderAConnectedClient) {
    const std::string dir = Env("QUELMINT_PG_DIR");
    if (dir.empty()) GTEST_FAIL() << "the test server's directory (QUELMINT_PG_DIR) is not known";
    int sock = Open();
    ASSERT_GE(sock, 0) << ErrorText();
    ASSERT_EQ(msqlQuery(sock, "insert into log values (1, 1, 1)"), 1) << ErrorText();
    std::string restart = "bash '" QUELMINT_SOURCE_DIR "/scripts/pgcluster' restart '" + dir + "'";
    ASSERT_EQ(std::system(restart.c_str()), 0);

    EXPECT_EQ(msqlQuery(sock, "select n from log"), -1);
    EXPECT_EQ(msqlGetErrorKind(), MSQL_ERR_CONNECTION_LOST) << ErrorText();
    EXPECT_EQ(ErrorText().rfind("MSQL server has gone away (", 0), 0u) << ErrorText();
    // The server's or libpq's own words: the server terminated the connection, or libpq found it closed.
    EXPECT_TRUE(ErrorText().find("terminat") != std::string::npos ||
                ErrorText().find("server closed the connection") != std::string::npos)
        << ErrorText();
    EXPECT_EQ(msqlQuery(sock, "select n from log"), -1) << "no reconnect behind the caller's back";
    EXPECT_EQ(msqlGetErrorKind(), MSQL_ERR_CONNECTION_LOST) << ErrorText();
    msqlClose(sock);

    sock = Open();
    ASSERT_GE(sock, 0) << ErrorText();
    ASSERT_EQ(msqlQuery(sock, "select writer, n, seq from log"), 1) << ErrorText();
    m_result* result = msqlStoreResult();
    EXPECT_EQ(RowsText(result), "1|1|1");
    msqlFreeResult(result);
    msqlClose(sock);
}

} // namespace
