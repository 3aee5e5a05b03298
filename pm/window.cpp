// Windows, the message queue and the modal loop of the PM layer, and the calls a dialog makes.
#include "pm/template.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <memory>
#include <set>

namespace pm {
namespace {

struct Message {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
};

struct Window {
    bool isDialog = false;
    ControlKind kind = ControlKind::Static;
    ULONG id = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    ULONG style = 0;
    std::string text;
    std::size_t limit = kDefaultTextLimit;
    Window* dialog = nullptr; // a control's dialog; the dialog itself for a dialog
    // Dialogs only.
    PFNWP proc = nullptr;
    ULONG codepage = 0;
    std::vector<std::unique_ptr<Window>> controls;
    std::deque<Message> queue;
    bool dismissed = false;
    ULONG result = 0;
};

std::set<const Window*>& LiveWindows() {
    static std::set<const Window*> live;
    return live;
}

FrontEnd* currentFrontEnd = nullptr;

Window* FromHandle(HWND hwnd) {
    auto* w = static_cast<Window*>(hwnd);
    return LiveWindows().count(w) ? w : nullptr;
}

Window* DialogOf(HWND hwnd) {
    Window* w = FromHandle(hwnd);
    return w && w->isDialog ? w : nullptr;
}

Window* Control(HWND hwndDlg, ULONG id) {
    Window* dlg = DialogOf(hwndDlg);
    if (!dlg) return nullptr;
    for (auto& c : dlg->controls)
        if (c->id == id) return c.get();
    return nullptr;
}

void SetText(Window* w, const char* text) {
    w->text = text ? text : "";
    if (w->kind == ControlKind::Entry && w->text.size() > w->limit) w->text.resize(w->limit);
}

// Delivers a message: a dialog's go to its dialog procedure, a control's are answered by the layer.
MRESULT Dispatch(const Message& m) {
    Window* w = FromHandle(m.hwnd);
    if (!w) return nullptr;
    if (w->isDialog) return w->proc(m.hwnd, m.msg, m.mp1, m.mp2);
    if (w->kind == ControlKind::Entry && m.msg == EM_SETTEXTLIMIT) {
        w->limit = SHORT1FROMMP(m.mp1);
        SetText(w, w->text.c_str());
        return MRFROMLONG(1);
    }
    return nullptr;
}

std::unique_ptr<Window> Create(const DialogTemplate& t, PFNWP proc) {
    auto dlg = std::make_unique<Window>();
    dlg->isDialog = true;
    dlg->id = t.id;
    dlg->x = t.x;
    dlg->y = t.y;
    dlg->cx = t.cx;
    dlg->cy = t.cy;
    dlg->style = t.style;
    dlg->text = t.title;
    dlg->codepage = t.codepage;
    dlg->dialog = dlg.get();
    dlg->proc = proc;
    for (const auto& ct : t.controls) {
        auto c = std::make_unique<Window>();
        c->kind = ct.kind;
        c->id = ct.id;
        c->x = ct.x;
        c->y = ct.y;
        c->cx = ct.cx;
        c->cy = ct.cy;
        c->style = ct.style;
        c->dialog = dlg.get();
        SetText(c.get(), ct.text.c_str());
        dlg->controls.push_back(std::move(c));
    }
    return dlg;
}

// The front end of a program without a terminal front end: the user is gone at once, which
// closes the dialog as cancelled.
class AbsentFrontEnd : public FrontEnd {
  public:
    bool Step(HWND) override { return false; }
};

// The terminal front end from PM_TERMINAL_LIBRARY: looked for beside the library or program this
// layer is part of, then by the dynamic loader's own search. NULL when it cannot be loaded.
FrontEnd* LoadTerminalFrontEnd() {
    static const LayerCalls calls = {DescribeDialog, WindowText, TextLimit, PressButton, WinSetDlgItemText};
    void* handle = nullptr;
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&LoadTerminalFrontEnd), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        // Linked into a program, the name is the program's as it was started (without a directory
        // when found on PATH): the program's own file says where it lies.
        if (path.find('/') == std::string::npos) {
            char self[4096];
            const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
            path = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
        }
        std::size_t slash = path.rfind('/');
        path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + PM_TERMINAL_LIBRARY;
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!handle) handle = dlopen(PM_TERMINAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    using Factory = FrontEnd* (*)(const LayerCalls*);
    auto factory = reinterpret_cast<Factory>(dlsym(handle, PM_TERMINAL_FACTORY));
    return factory ? factory(&calls) : nullptr;
}

// A front end for when none was set: the terminal, loaded on first use; without it the dialog
// closes as cancelled, as the terminal front end does without a terminal.
FrontEnd& DefaultFrontEnd() {
    static FrontEnd* terminal = LoadTerminalFrontEnd();
    static AbsentFrontEnd absent;
    return terminal ? *terminal : absent;
}

} // namespace

