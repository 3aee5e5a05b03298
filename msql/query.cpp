// Queries and catalog lists of the client library. The engine answers them; the result of the last
// SELECT waits here, per thread, until msqlStoreResult takes it over. Each call holds its connection
// for its duration.
#include <cstring>
#include <string>
#include <vector>

#include "engine/backend.h"
#include "engine/database.h"
#include "engine/engine.h"
#include "msql/client.h"
#include "msql/msql.h"
#include "msql/stream.h"
#include "result/builder.h"

namespace {

// The result of this thread's last SELECT, not yet taken over; released when replaced or at exit.
struct PendingResult {
    m_result* result = nullptr;
    ~PendingResult() { Reset(nullptr); }
    void Reset(m_result* next) {
        if (result) msqlFreeResult(result);
        result = next;
    }
};
thread_local PendingResult pending;

// The memory of a query text the connection keeps for the next one, at most.
constexpr std::size_t kKeptQueryCapacity = 64 * 1024;

// A connection held for one call: its lock is taken for the call's duration.
struct Held {
    std::shared_ptr<msql::Connection> conn;
    std::unique_lock<std::mutex> lock;
    explicit Held(int sock) : conn(msql::Lookup(sock)) {
        if (conn) lock = std::unique_lock<std::mutex>(conn->lock);
    }
    // The selected database's session, or NULL with the error text set. A result still reading its
    // rows from the session's database reads the rest into memory first: the session serves one
    // statement at a time (a server connection cannot run a second query beside an open one).
    engine::Session* Session() {
        if (!conn) return nullptr;
        if (!conn->session) {
            msql::SetError("No Database Selected", MSQL_ERR_OTHER);
            return nullptr;
        }
        if (engine::SelectStream* open = conn->session->openStream()) open->Drain();
        return conn->session.get();
    }
};

// Sets the error of a failed engine call: a call that failed because the server went away says so
// (the engine may have read the failure as a missing table), whatever it found missing.
void SetFailure(engine::Session* session, const std::string& error) {
    int kind = session->errorKind();
    if (kind != MSQL_ERR_CONNECTION_LOST && kind != MSQL_ERR_CANNOT_CONNECT && !session->backend().Alive(false)) {
        msql::SetError("MSQL server has gone away", MSQL_ERR_CONNECTION_LOST);
        return;
    }
    msql::SetError(error, kind);
}

// Sets the error of a failed engine call, or clears the kind after a successful one.
m_result* Answer(engine::Session* session, m_result* result, const std::string& error) {
    if (result)
        msql::ClearErrorKind();
    else
        SetFailure(session, error);
    return result;
}

// One column "Database", a row per name.
m_result* DatabaseList(const std::vector<std::string>& names) {
    msql::ResultBuilder builder;
    builder.AddField("Database", nullptr, CHAR_TYPE, 63, 0);
    for (const std::string& name : names) {
        const char* value = name.c_str();
        std::size_t length = name.size();
        builder.AddRow(&value, &length);
    }
    m_result* result = builder.Release();
    if (!result)
        msql::SetError("Out of memory", MSQL_ERR_OTHER);
    else
        msql::ClearErrorKind();
    return result;
}

// Checks a query's text and keeps it in the connection's buffer; false with the error text set.
bool KeepQuery(Held& held, const char* query) {
    if (!query) {
        msql::SetError("Parse error at line 1: unexpected end of query", MSQL_ERR_SYNTAX);
        return false;
    }
    const std::size_t length = strnlen(query, MSQL_MAX_QUERY_LENGTH + 1);
    if (length > MSQL_MAX_QUERY_LENGTH) {
        msql::SetError("Query too long (at most " + std::to_string(MSQL_MAX_QUERY_LENGTH) + " bytes)",
                       MSQL_ERR_OTHER);
        return false;
    }
    held.conn->query.assign(query, length);
    return true;
}

// Runs query on the held connection's session: a SELECT's result goes to *result, or, when stream
// is given and the SELECT can be read as it is fetched, to *stream. -1 with the error set on failure,
// else what Session::Query returns. A long text's memory is not kept.
int Run(Held& held, const char* query, m_result** result, std::unique_ptr<engine::SelectStream>* stream) {
    engine::Session* session = held.Session();
    if (!session) return -1;
    if (!KeepQuery(held, query)) return -1;
    std::string& text = held.conn->query;
    std::string error;
    int rc = stream ? session->QueryStream(text, stream, result, &error) : session->Query(text, result, &error);
    if (text.capacity() > kKeptQueryCapacity) std::string().swap(text);
    if (rc < 0) {
        SetFailure(session, error);
        return -1;
    }
    return rc;
}

} // namespace

int msqlQuery(int sock, const char* query) {
    pending.Reset(nullptr);
    Held held(sock);
    m_result* result = nullptr;
    int rc = Run(held, query, &result, nullptr);
    if (rc < 0) return -1;
    msql::ClearErrorKind();
    pending.Reset(result);
    return rc;
}

