// The trace log: levels, kinds, the name, long texts, attribute names and the trace file.
#include "tests/unit/test_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

using testutil::TraceCapture;

namespace {

// Pins the trace log's output down to the exact line: a kind character, a space, the bracketed
// name, the text and a newline. Most tests set a level through a TraceCapture, call LogEntry or an
// ODBC function, and compare the text that Stop returns. Level 0 writes nothing, level 1 only
// errors and warnings, level 2 also arguments, details, outputs and return codes. Name, level and
// trace file are shared by the whole process, so a test that changes them directly must put them
// back.
TEST(Log, LevelsFilterKinds) {
    struct Case {
        int level;
        const char* expected;
    } cases[] = {
        {0, ""},
        {1, "! [mSQL 2.x][F] error 1\n> [mSQL 2.x][F] warning\n"},
        {2, "  [mSQL 2.x][F] arg\n! [mSQL 2.x][F] error 1\n> [mSQL 2.x][F] warning\n+ [mSQL 2.x][F] detail\n"
            "o [mSQL 2.x][F] out\n< [mSQL 2.x][F] SQL_SUCCESS\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        TraceCapture trace(c.level);
        // An entry the level filters out still returns 0, so a caller cannot tell it from one that
        // was written.
        EXPECT_EQ(0, LogEntry(' ', "[F] arg"));
        EXPECT_EQ(0, LogEntry('!', "[F] error %d", 1));
        EXPECT_EQ(0, LogEntry('>', "[F] warning"));
        EXPECT_EQ(0, LogEntry('+', "[F] detail"));
        EXPECT_EQ(0, LogEntry('o', "[F] out"));
        EXPECT_EQ(0, LogEntry('<', "[F] SQL_SUCCESS"));
        EXPECT_EQ(c.expected, trace.Stop());
    }
}

TEST(Log, BadArguments) {
    {
        // Has its own scope so that the level 0 capture is finished before the level 2 capture
        // starts.
        TraceCapture trace(0);
        EXPECT_EQ(0, LogEntry('\0', "x")); // level 0 answers before looking at anything
        EXPECT_EQ("", trace.Stop());
    }
    TraceCapture trace(2);
    // The same call that returned 0 at level 0 is refused here, because the arguments are examined
    // once tracing is on.
    EXPECT_EQ(-2, LogEntry('\0', "x"));
    EXPECT_EQ(100, LogEntry('!', nullptr));
    // Levels outside 0 to 2 are refused and the current one stays in force, which the check of
    // LogLevel confirms.
    EXPECT_EQ(-1, LogSetLevel(3));
    EXPECT_EQ(-1, LogSetLevel(-1));
    EXPECT_EQ(2, LogLevel());
    EXPECT_EQ("", trace.Stop());
}

TEST(Log, NameIsCutTo255) {
    // An empty or null name is refused, while one that is too long is accepted and cut: 300
    // characters become 255.
    EXPECT_EQ(-1, LogInit(""));
    EXPECT_EQ(-1, LogInit(nullptr));
    std::string longName(300, 'n');
    ASSERT_EQ(0, LogInit(longName.c_str()));
    {
        TraceCapture trace(2);
        LogEntry('+', "x");
        EXPECT_EQ("+ [" + longName.substr(0, 255) + "]x\n", trace.Stop());
    }
    // Later tests expect this name in every line they compare.
    ASSERT_EQ(0, LogInit("mSQL 2.x"));
}

TEST(Log, LongTextIsCutToTheBuffer) {
    std::string text(5000, 'x');
    TraceCapture trace(2);
    LogEntry('+', "%s", text.c_str());
    std::string out = trace.Stop();
    // The limit of 2047 applies to the formatted text alone. The prefix and the newline are added
    // on top, so even a cut entry remains a complete line.
    EXPECT_EQ("+ [mSQL 2.x]" + text.substr(0, 2047) + "\n", out);
}

TEST(Log, EntryPointsTraceTheirFrame) {
    TraceCapture trace(2);
    SQLHENV henv = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocEnv(&henv));
    // A null handle still produces a full frame: the error line, directly followed by the return
    // code.
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLFreeConnect(nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLFreeEnv(henv));
    std::string out = trace.Stop();
    char line[128];
    // The handle is padded to at least eight hex digits, so 0x1234 prints as $00001234 and a
    // longer address prints in full.
    std::snprintf(line, sizeof line, "  [mSQL 2.x][SQLAllocEnv] *phenv = $%08lX\n", (unsigned long)henv);
    // Searches instead of comparing everything, since the frame contains further lines that this
    // test does not fix.
    EXPECT_NE(std::string::npos, out.find(line));
    EXPECT_NE(std::string::npos, out.find("! [mSQL 2.x][SQLFreeConnect] NULL == lpdbc / *lpdbc\n"
                                          "< [mSQL 2.x][SQLFreeConnect] SQL_INVALID_HANDLE\n"));
    EXPECT_NE(std::string::npos, out.find("< [mSQL 2.x][SQLFreeEnv] SQL_SUCCESS\n"));
}

TEST(Log, FailureWritesMessageAndStateLines) {
    SQLHENV henv = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocEnv(&henv));
    // At level 1 a failing call leaves just its message; the line with the return code appears
    // only at level 2.
    TraceCapture trace(1);
    EXPECT_EQ(SQL_ERROR, SQLAllocConnect(henv, nullptr));
    EXPECT_EQ("! [mSQL 2.x][SQLAllocConnect] NULL == phdbc\n", trace.Stop());
    {
        TraceCapture full(2);
        SQLDisconnect(nullptr);
        SQLHDBC hdbc = nullptr;
        SQLAllocConnect(henv, &hdbc);
        // This handle was allocated but never connected. ODBC state 08003 comes back as a warning
        // here, so the message has the kind '>' and the return code line carries the state in
        // brackets.
        SQLDisconnect(hdbc);
        std::string out = full.Stop();
        EXPECT_NE(std::string::npos, out.find("> [mSQL 2.x][SQLDisconnect] not connected\n"
                                              "< [mSQL 2.x][SQLDisconnect] SQL_SUCCESS_WITH_INFO (08003)\n"));
        SQLFreeConnect(hdbc);
    }
    SQLFreeEnv(henv);
}

