// Views: the process-wide list of views the driver keeps for mSQL, which has none, and the part of
// SQLExecute that defines, drops and applies them. The list is shared by every connection of the
// process and guarded by one mutex; every working text here is local to the call.
#include "driver/sqltext.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace {
// The head of the process-wide list; only its Next is used.
tViewList viewListHead;
std::mutex viewListMutex;
} // namespace

ViewListLock::ViewListLock() {
    viewListMutex.lock();
}
ViewListLock::~ViewListLock() {
    viewListMutex.unlock();
}

tViewList* ViewListHead() {
    return &viewListHead;
}
const tViewList* FirstView() {
    return viewListHead.Next;
}

// ---- The list ----

// The first view whose name contains pszName, NULL when none.
static tViewList* FindView(const char* pszName, tViewList* pHead) {
    for (tViewList* p = pHead->Next; p; p = p->Next)
        if (std::strstr(p->ViewName, pszName)) return p;
    return nullptr;
}

std::int32_t AddNewView(const char* ViewName, const char* ViewCommand, const char* RealName,
                        tViewList* pHead) {
    if (!pHead) return -1;
    if (!ViewName) return -4;
    if (!RealName) return -5;
    if (!ViewCommand) return -6;
    if (FindView(ViewName, pHead)) return -2;
    tViewList* pNew = static_cast<tViewList*>(std::calloc(1, sizeof(tViewList)));
    if (!pNew) return -3;
    CopyBounded(pNew->ViewName, sizeof pNew->ViewName, ViewName);
    CopyBounded(pNew->RealName, sizeof pNew->RealName, RealName);
    CopyBounded(pNew->ViewCommand, sizeof pNew->ViewCommand, ViewCommand);
    tViewList* pLast = pHead;
    while (pLast->Next)
        pLast = pLast->Next;
    pLast->Next = pNew;
    return 0;
}

std::int32_t DeleteFromViewListByViewName(const char* ViewName, tViewList* pHead) {
    if (!pHead) return -1;
    if (!pHead->Next) return -2;
    if (!ViewName) return -3;
    for (tViewList* pPrev = pHead; pPrev->Next; pPrev = pPrev->Next) {
        tViewList* p = pPrev->Next;
        if (!std::strstr(p->ViewName, ViewName)) continue;
        pPrev->Next = p->Next;
        std::free(p);
        return 0;
    }
    return -3;
}

std::int32_t GetViewCommandByViewName(const char* ViewName, char* ViewCommand, tViewList* pHead) {
    if (!ViewCommand) return -1;
    ViewCommand[0] = '\0';
    if (!pHead) return -1;
    const tViewList* p = ViewName ? FindView(ViewName, pHead) : nullptr;
    if (!p) return -3;
    CopyBounded(ViewCommand, VIEW_COMMAND_SIZE, p->ViewCommand);
    return 0;
}

std::int32_t GetRealNameByViewName(const char* ViewName, char* RealName, tViewList* pHead) {
    if (!RealName) return -1;
    RealName[0] = '\0';
    if (!pHead) return -1;
    const tViewList* p = ViewName ? FindView(ViewName, pHead) : nullptr;
    if (!p) return -3;
    CopyBounded(RealName, VIEW_NAME_SIZE, p->RealName);
    return 0;
}

std::int32_t CopyCut(const char* Source, const char* EndCutText, char* TargetText, std::size_t cbTarget) {
    if (!Source) return -1;
    if (!TargetText) return -2;
    if (cbTarget == 0) return -3;
    const char* end = EndCutText ? std::strstr(Source, EndCutText) : nullptr;
    std::size_t n = end ? static_cast<std::size_t>(end - Source) : 0;
    bool fCut = n > cbTarget - 1;
    if (fCut) n = cbTarget - 1;
    std::memcpy(TargetText, Source, n);
    TargetText[n] = '\0';
    return fCut ? -3 : 0;
}

// ---- Defining, dropping and applying views ----

