// Views: mSQL has none, so the driver keeps them and rewrites the statements that name them onto
// their tables. Views are kept per database (the server the connection names, or the embedded
// engine, and the database on it) for the life of the process: every connection to that database
// sees them, a connection to another database never does. The registry is guarded by one mutex,
// held only while it is read or changed (never while the server is asked anything); every working
// text is local to the call.
#include "driver/views.h"

#include "driver/sqltext.h"

#include <atomic>
#include <cstring>
#include <strings.h>
#include <map>
#include <mutex>

namespace {

// ---- Reading statement text ----

// text[from, to) without the blanks at either end.
std::string Trimmed(const std::string& text, std::size_t from, std::size_t to) {
    while (from < to && IsBlankChar(text[from]))
        from++;
    while (to > from && IsBlankChar(text[to - 1]))
        to--;
    return text.substr(from, to - from);
}

// The first of the words given found by FindWord, npos when none.
std::size_t FindFirstWord(const std::string& code, std::initializer_list<const char*> words, std::size_t from,
                          std::size_t to) {
    std::size_t best = std::string::npos;
    for (const char* w : words) {
        const std::size_t at = FindWord(code, w, from, to);
        if (at < best) best = at;
    }
    return best;
}

// The clauses of a select statement, as places in its text.
struct SelectParts {
    std::size_t listFrom, listTo;   // the select list
    std::size_t fromFrom, fromTo;   // the table list
    std::size_t whereFrom, whereTo; // the condition after WHERE; empty when none
    bool fWhere;
    std::size_t restFrom, restTo; // GROUP BY, HAVING, ORDER BY, LIMIT and what follows
};

// Reads code (a select at its start, after blanks) into parts; false when it is not one with FROM.
bool ParseSelect(const std::string& code, SelectParts* parts) {
    std::size_t at = 0;
    if (NextWord(code, &at) != "select") return false;
    const std::size_t end = CodeEnd(code);
    const std::size_t from = FindWord(code, "from", at, end);
    if (from == std::string::npos) return false;
    parts->listFrom = at;
    parts->listTo = from;
    parts->fromFrom = from + 4;
    const std::size_t rest = FindFirstWord(code, {"group", "having", "order", "limit"}, parts->fromFrom, end);
    const std::size_t restAt = rest == std::string::npos ? end : rest;
    const std::size_t where = FindWord(code, "where", parts->fromFrom, restAt);
    parts->fWhere = where != std::string::npos;
    parts->fromTo = parts->fWhere ? where : restAt;
    parts->whereFrom = parts->fWhere ? where + 5 : restAt;
    parts->whereTo = restAt;
    parts->restFrom = restAt;
    parts->restTo = end;
    return true;
}

// Two conditions that must both hold; either may be empty.
std::string BothConditions(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return "(" + a + ") and (" + b + ")";
}

// ---- The registry ----

struct View {
    std::string name;    // lower-cased, a plain name
    std::string command; // "select ...", comments and trailing semicolons removed
    std::string list;    // the select list
    std::string tables;  // the table list
    std::string where;   // the condition; "" when none
    std::string rest;    // GROUP BY ... ORDER BY ... LIMIT ...; "" when none
    bool fDistinct;      // the list begins with DISTINCT
    // A change through the view reaches one table: one plain table name, no grouping, no DISTINCT.
    bool Updatable() const {
        return IsPlainName(tables) && !fDistinct && FindFirstWord(rest, {"group", "having"}, 0, rest.size()) ==
                                                        std::string::npos;
    }
    bool Grouped() const { return FindFirstWord(rest, {"group", "having"}, 0, rest.size()) != std::string::npos; }
};

std::mutex registryMutex;
// The views of the process, all databases together: statements skip the views' work while there
// are none.
std::atomic<int> viewCount{0};
// The views of each database, under the key DatabaseKey gives. Never destroyed, so that a thread
// still running at exit finds it whole.
std::map<std::string, std::vector<View>>& Registry() {
    static auto* registry = new std::map<std::string, std::vector<View>>;
    return *registry;
}

// The server (empty: the embedded engine) and database of the connection: the database a view
// belongs to.
std::string DatabaseKey(LPDBC lpdbc) {
    return lpdbc->sHost + '\n' + lpdbc->sDatabase;
}

// A copy of the view name of lpdbc's database; false when there is none.
bool LookupView(LPDBC lpdbc, const std::string& name, View* view) {
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = Registry().find(DatabaseKey(lpdbc));
    if (it == Registry().end()) return false;
    for (const View& v : it->second)
        if (v.name == name) {
            *view = v;
            return true;
        }
    return false;
}

// ---- Defining and dropping ----

// Replaces the statement text with text; false when memory runs out.
bool ReplaceStatementText(LPSTMT lpstmt, const std::string& text) {
    return AssignText(&lpstmt->sStatementText, text.c_str(), text.size());
}

// True when the connection's database has a table named name; *pfFailed when it could not be told.
bool HasTable(LPDBC lpdbc, const std::string& name, bool* pfFailed) {
    *pfFailed = false;
    m_result* pList = msqlListTables(lpdbc->hClient);
    if (!pList) {
        *pfFailed = true;
        return false;
    }
    bool fFound = false;
    for (m_row row = msqlFetchRow(pList); row && !fFound; row = msqlFetchRow(pList))
        fFound = row[0] && strcasecmp(row[0], name.c_str()) == 0;
    msqlFreeResult(pList);
    return fFound;
}

// "create view NAME as select ... from ...": records the view in the connection's database; nothing
// is sent. The name is a plain name no view and no table of the database has.
SQLRETURN DefineView(LPSTMT lpstmt, const std::string& text) {
    const std::string code = CodeOnly(text.c_str());
    std::size_t at = 0;
    NextWord(code, &at); // create
    NextWord(code, &at); // view
    const std::string name = NextWord(code, &at);
    if (!IsPlainName(name) || name.size() > 254)
        return Fail(lpstmt, "37000", "[SQLExecute] a view name is a letter followed by letters, digits and underscores");
    const std::size_t afterName = at;
    if (NextWord(code, &at) != "as" || at == afterName)
        return Fail(lpstmt, "37000", "[SQLExecute] a view is defined as: create view NAME as select ... from ...");
    while (at < code.size() && IsBlankChar(code[at]))
        at++;
    View view;
    view.name = name;
    view.command = text.substr(at, CodeEnd(code) - at);
    const std::string commandCode = code.substr(at, view.command.size());
    SelectParts parts;
    if (!ParseSelect(commandCode, &parts))
        return Fail(lpstmt, "37000", "[SQLExecute] a view is defined as: create view NAME as select ... from ...");
    view.list = Trimmed(view.command, parts.listFrom, parts.listTo);
    view.tables = Trimmed(view.command, parts.fromFrom, parts.fromTo);
    view.where = Trimmed(view.command, parts.whereFrom, parts.whereTo);
    view.rest = Trimmed(view.command, parts.restFrom, parts.restTo);
    std::size_t listAt = 0;
    view.fDistinct = NextWord(view.list, &listAt) == "distinct";
    if (view.list.empty() || view.tables.empty() || (parts.fWhere && view.where.empty()))
        return Fail(lpstmt, "37000", "[SQLExecute] a view is defined as: create view NAME as select ... from ...");

    LPDBC lpdbc = lpstmt->pSqlDbc;
    bool fFailed = false;
    const bool fTable = HasTable(lpdbc, name, &fFailed);
    if (fFailed) {
        msqlGetErrMsg(lpstmt->szMsqlErrorMsg);
        return FailWithCause(lpstmt, "S1000", "[SQLExecute] cannot list the database's tables",
                             "[SQLExecute] cannot list the database's tables (%s)");
    }
    if (fTable) return Fail(lpstmt, "S0001", "[SQLExecute] a table of that name exists");
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        std::vector<View>& views = Registry()[DatabaseKey(lpdbc)];
        for (const View& v : views)
            if (v.name == name) return Fail(lpstmt, "S0001", "[SQLExecute] a view of that name exists");
        views.push_back(view);
        viewCount++;
    }
    return SQL_SUCCESS;
}

