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

#include "msql/msql.h"
#include "engine/backend.h"
#include "engine/engine.h"

namespace msql {
namespace {

std::mutex connectionsMutex;
std::vector<std::unique_ptr<Connection>> connections; // index = handle

thread_local std::string lastError;

// Makes dir and its missing parents, private to the user.
bool MakeDirectories(const std::string& dir) {
    std::string path;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = dir.find('/', pos + 1);
        path = dir.substr(0, pos);
        if (path.empty()) continue;
        if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

Connection::Connection() = default;
Connection::~Connection() = default;

std::string DataDirectory() {
    if (const char* dir = std::getenv("QUELMINT_DATA_DIR"); dir && *dir) return dir;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/quelmint";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/quelmint";
}

bool ValidDatabaseName(const std::string& name) {
    if (name.empty() || name.size() > 63) return false;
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

Connection* Lookup(int sock) {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    if (sock < 0 || static_cast<std::size_t>(sock) >= connections.size() || !connections[sock]) {
        SetError("MSQL server has gone away");
        return nullptr;
    }
    return connections[sock].get();
}

void SetError(const std::string& text) {
    lastError = text.substr(0, 255);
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
    if (!engine::CreateSqlite(path, &error)) {
        SetError(error);
        unlink(path.c_str());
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

} // namespace msql

using msql::Connection;
using msql::SetError;

int msqlUserConnect(const char* host, const char* user) {
    if (host && *host) {
        SetError(std::string("Unknown MSQL Server Host (") + host + ")");
        return -1;
    }
    auto conn = std::make_unique<Connection>();
    conn->user = user ? user : "";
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

int msqlConnect(const char* host) {
    return msqlUserConnect(host, nullptr);
}

int msqlSelectDB(int sock, const char* dbName) {
    Connection* conn = msql::Lookup(sock);
    if (!conn) return -1;
    std::string name = dbName ? dbName : "";
    std::string path = msql::DatabasePath(name);
    if (!msql::ValidDatabaseName(name) || access(path.c_str(), F_OK) != 0) {
        SetError("Unknown database \"" + name + "\"");
        return -1;
    }
    std::string error;
    std::unique_ptr<engine::Backend> backend = engine::OpenSqlite(path, &error);
    if (!backend) {
        SetError(error);
        return -1;
    }
    auto session = std::make_unique<engine::Session>(std::move(backend), conn->user);
    if (!session->EnsureCatalog(&error)) {
        SetError(error);
        return -1;
    }
    conn->session = std::move(session);
    conn->database = name;
    return 0;
}

void msqlClose(int sock) {
    std::unique_ptr<Connection> conn;
    {
        std::lock_guard<std::mutex> lock(msql::connectionsMutex);
        if (sock < 0 || static_cast<std::size_t>(sock) >= msql::connections.size()) return;
        conn = std::move(msql::connections[sock]);
    }
}

char* msqlGetErrMsg(char* buf) {
    std::size_t n = msql::lastError.size() < 255 ? msql::lastError.size() : 255;
    std::memcpy(buf, msql::lastError.data(), n);
    buf[n] = '\0';
    return buf;
}
