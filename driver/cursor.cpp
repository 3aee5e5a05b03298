// The statement's result and the cursor over it: replacing the result, the positions of a static
// cursor (the result is held whole in the client, so any row can be reached), and the condition
// that identifies the current row, built only when the cursor name is read.
#include "driver/cursor.h"

#include "driver/sqltext.h"
#include "driver/types.h"

#include <cstdlib>
#include <cstring>

// ---- The current-row condition ----

// Builds the condition that identifies the current row of lpstmt into its szCursorName: for every
// named column a term (a NULL value: name = NULL, which mSQL holds true exactly for NULL; char and
// text: name >= 'v' AND name <= 'v'; date and time: name = 'v'; the others: name = v), joined by
// " AND ". The first term is taken whatever its
// length, a later one only while the condition and the term stay below 180 characters; a term that
// cannot be held in 1022 characters is left out. No term at all gives a single blank. The field
// stays zero after the condition.
static void BuildRowCondition(LPSTMT lpstmt) {
    const std::size_t kCondMax = 180, kTermCap = CURSOR_NAME_SIZE - 1;
    m_result* pResult = lpstmt->pMsqlResult;
    const m_row sRow = lpstmt->sRow;
    char* Cursor = lpstmt->szCursorName;
    const std::size_t cbOld = strnlen(Cursor, CURSOR_NAME_SIZE);
    std::size_t cbHigh = cbOld; // how far this or the previous condition wrote
    std::size_t cbCursor = 0;
    bool ok = false;
    const std::int32_t cFields = pResult->numFields;
    for (std::int32_t i = 0; i < cFields; i++) {
        const m_field* CurTableColumnInfo = msqlFetchField(pResult);
        if (!CurTableColumnInfo) break;
        const char* pszName = CurTableColumnInfo->name;
        const char* pszValue = sRow[i];
        if (!pszName || !*pszName) continue;
        // The term is written in place after " AND " and kept only when it fits: the first in the
        // whole field, a later one only while the condition and the term stay below kCondMax.
        char* HelpCursor = Cursor + (ok ? cbCursor + 5 : 0);
        const std::size_t cbCap = ok ? (cbCursor + 1 < kCondMax ? kCondMax - 1 - cbCursor : 0) : kTermCap;
        TextSink term{HelpCursor, cbCap, 0};
        const MsqlType* pType = MsqlTypeByCode(CurTableColumnInfo->type);
        switch (!pszValue ? RowTerm::Null : pType ? pType->rowTerm : RowTerm::BareEqual) {
        case RowTerm::Null:
            term.Put(pszName);
            term.Put(" = NULL");
            break;
        case RowTerm::Range:
            term.Put(pszName);
            term.Put(" >= '");
            term.PutEscaped(pszValue, std::strlen(pszValue));
            term.Put("' AND ");
            term.Put(pszName);
            term.Put(" <= '");
            term.PutEscaped(pszValue, std::strlen(pszValue));
            term.Put("'");
            break;
        case RowTerm::QuotedEqual:
            term.Put(pszName);
            term.Put(" = '");
            term.PutEscaped(pszValue, std::strlen(pszValue));
            term.Put("'");
            break;
        case RowTerm::BareEqual:
            term.Put(pszName);
            term.Put(" = ");
            term.Put(pszValue);
            break;
        }
        const std::size_t cbReached = static_cast<std::size_t>(HelpCursor - Cursor) + term.Written();
        if (cbReached > cbHigh) cbHigh = cbReached;
        if (term.Overflowed()) continue;
        if (ok) std::memcpy(Cursor + cbCursor, " AND ", 5);
        cbCursor = cbReached;
        ok = true;
    }
    if (!ok) Cursor[cbCursor++] = ' ';
    // Zero from the new end over everything this or the previous condition wrote (terms left out
    // included), so the field holds nothing but the condition.
    if (cbHigh < cbCursor + 1) cbHigh = cbCursor + 1;
    std::memset(Cursor + cbCursor, 0, cbHigh - cbCursor);
}

