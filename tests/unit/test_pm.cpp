// The PM layer: the driver's dialog template, the template reader, the modal loop and the calls.
#include "pm/frontend.h"
#include "pm/template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PmTemplate, BuiltInSetupDialogHasItsLayout) {
    const pm::DialogTemplate* dlg = pm::FindTemplate(NULLHANDLE, 10000);
    ASSERT_NE(nullptr, dlg);
    EXPECT_EQ("mSQL Adv. Setup", dlg->title);
    EXPECT_EQ(850u, dlg->codepage);
    EXPECT_EQ((std::vector<int>{12, 6, 300, 64}), (std::vector<int>{dlg->x, dlg->y, dlg->cx, dlg->cy}));
    EXPECT_EQ(pm::WS_VISIBLE | pm::WS_SAVEBITS | pm::WS_CLIPSIBLINGS, dlg->style);
    EXPECT_EQ(pm::FCF_DLGBORDER | pm::FCF_TITLEBAR | pm::FCF_SYSMENU, dlg->frameFlags);
    using K = pm::ControlKind;
    const ULONG label = pm::SS_TEXT | pm::WS_GROUP | pm::WS_VISIBLE;
    const ULONG entry = pm::ES_MARGIN | pm::ES_AUTOSCROLL | pm::WS_TABSTOP | pm::WS_VISIBLE;
    const ULONG button = pm::WS_TABSTOP | pm::WS_VISIBLE;
    // Compared index by index, so the order of the controls counts too. Presentation Manager
    // measures y from the bottom, which puts "User:" at 45 above "Database:" at 35 and "Host:" at
    // 25. The three labels share the id 0xFFFF, so that id does not single out one of them.
    const pm::ControlTemplate want[] = {
        {K::Static, "User:", 0xFFFF, 5, 45, 55, 8, label},
        {K::Entry, "", 10003, 67, 47, 226, 8, entry},
        {K::Static, "Database:", 0xFFFF, 5, 35, 55, 8, label},
        {K::Entry, "", 10001, 67, 37, 226, 8, entry},
        {K::Static, "Host:", 0xFFFF, 5, 25, 60, 8, label},
        {K::Entry, "", 10002, 67, 27, 226, 8, entry},
        {K::Button, "Okay", DID_OK, 10, 5, 50, 14, button | pm::BS_DEFAULT},
        {K::Button, "Cancel", DID_CANCEL, 70, 5, 50, 14, button},
    };
    ASSERT_EQ(std::size(want), dlg->controls.size());
    for (std::size_t i = 0; i < std::size(want); ++i) {
        const auto& w = want[i];
        const auto& c = dlg->controls[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(w.kind, c.kind);
        EXPECT_EQ(w.text, c.text);
        EXPECT_EQ(w.id, c.id);
        EXPECT_EQ((std::vector<int>{w.x, w.y, w.cx, w.cy}), (std::vector<int>{c.x, c.y, c.cx, c.cy}));
        EXPECT_EQ(w.style, c.style);
    }
}

TEST(PmTemplate, BadTemplatesAreRefusedWithTheirLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"DLGTEMPLATE 1\nBEGIN\n DIALOG \"x\", 1, 0, 0, 9, 9, WS_BOGUS\n BEGIN END END",
         "line 3: unknown name"},
        {"DLGTEMPLATE 1 BEGIN DIALOG \"x\", 1, 0, 0, 9, 9 BEGIN", "line 1: expected END"},
        {"DLGTEMPLATE 1 BEGIN DIALOG \"x, 1 BEGIN END END", "line 1: unterminated text"},
        {"DLGTEMPLATE 1 BEGIN DIALOG \"x\", 1, 0, 0, 9, 9 BEGIN\nCONTROL \"\", 5, 0, 0, 1, 1, WC_BUTTON, 0\n"
         "CONTROL \"\", 5, 0, 0, 1, 1, WC_BUTTON, 0 END END",
         "line 3: control id 5 given twice"},
        {"DLGTEMPLATE 1 BEGIN DIALOG \"x\", 1, 0, 0, 9, 9 BEGIN CONTROL \"\", 5, 0, 0, 1, 1, WC_LISTBOX, 0 "
         "END END",
         "line 1: expected WC_STATIC, WC_ENTRYFIELD or WC_BUTTON"},
        {"DLGTEMPLATE 1 BEGIN DIALOG \"x\", 1, 0, -4, 9, 9 BEGIN END END", "line 1: position out of range"},
        {"MENU 1", "line 1: expected CODEPAGE or DLGTEMPLATE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<pm::DialogTemplate> out;
        std::string error;
        EXPECT_FALSE(pm::ParseTemplates(c.text, out, error));
        // rfind with position 0 matches only at the very start, so the message may carry more text
        // after the expected part.
        EXPECT_EQ(0u, error.rfind(c.error, 0)) << error;
        HMODULE hmod = 0;
        EXPECT_EQ(-1, pm::LoadResourceText(c.text, &hmod, nullptr));
    }
}

