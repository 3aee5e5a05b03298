// The client library's connection layer: connecting, selecting a database, closing, error texts,
// and the administration of the embedded engine's data directory.
#include "msql/client.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/backend.h"
#include "engine/engine.h"
#include "msql/msql.h"

namespace msql {
namespace {

std::mutex connectionsMutex;
std::vector<std::shared_ptr<Connection>> connections; // index = handle

thread_local std::string lastError;
thread_local int lastErrorKind = MSQL_ERR_NONE;

// Makes dir and its missing parents, private to the user (0700 whatever the umask). A directory
// that exists already keeps its mode: the database files in it are private on their own.
bool MakeDirectories(const std::string& dir) {
    std::string path;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        path = dir.substr(0, pos);
        if (path.empty()) continue;
        if (mkdir(path.c_str(), 0700) == 0) {
            if (chmod(path.c_str(), 0700) != 0) return false;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

Connection::Connection() = default;
Connection::~Connection() {
    volatile char* p = password.empty() ? nullptr : &password[0];
    for (std::size_t i = 0; p && i < password.size(); i++)
        p[i] = 0;
}

std::string DataDirectory() {
    if (const char* dir = std::getenv("QUELMINT_DATA_DIR"); dir && *dir) return dir;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/quelmint";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/quelmint";
}

bool ValidDatabaseName(const std::string& name) {
    if (name.empty() || name.size() > MSQL_MAX_NAME_LENGTH) return false;
    for (std::size_t i = 0; i < name.size(); i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  (i > 0 && (c == '_' || c == '-'));
        if (!ok) return false;
    }
    return true;
}

std::string DatabasePath(const std::string& name) {
    return DataDirectory() + "/" + name + ".db";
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

int CreateDatabase(const std::string& name) {
    if (!ValidDatabaseName(name)) {
        SetError("Invalid database name \"" + name + "\"");
        return -1;
    }
    if (!MakeDirectories(DataDirectory())) {
        SetError("Can't connect to local MSQL server");
        return -1;
    }
    std::string path = DatabasePath(name);
    if (access(path.c_str(), F_OK) == 0) {
        SetError("Database \"" + name + "\" exists");
        return -1;
    }
    std::string error;
    bool existed = false;
    if (!engine::CreateSqlite(path, &error, &existed)) {
        SetError(existed ? "Database \"" + name + "\" exists" : error);
        return -1;
    }
    std::unique_ptr<engine::Backend> backend = engine::OpenSqlite(path, &error);
    if (!backend || !engine::Session(std::move(backend), "").EnsureCatalog(&error)) {
        SetError(error);
        DropDatabase(name);
        return -1;
    }
    return 0;
}

int DropDatabase(const std::string& name) {
    if (!ValidDatabaseName(name) || access(DatabasePath(name).c_str(), F_OK) != 0) {
        SetError("Unknown database \"" + name + "\"");
        return -1;
    }
    std::string path = DatabasePath(name);
    if (unlink(path.c_str()) != 0) {
        SetError(std::strerror(errno));
        return -1;
    }
    unlink((path + "-wal").c_str());
    unlink((path + "-shm").c_str());
    return 0;
}

engine::ServerLogin LoginOf(const Connection& conn) {
    engine::ServerLogin login{conn.host, conn.user, conn.password, conn.settings};
    login.transactionPooling = conn.transactionPooling;
    return login;
}

// Sets the error of a server's refusal, in mSQL's words with the server's own after them.
void SetServerError(const engine::Status& status, const std::string& host, const std::string& database) {
    switch (status.code) {
    case engine::Status::Denied:
        return SetError("Access to database denied (" + status.message + ")", MSQL_ERR_ACCESS_DENIED);
    case engine::Status::NoDatabase:
        return SetError("Unknown database \"" + database + "\"", MSQL_ERR_OTHER);
    case engine::Status::Connect:
        if (status.message.find("could not translate host name") != std::string::npos)
            return SetError("Unknown MSQL Server Host (" + host + "): " + status.message,
                            MSQL_ERR_CANNOT_CONNECT);
        return SetError("Can't connect to MSQL server on " + host + " (" + status.message + ")",
                        MSQL_ERR_CANNOT_CONNECT);
    default: {
        int kind = engine::ErrorKindOf(status);
        return SetError(status.message, kind ? kind : MSQL_ERR_OTHER);
    }
    }
}

} // namespace msql

using msql::Connection;
using msql::LoginOf;
using msql::SetError;
using msql::SetServerError;

namespace {

// Opens database name of the connection's server or data directory as a session with its catalog.
std::unique_ptr<engine::Session> OpenSession(const Connection& conn, const std::string& name) {
    std::string error;
    std::unique_ptr<engine::Backend> backend;
    if (conn.host.empty()) {
        std::string path = msql::DatabasePath(name);
        if (!msql::ValidDatabaseName(name)) {
            SetError("Unknown database \"" + name + "\"", MSQL_ERR_OTHER);
            return nullptr;
        }
        if (access(path.c_str(), F_OK) != 0) {
            // Where it was looked for, and how to make it.
            SetError("Unknown database \"" + name + "\" (not in the data directory " + msql::DataDirectory() +
                         "; make it with: msqladmin create " + name + ")",
                     MSQL_ERR_OTHER);
            return nullptr;
        }
        backend = engine::OpenSqlite(path, &error);
        if (!backend) {
            SetError(error, MSQL_ERR_OTHER);
            return nullptr;
        }
    } else {
        if (!msql::ValidDatabaseName(name)) {
            SetError("Unknown database \"" + name + "\"", MSQL_ERR_OTHER);
            return nullptr;
        }
        engine::Status status;
        backend = engine::OpenPostgres(LoginOf(conn), name, &status);
        if (!backend) {
            SetServerError(status, conn.host, name);
            if (status.code == engine::Status::NoDatabase)
                SetError("Unknown database \"" + name + "\" on " + conn.host +
                             " (make it with: msqladmin -h " + conn.host + " create " + name + ")",
                         MSQL_ERR_OTHER);
            return nullptr;
        }
    }
    auto session = std::make_unique<engine::Session>(std::move(backend), conn.user);
    if (!session->EnsureCatalog(&error)) {
        SetError(error, session->errorKind());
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
        if (!conn->host.empty()) conn->settings.emplace_back(settings[i].name, settings[i].value ? settings[i].value : "");
    }
    if (!conn->host.empty() && conn->user.size() > MSQL_MAX_NAME_LENGTH) {
        // The server would cut the name and log in as another role.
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

int msqlCreateDB(int sock, const char* dbName) {
    std::shared_ptr<Connection> conn = msql::Lookup(sock);
    if (!conn) return -1;
    std::lock_guard<std::mutex> hold(conn->lock);
    std::string name = dbName ? dbName : "";
    if (conn->host.empty()) {
        if (msql::CreateDatabase(name) != 0) return -1;
        msql::ClearErrorKind();
        return 0;
    }
    if (!msql::ValidDatabaseName(name)) {
        SetError("Invalid database name \"" + name + "\"", MSQL_ERR_OTHER);
        return -1;
    }
    engine::Status status = engine::CreatePostgresDatabase(LoginOf(*conn), name);
    if (status.code == engine::Status::Unique) {
        SetError("Database \"" + name + "\" exists", MSQL_ERR_OTHER);
        return -1;
    }
    if (!status.ok()) {
        SetServerError(status, conn->host, name);
        return -1;
    }
    if (!OpenSession(*conn, name)) {
        std::string error = msql::lastError;
        int kind = msql::lastErrorKind;
        engine::DropPostgresDatabase(LoginOf(*conn), name);
        SetError(error, kind);
        return -1;
    }
    msql::ClearErrorKind();
    return 0;
}

int msqlDropDB(int sock, const char* dbName) {
    std::shared_ptr<Connection> conn = msql::Lookup(sock);
    if (!conn) return -1;
    std::lock_guard<std::mutex> hold(conn->lock);
    std::string name = dbName ? dbName : "";
    if (conn->host.empty()) {
        if (msql::DropDatabase(name) != 0) return -1;
        msql::ClearErrorKind();
        return 0;
    }
    if (!msql::ValidDatabaseName(name)) {
        SetError("Unknown database \"" + name + "\"", MSQL_ERR_OTHER);
        return -1;
    }
    engine::Status status = engine::DropPostgresDatabase(LoginOf(*conn), name);
    if (!status.ok()) {
        SetServerError(status, conn->host, name);
        return -1;
    }
    msql::ClearErrorKind();
    return 0;
}