namespace {

// A failure of the view emulation: the client library's last error text goes to the connection, the
// statement records "08001"; with fTrace the failure lines are written.
SQLRETURN FailView(LPSTMT lpstmt, bool fTrace) {
    msqlGetErrMsg(lpstmt->szMsqlErrorMsg);
    if (fTrace)
        return FailWithCause(lpstmt, "08001", "[SQLExecute] cannot execute",
                             "[SQLExecute] cannot execute (%s)");
    Record(lpstmt, "08001", "[SQLExecute] cannot execute");
    return SQL_ERROR;
}

// Replaces the statement text with text; false when memory runs out.
bool ReplaceStatementText(LPSTMT lpstmt, const std::string& text) {
    if (!ReserveText(&lpstmt->sStatementText, text.size() + 1)) return false;
    std::memcpy(lpstmt->sStatementText.pszText, text.c_str(), text.size() + 1);
    return true;
}

// "create view NAME as select ... from ...": records the view; nothing is sent. A name, command or
// real name too long for the view record is refused rather than cut. The statement text becomes
// the view's command.
SQLRETURN DefineView(LPSTMT lpstmt) {
    const char* T = lpstmt->sStatementText.pszText;
    const char* p = std::strstr(T, "view");
    if (!p) return FailView(lpstmt, true);
    p = std::strchr(p, ' ');
    if (!p) return FailView(lpstmt, true);
    p = SkipBlanks(p);
    char szViewName[VIEW_NAME_SIZE];
    if (CopyCut(p, " ", szViewName, sizeof szViewName) != 0)
        return Fail(lpstmt, "S1000", "[SQLExecute] view definition too long");
    if (!szViewName[0]) return FailView(lpstmt, true);
    const char* q = std::strstr(T, "select");
    if (!q) return FailView(lpstmt, true);
    if (std::strlen(q) >= VIEW_COMMAND_SIZE)
        return Fail(lpstmt, "S1000", "[SQLExecute] view definition too long");
    const std::string command = q;
    if (!ReplaceStatementText(lpstmt, command))
        return Fail(lpstmt, "S1001", "[SQLExecute] memory allocation error");
    const char* r = std::strstr(command.c_str(), "from");
    if (!r) return FailView(lpstmt, true);
    r += 4;
    while (*r == ' ' || *r == '\r' || *r == '\n')
        r++;
    if (std::strlen(r) >= VIEW_NAME_SIZE)
        return Fail(lpstmt, "S1000", "[SQLExecute] view definition too long");
    if (AddNewView(szViewName, command.c_str(), r, &viewListHead) < 0) return FailView(lpstmt, false);
    return SQL_SUCCESS;
}

// "drop view NAME": removes the first view whose name contains NAME (the rest of the text); nothing
// is sent, and finding no such view is no failure. A missing name is refused.
SQLRETURN DropView(LPSTMT lpstmt) {
    const char* p = std::strstr(lpstmt->sStatementText.pszText, "view");
    if (!p) return FailView(lpstmt, true);
    p = std::strchr(p, ' ');
    if (!p) return FailView(lpstmt, true);
    p = SkipBlanks(p);
    if (!*p) return FailView(lpstmt, true);
    // A name longer than any recorded name matches none.
    if (std::strlen(p) < VIEW_NAME_SIZE) DeleteFromViewListByViewName(p, &viewListHead);
    return SQL_SUCCESS;
}

// The view whose name is exactly name, NULL when none.
tViewList* ViewNamed(const std::string& name) {
    for (tViewList* p = viewListHead.Next; p; p = p->Next)
        if (name == p->ViewName) return p;
    return nullptr;
}

// Rewrites the statement onto the first recorded view it names where a statement names its tables
// (outside literals and comments, the whole name): a "select * from" statement becomes the view's
// command; in any other statement the name is replaced by the view's real name, and the words
// "current of" with the character after them are removed, so that the current-row condition stands
// directly after WHERE. The text stays as it is when no view is named.
SQLRETURN ApplyView(LPSTMT lpstmt) {
    const std::string text = lpstmt->sStatementText.pszText;
    for (const auto& place : TableNamePlaces(text.c_str())) {
        const tViewList* pView = ViewNamed(text.substr(place.first, place.second));
        if (!pView) continue;
        const std::string code = CodeOnly(text.c_str());
        std::string rewritten;
        if (code.find("select * from") != std::string::npos) {
            rewritten = pView->ViewCommand;
        } else {
            rewritten = text;
            const std::size_t at = code.find("current of");
            // The later edit first, so that the earlier place stays where it is.
            if (at != std::string::npos && at > place.first) rewritten.erase(at, 11);
            rewritten.replace(place.first, place.second, pView->RealName);
            if (at != std::string::npos && at < place.first) rewritten.erase(at, 11);
            if (rewritten.size() >= STATEMENT_TEXT_LIMIT)
                return Fail(lpstmt, "S1000", "[SQLExecute] statement too long");
        }
        if (!ReplaceStatementText(lpstmt, rewritten))
            return Fail(lpstmt, "S1001", "[SQLExecute] memory allocation error");
        break;
    }
    return SQL_SUCCESS;
}

} // namespace

SQLRETURN EmulateViews(LPSTMT lpstmt, bool* pfDone) {
    ViewListLock lock;
    // The first execution of the process starts from an empty list.
    static bool fListCleared = false;
    if (!fListCleared) {
        fListCleared = true;
        while (DeleteFromViewListByViewName("", &viewListHead) == 0) {
        }
    }
    *pfDone = true;
    switch (RecogniseStatement(lpstmt->sStatementText.pszText)) {
    case StatementKind::CreateView:
        return DefineView(lpstmt);
    case StatementKind::DropView:
        return DropView(lpstmt);
    case StatementKind::Other:
        break;
    }
    *pfDone = false;
    return viewListHead.Next ? ApplyView(lpstmt) : SQL_SUCCESS;
}
