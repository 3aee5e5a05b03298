// The scripted fake of the mSQL client library for the driver's unit tests.
#include "tests/unit/fake_msql.h"

#include <cstring>

#include "result/builder.h"

namespace fake {
namespace {

// One instance holds both the recorded calls and the scripted answers. The socket argument is only
// ever recorded, never used to look anything up, so all handles share the same autocommit,
// transaction, error and stored-result state.
struct State {
    std::vector<Call> calls;
    std::deque<QueryAnswer> queries;
    std::string connectError;
    // A one-shot switch: the connect call that fails clears it, so a retry succeeds.
    bool failConnect = false;
    int connectKind = MSQL_ERR_CANNOT_CONNECT;
    std::string selectError;
    bool failSelect = false;
    std::string lastError;
    int lastKind = MSQL_ERR_NONE;
    int nextHandle = 0;
    // Owned here from the query that built it until msqlStoreResult hands it out, the next query
    // frees it, or Reset does.
    m_result* stored = nullptr;
    std::vector<std::string> tables;
    std::vector<std::string> databases;
    std::vector<Field> fields;
    // Kept in the order of registration and searched from the front, so the first entry wins when
    // a name was added twice.
    std::vector<std::pair<std::string, std::vector<std::string>>> indexColumns;
    bool autocommit = true;  // msqlSetAutoCommit
    bool transaction = false; // a statement ran with autocommit off, or msqlBegin
};

// A function-local static is constructed on first use, so the state is ready however early a
// caller needs it.
State& S() {
    static State state;
    return state;
}

// A null pointer and the literal text "(null)" look the same in the record.
std::string Text(const char* s) { return s ? std::string(s) : std::string("(null)"); }

void Record(const char* fn, std::vector<std::string> args) { S().calls.push_back({fn, std::move(args)}); }

// The rows borrow their pointers from `names`, which must stay unchanged until BuildResult
// returns.
m_result* NameList(const char* column, const std::vector<std::string>& names) {
    std::vector<std::vector<const char*>> rows;
    for (const std::string& n : names) rows.push_back({n.c_str()});
    return BuildResult({{column, CHAR_TYPE, 32, 0, ""}}, rows);
}

} // namespace

void Reset() {
    // The assignment below overwrites the pointer without freeing what it points to, so an
    // unclaimed result has to be released first.
    if (S().stored) msqlFreeResult(S().stored);
    S() = State();
}

// This is the live list, not a snapshot: further calls append to it, which can invalidate
// iterators and references to its elements, and Reset empties it. CallsOf returns copies instead.
const std::vector<Call>& Calls() { return S().calls; }

std::vector<Call> CallsOf(const std::string& fn) {
    std::vector<Call> out;
    for (const Call& c : S().calls)
        if (c.fn == fn) out.push_back(c);
    return out;
}

// Failures do not queue up: a second call before any connect replaces the first, and only one
// connect fails.
void FailNextConnect(const std::string& error, int kind) {
    S().failConnect = true;
    S().connectError = error;
    S().connectKind = kind;
}

void FailNextSelect(const std::string& error) {
    S().failSelect = true;
    S().selectError = error;
}

void QueueQuery(const QueryAnswer& answer) { S().queries.push_back(answer); }
// Only the pointers in `rows` are copied into the queue, not the text behind them, so the strings
// must live until the msqlQuery that takes this answer has run.
void QueueRows(const std::vector<Field>& fields, const std::vector<std::vector<const char*>>& rows) {
    QueryAnswer answer;
    answer.ret = static_cast<int>(rows.size());
    answer.hasResult = true;
    answer.fields = fields;
    answer.rows = rows;
    QueueQuery(answer);
}
// `n` must not be negative, because msqlQuery takes any negative return value for a failure.
void QueueChanged(int n) {
    QueryAnswer answer;
    answer.ret = n;
    QueueQuery(answer);
}
void QueueFailure(const std::string& error, int kind) {
    QueryAnswer answer;
    answer.ret = -1;
    answer.error = error;
    answer.kind = kind;
    QueueQuery(answer);
}
void SetTables(const std::vector<std::string>& names) { S().tables = names; }
void SetDatabases(const std::vector<std::string>& names) { S().databases = names; }
void SetFields(const std::vector<Field>& fields) { S().fields = fields; }
void SetIndexColumns(const std::string& index, const std::vector<std::string>& columns) {
    S().indexColumns.push_back({index, columns});
}

// Each row needs at least as many entries as there are fields. An empty table name is passed on as
// a null pointer.
m_result* BuildResult(const std::vector<Field>& fields, const std::vector<std::vector<const char*>>& rows) {
    msql::ResultBuilder builder;
    for (const Field& f : fields)
        builder.AddField(f.name.c_str(), f.table.empty() ? nullptr : f.table.c_str(), f.type, f.length, f.flags);
    std::vector<std::size_t> lengths(fields.size());
    for (const auto& row : rows) {
        // The array is refilled for every row. A row {"ab", nullptr} gives the lengths 2 and 0; an
        // empty string also has length 0, so only the null pointer marks SQL NULL.
        for (std::size_t i = 0; i < fields.size(); i++) lengths[i] = row[i] ? std::strlen(row[i]) : 0;
        builder.AddRow(row.data(), lengths.data());
    }
    return builder.Release();
}

} // namespace fake