// "drop view NAME": removes the view of that name from the connection's database.
SQLRETURN DropView(LPSTMT lpstmt, const std::string& text) {
    const std::string code = CodeOnly(text.c_str());
    std::size_t at = 0;
    NextWord(code, &at); // drop
    NextWord(code, &at); // view
    const std::string name = NextWord(code, &at);
    if (name.empty() || at < CodeEnd(code))
        return Fail(lpstmt, "37000", "[SQLExecute] a view is dropped as: drop view NAME");
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = Registry().find(DatabaseKey(lpstmt->pSqlDbc));
    if (it != Registry().end())
        for (auto v = it->second.begin(); v != it->second.end(); ++v)
            if (v->name == name) {
                it->second.erase(v);
                viewCount--;
                return SQL_SUCCESS;
            }
    return Fail(lpstmt, "S0002", "[SQLExecute] no view of that name");
}

// ---- Applying views ----

enum class Applied { Done, NotHere, InSubquery, NotUpdatable, Grouped };

// Rewrites the select text (comments removed) whose table list names view at place onto the view's
// tables: "*" becomes the view's list, the two conditions both hold, the statement's own ordering
// and limit replace the view's.
Applied ApplyToSelect(const std::string& text, const std::pair<std::size_t, std::size_t>& place, const View& view,
                      std::string* out) {
    const std::string code = CodeOnly(text.c_str());
    SelectParts parts;
    if (!ParseSelect(code, &parts)) return Applied::InSubquery;
    if (place.first < parts.fromFrom || place.first >= parts.fromTo) return Applied::InSubquery;
    std::string list = Trimmed(text, parts.listFrom, parts.listTo);
    const std::string where = parts.fWhere ? Trimmed(text, parts.whereFrom, parts.whereTo) : "";
    std::string rest = Trimmed(text, parts.restFrom, parts.restTo);
    if (view.Grouped() && (!where.empty() || !rest.empty())) return Applied::Grouped;
    if (list == "*") {
        list = view.list;
    } else if (view.fDistinct) {
        std::size_t at = 0;
        if (NextWord(list, &at) != "distinct") list = "distinct " + list;
    }
    if (rest.empty()) rest = view.rest;
    const std::string tables = Trimmed(text, parts.fromFrom, place.first) + (place.first > parts.fromFrom ? " " : "") +
                               view.tables + text.substr(place.first + place.second, parts.fromTo - place.first - place.second);
    const std::string condition = BothConditions(view.where, where);
    *out = text.substr(0, parts.listFrom) + " " + list + " from " + Trimmed(tables, 0, tables.size()) +
           (condition.empty() ? "" : " where " + condition) + (rest.empty() ? "" : " " + rest);
    return Applied::Done;
}

