// The terminal front end: the dialog drawn as a form with ncurses, for a person at a terminal. Built
// into libquelmint-setup.so, so that only a program that shows the terminal dialog loads ncurses.
#include "pm/frontend.h"

#include <curses.h>
#include <unistd.h>

#include <algorithm>

namespace pm {
namespace {

// Dialog units to character cells: 4 units to a character's width, 8 to its height.
int Col(int x) {
    // Rounds down: x 30 falls in column 7.
    return x / 4;
}
int Row(int dialogHeight, int y, int height) {
    // PM measures y upwards from the bottom edge, the screen downwards, so the row comes from the
    // control's upper edge. In a dialog 100 high, y 80 and height 8 give (100 - 88) / 8 = row 1. A
    // control reaching above the dialog is held at row 0.
    return std::max(0, (dialogHeight - (y + height)) / 8);
}

bool IsTabStop(const ControlView& c) {
    return (c.style & WS_TABSTOP) && !(c.style & WS_DISABLED) && c.kind != ControlKind::Static;
}

} // namespace

TerminalFrontEnd::~TerminalFrontEnd() {
    // Finish normally ends the screen and clears started_; this covers a dialog that never reached
    // it.
    if (started_) {
        endwin();
        delscreen(static_cast<SCREEN*>(screen_));
    }
}

void TerminalFrontEnd::Draw(const DialogView& view) {
    // The 2 extra columns and rows hold the frame.
    const int width = Col(view.cx) + 2;
    const int height = view.cy / 8 + 2;
    // The extra 1 leaves room for the help line under the frame.
    const int top = std::max(0, (LINES - height - 1) / 2);
    const int left = std::max(0, (COLS - width) / 2);
    erase();
    for (int r = 0; r < height; ++r)
        mvhline(top + r, left, ' ', width);
    mvhline(top, left, ACS_HLINE, width);
    mvhline(top + height - 1, left, ACS_HLINE, width);
    mvvline(top, left, ACS_VLINE, height);
    mvvline(top, left + width - 1, ACS_VLINE, height);
    mvaddch(top, left, ACS_ULCORNER);
    mvaddch(top, left + width - 1, ACS_URCORNER);
    mvaddch(top + height - 1, left, ACS_LLCORNER);
    mvaddch(top + height - 1, left + width - 1, ACS_LRCORNER);
    std::string title = " " + view.title + " ";
    attron(A_BOLD);
    mvaddnstr(top, left + std::max(1, (width - static_cast<int>(title.size())) / 2), title.c_str(),
              width - 2);
    attroff(A_BOLD);

    int cursorRow = -1, cursorCol = -1;
    for (std::size_t i = 0; i < view.controls.size(); ++i) {
        const ControlView& c = view.controls[i];
        if (!(c.style & WS_VISIBLE)) continue;
        // A button is drawn as one row standing on its lower edge, whatever its height. With y 8
        // and height 14 in a dialog 100 high it lands on row 10, where its upper edge would give
        // row 9.
        const int row = top + 1 + Row(view.cy, c.y, c.kind == ControlKind::Button ? 8 : c.cy);
        const int col = left + 1 + Col(c.x);
        // Cuts the control at the frame: in a width of 42, a control at column 30 that asks for 20
        // cells gets 10.
        const int cells = std::max(1, std::min(Col(c.cx), width - 2 - Col(c.x)));
        std::string text = layer_.windowText(c.hwnd);
        const bool focused = i == focus_;
        switch (c.kind) {
        case ControlKind::Static:
            mvaddnstr(row, col, text.c_str(), cells);
            break;
        case ControlKind::Entry: {
            // One star for each character, so the cursor and scroll positions still fit.
            if (c.style & ES_UNREADABLE) text.assign(text.size(), '*');
            std::size_t& cur = cursor_[c.id];
            std::size_t& first = scroll_[c.id];
            // The dialog procedure can shorten the text between two steps, so the stored cursor
            // may lie past its end.
            cur = std::min(cur, text.size());
            // Scrolls just far enough to show the cursor. With 10 cells, first 0 and cur 12, first
            // becomes 3 and the cursor stands in the last cell.
            if (cur < first) first = cur;
            if (cur >= first + static_cast<std::size_t>(cells))
                first = cur - static_cast<std::size_t>(cells) + 1;
            attron(A_UNDERLINE);
            mvhline(row, col, ' ', cells);
            if (first < text.size()) mvaddnstr(row, col, text.c_str() + first, cells);
            attroff(A_UNDERLINE);
            if (focused) {
                cursorRow = row;
                cursorCol = col + static_cast<int>(cur - first);
            }
            break;
        }
        case ControlKind::Button: {
            std::string label = "[ " + text + " ]";
            int pad = std::max(0, (cells - static_cast<int>(label.size())) / 2);
            int attrs = (focused ? A_REVERSE : 0) | ((c.style & BS_DEFAULT) ? A_BOLD : 0);
            attron(attrs);
            mvaddnstr(row, col + pad, label.c_str(), cells);
            attroff(attrs);
            break;
        }
        }
    }
    mvaddnstr(top + height, left, "Tab/arrows: move  Enter: default button  Esc: Cancel", width);
    // The cursor is placed last because the drawing calls above move it.
    if (cursorRow >= 0) {
        curs_set(1);
        move(cursorRow, cursorCol);
    } else {
        curs_set(0);
    }
    refresh();
}

bool TerminalFrontEnd::Step(HWND hwndDlg) {
    DialogView view;
    if (!layer_.describeDialog(hwndDlg, view)) return false;
    if (!started_) {
        // Without a terminal on both input and output, false makes WinDlgBox close the dialog as
        // cancelled.
        if (!isatty(0) || !isatty(1)) return false;
        // newterm returns NULL on failure, where initscr would end the program.
        SCREEN* screen = newterm(nullptr, stdout, stdin);
        if (!screen) return false;
        screen_ = screen;
        started_ = true;
        cbreak();
        noecho();
        keypad(stdscr, TRUE);
        // In milliseconds: curses waits this long after Esc to see whether a key sequence follows,
        // so a lone Esc acts almost at once.
        set_escdelay(25);
    }
    if (dialog_ != hwndDlg) { // a new dialog: focus on its first tab stop
        dialog_ = hwndDlg;
        focus_ = 0;
        cursor_.clear();
        scroll_.clear();
        for (std::size_t i = 0; i < view.controls.size(); ++i)
            if (IsTabStop(view.controls[i])) {
                focus_ = i;
                break;
            }
        // Typing starts at the end of the text already in a field.
        for (const auto& c : view.controls)
            if (c.kind == ControlKind::Entry) cursor_[c.id] = layer_.windowText(c.hwnd).size();
    }
    Draw(view);

    int key = getch();
    if (key == ERR) return false;
    const std::size_t n = view.controls.size();
    if (n == 0) return false;
    // The remainder keeps the index in range should the dialog have fewer controls than before.
    const ControlView& focused = view.controls[focus_ % n];
    // Tries each control once, wrapping round and ending with the current one, so a single tab
    // stop keeps the focus. Backwards from 0 among 4 controls, k = 1 gives (0 + 4 - 1) % 4 = 3.
    auto moveFocus = [&](bool forward) {
        for (std::size_t k = 1; k <= n; ++k) {
            std::size_t i = forward ? (focus_ + k) % n : (focus_ + n - k % n) % n;
            if (IsTabStop(view.controls[i])) {
                focus_ = i;
                return;
            }
        }
    };
    switch (key) {
    case '\t':
    case KEY_DOWN:
        moveFocus(true);
        return true;
    case KEY_BTAB:
    case KEY_UP:
        moveFocus(false);
        return true;
    case 27:
        // This only posts WM_COMMAND; WinDlgBox delivers it before it calls Step again.
        layer_.pressButton(hwndDlg, DID_CANCEL);
        return true;
    case KEY_RESIZE:
        // The next Step redraws with the new LINES and COLS.
        return true;
    case '\n':
    case '\r':
    case KEY_ENTER:
        if (focused.kind == ControlKind::Button) {
            layer_.pressButton(hwndDlg, focused.id);
        } else {
            for (const auto& c : view.controls)
                if (c.kind == ControlKind::Button && (c.style & BS_DEFAULT))
                    layer_.pressButton(hwndDlg, c.id);
        }
        return true;
    default:
        break;
    }
    if (focused.kind == ControlKind::Button) {
        if (key == ' ') layer_.pressButton(hwndDlg, focused.id);
        return true;
    }
    // Focus stays on control 0 when the dialog has no tab stop, and that may be a static text.
    if (focused.kind != ControlKind::Entry) return true;

    std::string text = layer_.windowText(focused.hwnd);
    std::size_t& cur = cursor_[focused.id];
    cur = std::min(cur, text.size());
    switch (key) {
    case KEY_LEFT:
        if (cur > 0) --cur;
        return true;
    case KEY_RIGHT:
        if (cur < text.size()) ++cur;
        return true;
    case KEY_HOME:
    case 1:
        cur = 0;
        return true; // Ctrl-A
    case KEY_END:
    case 5:
        cur = text.size();
        return true; // Ctrl-E
    // Terminals differ in what Backspace sends: the curses key code, DEL (127) or Ctrl-H (8).
    case KEY_BACKSPACE:
    case 127:
    case 8:
        if (cur == 0) return true;
        text.erase(--cur, 1);
        break;
    case KEY_DC:
        if (cur >= text.size()) return true;
        text.erase(cur, 1);
        break;
    case 21: // Ctrl-U empties the field
        text.clear();
        cur = 0;
        break;
    default:
        // Takes printable ASCII only; other bytes and unhandled key codes are ignored.
        if (key < 32 || key > 126) return true;
        // Refused here because SetText would accept the longer text and cut off its end.
        if (text.size() >= layer_.textLimit(focused.hwnd)) {
            beep();
            return true;
        }
        text.insert(cur++, 1, static_cast<char>(key));
        break;
    }
    // Reached only by keys that changed the text; cursor movements have already returned.
    layer_.setDlgItemText(hwndDlg, focused.id, text.c_str());
    return true;
}

void TerminalFrontEnd::Finish(HWND hwndDlg, ULONG result) {
    (void)hwndDlg;
    (void)result;
    // A later dialog may get the same address; clearing this makes Step treat it as new and reset
    // focus and cursors.
    dialog_ = nullptr;
    if (!started_) return;
    // Gives the terminal back after each dialog; the next Step starts a fresh screen.
    endwin();
    delscreen(static_cast<SCREEN*>(screen_));
    screen_ = nullptr;
    started_ = false;
}

} // namespace pm

extern "C" __attribute__((visibility("default"))) pm::FrontEnd*
QuelmintTerminalFrontEnd(const pm::LayerCalls* calls) {
    // Built on the first call; later calls return the same object and ignore their argument. The
    // caller must not delete it.
    static pm::TerminalFrontEnd terminal(*calls);
    return &terminal;
}