// A test dialog: two entry fields and two buttons.
const char kTestDialog[] = R"(// a test dialog
DLGTEMPLATE 7 LOADONCALL
BEGIN
    DIALOG "Test", 7, 0, 0, 100, 40, WS_VISIBLE
    BEGIN
        CONTROL "first", 101, 5, 20, 90, 8, WC_ENTRYFIELD, WS_TABSTOP | WS_VISIBLE
        CONTROL "",      102, 5, 10, 90, 8, WC_ENTRYFIELD, WS_TABSTOP | WS_VISIBLE
        CONTROL "Go",    DID_OK, 5, 0, 40, 10, WC_BUTTON, BS_DEFAULT | WS_TABSTOP
        CONTROL "Other", 0x30, 50, 0, 40, 10, WC_BUTTON, WS_TABSTOP
    END
END
)";

// What RecordingProc leaves for the test: the messages in order of arrival, and the pointer
// WM_INITDLG carried in mp2, null if that message did not come.
struct Seen {
    std::vector<std::string> events;
    void* createParams = nullptr;
};
// A window procedure has no argument for test data, so RecordingProc reaches the running test's
// record through this pointer. It is set only between SetUp and TearDown, and the procedure must
// not run outside them.
Seen* seen = nullptr;

// Records what it receives and leaves everything to the default procedure.
MRESULT RecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    // The posts come before the "init" entry, yet the log reads init, user 1, user 2: posting only
    // queues a message, and the queue is served after this handler has returned.
    if (msg == WM_INITDLG) {
        seen->createParams = PVOIDFROMMP(mp2);
        WinPostMsg(hwnd, 0x1001, MPFROMSHORT(1), MPVOID); // delivered in the order posted
        WinPostMsg(hwnd, 0x1001, MPFROMSHORT(2), MPVOID);
        seen->events.push_back("init");
        return MRFROMLONG(0);
    }
    // Each of these messages is logged and then still passed on to WinDefDlgProc, which does the
    // actual closing. Without that call a WM_COMMAND would be recorded but dismiss nothing.
    if (msg == 0x1001) seen->events.push_back("user " + std::to_string(SHORT1FROMMP(mp1)));
    if (msg == WM_COMMAND) seen->events.push_back("command " + std::to_string(SHORT1FROMMP(mp1)));
    if (msg == WM_CLOSE) seen->events.push_back("close");
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Never reaches WinDefDlgProc, so neither WM_CLOSE nor WM_COMMAND can dismiss the dialog through
// it.
MRESULT DeafProc(HWND, ULONG, MPARAM, MPARAM) {
    return MRFROMLONG(0);
}

// Loads kTestDialog for each test and installs script as the user. A test queues its steps in
// script, calls Run, and then looks at record and script.
class PmDialog : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(0, pm::LoadResourceText(kTestDialog, &hmod, nullptr));
        seen = &record;
        pm::SetFrontEnd(&script);
    }
    void TearDown() override {
        // Both pointers lead into this fixture object, which is destroyed after the test, so
        // neither may stay set.
        pm::SetFrontEnd(nullptr);
        seen = nullptr;
    }
    ULONG Run(PFNWP proc = RecordingProc, ULONG id = 7) {
        int param = 0;
        // Run may be called twice in one test. Without the reset, a second procedure that stores
        // nothing, such as DeafProc, would leave the address of the first call's param to be
        // compared with the new one.
        record.createParams = nullptr;
        ULONG result = WinDlgBox(HWND_DESKTOP, nullptr, proc, hmod, id, &param);
        if (record.createParams) {
            EXPECT_EQ(&param, record.createParams); // WM_INITDLG's mp2
        }
        return result;
    }
    HMODULE hmod = 0;
    Seen record;
    pm::ScriptedFrontEnd script;
};

