// The setup hook: splitting "dsn" into the dialog's fields, composing it back, and the refusals.
#include "driver/dll.h"
#include "pm/frontend.h"
#include "tests/unit/test_util.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using testutil::TraceCapture;

using Options = std::vector<std::pair<std::string, std::string>>;

// A driver entry whose option nodes come from malloc, as the caller's list does.
SQLPDriverList MakeEntry(const Options& options) {
    // The zeroed memory leaves pOptions null when no options are given, and leaves pNext null in
    // the last node, so the list is terminated without a separate step.
    auto* entry = static_cast<SQLPDriverList>(std::calloc(1, sizeof(SQLDriverList)));
    CopyBounded(entry->szName, sizeof entry->szName, "mSQL");
    // Link is the address of the pointer to fill next: first the head, then the pNext of the node
    // just added. The nodes so keep the order of the options, and an empty list needs no special
    // case.
    SQLPDrvOptList* link = &entry->pOptions;
    for (const auto& [name, value] : options) {
        auto* node = static_cast<SQLPDrvOptList>(std::calloc(1, sizeof(SQLDrvOptList)));
        CopyBounded(node->szOptName, sizeof node->szOptName, name.c_str());
        CopyBounded(node->szOptValue, sizeof node->szOptValue, value.c_str());
        *link = node;
        link = &node->pNext;
    }
    return entry;
}

// Keeps order, duplicates and nodes without a name, so one comparison with the expected options
// also shows a node that was added, dropped or moved.
Options ReadEntry(SQLPDriverList entry) {
    Options options;
    for (SQLPDrvOptList p = entry->pOptions; p; p = p->pNext)
        options.emplace_back(p->szOptName, p->szOptValue);
    return options;
}

// Also frees a node that the hook appended, so such a node has to come from the malloc family as
// well. The successor is read before its node is freed.
void FreeEntry(SQLPDriverList entry) {
    for (SQLPDrvOptList p = entry->pOptions; p;) {
        SQLPDrvOptList next = p->pNext;
        std::free(p);
        p = next;
    }
    std::free(entry);
}

// Plays a scripted user against SQLDriverSetup. The fixture owns the current entry and frees it in
// TearDown, so a test that runs the hook again must free the earlier entry first.
class SetupTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(SQL_SUCCESS, SQLAllocEnv(&henv));
        ASSERT_EQ(SQL_SUCCESS, SQLAllocConnect(henv, &hdbc));
        // The front end is registered by address and the script is a member, so TearDown has to
        // unregister it before the fixture goes away.
        pm::SetFrontEnd(&script);
    }
    void TearDown() override {
        pm::SetFrontEnd(nullptr);
        if (entry) FreeEntry(entry);
        SQLFreeConnect(hdbc);
        SQLFreeEnv(henv);
    }
    // Runs the hook on an entry with the options given and returns its code.
    SQLRETURN Run(const Options& options) {
        // Overwrites the pointer without freeing what it held. The entry is stored before the hook
        // runs, so TearDown releases it even if an assertion ends the test early.
        entry = MakeEntry(options);
        return SQLDriverSetup(static_cast<LPDBC>(hdbc), nullptr, NULLHANDLE, entry);
    }
    std::string Fields() const { // what the user saw: user|database|host
        auto get = [&](ULONG id) {
            auto it = script.seen.find(id);
            // A question mark stands for a field the script has no record of, which keeps it apart
            // from a field that was shown empty.
            return it == script.seen.end() ? std::string("?") : it->second;
        };
        return get(IDC_USER) + "|" + get(IDC_DATABASE) + "|" + get(IDC_HOST);
    }

    SQLHENV henv = nullptr;
    SQLHDBC hdbc = nullptr;
    SQLPDriverList entry = nullptr;
    pm::ScriptedFrontEnd script;
};

struct SplitCase {
    const char* dsn;
    const char* fields;  // user|database|host as the dialog shows them
    const char* written; // the value Okay writes without changes
};

