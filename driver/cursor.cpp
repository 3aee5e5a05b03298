// The statement's result and the cursor over it: replacing the result, the positions of a static
// cursor (the result is held whole in the client, so any row can be reached), and the condition
// that identifies the current row, built only when the cursor name is read.
#include "driver/cursor.h"

#include "driver/sqltext.h"
#include "driver/types.h"

#include <cstdlib>
#include <cstring>

// ---- The current-row condition ----

// Builds the condition that identifies the current row of lpstmt into its sRowCondition: for every
// named column a term (a NULL value: name = NULL, which mSQL holds true exactly for NULL; char and
// text: name >= 'v' AND name <= 'v'; date and time: name = 'v'; the others: name = v), joined by
// " AND ". Every term is taken whole, however long its value. No term at all gives a single blank.
// When memory runs out the condition is empty, which no positioned statement takes.
static void BuildRowCondition(LPSTMT lpstmt) {
    m_result* pResult = lpstmt->pMsqlResult;
    // Measured first with an empty sink, then written into a buffer of that size.
    for (int pass = 0; pass < 2; pass++) {
        TextSink cond{lpstmt->sRowCondition.pszText, pass == 0 ? 0 : lpstmt->sRowCondition.cbAlloc, 0};
        msqlFieldSeek(pResult, 0);
        bool fAny = false;
        for (std::int32_t i = 0; i < pResult->numFields; i++) {
            const m_field* pField = msqlFetchField(pResult);
            if (!pField) break;
            const char* pszName = pField->name;
            const char* pszValue = RowText(lpstmt, i);
            if (!pszName || !*pszName) continue;
            if (fAny) cond.Put(" AND ");
            fAny = true;
            const MsqlType* pType = MsqlTypeByCode(pField->type);
            switch (!pszValue ? RowTerm::Null : pType ? pType->rowTerm : RowTerm::BareEqual) {
            case RowTerm::Null:
                cond.Put(pszName);
                cond.Put(" = NULL");
                break;
            case RowTerm::Range:
                cond.Put(pszName);
                cond.Put(" >= '");
                cond.PutEscaped(pszValue, std::strlen(pszValue));
                cond.Put("' AND ");
                cond.Put(pszName);
                cond.Put(" <= '");
                cond.PutEscaped(pszValue, std::strlen(pszValue));
                cond.Put("'");
                break;
            case RowTerm::QuotedEqual:
                cond.Put(pszName);
                cond.Put(" = '");
                cond.PutEscaped(pszValue, std::strlen(pszValue));
                cond.Put("'");
                break;
            case RowTerm::BareEqual:
                cond.Put(pszName);
                cond.Put(" = ");
                cond.Put(pszValue);
                break;
            }
        }
        if (!fAny) cond.Put(' ');
        if (pass == 0) {
            if (!ReserveText(&lpstmt->sRowCondition, cond.len + 1)) {
                AssignText(&lpstmt->sRowCondition, "", 0);
                return;
            }
            continue;
        }
        lpstmt->sRowCondition.pszText[cond.Written()] = '\0';
    }
}

void SettleRowCondition(LPSTMT lpstmt) {
    if (!lpstmt->fRowConditionDue) return;
    lpstmt->fRowConditionDue = false;
    m_result* pResult = lpstmt->pMsqlResult;
    if (!pResult || !lpstmt->sRow || pResult->numFields <= 0) return;
    BuildRowCondition(lpstmt);
    msqlFieldSeek(pResult, 0);
}

const char* CurrentRowCondition(LPSTMT lpstmt) {
    if (!lpstmt->pMsqlResult || !lpstmt->sRow || lpstmt->pMsqlResult->numFields <= 0) return nullptr;
    SettleRowCondition(lpstmt);
    return BufferText(lpstmt->sRowCondition);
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
    // Values are read through RowText, so a streamed result need not write every text.
    lpstmt->fTextOnRequest = pResult && msqlTextOnRequest(pResult) != 0;
    lpstmt->pFieldTypesOf = nullptr; // a new result may stand where the old one was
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