// Rewrites an insert, update or delete (comments removed) whose table is view onto the view's
// table: an insert without a column list gets the view's, an update or delete keeps to the view's
// rows.
Applied ApplyToChange(const std::string& text, const std::string& kind, const std::pair<std::size_t, std::size_t>& place,
                      const View& view, std::string* out) {
    if (!view.Updatable()) return Applied::NotUpdatable;
    const std::string code = CodeOnly(text.c_str());
    const std::size_t end = CodeEnd(code);
    const std::string head = text.substr(0, place.first) + view.tables;
    const std::size_t after = place.first + place.second;
    if (kind == "insert") {
        std::size_t next = after;
        while (next < code.size() && IsBlankChar(code[next]))
            next++;
        const bool fColumns = next < code.size() && code[next] == '(';
        *out = head + (fColumns || view.list == "*" ? "" : " (" + view.list + ")") + text.substr(after);
        return Applied::Done;
    }
    const std::size_t where = FindWord(code, "where", after, end);
    if (where == std::string::npos) {
        *out = head + text.substr(after, end - after) + (view.where.empty() ? "" : " where " + view.where);
    } else {
        *out = head + text.substr(after, where - after) + "where " +
               BothConditions(view.where, Trimmed(text, where + 5, end));
    }
    return Applied::Done;
}