TEST_F(SetupTest, SplitsDsnIntoFieldsAndOkayWritesItBack) {
    // The first dot ends the user and the last @ starts the host: "a.b.c@h" gives a, b.c and h,
    // while "d@h@x" gives the database d@h. Writing back drops separators that carry nothing, so
    // ".shop@" becomes "shop", but "joe." keeps its dot, because "joe" alone would be read as a
    // database.
    const SplitCase cases[] = {
        {"joe.shop@dbserver", "joe|shop|dbserver", "joe.shop@dbserver"},
        {"shop", "|shop|", "shop"},
        {"a.b.c@h", "a|b.c|h", "a.b.c@h"},
        {"d@h@x", "|d@h|x", "d@h@x"},
        {"", "||", ""},
        {"joe.", "joe||", "joe."},
        {".shop@", "|shop|", "shop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dsn);
        // Assigning to the same object clears the steps and results of the previous case while the
        // registered address stays valid.
        script = pm::ScriptedFrontEnd();
        script.Press(DID_OK);
        ASSERT_EQ(SQL_SUCCESS, Run({{"driver", "mSQL"}, {"dsn", c.dsn}}));
        EXPECT_EQ(c.fields, Fields());
        EXPECT_EQ(1u, script.result);
        EXPECT_EQ((Options{{"driver", "mSQL"}, {"dsn", c.written}}), ReadEntry(entry));
        FreeEntry(entry);
        // Without the null, TearDown would free the last entry a second time.
        entry = nullptr;
    }
}

// The dot goes with the user, not with the database: joe without a database on dbserver gives
// "joe.@dbserver", since "joe@dbserver" would be split into database and host.
TEST_F(SetupTest, OkayComposesTheFieldsLeavingOutEmptyOnes) {
    struct Case {
        const char* user;
        const char* database;
        const char* host;
        const char* written;
    } const cases[] = {
        {"", "shop", "dbserver", "shop@dbserver"},
        {"joe", "", "dbserver", "joe.@dbserver"},
        {"joe", "shop", "", "joe.shop"},
        {"", "", "", ""},
        {"ann", "sales", "db.example.com", "ann.sales@db.example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "|" + c.database + "|" + c.host);
        script = pm::ScriptedFrontEnd();
        script.Type(IDC_USER, c.user).Type(IDC_DATABASE, c.database).Type(IDC_HOST, c.host).Press(DID_OK);
        // The old value fills all three fields, so an empty text typed over one must really clear
        // it; otherwise old, value or there would turn up in the result.
        ASSERT_EQ(SQL_SUCCESS, Run({{"dsn", "old.value@there"}}));
        EXPECT_EQ((Options{{"dsn", c.written}}), ReadEntry(entry));
        FreeEntry(entry);
        entry = nullptr;
    }
}

TEST_F(SetupTest, CancelLeavesTheListUntouched) {
    script.Type(IDC_USER, "mallory").Type(IDC_HOST, "elsewhere").Press(DID_CANCEL);
    const Options before = {{"driver", "mSQL"}, {"dsn", "joe.shop@dbserver"}};
    EXPECT_EQ(SQL_SUCCESS, Run(before));
    EXPECT_EQ(0u, script.result);
    EXPECT_EQ(before, ReadEntry(entry));

    // Without a "dsn" node, Cancel adds none; neither does the user walking away (end of input).
    for (bool press : {true, false}) {
        // No null is needed here, as Run stores a new entry at once; the last one is left to
        // TearDown.
        FreeEntry(entry);
        script = pm::ScriptedFrontEnd();
        script.Type(IDC_DATABASE, "shop");
        // In the second round the script simply runs out after typing, and the dialog must still
        // finish with result 0.
        if (press) script.Press(DID_CANCEL);
        EXPECT_EQ(SQL_SUCCESS, Run({{"driver", "mSQL"}}));
        EXPECT_TRUE(script.finished);
        EXPECT_EQ(0u, script.result);
        EXPECT_EQ((Options{{"driver", "mSQL"}}), ReadEntry(entry));
    }
}

TEST_F(SetupTest, ListWithoutDsnGainsOneAtItsEnd) {
    // "DSN" is another name (the match is exact) and a node without a name is passed over.
    script.Type(IDC_USER, "joe").Type(IDC_DATABASE, "shop").Press(DID_OK);
    ASSERT_EQ(SQL_SUCCESS, Run({{"driver", "mSQL"}, {"", "dsn"}, {"DSN", "x.y@z"}}));
    // Empty fields show that neither the value of "DSN" nor the nameless node was taken as the
    // source.
    EXPECT_EQ("||", Fields());
    EXPECT_EQ((Options{{"driver", "mSQL"}, {"", "dsn"}, {"DSN", "x.y@z"}, {"dsn", "joe.shop"}}),
              ReadEntry(entry));
}

TEST_F(SetupTest, FirstDsnNodeIsTheOneEdited) {
    // Only the host is typed, so joe and shop in the result must come from the first node; the
    // second stays as it was.
    script.Type(IDC_HOST, "newhost").Press(DID_OK);
    ASSERT_EQ(SQL_SUCCESS, Run({{"dsn", "joe.shop@old"}, {"dsn", "second.one@h"}}));
    EXPECT_EQ("joe|shop|old", Fields());
    EXPECT_EQ((Options{{"dsn", "joe.shop@newhost"}, {"dsn", "second.one@h"}}), ReadEntry(entry));
}

TEST_F(SetupTest, EntryWithoutOptionsClosesAtOnceAsCancelled) {
    script.Type(IDC_DATABASE, "shop").Press(DID_OK);
    TraceCapture trace(2);
    EXPECT_EQ(SQL_SUCCESS, Run({}));
    std::string log = trace.Stop();
    // The script holds a text and an Okay, yet no step may be used: the dialog has to end before
    // it asks for input.
    EXPECT_EQ(0, script.steps) << "the user was asked for input";
    EXPECT_TRUE(script.finished);
    EXPECT_EQ(0u, script.result);
    EXPECT_EQ(nullptr, entry->pOptions);
    EXPECT_NE(std::string::npos, log.find("< [mSQL 2.x][SQLDriverSetup] SQL_SUCCESS\n")) << log;
}

TEST_F(SetupTest, TracesItsArgumentsAndSuccess) {
    script.Press(DID_CANCEL);
    // The hook is called directly because Run passes a null window and module, and the trace needs
    // values to show. Storing the entry in the fixture still gets it freed.
    entry = MakeEntry({{"dsn", "shop"}});
    TraceCapture trace(2);
    EXPECT_EQ(SQL_SUCCESS, SQLDriverSetup(static_cast<LPDBC>(hdbc), reinterpret_cast<HWND>(7), 3, entry));
    std::string log = trace.Stop();
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "  [mSQL 2.x][SQLDriverSetup] lpdbc     = $%08lX\n"
                  "  [mSQL 2.x]                 hwnd      =     7\n"
                  "  [mSQL 2.x]                 hmod      =     3\n"
                  "  [mSQL 2.x]                 pDrvEntry = $%08lX\n"
                  "< [mSQL 2.x][SQLDriverSetup] SQL_SUCCESS\n",
                  (unsigned long)hdbc, (unsigned long)entry);
    // The comparison is exact, so a further line at level 2, or a change in column spacing, fails
    // the test.
    EXPECT_EQ(expected, log);
}

TEST_F(SetupTest, RefusesMissingHandlesWithoutADialog) {
    tagDBC orphan = {};
    orphan.uTag = TAG_DBC; // a connection record without its environment
    // Held outside the fixture because all the calls share it; it is freed once at the end.
    SQLPDriverList good = MakeEntry({{"dsn", "shop"}});
    struct Case {
        const char* name;
        LPDBC lpdbc;
        SQLPDriverList entry;
    } const cases[] = {
        {"no connection", nullptr, good},
        {"no environment", &orphan, good},
        {"no entry", static_cast<LPDBC>(hdbc), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script = pm::ScriptedFrontEnd();
        // Were a dialog to open, this Okay would end it and set finished, so the check below shows
        // that none ran.
        script.Press(DID_OK);
        TraceCapture trace(1);
        EXPECT_EQ(SQL_INVALID_HANDLE, SQLDriverSetup(c.lpdbc, nullptr, NULLHANDLE, c.entry));
        EXPECT_EQ("! [mSQL 2.x][SQLDriverSetup] NULL handle(s)\n", trace.Stop()); // '<' only at level 2
        EXPECT_FALSE(script.finished);
    }
    TraceCapture trace(2);
    EXPECT_EQ(SQL_INVALID_HANDLE, SQLDriverSetup(nullptr, nullptr, NULLHANDLE, good));
    EXPECT_NE(std::string::npos, trace.Stop().find("! [mSQL 2.x][SQLDriverSetup] NULL handle(s)\n"
                                                   "< [mSQL 2.x][SQLDriverSetup] SQL_INVALID_HANDLE\n"));
    EXPECT_EQ((Options{{"dsn", "shop"}}), ReadEntry(good));
    FreeEntry(good);
}

TEST_F(SetupTest, MissingTemplateLeavesTheEntryAlone) {
    HMODULE other = 0;
    // Loads a module whose only dialog is a stranger to the hook. The call then succeeds with the
    // queued Okay unused and the entry unchanged.
    ASSERT_EQ(0, pm::LoadResourceText("DLGTEMPLATE 1 BEGIN DIALOG \"x\", 1, 0, 0, 10, 10 BEGIN END END",
                                      &other, nullptr));
    script.Press(DID_OK);
    entry = MakeEntry({{"dsn", "shop"}});
    EXPECT_EQ(SQL_SUCCESS, SQLDriverSetup(static_cast<LPDBC>(hdbc), nullptr, other, entry));
    EXPECT_FALSE(script.finished);
    EXPECT_EQ((Options{{"dsn", "shop"}}), ReadEntry(entry));
}

// The fields are limited so that user "." database "@" host fits the 255 characters of szOptValue.
TEST_F(SetupTest, ComposedValueAlwaysFitsItsField) {
    // Each text is longer than its field accepts, so all three are cut to their limits. Together
    // with the dot and the @ they come to exactly 255 characters.
    const std::string u(300, 'u'), d(300, 'd'), h(300, 'h');
    script.Type(IDC_USER, u).Type(IDC_DATABASE, d).Type(IDC_HOST, h).Press(DID_OK);
    ASSERT_EQ(SQL_SUCCESS, Run({{"dsn", "shop"}}));
    EXPECT_EQ(std::string(USER_TEXT_LIMIT, 'u'), script.last[IDC_USER]);
    EXPECT_EQ(std::string(DATABASE_TEXT_LIMIT, 'd'), script.last[IDC_DATABASE]);
    EXPECT_EQ(std::string(HOST_TEXT_LIMIT, 'h'), script.last[IDC_HOST]);
    const std::string full =
        script.last[IDC_USER] + "." + script.last[IDC_DATABASE] + "@" + script.last[IDC_HOST];
    ASSERT_EQ(255u, full.size());
    // The terminator is looked for within the buffer first, because the comparison below reads up
    // to it.
    ASSERT_NE(nullptr, std::memchr(entry->pOptions->szOptValue, '\0', OPT_TEXT_SIZE));
    EXPECT_EQ(full, entry->pOptions->szOptValue);

    // With the limits lifted the value is still cut to 255 characters and terminated.
    FreeEntry(entry);
    script = pm::ScriptedFrontEnd();
    // This step must precede the typing, since the limits apply as text is entered. The three
    // texts then compose to 255 + 1 + 255 + 1 + 255 = 767 characters, and the first 255 are all
    // from the user.
    script.Do([](HWND dlg) {
        for (ULONG id : {IDC_USER, IDC_DATABASE, IDC_HOST})
            WinSendDlgItemMsg(dlg, id, EM_SETTEXTLIMIT, MPFROMSHORT(255), MPVOID);
    });
    script.Type(IDC_USER, u).Type(IDC_DATABASE, d).Type(IDC_HOST, h).Press(DID_OK);
    ASSERT_EQ(SQL_SUCCESS, Run({{"dsn", "shop"}}));
    ASSERT_NE(nullptr, std::memchr(entry->pOptions->szOptValue, '\0', OPT_TEXT_SIZE));
    EXPECT_EQ(std::string(255, 'u'), entry->pOptions->szOptValue);

    // A stored part longer than its field is shown cut to the field's limit.
    FreeEntry(entry);
    script = pm::ScriptedFrontEnd();
    script.Press(DID_CANCEL);
    // The stored value has 206 characters, so it fits the node whole. The host still shows as h,
    // so the split comes before the database is cut.
    ASSERT_EQ(SQL_SUCCESS, Run({{"dsn", "joe." + std::string(200, 'd') + "@h"}}));
    EXPECT_EQ("joe|" + std::string(DATABASE_TEXT_LIMIT, 'd') + "|h", Fields());
}

} // namespace
