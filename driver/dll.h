// The driver setup hook: the driver entry and option nodes its caller hands it, and the dialog.
#ifndef QUELMINT_DLL_H
#define QUELMINT_DLL_H

#include "driver/driver.h"
#include "pm/pm.h"

enum {
    IDD_ADVSETUP = 10000, // the setup dialog's template
    IDC_DATABASE = 10001, // entry field: database
    IDC_HOST = 10002,     // entry field: host
    IDC_USER = 10003,     // entry field: user
    OPT_TEXT_SIZE = 256,  // szOptName, szOptValue, szName
    USER_TEXT_LIMIT = 63, // the entry fields' limits: user "." database "@" host fits in 255
    DATABASE_TEXT_LIMIT = 127,
    HOST_TEXT_LIMIT = 63
};

// One named option of a driver entry; the caller owns the list.
struct _SQLDrvOptList {
    char szOptName[OPT_TEXT_SIZE];  // option name, zero-terminated
    char szOptValue[OPT_TEXT_SIZE]; // option value, zero-terminated
    _SQLDrvOptList* pNext;          // next node; NULL at the end
};
typedef _SQLDrvOptList SQLDrvOptList;
typedef _SQLDrvOptList* SQLPDrvOptList;

// A driver entry; the caller owns it.
struct _SQLDriverList {
    char szName[OPT_TEXT_SIZE]; // the entry's name (not used by the hook)
    SQLPDrvOptList pOptions;    // first option; NULL when the entry has none
    _SQLDriverList* pNext;      // next entry (not used by the hook)
};
typedef _SQLDriverList SQLDriverList;
typedef _SQLDriverList* SQLPDriverList;

// Shows the setup dialog (template IDD_ADVSETUP of module hmod, owned by hwnd) on pDrvEntry's
// option "dsn" and writes the edited user.database@host back on Okay. SQL_SUCCESS whether the user
// chose Okay or Cancel; SQL_INVALID_HANDLE without a connection, its environment or an entry.
extern "C" SQLRETURN SQL_API SQLDriverSetup(LPDBC lpdbc, HWND hwnd, HMODULE hmod, SQLPDriverList pDrvEntry);

// The dialog procedure of the setup dialog.
MRESULT DlgAdvSetup(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Fills the fields from the entry's "dsn" option. -1 without an entry or option list, else 0.
int InitDlg(HWND hwnd, SQLPDriverList pDrvEntry);
// Writes the fields into the entry's "dsn" option, adding the node (malloc, the list's from then on)
// at the end of the list when there is none. Without an entry or option list nothing changes.
void SaveDlg(HWND hwnd, SQLPDriverList pDrvEntry);

// The driver entry of the open setup dialog, from its initialisation to its Okay command.
extern SQLPDriverList pDrvList;

#endif
