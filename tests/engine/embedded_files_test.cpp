// The embedded engine's files and locks as other users and processes meet them: database files
// and journals private to their owner whatever the umask, a wait for another process's write lock
// that the statement's time limit and a cancel end, and a database the process may not write that
// is opened read-only.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "tests/engine/engine_fixture.h"

namespace {

using enginetest::DataDirTest;
using enginetest::EngineTest;
using enginetest::ErrorText;

int ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// Sets the process's umask for the test's lifetime.
class Umask {
  public:
    explicit Umask(mode_t mask) : saved_(umask(mask)) {}
    ~Umask() { umask(saved_); }

  private:
    mode_t saved_;
};

TEST_F(DataDirTest, DatabaseFilesArePrivateWhateverTheUmaskAndTheDirectoryMode) {
    // A data directory made beforehand by mkdir -p under the usual umask.
    Umask mask(022);
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(enginetest::CreateDatabase("shop"), 0) << ErrorText();
    int sock = msqlConnect(nullptr);
    ASSERT_EQ(msqlSelectDB(sock, "shop"), 0) << ErrorText();
    ASSERT_EQ(msqlQuery(sock, "create table t (n int)"), 0) << ErrorText();
    ASSERT_EQ(msqlQuery(sock, "insert into t values (1)"), 1) << ErrorText();
    // The journals exist while a connection is open.
    for (const char* suffix : {"", "-wal", "-shm"})
        EXPECT_EQ(ModeOf(dir_ + "/shop.db" + suffix), 0600) << suffix;
    EXPECT_EQ(ModeOf(dir_), 0755) << "a directory that existed keeps its mode";
    msqlClose(sock);
}

TEST_F(DataDirTest, DirectoriesTheEngineMakesArePrivateWhateverTheUmask) {
    // Under this umask mkdir(0700) alone would give 0500, where nothing can be made.
    Umask mask(0277);
    const std::string nested = dir_ + "/a/b";
    setenv("QUELMINT_DATA_DIR", nested.c_str(), 1);
    ASSERT_EQ(enginetest::CreateDatabase("shop"), 0) << ErrorText();
    EXPECT_EQ(ModeOf(dir_ + "/a"), 0700);
    EXPECT_EQ(ModeOf(nested), 0700);
    EXPECT_EQ(ModeOf(nested + "/shop.db"), 0600);
    EXPECT_EQ(enginetest::CreateDatabase("shop"), -1);
    EXPECT_EQ(ErrorText(), "Database \"shop\" exists");
    EXPECT_EQ(ModeOf(nested + "/shop.db"), 0600) << "a refused create leaves the database alone";
}

TEST_F(DataDirTest, FilesAnEarlierReleaseLeftReadableAreMadePrivateOnOpening) {
    ASSERT_EQ(enginetest::CreateDatabase("old"), 0) << ErrorText();
    const std::string path = dir_ + "/old.db";
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    int sock = msqlConnect(nullptr);
    ASSERT_EQ(msqlSelectDB(sock, "old"), 0) << ErrorText();
    EXPECT_EQ(ModeOf(path), 0600);
    ASSERT_EQ(msqlQuery(sock, "create table t (n int)"), 0) << ErrorText();
    EXPECT_EQ(ModeOf(path + "-wal"), 0600);
    msqlClose(sock);
    // A file made read-only stays read-only: only the bits for others are taken.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    sock = msqlConnect(nullptr);
    ASSERT_EQ(msqlSelectDB(sock, "old"), 0) << ErrorText();
    EXPECT_EQ(ModeOf(path), 0400);
    msqlClose(sock);
}

// Another process holding the write lock of a database: it begins a write transaction and keeps it
// until Release (or for 60 seconds at most).
class LockHolder {
  public:
    explicit LockHolder(const std::string& path) {
        int ready[2], hold[2];
        if (pipe(ready) != 0 || pipe(hold) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(hold[1]);
            alarm(60);
            sqlite3* db = nullptr;
            char ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                              sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK
                          ? 1
                          : 0;
            if (write(ready[1], &ok, 1) != 1) _exit(1);
            char c;
            while (read(hold[0], &c, 1) > 0) {
            }
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_close(db);
            _exit(0);
        }
        close(ready[1]);
        close(hold[0]);
        hold_ = hold[1];
        char ok = 0;
        held_ = pid_ > 0 && read(ready[0], &ok, 1) == 1 && ok == 1;
        close(ready[0]);
    }
    ~LockHolder() { Release(); }
    bool held() const { return held_; }
    void Release() {
        if (hold_ >= 0) close(hold_);
        hold_ = -1;
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
    int hold_ = -1;
    bool held_ = false;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(EngineTest, AWaitForAnotherProcessLockEndsByTimeoutByCancelOrWithAClearError) {
    Exec("create table t (n int)");
    LockHolder holder(dir_ + "/test.db");
    ASSERT_TRUE(holder.held());

    // The statement's time limit.
    ASSERT_EQ(msqlSetQueryTimeout(sock_, 1), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(msqlQuery(sock_, "insert into t values (1)"), -1);
    double took = SecondsSince(start);
    EXPECT_EQ(msqlGetErrorKind(), MSQL_ERR_TIMEOUT) << ErrorText();
    EXPECT_NE(ErrorText().find("another connection holds the database"), std::string::npos) << ErrorText();
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 3.0);

    // A cancel from another thread, with no time limit.
    ASSERT_EQ(msqlSetQueryTimeout(sock_, 0), 0);
    std::thread canceller([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        msqlCancel(sock_);
    });
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(msqlQuery(sock_, "insert into t values (2)"), -1);
    took = SecondsSince(start);
    canceller.join();
    EXPECT_EQ(msqlGetErrorKind(), MSQL_ERR_CANCELLED) << ErrorText();
    EXPECT_LT(took, 3.0);

    // Neither: the engine's own bound, and a message that says why.
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(msqlQuery(sock_, "create table u (n int)"), -1);
    took = SecondsSince(start);
    EXPECT_EQ(msqlGetErrorKind(), MSQL_ERR_TIMEOUT) << ErrorText();
    EXPECT_EQ(ErrorText(), "Another connection holds the database: gave up waiting after 10 seconds");
    EXPECT_GE(took, 9.5);
    EXPECT_LT(took, 15.0);

    // Once the lock is free, nothing was left half done.
    holder.Release();
    EXPECT_EQ(Run("insert into t values (3)"), "count 1");
    EXPECT_EQ(Run("select n from t"), "3");
    EXPECT_EQ(Run("create table u (n int)"), "count 0");
}

// Runs check as a user without privileges when the test runs as root (whom file modes do not
// bind), with the data directory handed to that user first; otherwise in a child as it is. The
// child's failures come back as its exit code and its lines on stderr.
void RunUnprivileged(const std::string& dir, const std::function<int()>& check) {
    const uid_t nobody = 65534;
    if (geteuid() == 0) {
        std::string cmd =
            "chown -R " + std::to_string(nobody) + ":" + std::to_string(nobody) + " '" + dir + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(60);
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
                               setresuid(nobody, nobody, nobody) != 0))
            _exit(100);
        _exit(check());
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed checks as an unprivileged user (see above)";
}

// In the child: 1 when got differs from want, with a line saying so.
int Differs(const char* what, const std::string& got, const std::string& want) {
    if (got == want) return 0;
    std::fprintf(stderr, "%s: got \"%s\", want \"%s\"\n", what, got.c_str(), want.c_str());
    return 1;
}

std::string QueryText(int sock, const char* sql) {
    int rc = msqlQuery(sock, sql);
    if (rc < 0) return "error " + std::to_string(msqlGetErrorKind()) + ": " + ErrorText();
    m_result* result = msqlStoreResult();
    std::string text = result ? enginetest::RowsText(result) : "count " + std::to_string(rc);
    msqlFreeResult(result);
    return text;
}

// Reads and refused writes on database "ro" as the unprivileged child sees it; wantRows is what
// the select must return, reason the words that name what cannot be written.
int CheckReadOnly(const std::string& wantRows, const std::string& reason) {
    int sock = msqlConnect(nullptr);
    int failures = Differs("select db", msqlSelectDB(sock, "ro") == 0 ? "" : ErrorText(), "");
    failures += Differs("select", QueryText(sock, "select n from t order by n"), wantRows);
    const std::string denied = "error " + std::to_string(MSQL_ERR_ACCESS_DENIED) +
                               ": Database is read-only: " + reason + " is not writable";
    failures += Differs("insert", QueryText(sock, "insert into t values (9)"), denied);
    failures += Differs("create", QueryText(sock, "create table u (n int)"), denied);
    failures += Differs("after", QueryText(sock, "select n from t order by n"), wantRows);
    msqlClose(sock);
    return failures;
}

class ReadOnlyTest : public DataDirTest {
  protected:
    void SetUp() override {
        DataDirTest::SetUp();
        ASSERT_EQ(enginetest::CreateDatabase("ro"), 0) << ErrorText();
        int sock = msqlConnect(nullptr);
        ASSERT_EQ(msqlSelectDB(sock, "ro"), 0) << ErrorText();
        ASSERT_EQ(msqlQuery(sock, "create table t (n int)"), 0) << ErrorText();
        ASSERT_EQ(msqlQuery(sock, "insert into t values (1)"), 1) << ErrorText();
        msqlClose(sock);
    }
    void TearDown() override {
        chmod(dir_.c_str(), 0700);
        DataDirTest::TearDown();
    }
};

TEST_F(ReadOnlyTest, ADirectoryThatCannotBeWrittenIsReadAndWritesSayWhy) {
    ASSERT_NE(ModeOf(dir_ + "/ro.db-wal"), 0600) << "closed cleanly: no journal is left";
    ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
    const std::string dir = dir_;
    RunUnprivileged(dir_, [dir] { return CheckReadOnly("1", "its directory \"" + dir + "\""); });
}

TEST_F(ReadOnlyTest, ADirectoryThatCannotBeWrittenIsReadWithTheRowsOfAnOpenJournal) {
    // Another connection keeps the database open: its last row is in the journal only.
    int sock = msqlConnect(nullptr);
    ASSERT_EQ(msqlSelectDB(sock, "ro"), 0) << ErrorText();
    ASSERT_EQ(msqlQuery(sock, "insert into t values (2)"), 1) << ErrorText();
    ASSERT_EQ(ModeOf(dir_ + "/ro.db-wal"), 0600);
    ASSERT_EQ(chmod(dir_.c_str(), 0555), 0);
    const std::string dir = dir_;
    RunUnprivileged(dir_, [dir] { return CheckReadOnly("1\n2", "its directory \"" + dir + "\""); });
    msqlClose(sock);
}

TEST_F(ReadOnlyTest, AFileThatCannotBeWrittenIsReadAndWritesSayWhy) {
    const std::string path = dir_ + "/ro.db";
    ASSERT_EQ(chmod(path.c_str(), 0400), 0);
    RunUnprivileged(dir_, [path] { return CheckReadOnly("1", "its file \"" + path + "\""); });
}

} // namespace
