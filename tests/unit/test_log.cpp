// The trace log: levels, kinds, the name, and long texts.
#include "tests/unit/test_util.h"

using testutil::TraceCapture;

namespace {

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
        TraceCapture trace(0);
        EXPECT_EQ(0, LogEntry('\0', "x")); // level 0 answers before looking at anything
        EXPECT_EQ("", trace.Stop());
    }
    TraceCapture trace(2);
    EXPECT_EQ(-2, LogEntry('\0', "x"));
    EXPECT_EQ(100, LogEntry('!', nullptr));
    EXPECT_EQ(-1, LogSetLevel(3));
    EXPECT_EQ(-1, LogSetLevel(-1));
    EXPECT_EQ(2, LogLevel());
    EXPECT_EQ("", trace.Stop());
}

TEST(Log, NameIsCutTo255) {
    EXPECT_EQ(-1, LogInit(""));
    EXPECT_EQ(-1, LogInit(nullptr));
    std::string longName(300, 'n');
    ASSERT_EQ(0, LogInit(longName.c_str()));
    {
        TraceCapture trace(2);
        LogEntry('+', "x");
        EXPECT_EQ("+ [" + longName.substr(0, 255) + "]x\n", trace.Stop());
    }
    ASSERT_EQ(0, LogInit("mSQL 2.x"));
}

TEST(Log, LongTextIsCutToTheBuffer) {
    std::string text(5000, 'x');
    TraceCapture trace(2);
    LogEntry('+', "%s", text.c_str());
    std::string out = trace.Stop();
    EXPECT_EQ("+ [mSQL 2.x]" + text.substr(0, 2047) + "\n", out);
}

TEST(Log, EntryPointsTraceTheirFrame) {
    TraceCapture trace(2);
    SQLHENV henv = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocEnv(&henv));
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLFreeConnect(nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLFreeEnv(henv));
    std::string out = trace.Stop();
    char line[128];
    std::snprintf(line, sizeof line, "  [mSQL 2.x][SQLAllocEnv] *phenv = $%08lX\n", (unsigned long)henv);
    EXPECT_NE(std::string::npos, out.find(line));
    EXPECT_NE(std::string::npos, out.find("! [mSQL 2.x][SQLFreeConnect] NULL == lpdbc / *lpdbc\n"
                                          "< [mSQL 2.x][SQLFreeConnect] SQL_INVALID_HANDLE\n"));
    EXPECT_NE(std::string::npos, out.find("< [mSQL 2.x][SQLFreeEnv] SQL_SUCCESS\n"));
}

TEST(Log, FailureWritesMessageAndStateLines) {
    SQLHENV henv = nullptr;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocEnv(&henv));
    TraceCapture trace(1);
    EXPECT_EQ(SQL_ERROR, SQLAllocConnect(henv, nullptr));
    EXPECT_EQ("! [mSQL 2.x][SQLAllocConnect] NULL == phdbc\n", trace.Stop());
    {
        TraceCapture full(2);
        SQLDisconnect(nullptr);
        SQLHDBC hdbc = nullptr;
        SQLAllocConnect(henv, &hdbc);
        SQLDisconnect(hdbc);
        std::string out = full.Stop();
        EXPECT_NE(std::string::npos, out.find("> [mSQL 2.x][SQLDisconnect] not connected\n"
                                              "< [mSQL 2.x][SQLDisconnect] SQL_SUCCESS_WITH_INFO (08003)\n"));
        SQLFreeConnect(hdbc);
    }
    SQLFreeEnv(henv);
}

} // namespace
