// What a front end of the PM layer sees of a dialog, and the two front ends: the terminal, which
// draws the dialog as a form for a person, and a script, which tests drive.
#ifndef QUELMINT_PM_FRONTEND_H
#define QUELMINT_PM_FRONTEND_H

#include "pm/pm.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pm {

// Window styles, frame flags and control styles as dialog templates name them.
enum : ULONG {
    WS_VISIBLE = 0x80000000UL,
    WS_DISABLED = 0x40000000UL,
    WS_CLIPCHILDREN = 0x20000000UL,
    WS_CLIPSIBLINGS = 0x10000000UL,
    WS_SAVEBITS = 0x04000000UL,
    WS_GROUP = 0x00010000UL,
    WS_TABSTOP = 0x00020000UL,
    FCF_TITLEBAR = 0x0001UL,
    FCF_SYSMENU = 0x0002UL,
    FCF_DLGBORDER = 0x0100UL,
    SS_TEXT = 0x0001UL,
    DT_LEFT = 0x0000UL,
    DT_TOP = 0x0000UL,
    ES_AUTOSCROLL = 0x0004UL,
    ES_MARGIN = 0x0008UL,
    ES_UNREADABLE = 0x0080UL,
    BS_PUSHBUTTON = 0x0000UL,
    BS_DEFAULT = 0x0400UL
};

// An entry field's text limit until the dialog sets one: the most a 256-byte buffer holds.
constexpr std::size_t kDefaultTextLimit = 255;

enum class ControlKind { Static, Entry, Button };

// One control of a dialog as a front end draws it. Positions are in dialog units: x from the
// left, y from the bottom of the dialog (4 units to a character's width, 8 to its height).
struct ControlView {
    HWND hwnd;
    ControlKind kind;
    ULONG id;
    int x, y, cx, cy;
    ULONG style;
};

struct DialogView {
    std::string title;
    int cx, cy;
    ULONG codepage;
    std::vector<ControlView> controls; // in template order, which is the tab order
};

// The layout of a live dialog. False for an unknown window.
bool DescribeDialog(HWND hwndDlg, DialogView& view);
// The text of a control (or dialog), and an entry field's text limit; empty and 0 for unknown windows.
std::string WindowText(HWND hwnd);
std::size_t TextLimit(HWND hwnd);
// Queues a push of button id, as a person's click does: WM_COMMAND with the button's id.
BOOL PressButton(HWND hwndDlg, ULONG id);

// A front end: the modal loop asks it for the user's next action whenever the dialog's queue is
// empty. Step acts through the layer (sets texts, presses buttons) and returns false when the user
// is gone (no terminal, end of script), which closes the dialog as WM_CLOSE does.
class FrontEnd {
  public:
    virtual ~FrontEnd() = default;
    virtual bool Step(HWND hwndDlg) = 0;
    // The modal loop of hwndDlg has ended with result.
    virtual void Finish(HWND hwndDlg, ULONG result) {
        (void)hwndDlg;
        (void)result;
    }
};

// The front end the modal loop uses; nullptr restores the default, the terminal.
void SetFrontEnd(FrontEnd* frontEnd);

// Runs dialogs from a list of actions; records what the entry fields held when the user first saw
// the dialog and when it closed.
class ScriptedFrontEnd : public FrontEnd {
  public:
    using Action = std::function<void(HWND hwndDlg)>;
    ScriptedFrontEnd& Type(ULONG id, const std::string& text); // replaces the field's text
    ScriptedFrontEnd& Press(ULONG id);
    ScriptedFrontEnd& Do(Action action);

    bool Step(HWND hwndDlg) override;
    void Finish(HWND hwndDlg, ULONG result) override;

    int steps = 0;                     // actions the dialog asked for (the first look counts as one)
    bool finished = false;             // a dialog ran to its end
    ULONG result = 0;                  // its result
    std::map<ULONG, std::string> seen; // entry fields at the first look; empty if never shown
    std::map<ULONG, std::string> last; // entry fields when the dialog closed

  private:
    std::vector<Action> actions_;
    std::size_t next_ = 0;
};

// The calls of the layer a front end built into another library makes. The terminal front end lives
// in libquelmint-setup.so, which alone links ncurses and is loaded only when the terminal dialog is
// shown; it reaches the layer through this table, since the layer's names are not exported.
struct LayerCalls {
    bool (*describeDialog)(HWND hwndDlg, DialogView& view);
    std::string (*windowText)(HWND hwnd);
    std::size_t (*textLimit)(HWND hwnd);
    BOOL (*pressButton)(HWND hwndDlg, ULONG id);
    BOOL (*setDlgItemText)(HWND hwndDlg, ULONG idItem, const char* pszText);
};

// The library of the terminal front end and the factory it exports:
// extern "C" FrontEnd* QuelmintTerminalFrontEnd(const LayerCalls* calls), a front end that lives
// as long as the process.
#define PM_TERMINAL_LIBRARY "libquelmint-setup.so"
#define PM_TERMINAL_FACTORY "QuelmintTerminalFrontEnd"

// Draws the dialog in the terminal with ncurses: labels, editable fields, Okay and Cancel. Tab and
// the arrow keys move between fields and buttons, Enter presses the focused button (on a field, the
// default button), Escape cancels. Without a terminal the dialog closes as cancelled.
class TerminalFrontEnd : public FrontEnd {
  public:
    explicit TerminalFrontEnd(const LayerCalls& layer) : layer_(layer) {}
    ~TerminalFrontEnd() override;
    bool Step(HWND hwndDlg) override;
    void Finish(HWND hwndDlg, ULONG result) override;

  private:
    void Draw(const DialogView& view);
    LayerCalls layer_;
    bool started_ = false;
    HWND dialog_ = nullptr;
    std::size_t focus_ = 0;               // index into the dialog's controls
    std::map<ULONG, std::size_t> cursor_; // per entry field: cursor position
    std::map<ULONG, std::size_t> scroll_; // per entry field: first character shown
    void* screen_ = nullptr;
};

// Registers a resource module read from a template file or text; 0 and *phmod set, or -1 with the
// reason in error. The built-in module, NULLHANDLE, holds the driver's own resources.
int LoadResourceFile(const char* path, HMODULE* phmod, std::string* error);
int LoadResourceText(const std::string& text, HMODULE* phmod, std::string* error);

} // namespace pm

#endif
