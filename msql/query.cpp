// Queries and catalog lists of the client library. The engine answers them; the result of the last
// SELECT waits here, per thread, until msqlStoreResult takes it over.
#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "msql/msql.h"
#include "engine/engine.h"
#include "engine/tokenizer.h"
#include "engine/types.h"
#include "msql/client.h"
#include "msql/result_builder.h"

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

// The connection's session, or NULL with the error text set.
engine::Session* SessionOf(int sock) {
    msql::Connection* conn = msql::Lookup(sock);
    if (!conn) return nullptr;
    if (!conn->session) {
        msql::SetError("No Database Selected");
        return nullptr;
    }
    return conn->session.get();
}

} // namespace

int msqlQuery(int sock, const char* query) {
    pending.Reset(nullptr);
    engine::Session* session = SessionOf(sock);
    if (!session) return -1;
    if (!query) {
        msql::SetError("Parse error at line 1: unexpected end of query");
        return -1;
    }
    std::string error;
    m_result* result = nullptr;
    int rc = session->Query(query, &result, &error);
    if (rc < 0) {
        msql::SetError(error);
        return -1;
    }
    pending.Reset(result);
    return rc;
}

m_result* msqlStoreResult() {
    m_result* result = pending.result;
    pending.result = nullptr;
    return result;
}

m_result* msqlListDBs(int sock) {
    if (!msql::Lookup(sock)) return nullptr;
    std::vector<std::string> names;
    if (DIR* dir = opendir(msql::DataDirectory().c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string file = entry->d_name;
            if (file.size() <= 3 || file.compare(file.size() - 3, 3, ".db") != 0) continue;
            std::string name = file.substr(0, file.size() - 3);
            if (msql::ValidDatabaseName(name)) names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    msql::ResultBuilder builder;
    builder.AddField("Database", nullptr, engine::kChar, 63, 0);
    for (const std::string& name : names) {
        const char* value = name.c_str();
        std::size_t length = name.size();
        builder.AddRow(&value, &length);
    }
    m_result* result = builder.Release();
    if (!result) msql::SetError("Out of memory");
    return result;
}

m_result* msqlListTables(int sock) {
    engine::Session* session = SessionOf(sock);
    if (!session) return nullptr;
    std::string error;
    m_result* result = session->ListTables(&error);
    if (!result) msql::SetError(error);
    return result;
}

m_result* msqlListIndex(int sock, const char* table, const char* index) {
    engine::Session* session = SessionOf(sock);
    if (!session) return nullptr;
    std::string error;
    m_result* result =
        session->ListIndex(engine::Lower(table ? table : ""), engine::Lower(index ? index : ""), &error);
    if (!result) msql::SetError(error);
    return result;
}

m_result* msqlListFields(int sock, const char* table) {
    engine::Session* session = SessionOf(sock);
    if (!session) return nullptr;
    std::string error;
    m_result* result = session->ListFields(engine::Lower(table ? table : ""), &error);
    if (!result) msql::SetError(error);
    return result;
}
