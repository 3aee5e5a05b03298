// Several processes on one data directory: concurrent writers, and a writer killed mid-stream
// whose committed rows all survive.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace {

using enginetest::DataDirTest;
using enginetest::ErrorText;
using enginetest::RowsText;

class ProcessTest : public DataDirTest {
  protected:
    void SetUp() override {
        DataDirTest::SetUp();
        ASSERT_EQ(enginetest::CreateDatabase("shared"), 0) << ErrorText();
        int sock = Open();
        ASSERT_EQ(msqlQuery(sock, "create table log (writer int not null, n int not null)"), 0)
            << ErrorText();
        msqlClose(sock);
    }
    static int Open() {
        int sock = msqlConnect(nullptr);
        if (sock >= 0 && msqlSelectDB(sock, "shared") != 0) return -1;
        return sock;
    }
    std::string Query(const std::string& sql) {
        int sock = Open();
        EXPECT_GE(msqlQuery(sock, sql.c_str()), 0) << ErrorText();
        m_result* result = msqlStoreResult();
        std::string text = result ? RowsText(result) : "";
        msqlFreeResult(result);
        msqlClose(sock);
        return text;
    }
};

// Inserts rows (writer, 0..count-1) on a connection of its own, then leaves; the exit code tells
// how many inserts failed. reportFd, when not -1, receives each n after its insert returned.
[[noreturn]] void Writer(int writer, int count, int reportFd) {
    int sock = msqlConnect(nullptr);
    int failures = sock < 0 || msqlSelectDB(sock, "shared") != 0 ? 1 : 0;
    for (int n = 0; failures == 0 && n < count; n++) {
        std::string sql =
            "insert into log values (" + std::to_string(writer) + ", " + std::to_string(n) + ")";
        if (msqlQuery(sock, sql.c_str()) != 1) {
            std::fprintf(stderr, "writer %d: %s\n", writer, ErrorText().c_str());
            failures++;
        }
        if (reportFd >= 0 && write(reportFd, &n, sizeof n) != sizeof n) failures++;
    }
    _exit(failures > 100 ? 100 : failures);
}

TEST_F(ProcessTest, TwoProcessesWriteOneDatabase) {
    pid_t children[2];
    for (int w = 0; w < 2; w++) {
        children[w] = fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) Writer(w + 1, 300, -1);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(Query("select writer, count(*), min(n), max(n) from log group by writer order by writer"),
              "1|300|0|299\n2|300|0|299");
}

TEST_F(ProcessTest, RowsCommittedBeforeAKillSurvive) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        Writer(7, 1000000, fds[1]);
    }
    close(fds[1]);
    // Let the child commit a few hundred rows, then kill it in the middle of its work.
    int n = -1, last = -1;
    while (last < 300 && read(fds[0], &n, sizeof n) == sizeof n)
        last = n;
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    while (read(fds[0], &n, sizeof n) == sizeof n)
        last = n;
    close(fds[0]);
    ASSERT_GE(last, 300);
    // Every reported insert is there, with no gap; the database still takes writes.
    int count = std::atoi(Query("select count(*) from log").c_str());
    EXPECT_GE(count, last + 1);
    EXPECT_EQ(Query("select count(*) from log where n <= " + std::to_string(last)), std::to_string(last + 1));
    EXPECT_EQ(Query("select max(n) from log"), std::to_string(count - 1));
    int sock = Open();
    EXPECT_EQ(msqlQuery(sock, "insert into log values (8, 0)"), 1) << ErrorText();
    msqlClose(sock);
}

// Runs statements on a connection of its own in a child process; false when one failed.
bool InAnotherProcess(const std::vector<std::string>& statements) {
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        int sock = msqlConnect(nullptr);
        int failed = sock < 0 || msqlSelectDB(sock, "shared") != 0 ? 1 : 0;
        for (const std::string& sql : statements)
            if (failed == 0 && msqlQuery(sock, sql.c_str()) < 0) failed = 1;
        _exit(failed);
    }
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A connection that has run its statements before sees another process's change of the schema with
// its very next statement: the new columns, types and indexes, and a dropped table.
TEST_F(ProcessTest, AnotherProcessSchemaChangeIsSeenAtOnce) {
    const int sock = Open();
    ASSERT_GE(sock, 0);
    auto run = [sock](const std::string& sql) -> std::string {
        const int rc = msqlQuery(sock, sql.c_str());
        if (rc < 0) return "error: " + ErrorText();
        m_result* result = msqlStoreResult();
        if (!result) return "ok";
        std::string text = RowsText(result);
        msqlFreeResult(result);
        return text;
    };
    for (int n = 1; n <= 3; n++)
        EXPECT_EQ(run("insert into log values (1, " + std::to_string(n) + ")"), "ok");
    EXPECT_EQ(run("select writer, n from log where n > 2"), "1|3");

    ASSERT_TRUE(InAnotherProcess({"drop table log", "create table log (writer char(3) not null, n money)"}));
    EXPECT_EQ(run("insert into log values ('abcd', 1)"), "error: Value for \"writer\" is too large");
    EXPECT_EQ(run("insert into log values ('abc', 2.5)"), "ok");
    EXPECT_EQ(run("select writer, n from log where n > 2"), "abc|2.50");

    ASSERT_TRUE(InAnotherProcess({"create unique index pk on log (writer)"}));
    EXPECT_EQ(run("insert into log values ('abc', 3)"), "error: Non unique value for unique index");

    ASSERT_TRUE(InAnotherProcess({"drop table log"}));
    EXPECT_EQ(run("select writer, n from log where n > 2"), "error: Unknown table \"log\"");
    msqlClose(sock);
}

} // namespace