void SettleRowCondition(LPSTMT lpstmt) {
    if (!lpstmt->fRowConditionDue) return;
    lpstmt->fRowConditionDue = false;
    m_result* pResult = lpstmt->pMsqlResult;
    if (!pResult || !lpstmt->sRow || pResult->numFields <= 0) return;
    msqlFieldSeek(pResult, 0);
    BuildRowCondition(lpstmt);
    msqlFieldSeek(pResult, 0);
}

// ---- The result ----

void FreeCursor(LPSTMT lpstmt) {
    std::free(lpstmt->pRowIndex);
    lpstmt->pRowIndex = nullptr;
}

void ReplaceResult(LPSTMT lpstmt, m_result* pResult) {
    SettleRowCondition(lpstmt);
    FreeCursor(lpstmt);
    if (lpstmt->pMsqlResult) msqlFreeResult(lpstmt->pMsqlResult);
    lpstmt->pMsqlResult = pResult;
    lpstmt->sRow = nullptr;
    lpstmt->sDeliveredRow = nullptr;
    lpstmt->iRowsetStart = 0;
    lpstmt->iCurrentRow = 0;
}

// ---- Static cursors ----

SQLLEN ScrollTarget(SQLUSMALLINT fFetchType, SQLLEN irow, SQLLEN iStart, SQLLEN cRowset, SQLLEN cRows) {
    const SQLLEN kBefore = 0, kAfter = cRows + 1;
    // A start from 1 that may lie outside the result, held to the positions a cursor can take.
    auto Clamp = [&](SQLLEN i) { return i < 1 ? kBefore : i > cRows ? kAfter : i; };
    switch (fFetchType) {
    case SQL_FETCH_NEXT:
        if (iStart <= 0) return Clamp(1);
        if (iStart > cRows) return kAfter;
        return Clamp(iStart + cRowset);
    case SQL_FETCH_FIRST:
        return Clamp(1);
    case SQL_FETCH_LAST:
        return cRows <= cRowset ? Clamp(1) : cRows - cRowset + 1;
    case SQL_FETCH_PRIOR:
        if (iStart <= 1) return kBefore;
        if (iStart > cRows) return cRows <= cRowset ? Clamp(1) : cRows - cRowset + 1;
        return iStart <= cRowset ? 1 : iStart - cRowset;
    case SQL_FETCH_ABSOLUTE:
        if (irow > 0) return Clamp(irow);
        if (irow == 0) return kBefore;
        if (-irow <= cRows) return cRows + irow + 1;
        return -irow > cRowset ? kBefore : Clamp(1); // a rowset that reaches into the result
    case SQL_FETCH_RELATIVE:
        if (iStart <= 0) return irow > 0 ? Clamp(irow) : kBefore;
        if (iStart > cRows) {
            if (irow >= 0) return kAfter;
            return ScrollTarget(SQL_FETCH_ABSOLUTE, irow, 0, cRowset, cRows);
        }
        if (iStart + irow < 1) return -irow > cRowset ? kBefore : 1;
        return Clamp(iStart + irow);
    default:
        return -1;
    }
}

bool SeekRow(LPSTMT lpstmt, SQLLEN iRow) {
    m_result* pResult = lpstmt->pMsqlResult;
    const SQLLEN cRows = pResult->numRows;
    if (!lpstmt->pRowIndex && cRows > 0) {
        // The rows are a list: one walk makes every later jump a single step.
        m_data** index =
            static_cast<m_data**>(std::malloc(static_cast<std::size_t>(cRows) * sizeof(m_data*)));
        if (!index) return false;
        SQLLEN k = 0;
        for (m_data* row = pResult->queryData; row && k < cRows; row = row->next)
            index[k++] = row;
        for (; k < cRows; k++)
            index[k] = nullptr;
        lpstmt->pRowIndex = index;
    }
    pResult->cursor = iRow >= 1 && iRow <= cRows ? lpstmt->pRowIndex[iRow - 1] : nullptr;
    lpstmt->iCurrentRow = iRow - 1;
    return true;
}