void SetFrontEnd(FrontEnd* frontEnd) {
    currentFrontEnd = frontEnd;
}

bool DescribeDialog(HWND hwndDlg, DialogView& view) {
    Window* dlg = DialogOf(hwndDlg);
    if (!dlg) return false;
    view.title = dlg->text;
    view.cx = dlg->cx;
    view.cy = dlg->cy;
    view.codepage = dlg->codepage;
    view.controls.clear();
    for (auto& c : dlg->controls)
        view.controls.push_back({c.get(), c->kind, c->id, c->x, c->y, c->cx, c->cy, c->style});
    return true;
}

std::string WindowText(HWND hwnd) {
    Window* w = FromHandle(hwnd);
    return w ? w->text : std::string();
}

std::size_t TextLimit(HWND hwnd) {
    Window* w = FromHandle(hwnd);
    return w && w->kind == ControlKind::Entry && !w->isDialog ? w->limit : 0;
}

BOOL PressButton(HWND hwndDlg, ULONG id) {
    return WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
}

} // namespace pm

using pm::Window;

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                void* pCreateParams) {
    (void)hwndParent;
    (void)hwndOwner;
    const pm::DialogTemplate* t = pm::FindTemplate(hmod, idDlg);
    if (!t || !pfnDlgProc) return DID_ERROR;
    std::unique_ptr<Window> dlg = pm::Create(*t, pfnDlgProc);
    auto& live = pm::LiveWindows();
    live.insert(dlg.get());
    for (auto& c : dlg->controls)
        live.insert(c.get());
    HWND hwnd = dlg.get();

    pm::FrontEnd& frontEnd = pm::currentFrontEnd ? *pm::currentFrontEnd : pm::DefaultFrontEnd();
    pfnDlgProc(hwnd, WM_INITDLG, MPFROMP(nullptr), MPFROMP(pCreateParams));
    bool closing = false;
    while (!dlg->dismissed) {
        if (!dlg->queue.empty()) {
            pm::Message m = dlg->queue.front();
            dlg->queue.pop_front();
            pm::Dispatch(m);
        } else if (closing) {
            WinDismissDlg(hwnd, DID_ERROR); // the user has gone and the dialog would not close
        } else if (!frontEnd.Step(hwnd) && dlg->queue.empty() && !dlg->dismissed) {
            WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID); // the user has gone
            closing = true;
        }
    }
    ULONG result = dlg->result;
    frontEnd.Finish(hwnd, result);
    for (auto& c : dlg->controls)
        live.erase(c.get());
    live.erase(dlg.get());
    return result;
}

MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
    (void)mp2;
    switch (msg) {
    case WM_COMMAND:
        WinDismissDlg(hwndDlg, SHORT1FROMMP(mp1));
        break;
    case WM_CLOSE:
        WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
        break;
    default:
        break;
    }
    return nullptr;
}

BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult) {
    Window* dlg = pm::DialogOf(hwndDlg);
    if (!dlg) return 0;
    dlg->dismissed = true;
    dlg->result = usResult;
    return 1;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* w = pm::FromHandle(hwnd);
    if (!w) return 0;
    w->dialog->queue.push_back({hwnd, msg, mp1, mp2});
    return 1;
}

LONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, char* pchBuffer) {
    if (!pchBuffer || cchBufferMax <= 0) return 0;
    pchBuffer[0] = '\0';
    Window* c = pm::Control(hwndDlg, idItem);
    if (!c) return 0;
    std::size_t n = c->text.size();
    if (n > static_cast<std::size_t>(cchBufferMax - 1)) n = static_cast<std::size_t>(cchBufferMax - 1);
    std::memcpy(pchBuffer, c->text.data(), n);
    pchBuffer[n] = '\0';
    return static_cast<LONG>(n);
}

BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, const char* pszText) {
    Window* c = pm::Control(hwndDlg, idItem);
    if (!c) return 0;
    pm::SetText(c, pszText);
    return 1;
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Window* c = pm::Control(hwndDlg, idItem);
    if (!c) return nullptr;
    return pm::Dispatch({c, msg, mp1, mp2});
}