using fake::S;

int msqlConnect(const char* host) {
    fake::Record("msqlConnect", {fake::Text(host)});
    if (S().failConnect) {
        S().failConnect = false;
        S().lastError = S().connectError;
        return -1;
    }
    // The first handle is 0, so callers must test for a negative value, not for zero. A failed
    // connect uses up no number.
    return S().nextHandle++;
}

int msqlUserConnect(const char* host, const char* user) {
    fake::Record("msqlUserConnect", {fake::Text(host), fake::Text(user)});
    if (S().failConnect) {
        S().failConnect = false;
        S().lastError = S().connectError;
        return -1;
    }
    return S().nextHandle++;
}

// The password is recorded as given, so that tests can tell that it reached the client library.
int msqlUserPassConnect(const char* host, const char* user, const char* password) {
    fake::Record("msqlUserPassConnect", {fake::Text(host), fake::Text(user), fake::Text(password)});
    if (S().failConnect) {
        S().failConnect = false;
        S().lastError = S().connectError;
        return -1;
    }
    return S().nextHandle++;
}

// The settings are recorded as "name=value" lines, in order.
int msqlConnectWith(const char* host, const char* user, const char* password, const msql_setting* settings,
                    int count) {
    std::string list;
    // Two settings a=1 and b=2 are recorded as the single argument "a=1\nb=2\n"; with a count of 0
    // the array is not touched and the argument is empty.
    for (int i = 0; i < count; i++)
        list += std::string(settings[i].name) + "=" + settings[i].value + "\n";
    fake::Record("msqlConnectWith", {fake::Text(host), fake::Text(user), fake::Text(password), list});
    if (S().failConnect) {
        S().failConnect = false;
        S().lastError = S().connectError;
        S().lastKind = S().connectKind;
        return -1;
    }
    return S().nextHandle++;
}

// The pointer refers to the shared error text and holds only until that text is next changed or
// Reset runs.
const char* msqlGetErrText(void) {
    fake::Record("msqlGetErrText", {});
    return S().lastError.c_str();
}

int msqlSelectDB(int sock, const char* db) {
    fake::Record("msqlSelectDB", {std::to_string(sock), fake::Text(db)});
    if (S().failSelect) {
        S().failSelect = false;
        S().lastError = S().selectError;
        S().lastKind = MSQL_ERR_OTHER;
        return -1;
    }
    return 0;
}

void msqlClose(int sock) { fake::Record("msqlClose", {std::to_string(sock)}); }

char* msqlGetErrMsg(char* buf) {
    fake::Record("msqlGetErrMsg", {});
    // The caller's buffer must hold 256 bytes: a text of 300 characters is cut to 255, and the
    // terminator goes to index 255.
    std::size_t n = S().lastError.size() < 255 ? S().lastError.size() : 255;
    std::memcpy(buf, S().lastError.data(), n);
    buf[n] = '\0';
    return buf;
}

int msqlQuery(int sock, const char* query) {
    fake::Record("msqlQuery", {std::to_string(sock), fake::Text(query)});
    // This comes before the answer is looked up, so a statement that fails also leaves a
    // transaction open when autocommit is off.
    if (!S().autocommit) S().transaction = true;
    // A result nobody fetched is dropped here; otherwise it would leak, or be handed out as the
    // result of this later statement.
    if (S().stored) {
        msqlFreeResult(S().stored);
        S().stored = nullptr;
    }
    // Only the kind is reset; the error text of an earlier failure stays readable after a success.
    S().lastKind = MSQL_ERR_NONE;
    if (S().queries.empty()) return 0;
    // Taken as a copy because pop_front destroys the queued element.
    fake::QueryAnswer answer = S().queries.front();
    S().queries.pop_front();
    if (answer.ret < 0) {
        S().lastError = answer.error;
        S().lastKind = answer.kind;
        return answer.ret;
    }
    if (answer.hasResult) S().stored = fake::BuildResult(answer.fields, answer.rows);
    return answer.ret;
}