TEST_F(PmDialog, QueueDeliversInOrderAndDefaultProcDismissesWithTheCommand) {
    // 0x30 is 48, the "Other" button: the press arrives as "command 48", and the default procedure
    // ends the dialog with the same number as its result.
    script.Press(0x30);
    EXPECT_EQ(0x30u, Run());
    EXPECT_EQ((std::vector<std::string>{"init", "user 1", "user 2", "command 48"}), record.events);
    EXPECT_EQ("first", script.seen[101]);
}

TEST_F(PmDialog, UserGoneClosesAsCancel) {
    // No button is pressed after the typing. Once the script has no more steps the dialog gets
    // WM_CLOSE, which the default procedure turns into a command with DID_CANCEL, or 2, and that
    // command ends the dialog.
    script.Type(102, "typed");
    EXPECT_EQ(static_cast<ULONG>(DID_CANCEL), Run());
    EXPECT_EQ((std::vector<std::string>{"init", "user 1", "user 2", "close", "command 2"}), record.events);
    EXPECT_EQ("typed", script.last[102]);
    // A dialog that ignores closing still ends when its user is gone.
    script = pm::ScriptedFrontEnd();
    // The new script was assigned into the same object, so the pointer given to SetFrontEnd in
    // SetUp still leads to it.
    EXPECT_EQ(DID_ERROR, Run(DeafProc));
}

TEST_F(PmDialog, MissingTemplateRunsNothing) {
    // Here the module is loaded but holds no template 8; the next call names a module that was not
    // loaded. Both end before the procedure or the front end is involved.
    EXPECT_EQ(DID_ERROR, Run(RecordingProc, 8));
    EXPECT_EQ(DID_ERROR, WinDlgBox(HWND_DESKTOP, nullptr, RecordingProc, 999, 7, nullptr));
    EXPECT_TRUE(record.events.empty());
    EXPECT_FALSE(script.finished);
}

TEST_F(PmDialog, ItemTextsAreCutToTheirBufferAndLimit) {
    std::vector<std::string> got;
    script.Do([&](HWND dlg) {
        // Room for three characters and the terminator, so "first" comes back as 3 and "fir". In
        // these lines buf is appended only after the call has filled it.
        char buf[4] = "xyz";
        got.push_back(std::to_string(WinQueryDlgItemText(dlg, 101, sizeof buf, buf)) + ":" + buf);
        got.push_back(std::to_string(WinQueryDlgItemText(dlg, 102, sizeof buf, buf)) + ":" + buf);
        // The previous query left buf empty. Putting a character back shows that asking for the
        // missing control 999 empties the buffer itself.
        buf[0] = 'x';
        got.push_back(std::to_string(WinQueryDlgItemText(dlg, 999, sizeof buf, buf)) + ":" + buf);
        buf[0] = 'x';
        got.push_back(std::to_string(WinQueryDlgItemText(dlg, 101, 1, buf)) + ":" + buf);
        got.push_back(std::to_string(WinSetDlgItemText(dlg, 999, "x")));
        // Answers 1 although the text is cut: 300 characters go in and kDefaultTextLimit of them
        // are kept.
        got.push_back(std::to_string(WinSetDlgItemText(dlg, 102, std::string(300, 'a').c_str())));
        got.push_back(std::to_string(pm::WindowText(nullptr).size()));
        got.push_back(std::to_string(WinPostMsg(nullptr, WM_COMMAND, MPVOID, MPVOID)));
        got.push_back(
            std::to_string(LONGFROMMR(WinSendDlgItemMsg(dlg, 101, EM_SETTEXTLIMIT, MPFROMSHORT(3), MPVOID))));
    });
    script.Press(DID_OK);
    EXPECT_EQ(static_cast<ULONG>(DID_OK), Run());
    EXPECT_EQ((std::vector<std::string>{"3:fir", "0:", "0:", "0:", "0", "1", "0", "0", "1"}), got);
    EXPECT_EQ("fir", script.last[101]);                                   // a lower limit cuts the text
    EXPECT_EQ(std::string(pm::kDefaultTextLimit, 'a'), script.last[102]); // the default limit
}

} // namespace
