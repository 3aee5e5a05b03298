// Positioned update and delete (positioned.cpp): "update T set ... where current of C" and
// "delete from T where current of C" change the one row the cursor stands on, or nothing.
#ifndef QUELMINT_POSITIONED_H
#define QUELMINT_POSITIONED_H

#include "driver/driver.h"

// The positioned step of SQLExecute, on the lower-cased statement text in lpstmt->sStatementText
// (before views are applied). An update or delete whose WHERE is "current of C" is rewritten so that
// it reaches exactly one row:
// - C is the cursor name of another statement of the connection (generated, or given to
//   SQLSetCursorName, in any case): that statement's current row is meant, by the condition
//   SQLFetch built from it; the statement must stand on a row (24000), and a plain name no
//   statement has is refused (34000).
// - Any other C is the condition itself, as SQLGetCursorName handed it out after a fetch.
// The driver asks the table (the view's table for a view) for the rows the condition matches. One
// row: the statement is sent for that row's _rowid and the condition together. Several rows that
// are alike in every column: one of them (they cannot be told apart). Several that differ:
// refused (21000), nothing sent. No row: *pfNoRow is set and nothing is to be sent. Any other
// statement is left as it is. SQL_SUCCESS, or SQL_ERROR with the diagnostic recorded and traced.
SQLRETURN ApplyPositioned(LPSTMT lpstmt, bool* pfNoRow);
// True when the statement text (any case) is an update or delete whose WHERE is "current of":
// one that ApplyPositioned rewrites.
bool IsPositioned(const char* pszQuery);

#endif