// A question the driver answers "not supported" (as unixODBC asks for the descriptors of every new
// statement) is a detail at level 2; a call the application gets wrong stays an error at level 1.
// Both return the same error and diagnostic at every level.
class LogStatementTest : public testutil::OneStatementTest {};

// Five calls fail in each round, four because the driver does not support the item and one because
// the value is wrong.
TEST_F(LogStatementTest, RoutineRefusalsAreDetailsRealErrorsStayAtLevelOne) {
    SQLPOINTER value = nullptr;
    struct Case {
        int level;
        const char* expected; // what the trace holds in full (level 1) or contains (level 2)
    } cases[] = {
        {1, "! [mSQL 2.x][SQLSetStmtAttr] row array size 0\n"},
        {2, "+ [mSQL 2.x][SQLGetStmtAttr] attribute not supported by the driver: SQL_ATTR_APP_ROW_DESC (10010)\n"
            "< [mSQL 2.x][SQLGetStmtAttr] SQL_ERROR (S1C00)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        TraceCapture trace(c.level);
        EXPECT_EQ(SQL_ERROR, SQLGetStmtAttr(hstmt, SQL_ATTR_APP_ROW_DESC, &value, sizeof value, nullptr));
        EXPECT_EQ("S1C00 [mSQL 2.x][SQLGetStmtAttr] attribute not supported by the driver", Diag(hstmt));
        SQLUINTEGER option = 0;
        EXPECT_EQ(SQL_ERROR, SQLGetStmtOption(hstmt, SQL_GET_BOOKMARK, &option));
        EXPECT_EQ(SQL_ERROR, SQLGetConnectOption(hdbc, SQL_PACKET_SIZE, &option));
        EXPECT_EQ(SQL_ERROR, SQLGetConnectAttr(hdbc, SQL_ATTR_QUIET_MODE, &option, 0, nullptr));
        // Integer attributes travel in the pointer argument itself, so nullptr is the number 0, a
        // row array size that makes no sense.
        EXPECT_EQ(SQL_ERROR, SQLSetStmtAttr(hstmt, SQL_ATTR_ROW_ARRAY_SIZE, nullptr, 0));
        std::string out = trace.Stop();
        // Comparing the whole trace proves that the four unsupported requests left nothing at
        // level 1. Level 2 holds many more lines, so there only the expected ones are searched
        // for.
        if (c.level == 1) {
            EXPECT_EQ(c.expected, out);
        } else {
            EXPECT_NE(std::string::npos, out.find(c.expected)) << out;
            EXPECT_NE(std::string::npos, out.find("+ [mSQL 2.x][SQLGetConnectOption] option not supported by the "
                                                  "driver: SQL_ATTR_PACKET_SIZE (112)\n"));
        }
    }
}

// Return codes are ignored, as only the naming in the trace matters. ODBC 2 options that have an
// ODBC 3 equivalent appear under the newer name, so SQL_MAX_ROWS is traced as SQL_ATTR_MAX_ROWS
// (1). A number without a name is traced as unknown.
TEST_F(LogStatementTest, AttributesAndOptionsAreNamed) {
    SQLULEN value = 0;
    SQLUINTEGER option = 0;
    TraceCapture trace(2);
    SQLSetStmtAttr(hstmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0);
    SQLGetStmtAttr(hstmt, SQL_ATTR_ROW_ARRAY_SIZE, &value, sizeof value, nullptr);
    SQLSetStmtOption(hstmt, SQL_ROWSET_SIZE, 1);
    SQLGetStmtOption(hstmt, SQL_MAX_ROWS, &value);
    SQLGetConnectOption(hdbc, SQL_AUTOCOMMIT, &option);
    SQLSetConnectAttr(hdbc, SQL_ATTR_CONNECTION_TIMEOUT, nullptr, 0);
    SQLGetConnectAttr(hdbc, 9999, &option, 0, nullptr);
    std::string out = trace.Stop();
    for (const char* want : {"[SQLSetStmtAttr] lpstmt", "Attribute    = SQL_ATTR_QUERY_TIMEOUT (0)\n",
                             "Attribute    = SQL_ATTR_ROW_ARRAY_SIZE (27)\n", "fOption = SQL_ROWSET_SIZE (9)\n",
                             "fOption = SQL_ATTR_MAX_ROWS (1)\n", "fOption = SQL_ATTR_AUTOCOMMIT (102)\n",
                             "Attribute    = SQL_ATTR_CONNECTION_TIMEOUT (113)\n", "Attribute    = unknown (9999)\n"})
        EXPECT_NE(std::string::npos, out.find(want)) << want << "\nin:\n" << out;
}

// Newlines are kept, so lines can be counted. A file that cannot be opened gives an empty string.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The trace file: created 0600 whatever the umask, appended to, lines whole when threads trace at
// once; the data source's keys set it; a file that cannot be opened leaves one warning on stderr.
TEST(Log, TraceFileTakesWholeLinesWithMode0600) {
    // A writable array, because mkdtemp replaces the six X characters in place.
    char dir[] = "/tmp/quelmint-log-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    const std::string path = std::string(dir) + "/trace.log";
    {
        std::ofstream earlier(path);
        earlier << "earlier line\n";
    }
    ::unlink(path.c_str()); // created by the driver below, so the mode is its own
    // With a mask of 0 nothing is taken away from the requested mode, so a file created with 0666
    // would show it. The mask belongs to the whole process and is restored straight after the file
    // is created.
    const mode_t oldMask = ::umask(0);
    LogConfigure("2", path); // as a data source's TraceLevel and TraceFile keys
    ::umask(oldMask);
    EXPECT_EQ(2, LogLevel());
    struct stat st {};
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    // The mask drops the file type and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(0600u, st.st_mode & 07777);

    // Capturing starts before the threads do, so a line that went to standard error instead of the
    // file breaks the exact comparison below.
    testing::internal::CaptureStderr();
    const int kThreads = 4, kLines = 200;
    const std::string payload(700, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([t, &payload] {
            // payload is captured by reference and outlives the threads, which are joined below; t
            // is copied because the loop changes it.
            for (int i = 0; i < kLines; i++)
                LogEntry('+', "[T%d] %s line %d", t, payload.c_str(), i);
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(0, LogSetFile(nullptr)); // back to standard error
    LogEntry('+', "[T] on stderr");
    LogSetLevel(0);
    EXPECT_EQ("+ [mSQL 2.x][T] on stderr\n", testing::internal::GetCapturedStderr());

    std::istringstream lines(ReadWhole(path));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        count++;
        const std::size_t pos = line.find(payload + " line ");
        // One prefix at the start and 700 unbroken characters followed by " line " show that no
        // other thread's text was mixed in.
        EXPECT_EQ(0u, line.rfind("+ [mSQL 2.x][T", 0)) << line.substr(0, 40);
        EXPECT_NE(std::string::npos, pos) << line.substr(0, 40);
    }
    // 4 threads with 200 lines each give 800; a lost or split line changes the count.
    EXPECT_EQ(kThreads * kLines, count);

    // Appended to, not replaced.
    LogSetLevel(1);
    ASSERT_EQ(0, LogSetFile(path.c_str()));
    LogEntry('!', "[F] appended");
    LogSetFile(nullptr);
    LogSetLevel(0);
    const std::string all = ReadWhole(path);
    // 800 lines from the threads and one more: had reopening emptied the file, only 1 would
    // remain.
    EXPECT_EQ(static_cast<std::size_t>(kThreads * kLines + 1), static_cast<std::size_t>(std::count(all.begin(), all.end(), '\n')));
    // The leading newline in the search shows that the entry begins on a line of its own.
    EXPECT_NE(std::string::npos, all.find("\n! [mSQL 2.x][F] appended\n"));

    // A file that cannot be opened: one warning on standard error, and the trace stays there.
    {
        TraceCapture trace(1);
        const std::string missing = std::string(dir) + "/no/such/dir/trace.log";
        // The call reports the failure, but tracing goes on: the next entry follows the warning on
        // standard error.
        EXPECT_EQ(-1, LogSetFile(missing.c_str()));
        LogEntry('!', "[F] still traced");
        EXPECT_EQ("> [mSQL 2.x]trace file \"" + missing +
                      "\" cannot be opened (No such file or directory): tracing to standard error\n"
                      "! [mSQL 2.x][F] still traced\n",
                  trace.Stop());
    }
    ::unlink(path.c_str());
    ::rmdir(dir);
}

} // namespace
