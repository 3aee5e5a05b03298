// The scripted front end: a list of actions that tests give in place of a person.
#include "pm/frontend.h"

namespace pm {
namespace {

// Replays queued actions on a dialog, one per Step, in the order Type, Press and Do added them.
// When none are left Step returns false, which WinDlgBox takes as the user having gone. The
// position is not reset between dialogs, so one script can serve several in a row.
std::map<ULONG, std::string> EntryTexts(HWND hwndDlg) {
    std::map<ULONG, std::string> texts;
    DialogView view;
    if (!DescribeDialog(hwndDlg, view)) return texts;
    for (const auto& c : view.controls)
        if (c.kind == ControlKind::Entry) texts[c.id] = WindowText(c.hwnd);
    return texts;
}

} // namespace

ScriptedFrontEnd& ScriptedFrontEnd::Type(ULONG id, const std::string& text) {
    actions_.push_back([id, text](HWND hwndDlg) { WinSetDlgItemText(hwndDlg, id, text.c_str()); });
    return *this;
}

ScriptedFrontEnd& ScriptedFrontEnd::Press(ULONG id) {
    actions_.push_back([id](HWND hwndDlg) { PressButton(hwndDlg, id); });
    return *this;
}

ScriptedFrontEnd& ScriptedFrontEnd::Do(Action action) {
    actions_.push_back(std::move(action));
    return *this;
}

bool ScriptedFrontEnd::Step(HWND hwndDlg) {
    // Taken before the first action, so seen holds the texts the dialog itself put in.
    if (steps++ == 0) seen = EntryTexts(hwndDlg);
    if (next_ >= actions_.size()) return false;
    actions_[next_++](hwndDlg);
    return true;
}

void ScriptedFrontEnd::Finish(HWND hwndDlg, ULONG dialogResult) {
    finished = true;
    result = dialogResult;
    last = EntryTexts(hwndDlg);
}

} // namespace pm
