// Views (views.cpp): mSQL has none, so the driver keeps them. A view belongs to the database it was
// made in (the server and database a connection names), is seen by every connection of the process
// to that database and by no other, and lasts until it is dropped or the process ends.
#ifndef QUELMINT_VIEWS_H
#define QUELMINT_VIEWS_H

#include "driver/driver.h"

#include <string>
#include <vector>

// The view emulation of SQLExecute, on the lower-cased statement text in lpstmt->sStatementText:
// "create view NAME as select ..." and "drop view NAME" are handled here (*pfDone true, nothing is
// to be sent); a select, insert, update or delete that names a view of the connection's database
// where it names its tables is rewritten onto the view's tables, its own WHERE kept beside the
// view's. SQL_SUCCESS, or SQL_ERROR with the diagnostic recorded and traced: a view or table of
// that name exists (S0001), no such view (S0002), a malformed definition (37000), a change through
// a view that is not over one table (S1000).
SQLRETURN EmulateViews(LPSTMT lpstmt, bool* pfDone);

// The names of the views of lpdbc's database, in the order they were made (the table list).
std::vector<std::string> ViewNamesOf(LPDBC lpdbc);

// What a positioned statement on name reaches: the table it changes and the condition that limits
// it to the view's rows ("" when none).
struct ViewTarget {
    std::string table;
    std::string condition;
};
enum class ViewTargetKind { NotAView, Table, NotUpdatable };
// Whether name is a view of lpdbc's database and, when it is one over one table, what it reaches
// (a view on a view is followed to its table).
ViewTargetKind ViewTargetOf(LPDBC lpdbc, const std::string& name, ViewTarget* target);

#endif