// Each statement answered as msqlQuery answers it, in order, up to the first failure.
int msqlQueryBatch(int sock, const char* const* queries, int count, int* rows) {
    // Only the count is recorded here; the statement texts appear in the msqlQuery calls that
    // follow it in the record.
    fake::Record("msqlQueryBatch", {std::to_string(count)});
    int done = 0;
    for (; done < count; done++) {
        const int rc = msqlQuery(sock, queries[done]);
        // With answers 1, 2 and -1, rows[0] and rows[1] become 1 and 2 and the return value is 2,
        // the index of the failed statement, whose own entry is not written. Answers queued for
        // later statements stay in the queue.
        if (rc < 0) break;
        rows[done] = rc;
    }
    return done;
}

// Ownership passes to the caller, so a second call without a new query returns null.
m_result* msqlStoreResult() {
    fake::Record("msqlStoreResult", {});
    m_result* result = S().stored;
    S().stored = nullptr;
    return result;
}

// The scripted answers know no streaming: a forward-only query is the query and its stored
// result, recorded as those two calls.
int msqlStreamQuery(int sock, const char* query, m_result** result) {
    const int rc = msqlQuery(sock, query);
    *result = rc >= 0 ? msqlStoreResult() : nullptr;
    return rc;
}

m_result* msqlListDBs(int sock) {
    fake::Record("msqlListDBs", {std::to_string(sock)});
    return fake::NameList("Database", S().databases);
}

m_result* msqlListTables(int sock) {
    fake::Record("msqlListTables", {std::to_string(sock)});
    return fake::NameList("Table", S().tables);
}

m_result* msqlListFields(int sock, const char* table) {
    fake::Record("msqlListFields", {std::to_string(sock), fake::Text(table)});
    return fake::BuildResult(S().fields, {});
}

m_result* msqlListIndex(int sock, const char* table, const char* index) {
    fake::Record("msqlListIndex", {std::to_string(sock), fake::Text(table), fake::Text(index)});
    for (const auto& entry : S().indexColumns) {
        // A null `index` matches the first registered entry.
        if (!index || entry.first != index) continue;
        // The first row is the index type and the columns follow: an index on a and b yields the
        // rows avl, a, b.
        std::vector<std::vector<const char*>> rows = {{"avl"}};
        for (const std::string& column : entry.second) rows.push_back({column.c_str()});
        return fake::BuildResult({{"Index", CHAR_TYPE, 35, 0, ""}}, rows);
    }
    S().lastError = std::string("Unknown index \"") + (index ? index : "") + "\"";
    return nullptr;
}

int msqlGetErrorKind(void) {
    fake::Record("msqlGetErrorKind", {});
    return S().lastKind;
}

int msqlCancel(int sock) {
    fake::Record("msqlCancel", {std::to_string(sock)});
    return 0;
}

int msqlSetPoolMode(int sock, const char* mode) {
    fake::Record("msqlSetPoolMode", {std::to_string(sock), fake::Text(mode)});
    return 0;
}

int msqlConnectionAlive(int sock) {
    fake::Record("msqlConnectionAlive", {std::to_string(sock)});
    return 1;
}

int msqlSetQueryTimeout(int sock, int seconds) {
    fake::Record("msqlSetQueryTimeout", {std::to_string(sock), std::to_string(seconds)});
    return 0;
}

// Transactions: the state a real connection would have, every call recorded.
int msqlSetAutoCommit(int sock, int on) {
    fake::Record("msqlSetAutoCommit", {std::to_string(sock), std::to_string(on)});
    // Switching autocommit on ends the open transaction; switching it off opens none until the
    // next query runs.
    if (on) S().transaction = false;
    S().autocommit = on != 0;
    return 0;
}

int msqlBegin(int sock) {
    fake::Record("msqlBegin", {std::to_string(sock)});
    S().transaction = true;
    return 0;
}

int msqlCommit(int sock) {
    fake::Record("msqlCommit", {std::to_string(sock)});
    S().transaction = false;
    return 0;
}

int msqlRollback(int sock) {
    fake::Record("msqlRollback", {std::to_string(sock)});
    S().transaction = false;
    return 0;
}

int msqlInTransaction(int sock) {
    fake::Record("msqlInTransaction", {std::to_string(sock)});
    return S().transaction ? 1 : 0;
}

// Serializable is both the default and the only level reported, which matches msqlSetIsolation
// refusing every other one.
int msqlIsolationLevels(int sock, int* pDefault) {
    fake::Record("msqlIsolationLevels", {std::to_string(sock)});
    if (pDefault) *pDefault = MSQL_TXN_SERIALIZABLE;
    return MSQL_TXN_SERIALIZABLE;
}

int msqlSetIsolation(int sock, int level) {
    fake::Record("msqlSetIsolation", {std::to_string(sock), std::to_string(level)});
    return level == MSQL_TXN_SERIALIZABLE ? 0 : -1;
}
