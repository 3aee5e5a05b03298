// The client library's connection layer: handles, selecting databases, error texts, administration.
#include <sys/stat.h>

#include <cstring>

#include "tests/engine/engine_fixture.h"

namespace {

using enginetest::DataDirTest;
using enginetest::ErrorText;
using enginetest::RowsText;

// The create table at the end shows that the selection stays with the handle: a statement on a
// handle without a database fails with "No Database Selected", as the next test checks.
TEST_F(DataDirTest, SelectsADatabaseMadeWithCreateDatabase) {
    ASSERT_EQ(enginetest::CreateDatabase("shop"), 0) << ErrorText();
    int sock = msqlConnect(nullptr);
    ASSERT_GE(sock, 0);
    EXPECT_EQ(msqlSelectDB(sock, "shop"), 0) << ErrorText();
    EXPECT_EQ(msqlQuery(sock, "create table t (a int)"), 0) << ErrorText();
    msqlClose(sock);
}

TEST_F(DataDirTest, UnknownAndUnsafeDatabaseNamesAreRefused) {
    // A database named real has to exist, so that ../real and real/.. are refused for the form of
    // the name and not because nothing is there to open.
    ASSERT_EQ(enginetest::CreateDatabase("real"), 0);
    int sock = msqlConnect(nullptr);
    ASSERT_GE(sock, 0);
    for (const char* name : {"d", "../real", "real/..", "..", "/etc/passwd", "a/b", "", "_x", "re al"}) {
        EXPECT_EQ(msqlSelectDB(sock, name), -1) << name;
        const std::string text = ErrorText();
        // rfind with start position 0 can match only at the start, so this is a prefix test; the
        // error text may go on after the quoted name.
        EXPECT_EQ(text.rfind(std::string("Unknown database \"") + name + "\"", 0), 0u) << text;
        if (std::strcmp(name, "d") == 0) { // a name it may hold: where it looked, and how to make one
            EXPECT_NE(text.find(dir_), std::string::npos) << text;
            EXPECT_NE(text.find("msqladmin create d"), std::string::npos) << text;
        }
        // The name d is well formed and merely not made yet, so creating it would succeed; it is
        // left out of the check that creation refuses the name.
        if (std::strcmp(name, "d") != 0) {
            EXPECT_EQ(enginetest::CreateDatabase(name), -1) << name;
        }
    }
    // Nothing was made outside the data directory, and the failed selects left no database selected.
    struct stat st;
    EXPECT_NE(stat((dir_ + "/../real.db").c_str(), &st), 0);
    EXPECT_EQ(msqlQuery(sock, "select a from t"), -1);
    EXPECT_EQ(ErrorText(), "No Database Selected");
    msqlClose(sock);
}

TEST_F(DataDirTest, CreateDropAndListDatabases) {
    // beta is made before alpha, so the expected list "alpha\nbeta" proves sorting by name and not
    // order of creation.
    ASSERT_EQ(enginetest::CreateDatabase("beta"), 0);
    ASSERT_EQ(enginetest::CreateDatabase("alpha"), 0);
    EXPECT_EQ(enginetest::CreateDatabase("alpha"), -1);
    EXPECT_EQ(ErrorText(), "Database \"alpha\" exists");
    int sock = msqlConnect(nullptr);
    m_result* list = msqlListDBs(sock);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(RowsText(list), "alpha\nbeta");
    // Rows and fields have separate cursors in m_result, so the first field is still to be fetched
    // after the rows were walked.
    EXPECT_STREQ(msqlFetchField(list)->name, "Database");
    msqlFreeResult(list);
    ASSERT_EQ(enginetest::DropDatabase("alpha"), 0);
    EXPECT_EQ(enginetest::DropDatabase("alpha"), -1);
    EXPECT_EQ(ErrorText(), "Unknown database \"alpha\"");
    list = msqlListDBs(sock);
    EXPECT_EQ(RowsText(list), "beta");
    msqlFreeResult(list);
    msqlClose(sock);
}

TEST_F(DataDirTest, ErrorTextIsCutTo255Characters) {
    int sock = msqlConnect(nullptr);
    // The full message is 23 characters up to the opening quote, then 400 of name and the closing
    // quote: 424 in all, well past the 255 that the caller's buffer receives.
    std::string name(400, 'x');
    ASSERT_EQ(msqlCreateDB(sock, name.c_str()), -1);
    char buf[300];
    // The Z filling makes a write past the end visible: 255 characters and the terminator take
    // buf[0] to buf[255], so buf[256] must still be Z.
    std::memset(buf, 'Z', sizeof buf);
    msqlGetErrMsg(buf);
    EXPECT_EQ(std::strlen(buf), 255u);
    EXPECT_EQ(std::string(buf, 23), "Invalid database name \"");
    EXPECT_EQ(buf[256], 'Z'); // nothing written past the 256 bytes
    // The whole text stays at hand.
    EXPECT_EQ(std::string(msqlGetErrText()), "Invalid database name \"" + name + "\"");
    // A name longer than any database's is refused as such, never looked up cut.
    ASSERT_EQ(msqlSelectDB(sock, name.c_str()), -1);
    EXPECT_STREQ("Database name longer than 63 bytes", msqlGetErrText());
    msqlClose(sock);
}

TEST_F(DataDirTest, HandlesAreSmallAndReused) {
    int a = msqlConnect(nullptr), b = msqlConnect(""), c = msqlUserConnect(nullptr, "u");
    ASSERT_GE(a, 0);
    EXPECT_LT(c, 64);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    // The middle handle is closed while its neighbours stay open, so the next connect must find
    // the freed number and not simply count on.
    msqlClose(b);
    EXPECT_EQ(msqlConnect(nullptr), b);
    msqlClose(a);
    msqlClose(b);
    msqlClose(c);
}

// A database whose catalog predates the kept order of indexes and the schema version opens as before.
TEST_F(DataDirTest, AnOlderCatalogIsUpgradedOnOpening) {
    ASSERT_EQ(enginetest::CreateDatabase("old"), 0) << ErrorText();
    int sock = msqlConnect(nullptr);
    ASSERT_EQ(msqlSelectDB(sock, "old"), 0) << ErrorText();
    ASSERT_EQ(msqlQuery(sock, "create table t (a int, b int)"), 0) << ErrorText();
    // zz is made before aa, against the alphabet, so that the listing after the upgrade tells
    // order of creation from order of name.
    ASSERT_EQ(msqlQuery(sock, "create index zz on t (b)"), 0) << ErrorText();
    ASSERT_EQ(msqlQuery(sock, "create unique index aa on t (a, b)"), 0) << ErrorText();
    msqlClose(sock);
    // Needs the sqlite3 command-line shell on the path. The handle is closed first, and the shell
    // then takes the order column and the version table out of the database file.
    std::string downgrade = "sqlite3 '" + dir_ + "/old.db" +
                            "' 'ALTER TABLE _msql_indexes DROP COLUMN ord; DROP TABLE _msql_version'";
    ASSERT_EQ(std::system(downgrade.c_str()), 0);

    sock = msqlConnect(nullptr);
    ASSERT_EQ(msqlSelectDB(sock, "old"), 0) << ErrorText();
    m_result* fields = msqlListFields(sock, "t");
    ASSERT_NE(fields, nullptr) << ErrorText();
    std::string names;
    while (m_field* f = msqlFetchField(fields))
        names += std::string(f->name) + ",";
    msqlFreeResult(fields);
    // Fields come first, then indexes. With the column ord gone, the order of creation is lost,
    // and aa precedes zz although it was made later.
    EXPECT_EQ(names, "a,b,aa,zz,");
    EXPECT_EQ(msqlQuery(sock, "create index mid on t (a)"), 0) << ErrorText();
    // The result 1 is the count of inserted rows. Repeating the pair (1, 2) must hit the unique
    // index aa on (a, b), which shows that it still works after the upgrade.
    EXPECT_EQ(msqlQuery(sock, "insert into t values (1, 2)"), 1) << ErrorText();
    EXPECT_EQ(msqlQuery(sock, "insert into t values (1, 2)"), -1);
    EXPECT_EQ(ErrorText(), "Non unique value for unique index");
    msqlClose(sock);
}

TEST_F(DataDirTest, BadHandlesAndHostsAreHarmless) {
    msqlClose(-1);
    msqlClose(100000);
    int sock = msqlConnect(nullptr);
    msqlClose(sock);
    // The second close of the same handle must do nothing, and the query after it must report a
    // lost server.
    msqlClose(sock);
    EXPECT_EQ(msqlQuery(sock, "select a from t"), -1);
    EXPECT_EQ(ErrorText(), "MSQL server has gone away");
    EXPECT_EQ(msqlSelectDB(-5, "x"), -1);
    EXPECT_EQ(msqlListTables(sock), nullptr);
    EXPECT_EQ(msqlListDBs(-1), nullptr);
    EXPECT_EQ(msqlGetErrorKind(), MSQL_ERR_CONNECTION_LOST);
    // A server's host is reached when the database is opened.
    sock = msqlUserConnect("no-such-host.invalid", "u");
    ASSERT_GE(sock, 0);
    EXPECT_EQ(msqlSelectDB(sock, "db"), -1);
    msqlClose(sock);
    // The text is read after msqlClose, so closing a handle must leave the error of the failed
    // select in place.
    EXPECT_EQ(ErrorText().rfind("Unknown MSQL Server Host (no-such-host.invalid): ", 0), 0u) << ErrorText();
    EXPECT_EQ(msqlGetErrorKind(), MSQL_ERR_CANNOT_CONNECT);
}

} // namespace
