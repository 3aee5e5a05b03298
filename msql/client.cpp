// The client library's connection layer: connecting, selecting a database, closing, error texts,
// and the administration of databases, which the engine carries out where the connection points.
#include "msql/client.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/database.h"
#include "engine/engine.h"
#include "msql/msql.h"

namespace msql {
namespace {

std::mutex connectionsMutex;
std::vector<std::shared_ptr<Connection>> connections; // index = handle

thread_local std::string lastError;
thread_local int lastErrorKind = MSQL_ERR_NONE;

static_assert(MSQL_MAX_NAME_LENGTH == engine::kMaxDatabaseName, "the API and the engine limit names alike");

} // namespace

Connection::Connection() = default;
Connection::~Connection() {
    volatile char* p = password.empty() ? nullptr : &password[0];
    for (std::size_t i = 0; p && i < password.size(); i++)
        p[i] = 0;
}

std::shared_ptr<Connection> Lookup(int sock) {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    if (sock < 0 || static_cast<std::size_t>(sock) >= connections.size() || !connections[sock]) {
        SetError("MSQL server has gone away", MSQL_ERR_CONNECTION_LOST);
        return nullptr;
    }
    return connections[sock];
}

void SetError(const std::string& text, int kind) {
    lastError = text;
    lastErrorKind = kind ? kind : engine::ErrorKindOf(lastError);
}

void ClearErrorKind() {
    lastErrorKind = MSQL_ERR_NONE;
}

void SetError(const engine::DatabaseError& error) {
    SetError(error.text, error.kind);
}

engine::Location LocationOf(const Connection& conn) {
    engine::ServerLogin login{conn.host, conn.user, conn.password, conn.settings};
    login.transactionPooling = conn.transactionPooling;
    return engine::LocationOf(login);
}

} // namespace msql

using msql::Connection;
using msql::LocationOf;
using msql::SetError;

namespace {

// Opens database name where the connection points, as a session with its catalog and the
// connection's time limit. NULL with the error text set on failure.
std::unique_ptr<engine::Session> OpenSession(const Connection& conn, const std::string& name) {
    engine::DatabaseError error;
    std::unique_ptr<engine::Session> session = engine::OpenDatabase(LocationOf(conn), name, conn.user, &error);
    if (!session) {
        SetError(error);
        return nullptr;
    }
    session->backend().SetTimeout(conn.timeoutSeconds * 1000);
    return session;
}

// The settings msqlConnectWith passes on to a server's client library.
bool KnownSetting(const char* name) {
    static const char* const kNames[] = {"target_session_attrs", "sslmode", "sslrootcert", "sslcert",
                                         "sslkey", "connect_timeout", "application_name"};
    for (const char* known : kNames)
        if (name && std::strcmp(name, known) == 0) return true;
    return false;
}

} // namespace

int msqlConnectWith(const char* host, const char* user, const char* password, const msql_setting* settings,
                    int count) {
    auto conn = std::make_shared<Connection>();
    conn->host = host ? host : "";
    conn->user = user ? user : "";
    conn->password = password ? password : "";
    for (int i = 0; settings && i < count; i++) {
        if (!KnownSetting(settings[i].name)) {
            SetError(std::string("Unknown connection setting \"") + (settings[i].name ? settings[i].name : "") +
                         "\"",
                     MSQL_ERR_OTHER);
            return -1;
        }
        conn->settings.emplace_back(settings[i].name, settings[i].value ? settings[i].value : "");
    }
    if (conn->user.size() > MSQL_MAX_NAME_LENGTH && !LocationOf(*conn).embedded) {
        // The server would cut the name and log in as another role; the embedded engine has no roles.
        SetError("Access to database denied (user name longer than " + std::to_string(MSQL_MAX_NAME_LENGTH) +
                     " bytes)",
                 MSQL_ERR_ACCESS_DENIED);
        return -1;
    }
    // A server's login is tried when msqlSelectDB opens the database, in that one session: the
    // role may be refused every other database, and a pooler may serve only the application's.
    msql::ClearErrorKind();
    std::lock_guard<std::mutex> lock(msql::connectionsMutex);
    for (std::size_t i = 0; i < msql::connections.size(); i++) {
        if (!msql::connections[i]) {
            msql::connections[i] = std::move(conn);
            return static_cast<int>(i);
        }
    }
    msql::connections.push_back(std::move(conn));
    return static_cast<int>(msql::connections.size() - 1);
}

int msqlUserPassConnect(const char* host, const char* user, const char* password) {
    return msqlConnectWith(host, user, password, nullptr, 0);
}

int msqlUserConnect(const char* host, const char* user) {
    return msqlUserPassConnect(host, user, nullptr);
}

