// The statement's result and the cursor over it (cursor.cpp): replacing the result, the positions
// of a static cursor, and the condition that identifies the current row.
#ifndef QUELMINT_CURSOR_H
#define QUELMINT_CURSOR_H

#include "driver/driver.h"

// Makes pResult (NULL: none) the statement's result: the old one is freed, the cursor stands before
// the first row. A current-row condition that is due is built from the old row first, so the cursor
// name reads as it did after the last fetch.
void ReplaceResult(LPSTMT lpstmt, m_result* pResult);
// The text of column i (from 0) of the statement's current row; NULL for a NULL value. A result
// read as it is fetched writes a number's or date's text only when it is asked for here.
inline const char* RowText(LPSTMT lpstmt, int i) {
    const char* pszText = lpstmt->sRow[i];
    if (pszText && !*pszText && lpstmt->fTextOnRequest) {
        if (const char* pszWritten = msqlRowText(lpstmt->pMsqlResult, i)) return pszWritten;
    }
    return pszText;
}
// Frees what the cursor keeps beside the result (the row index); for the release of the statement.
void FreeCursor(LPSTMT lpstmt);

// Where SQLExtendedFetch's rowset starts for fetch type fFetchType and offset irow, from the
// current rowset's start, the rowset size and the rows of the result: a row from 1, or 0 (before
// the first row) or numRows + 1 (after the last), where nothing is delivered. -1: the fetch type is
// not one a static cursor knows.
SQLLEN ScrollTarget(SQLUSMALLINT fFetchType, SQLLEN irow, SQLLEN iStart, SQLLEN cRowset, SQLLEN cRows);
// Puts the cursor before row iRow (from 1) of the result, so that the next fetch delivers it.
// False when memory for the row index runs out.
bool SeekRow(LPSTMT lpstmt, SQLLEN iRow);

// Marks the condition of the row just fetched as due: it is built when the cursor name is read,
// and SQLGetCursorName answers with it from now on.
inline void NoteRowFetched(LPSTMT lpstmt) {
    lpstmt->fRowConditionDue = true;
    lpstmt->fShowCondition = true;
}
// Builds the current-row condition into sRowCondition if one is due.
void SettleRowCondition(LPSTMT lpstmt);
// The condition that identifies the statement's current row, whole (a positioned statement on another
// statement takes it); NULL when the statement stands on no row (nothing fetched, past the end,
// closed).
const char* CurrentRowCondition(LPSTMT lpstmt);

#endif
