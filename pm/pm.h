// A small Presentation Manager layer: the window types, messages and calls that a modal dialog
// needs, run by a front end (the terminal for people, a script for tests).
#ifndef QUELMINT_PM_H
#define QUELMINT_PM_H

#include <sqltypes.h> // HWND, ULONG, USHORT, BOOL: the same types the ODBC headers use

#include <cstdint>

typedef void* MPARAM;  // message parameter
typedef void* MRESULT; // message result
typedef long LONG;
typedef unsigned long HMODULE; // a resource module; NULLHANDLE is the one bound into the program
typedef MRESULT (*PFNWP)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

#define NULLHANDLE 0UL
#define HWND_DESKTOP ((HWND)(std::uintptr_t)1)

// Messages.
#define WM_COMMAND 0x0020UL
#define WM_CLOSE 0x0029UL
#define WM_INITDLG 0x003BUL
#define EM_SETTEXTLIMIT 0x0143UL

// Dialog results and command sources.
#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xFFFFUL
#define CMDSRC_PUSHBUTTON 1

// Packing and unpacking message parameters.
#define MPVOID ((MPARAM)0)
#define MPFROMP(p) ((MPARAM)(p))
#define MPFROMSHORT(s) ((MPARAM)(std::uintptr_t)(USHORT)(s))
#define MPFROM2SHORT(s1, s2) ((MPARAM)(std::uintptr_t)(((ULONG)(USHORT)(s1)) | (((ULONG)(USHORT)(s2)) << 16)))
#define PVOIDFROMMP(mp) ((void*)(mp))
#define SHORT1FROMMP(mp) ((USHORT)(std::uintptr_t)(mp))
#define SHORT2FROMMP(mp) ((USHORT)((std::uintptr_t)(mp) >> 16))
#define MRFROMLONG(l) ((MRESULT)(std::intptr_t)(l))
#define LONGFROMMR(mr) ((LONG)(std::intptr_t)(mr))

// Loads dialog template id from module hmod, creates the dialog with owner hwndOwner, sends it
// WM_INITDLG with pCreateParams as mp2 and runs it modally until WinDismissDlg ends it. Returns the
// result given to WinDismissDlg, or DID_ERROR when the template is missing or unreadable.
ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                void* pCreateParams);
// The default handling of dialog messages: WM_COMMAND dismisses the dialog with the command number,
// WM_CLOSE posts WM_COMMAND DID_CANCEL; every other message gives 0.
MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
// Ends the modal loop of hwndDlg with usResult. FALSE for an unknown window.
BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
// Queues a message to a window; its dialog's modal loop delivers it. FALSE for an unknown window.
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Copies the text of control idItem into pchBuffer, at most cchBufferMax-1 characters and always
// terminated. Returns the number of characters copied; 0 (and an empty buffer if one is given) for an
// unknown dialog or control.
LONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, char* pchBuffer);
// Sets the text of control idItem; an entry field keeps at most its text limit. NULL is the empty text.
BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, const char* pszText);
// Sends a message to control idItem and returns its result. Entry fields answer EM_SETTEXTLIMIT
// (mp1: the limit in characters) with TRUE, cutting a longer text; everything else gives 0.
MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);

#endif
