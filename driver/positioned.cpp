// Positioned update and delete: the row a "where current of" names is found by the condition that
// identifies it and then reached by its _rowid, so that the statement changes that row alone.
#include "driver/positioned.h"

#include "driver/cursor.h"
#include "driver/sqltext.h"
#include "driver/statements.h"
#include "driver/views.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The place of "current" in "where current of" in code (CodeOnly), at the statement's own level,
// and *pAfter just after "of"; npos when the statement has none.
std::size_t FindCurrentOf(const std::string& code, std::size_t from, std::size_t* pAfter) {
    for (std::size_t at = FindWord(code, "current", from, code.size()); at != std::string::npos;
         at = FindWord(code, "current", at + 1, code.size())) {
        std::size_t before = at;
        while (before > 0 && IsBlankChar(code[before - 1]))
            before--;
        if (before == at || before < 5 || code.compare(before - 5, 5, "where") != 0) continue;
        // "of" follows as a word of its own, after at least one blank.
        std::size_t after = at + 7;
        if (after >= code.size() || !IsBlankChar(code[after]) || NextWord(code, &after) != "of") continue;
        *pAfter = after;
        return at;
    }
    return std::string::npos;
}

// True when the parentheses of code open and close in order, so that the text can stand inside a
// pair of its own.
bool Balanced(const std::string& code) {
    int depth = 0;
    for (char c : code) {
        if (c == '(') depth++;
        if (c == ')' && --depth < 0) return false;
    }
    return depth == 0;
}

SQLRETURN FailExecution(LPSTMT lpstmt) {
    msqlGetErrMsg(lpstmt->szMsqlErrorMsg);
    return FailWithCause(lpstmt, StateOfErrorKind(msqlGetErrorKind()), "[SQLExecute] cannot execute",
                         "[SQLExecute] cannot execute (%s)");
}

// The columns of table (the index entries left out); false with the diagnostic recorded when the
// table cannot be described.
bool TableColumns(LPSTMT lpstmt, const std::string& table, std::vector<std::string>* columns) {
    m_result* pFields = msqlListFields(lpstmt->pSqlDbc->hClient, table.c_str());
    if (!pFields) return false;
    for (const m_fdata* f = pFields->fieldData; f; f = f->next)
        if (f->field.type != IDX_TYPE && f->field.name) columns->push_back(f->field.name);
    msqlFreeResult(pFields);
    return !columns->empty();
}

bool SameValue(const char* a, const char* b) {
    if (!a || !b) return a == b;
    return std::strcmp(a, b) == 0;
}

} // namespace

bool IsPositioned(const char* pszQuery) {
    std::string text = pszQuery;
    LowerCaseOutsideLiterals(&text[0]);
    std::string kind;
    const std::size_t at = HeadWords(text.c_str(), &kind, 1);
    if (kind != "update" && kind != "delete") return false;
    std::size_t afterOf = 0;
    return FindCurrentOf(CodeOnly(text.c_str()), at, &afterOf) != std::string::npos;
}