int msqlConnect(const char* host) {
    return msqlUserPassConnect(host, nullptr, nullptr);
}

int msqlSelectDB(int sock, const char* dbName) {
    std::shared_ptr<Connection> conn = msql::Lookup(sock);
    if (!conn) return -1;
    std::lock_guard<std::mutex> hold(conn->lock);
    std::string name = dbName ? dbName : "";
    if (name.size() > MSQL_MAX_NAME_LENGTH) {
        // Refused whole: a server would cut the name and open another database.
        SetError("Database name longer than " + std::to_string(MSQL_MAX_NAME_LENGTH) + " bytes", MSQL_ERR_OTHER);
        return -1;
    }
    std::unique_ptr<engine::Session> session = OpenSession(*conn, name);
    if (!session) return -1;
    {
        std::lock_guard<std::mutex> swap(conn->sessionLock);
        conn->session.swap(session);
    }
    conn->database = name;
    msql::ClearErrorKind();
    return 0;
}

void msqlClose(int sock) {
    std::shared_ptr<Connection> conn;
    {
        std::lock_guard<std::mutex> lock(msql::connectionsMutex);
        if (sock < 0 || static_cast<std::size_t>(sock) >= msql::connections.size()) return;
        conn = std::move(msql::connections[sock]);
    }
    if (!conn) return;
    // Wait for a call in progress on another thread, then let the session go.
    std::lock_guard<std::mutex> hold(conn->lock);
    std::lock_guard<std::mutex> swap(conn->sessionLock);
    conn->session.reset();
}

const char* msqlGetErrText(void) {
    return msql::lastError.c_str();
}

char* msqlGetErrMsg(char* buf) {
    std::size_t n = msql::lastError.size() < 255 ? msql::lastError.size() : 255;
    std::memcpy(buf, msql::lastError.data(), n);
    buf[n] = '\0';
    return buf;
}

int msqlGetErrorKind(void) {
    return msql::lastErrorKind;
}

int msqlSetPoolMode(int sock, const char* mode) {
    std::shared_ptr<Connection> conn = msql::Lookup(sock);
    if (!conn) return -1;
    std::string m = mode ? mode : "";
    for (char& c : m)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (m != "session" && m != "transaction") {
        SetError("Unknown pool mode \"" + std::string(mode ? mode : "") + "\" (session or transaction)",
                 MSQL_ERR_OTHER);
        return -1;
    }
    std::lock_guard<std::mutex> hold(conn->lock);
    conn->transactionPooling = m == "transaction";
    msql::ClearErrorKind();
    return 0;
}

int msqlConnectionAlive(int sock) {
    std::shared_ptr<Connection> conn = msql::Lookup(sock);
    if (!conn) return 0;
    // A call in progress on another thread: the connection is in use, so alive until it says not.
    std::unique_lock<std::mutex> hold(conn->lock, std::try_to_lock);
    if (!hold.owns_lock()) return 1;
    msql::ClearErrorKind();
    return !conn->session || conn->session->backend().Alive(true) ? 1 : 0;
}

int msqlCancel(int sock) {
    std::shared_ptr<Connection> conn = msql::Lookup(sock);
    if (!conn) return -1;
    std::lock_guard<std::mutex> hold(conn->sessionLock);
    if (conn->session) conn->session->backend().Cancel();
    return 0;
}

int msqlSetQueryTimeout(int sock, int seconds) {
    std::shared_ptr<Connection> conn = msql::Lookup(sock);
    if (!conn) return -1;
    std::lock_guard<std::mutex> hold(conn->lock);
    conn->timeoutSeconds = seconds > 0 ? (seconds > 2000000 ? 2000000 : seconds) : 0;
    if (conn->session) conn->session->backend().SetTimeout(conn->timeoutSeconds * 1000);
    msql::ClearErrorKind();
    return 0;
}

namespace {

// Runs an administration call of the engine (make or drop database dbName) where connection sock
// points: 0, or -1 with the error text set.
int Administer(int sock, const char* dbName,
               bool (*call)(const engine::Location&, const std::string&, engine::DatabaseError*)) {
    std::shared_ptr<Connection> conn = msql::Lookup(sock);
    if (!conn) return -1;
    std::lock_guard<std::mutex> hold(conn->lock);
    engine::DatabaseError error;
    if (!call(LocationOf(*conn), dbName ? dbName : "", &error)) {
        SetError(error);
        return -1;
    }
    msql::ClearErrorKind();
    return 0;
}

} // namespace

int msqlCreateDB(int sock, const char* dbName) {
    return Administer(sock, dbName, engine::CreateDatabase);
}

int msqlDropDB(int sock, const char* dbName) {
    return Administer(sock, dbName, engine::DropDatabase);
}
