// The driver setup hook and its dialog, which edits the user, database and host of a data source.
#include "driver/dll.h"

#include <cstdlib>
#include <cstring>

// Runs a modal dialog that edits one "dsn" option in place, as text of the form
// user.database@host. SQLDriverSetup passes the driver entry to the dialog procedure, which keeps
// it in pDrvList because later messages do not carry it. InitDlg splits the option's value into
// the three fields, and SaveDlg joins them again on Okay. Cancel leaves the option list as it was.
SQLPDriverList pDrvList = nullptr;

extern "C" SQLRETURN SQL_API SQLDriverSetup(LPDBC lpdbc, HWND hwnd, HMODULE hmod, SQLPDriverList pDrvEntry) {
    LogEntry(' ', "[SQLDriverSetup] lpdbc     = $%08lX", (unsigned long)lpdbc);
    LogEntry(' ', "                 hwnd      = %5d",
             static_cast<int>(reinterpret_cast<std::intptr_t>(hwnd)));
    LogEntry(' ', "                 hmod      = %5d", static_cast<int>(hmod));
    LogEntry(' ', "                 pDrvEntry = $%08lX", (unsigned long)pDrvEntry);
    if (!IsDbc(lpdbc) || !pDrvEntry) return InvalidHandle("[SQLDriverSetup] NULL handle(s)");

    // Returns only after WinDismissDlg, so the entry must stay valid until then. It reaches the
    // dialog procedure as mp2 of WM_INITDLG.
    WinDlgBox(HWND_DESKTOP, hwnd, DlgAdvSetup, hmod, IDD_ADVSETUP, pDrvEntry);
    return Exit("SQLDriverSetup", SQL_SUCCESS);
}

MRESULT DlgAdvSetup(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_INITDLG:
        pDrvList = static_cast<SQLPDriverList>(PVOIDFROMMP(mp2));
        // Without options to edit, a cancel command is queued, so the dialog closes through the
        // ordinary DID_CANCEL path once initialisation has returned.
        if (InitDlg(hwnd, pDrvList) < 0)
            WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_PUSHBUTTON, 0));
        return MRFROMLONG(0);
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
            SaveDlg(hwnd, pDrvList);
            WinDismissDlg(hwnd, 1);
            return MRFROMLONG(0);
        case DID_CANCEL:
            WinDismissDlg(hwnd, 0);
            return MRFROMLONG(0);
        default:
            break;
        }
        break;
    default:
        break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// The first node named exactly "dsn"; *ppLast receives the last node walked past (the list's last
// node when there is no "dsn" node). Nodes with an empty name are passed over.
static SQLPDrvOptList FindDsn(SQLPDrvOptList pOpt, SQLPDrvOptList* ppLast) {
    for (; pOpt; pOpt = pOpt->pNext) {
        if (pOpt->szOptName[0] != '\0' && std::strcmp(pOpt->szOptName, "dsn") == 0) return pOpt;
        *ppLast = pOpt;
    }
    return nullptr;
}

int InitDlg(HWND hwnd, SQLPDriverList pDrvEntry) {
    if (!pDrvEntry || !pDrvEntry->pOptions) return -1;
    // The fields hold no more than their composed value can take in szOptValue.
    WinSendDlgItemMsg(hwnd, IDC_USER, EM_SETTEXTLIMIT, MPFROMSHORT(USER_TEXT_LIMIT), MPVOID);
    WinSendDlgItemMsg(hwnd, IDC_DATABASE, EM_SETTEXTLIMIT, MPFROMSHORT(DATABASE_TEXT_LIMIT), MPVOID);
    WinSendDlgItemMsg(hwnd, IDC_HOST, EM_SETTEXTLIMIT, MPFROMSHORT(HOST_TEXT_LIMIT), MPVOID);

    SQLPDrvOptList pLast = nullptr;
    SQLPDrvOptList pDsn = FindDsn(pDrvEntry->pOptions, &pLast);
    if (!pDsn) return 0;
    char szWork[OPT_TEXT_SIZE];
    // Splitting writes terminators into the text, so it works on a copy and the option keeps its
    // value if the user cancels.
    CopyBounded(szWork, sizeof szWork, pDsn->szOptValue);

    char* pszRest = szWork;
    char* pszDot = std::strchr(szWork, '.');
    if (pszDot) {
        *pszDot = '\0';
        WinSetDlgItemText(hwnd, IDC_USER, szWork);
        pszRest = pszDot + 1;
    }
    // The search starts after the user part: "ann.sales@hub" gives user ann, host hub and, once
    // the '@' is overwritten, database sales.
    char* pszAt = std::strrchr(pszRest, '@');
    if (pszAt) {
        *pszAt = '\0';
        WinSetDlgItemText(hwnd, IDC_HOST, pszAt + 1);
    }
    WinSetDlgItemText(hwnd, IDC_DATABASE, pszRest);
    return 0;
}

// Appends text to the value of capacity size, cutting it so that the value stays terminated.
static void Append(char* szValue, std::size_t size, const char* text) {
    std::size_t used = std::strlen(szValue);
    // The last byte is kept for the terminator: with 255 characters in a 256-byte value, nothing
    // more is added.
    if (used + 1 < size) CopyBounded(szValue + used, size - used, text);
}

void SaveDlg(HWND hwnd, SQLPDriverList pDrvEntry) {
    if (!pDrvEntry || !pDrvEntry->pOptions) return;
    SQLPDrvOptList pLast = nullptr;
    SQLPDrvOptList pDsn = FindDsn(pDrvEntry->pOptions, &pLast);
    if (!pDsn) {
        // Zero-filled memory leaves pNext NULL, so the new node ends the list.
        pDsn = static_cast<SQLPDrvOptList>(std::calloc(1, sizeof(SQLDrvOptList)));
        if (!pDsn) return;
        CopyBounded(pDsn->szOptName, sizeof pDsn->szOptName, "dsn");
        // pLast is set here: the list has at least one node, and FindDsn walked past them all
        // without a match.
        pLast->pNext = pDsn;
    }

    char szValue[OPT_TEXT_SIZE] = "";
    char szField[OPT_TEXT_SIZE];
    WinQueryDlgItemText(hwnd, IDC_USER, sizeof szField, szField);
    // The dot is written only with a user. User ann and host hub without a database give
    // "ann.@hub", which InitDlg reads back with an empty database.
    if (szField[0]) {
        Append(szValue, sizeof szValue, szField);
        Append(szValue, sizeof szValue, ".");
    }
    WinQueryDlgItemText(hwnd, IDC_DATABASE, sizeof szField, szField);
    if (szField[0]) Append(szValue, sizeof szValue, szField);
    WinQueryDlgItemText(hwnd, IDC_HOST, sizeof szField, szField);
    if (szField[0]) {
        Append(szValue, sizeof szValue, "@");
        Append(szValue, sizeof szValue, szField);
    }
    CopyBounded(pDsn->szOptValue, sizeof pDsn->szOptValue, szValue);
}