SQLRETURN ApplyPositioned(LPSTMT lpstmt, bool* pfNoRow) {
    *pfNoRow = false;
    // Most statements are told apart by their first word and the absence of "current", without a
    // copy of their text.
    const char* pszText = lpstmt->sStatementText.pszText;
    std::string kind;
    const std::size_t at = HeadWords(pszText, &kind, 1);
    if ((kind != "update" && kind != "delete") || !std::strstr(pszText, "current")) return SQL_SUCCESS;
    const std::string text = pszText;
    const std::string code = CodeOnly(text.c_str());
    std::size_t afterOf = 0;
    const std::size_t current = FindCurrentOf(code, at, &afterOf);
    if (current == std::string::npos) return SQL_SUCCESS;

    // What follows "current of": a cursor name, or the condition SQLGetCursorName handed out.
    const std::string given = WithoutComments(text.substr(afterOf));
    const std::string givenCode = CodeOnly(given.c_str());
    std::size_t from = 0;
    while (from < given.size() && IsBlankChar(given[from]))
        from++;
    const std::size_t to = CodeEnd(givenCode);
    const std::string target = from < to ? given.substr(from, to - from) : std::string();
    std::string condition;
    LPDBC lpdbc = lpstmt->pSqlDbc;
    if (IsPlainName(target)) {
        LPSTMT lpCursor = FindCursorNamed(lpdbc, target.data(), target.size(), nullptr);
        if (!lpCursor) return Fail(lpstmt, "34000", "[SQLExecute] no cursor of that name on the connection");
        const char* pszCondition = lpCursor == lpstmt ? nullptr : CurrentRowCondition(lpCursor);
        if (!pszCondition) return Fail(lpstmt, "24000", "[SQLExecute] the cursor stands on no row");
        condition = pszCondition;
    } else {
        condition = target;
    }
    const std::string conditionCode = CodeOnly(condition.c_str());
    if (conditionCode.find_first_not_of(" \t\r\n") == std::string::npos)
        return Fail(lpstmt, "34000", "[SQLExecute] \"current of\" names neither a cursor nor a row");
    if (!Balanced(conditionCode))
        return Fail(lpstmt, "37000", "[SQLExecute] the row condition's parentheses do not match");

    // The table the statement changes: through a view, the view's table and its condition too.
    std::string table;
    for (const auto& place : TableNamePlaces(text.c_str()))
        if (place.first >= at && place.first < current) {
            table = text.substr(place.first, place.second);
            break;
        }
    if (table.empty()) return SQL_SUCCESS; // no table named: the server reports the statement
    ViewTarget view;
    switch (ViewTargetOf(lpdbc, table, &view)) {
    case ViewTargetKind::NotUpdatable:
        return Fail(lpstmt, "S1000", "[SQLExecute] a view that is not over one table cannot be changed");
    case ViewTargetKind::Table:
        table = view.table;
        break;
    case ViewTargetKind::NotAView:
        view.condition.clear();
        break;
    }

    // The rows the condition matches, with every column, so that rows alike can be told from rows
    // that differ in a column the cursor did not read.
    std::vector<std::string> columns;
    if (!TableColumns(lpstmt, table, &columns)) return FailExecution(lpstmt);
    std::string lookup = "select _rowid";
    for (const std::string& c : columns)
        lookup += ", " + c;
    lookup += " from " + table + " where ";
    lookup += view.condition.empty() ? "(" + condition + ")" : "(" + view.condition + ") and (" + condition + ")";
    if (lookup.size() >= STATEMENT_TEXT_LIMIT) return Fail(lpstmt, "S1000", "[SQLExecute] statement too long");
    if (msqlQuery(lpdbc->hClient, lookup.c_str()) < 0) return FailExecution(lpstmt);
    m_result* pRows = msqlStoreResult();
    if (!pRows || pRows->numRows == 0) {
        if (pRows) msqlFreeResult(pRows);
        *pfNoRow = true;
        return SQL_SUCCESS;
    }
    const std::int32_t cFields = pRows->numFields;
    m_row first = msqlFetchRow(pRows);
    std::string rowid = first && first[0] ? first[0] : "";
    long long lowest = std::strtoll(rowid.c_str(), nullptr, 10);
    bool fAlike = true;
    for (m_row row = msqlFetchRow(pRows); row && fAlike; row = msqlFetchRow(pRows)) {
        for (std::int32_t i = 1; i < cFields && fAlike; i++)
            fAlike = SameValue(first[i], row[i]);
        const long long id = row[0] ? std::strtoll(row[0], nullptr, 10) : lowest;
        if (fAlike && id < lowest) {
            lowest = id;
            rowid = row[0];
        }
    }
    msqlFreeResult(pRows);
    if (!fAlike)
        return Fail(lpstmt, "21000",
                    "[SQLExecute] the cursor's row condition matches several rows that differ; nothing was changed");
    if (rowid.empty() || rowid.find_first_not_of("0123456789") != std::string::npos)
        return Fail(lpstmt, "S1000", "[SQLExecute] the row's _rowid cannot be read");

    // The row by its _rowid, and still with the values the cursor read.
    const std::string rewritten = text.substr(0, current) + "_rowid = " + rowid + " and (" + condition + ")";
    if (rewritten.size() >= STATEMENT_TEXT_LIMIT) return Fail(lpstmt, "S1000", "[SQLExecute] statement too long");
    if (!AssignText(&lpstmt->sStatementText, rewritten.c_str(), rewritten.size()))
        return Fail(lpstmt, "S1001", "[SQLExecute] memory allocation error");
    return SQL_SUCCESS;
}