int msqlStreamQuery(int sock, const char* query, m_result** result) {
    if (!result) {
        msql::SetError("No place for the result", MSQL_ERR_OTHER);
        return -1;
    }
    *result = nullptr;
    pending.Reset(nullptr);
    Held held(sock);
    m_result* stored = nullptr;
    std::unique_ptr<engine::SelectStream> stream;
    int rc = Run(held, query, &stored, &stream);
    if (rc < 0) return -1;
    if (stream) {
        // The result takes the lock for each row it reads (and when it is released).
        held.lock.unlock();
        *result = msql::StreamResult(held.conn, std::move(stream));
        if (!*result) return -1;
    } else {
        *result = stored;
    }
    msql::ClearErrorKind();
    return rc;
}

int msqlQueryBatch(int sock, const char* const* queries, int count, int* rows) {
    pending.Reset(nullptr);
    Held held(sock);
    engine::Session* session = held.Session();
    if (!session || count <= 0) return 0;
    // A statement msqlQuery would refuse unread ends the batch before it.
    int valid = 0;
    while (valid < count && queries[valid] && strnlen(queries[valid], MSQL_MAX_QUERY_LENGTH + 1) <= MSQL_MAX_QUERY_LENGTH)
        valid++;
    std::string error;
    const int done = valid > 0 ? session->QueryBatch(queries, valid, rows, &error) : 0;
    if (done < valid) {
        SetFailure(session, error);
        return done;
    }
    if (done < count) {
        if (!queries[done])
            msql::SetError("Parse error at line 1: unexpected end of query", MSQL_ERR_SYNTAX);
        else
            msql::SetError("Query too long (at most " + std::to_string(MSQL_MAX_QUERY_LENGTH) + " bytes)",
                           MSQL_ERR_OTHER);
        return done;
    }
    msql::ClearErrorKind();
    return done;
}

m_result* msqlStoreResult() {
    m_result* result = pending.result;
    pending.result = nullptr;
    return result;
}

m_result* msqlListDBs(int sock) {
    Held held(sock);
    if (!held.conn) return nullptr;
    std::vector<std::string> names;
    engine::DatabaseError error;
    if (!engine::ListDatabases(msql::LocationOf(*held.conn), &names, &error)) {
        msql::SetError(error);
        return nullptr;
    }
    return DatabaseList(names);
}

m_result* msqlListTables(int sock) {
    Held held(sock);
    engine::Session* session = held.Session();
    if (!session) return nullptr;
    std::string error;
    return Answer(session, session->ListTables(&error), error);
}

m_result* msqlListIndex(int sock, const char* table, const char* index) {
    Held held(sock);
    engine::Session* session = held.Session();
    if (!session) return nullptr;
    std::string error;
    return Answer(session, session->ListIndex(table ? table : "", index ? index : "", &error), error);
}

m_result* msqlListFields(int sock, const char* table) {
    Held held(sock);
    engine::Session* session = held.Session();
    if (!session) return nullptr;
    std::string error;
    return Answer(session, session->ListFields(table ? table : "", &error), error);
}

namespace {

// Runs a transaction call on the connection's session: 0, or -1 with the error text set.
template <typename Call> int TransactionCall(int sock, Call call) {
    Held held(sock);
    engine::Session* session = held.Session();
    if (!session) return -1;
    std::string error;
    if (!call(*session, &error)) {
        msql::SetError(error, session->errorKind());
        return -1;
    }
    msql::ClearErrorKind();
    return 0;
}

// The bit of an isolation level.
int LevelBit(engine::Isolation isolation) {
    return 1 << static_cast<int>(isolation);
}

} // namespace

int msqlSetAutoCommit(int sock, int on) {
    return TransactionCall(sock, [on](engine::Session& s, std::string* e) { return s.SetAutocommit(on != 0, e); });
}

int msqlBegin(int sock) {
    return TransactionCall(sock, [](engine::Session& s, std::string* e) { return s.Begin(e); });
}

int msqlCommit(int sock) {
    return TransactionCall(sock, [](engine::Session& s, std::string* e) { return s.EndTransaction(true, e); });
}

int msqlRollback(int sock) {
    return TransactionCall(sock, [](engine::Session& s, std::string* e) { return s.EndTransaction(false, e); });
}

int msqlInTransaction(int sock) {
    Held held(sock);
    engine::Session* session = held.Session();
    if (!session) return -1;
    msql::ClearErrorKind();
    return session->InTransaction() ? 1 : 0;
}

int msqlIsolationLevels(int sock, int* pDefault) {
    Held held(sock);
    engine::Session* session = held.Session();
    if (!session) return -1;
    const engine::Backend& backend = session->backend();
    if (pDefault) *pDefault = LevelBit(backend.DefaultIsolation());
    msql::ClearErrorKind();
    return static_cast<int>(backend.IsolationLevels());
}

int msqlSetIsolation(int sock, int level) {
    engine::Isolation isolation;
    switch (level) {
    case MSQL_TXN_READ_COMMITTED:
        isolation = engine::Isolation::ReadCommitted;
        break;
    case MSQL_TXN_REPEATABLE_READ:
        isolation = engine::Isolation::RepeatableRead;
        break;
    case MSQL_TXN_SERIALIZABLE:
        isolation = engine::Isolation::Serializable;
        break;
    default:
        msql::SetError("Unknown isolation level", MSQL_ERR_OTHER);
        return -1;
    }
    return TransactionCall(sock, [isolation](engine::Session& s, std::string* e) { return s.SetIsolation(isolation, e); });
}