SQLRETURN FailApplied(LPSTMT lpstmt, Applied applied) {
    switch (applied) {
    case Applied::InSubquery:
        return Fail(lpstmt, "S1C00", "[SQLExecute] a view named inside a subquery is not supported");
    case Applied::NotUpdatable:
        return Fail(lpstmt, "S1000", "[SQLExecute] a view that is not over one table cannot be changed");
    case Applied::Grouped:
        return Fail(lpstmt, "S1C00", "[SQLExecute] a condition or an ordering on a grouped view is not supported");
    default:
        return Fail(lpstmt, "S1000", "[SQLExecute] views refer to each other too deeply");
    }
}

// Rewrites a select, insert, update or delete that names views of the connection's database where it
// names its tables, one view at a time, until it names none (a view on a view takes more than one).
SQLRETURN ApplyViews(LPSTMT lpstmt, const std::string& kind) {
    if (kind != "select" && kind != "insert" && kind != "update" && kind != "delete") return SQL_SUCCESS;
    std::string text = lpstmt->sStatementText.pszText;
    bool fChanged = false;
    for (int round = 0;; round++) {
        View view;
        std::pair<std::size_t, std::size_t> place;
        bool fFound = false;
        for (const auto& p : TableNamePlaces(text.c_str()))
            if (LookupView(lpstmt->pSqlDbc, text.substr(p.first, p.second), &view)) {
                place = p;
                fFound = true;
                break;
            }
        if (!fFound) break;
        if (round == 16) return FailApplied(lpstmt, Applied::NotHere);
        if (!fChanged) {
            // Comments go first, so that a condition put in parentheses is not cut by one.
            const std::string plain = WithoutComments(text);
            if (plain != text) {
                text = plain;
                fChanged = true;
                continue;
            }
        }
        std::string rewritten;
        const Applied applied = kind == "select" ? ApplyToSelect(text, place, view, &rewritten)
                                                 : ApplyToChange(text, kind, place, view, &rewritten);
        if (applied != Applied::Done) return FailApplied(lpstmt, applied);
        text = rewritten;
        fChanged = true;
    }
    if (!fChanged) return SQL_SUCCESS;
    if (text.size() >= STATEMENT_TEXT_LIMIT) return Fail(lpstmt, "S1000", "[SQLExecute] statement too long");
    if (!ReplaceStatementText(lpstmt, text)) return Fail(lpstmt, "S1001", "[SQLExecute] memory allocation error");
    return SQL_SUCCESS;
}

} // namespace

SQLRETURN EmulateViews(LPSTMT lpstmt, bool* pfDone) {
    *pfDone = false;
    const char* pszText = lpstmt->sStatementText.pszText;
    std::string words[3];
    HeadWords(pszText, words, 3);
    const std::string& first = words[0];
    const std::string& second = words[1];
    if (first == "create" && second == "view") {
        *pfDone = true;
        return DefineView(lpstmt, WithoutComments(pszText));
    }
    if (first == "drop" && second == "view") {
        *pfDone = true;
        return DropView(lpstmt, WithoutComments(pszText));
    }
    if (viewCount == 0) return SQL_SUCCESS;
    if (first == "create" && second == "table") {
        View view;
        if (LookupView(lpstmt->pSqlDbc, words[2], &view))
            return Fail(lpstmt, "S0001", "[SQLExecute] a view of that name exists");
        return SQL_SUCCESS;
    }
    return ApplyViews(lpstmt, first);
}

std::vector<std::string> ViewNamesOf(LPDBC lpdbc) {
    std::vector<std::string> names;
    std::lock_guard<std::mutex> lock(registryMutex);
    auto it = Registry().find(DatabaseKey(lpdbc));
    if (it != Registry().end())
        for (const View& v : it->second)
            names.push_back(v.name);
    return names;
}

ViewTargetKind ViewTargetOf(LPDBC lpdbc, const std::string& name, ViewTarget* target) {
    View view;
    if (!LookupView(lpdbc, name, &view)) return ViewTargetKind::NotAView;
    target->condition.clear();
    for (int round = 0; round < 16; round++) {
        if (!view.Updatable()) return ViewTargetKind::NotUpdatable;
        target->condition = BothConditions(view.where, target->condition);
        target->table = view.tables;
        if (!LookupView(lpdbc, view.tables, &view)) return ViewTargetKind::Table;
    }
    return ViewTargetKind::NotUpdatable;
}
