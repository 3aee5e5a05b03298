// A scripted stand-in for the mSQL client library: it records every call the driver makes and
// answers from what the test queued. The result functions (msqlFetchRow, msqlFreeResult, msqlAllocResultBlock,
// ...) are the real ones.
#ifndef QUELMINT_FAKE_MSQL_H
#define QUELMINT_FAKE_MSQL_H

#include <deque>
#include <string>
#include <vector>

#include "msql/msql.h"

namespace fake {

// One call the driver made: the function's name and its arguments as text ("(null)" for NULL).
struct Call {
    std::string fn;
    std::vector<std::string> args;
};

// A field of a scripted result.
struct Field {
    std::string name;
    int type;
    int length;
    int flags = 0;
    std::string table = "t";
};

// A scripted answer to msqlQuery: its return value, the error text when it fails (ret < 0), and
// the result msqlStoreResult then hands over (none unless hasResult).
struct QueryAnswer {
    int ret = 0;
    std::string error;
    bool hasResult = false;
    std::vector<Field> fields;
    std::vector<std::vector<const char*>> rows; // NULL entries are SQL NULL
    int kind = MSQL_ERR_OTHER;                  // what msqlGetErrorKind answers after a failure
};

// Forgets all calls and queued answers; connects succeed with handle 0, 1, ... again.
void Reset();
// Every call since Reset, in order.
const std::vector<Call>& Calls();
// The calls of one function, in order.
std::vector<Call> CallsOf(const std::string& fn);

// The next msqlConnectWith / msqlUserConnect / msqlConnect fails with this error text (and, for
// msqlConnectWith, this kind).
void FailNextConnect(const std::string& error, int kind = MSQL_ERR_CANNOT_CONNECT);
// The next msqlSelectDB fails with this error text.
void FailNextSelect(const std::string& error);
// Queues the answer to the next msqlQuery. Without a queued answer a query returns 0, no result.
void QueueQuery(const QueryAnswer& answer);
// Queues a result of the fields holding the rows; msqlQuery returns the number of rows.
void QueueRows(const std::vector<Field>& fields, const std::vector<std::vector<const char*>>& rows);
// Queues a statement without a result that touched n rows.
void QueueChanged(int n);
// Queues a failure of msqlQuery with the client's error text and the kind msqlGetErrorKind answers.
void QueueFailure(const std::string& error, int kind = MSQL_ERR_OTHER);
// What msqlListTables / msqlListDBs answer (a row per name); msqlListFields answers fields.
void SetTables(const std::vector<std::string>& names);
void SetDatabases(const std::vector<std::string>& names);
void SetFields(const std::vector<Field>& fields);
// What msqlListIndex answers for index `index`: its columns, in order (unknown index: NULL).
void SetIndexColumns(const std::string& index, const std::vector<std::string>& columns);
// Builds a result as the client library does.
m_result* BuildResult(const std::vector<Field>& fields, const std::vector<std::vector<const char*>>& rows);
// Results the driver received from msqlStoreResult/msqlList* and has not released yet is not
// tracked here; run the tests under the sanitizers to find leaks.

} // namespace fake

#endif
