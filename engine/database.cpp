// Database life behind the engine: the data directory of the embedded engine or a server, chosen by
// the client's host, and the mSQL words for what goes wrong opening, making, dropping or listing.
#include "engine/database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace engine {
namespace {

// Sets *error to text with kind, or the kind its words tell; returns false for the caller's answer.
bool Fail(DatabaseError* error, std::string text, int kind = 0) {
    error->kind = kind ? kind : ErrorKindOf(text);
    error->text = std::move(text);
    return false;
}

// A server's refusal, in mSQL's words with the server's own after them.
bool FailServer(DatabaseError* error, const Status& status, const std::string& host, const std::string& database) {
    switch (status.code) {
    case Status::Denied:
        return Fail(error, "Access to database denied (" + status.message + ")", MSQL_ERR_ACCESS_DENIED);
    case Status::NoDatabase:
        return Fail(error, "Unknown database \"" + database + "\"", MSQL_ERR_OTHER);
    case Status::Connect:
        if (status.message.find("could not translate host name") != std::string::npos)
            return Fail(error, "Unknown MSQL Server Host (" + host + "): " + status.message,
                        MSQL_ERR_CANNOT_CONNECT);
        return Fail(error, "Can't connect to MSQL server on " + host + " (" + status.message + ")",
                    MSQL_ERR_CANNOT_CONNECT);
    default: {
        int kind = ErrorKindOf(status);
        return Fail(error, status.message, kind ? kind : MSQL_ERR_OTHER);
    }
    }
}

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

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// The backend of database name at where. NULL with *error set when it is not there or cannot be opened.
std::unique_ptr<Backend> OpenBackend(const Location& where, const std::string& name, DatabaseError* error) {
    if (!ValidDatabaseName(name)) return Fail(error, "Unknown database \"" + name + "\"", MSQL_ERR_OTHER), nullptr;
    if (where.embedded) {
        const std::string path = SqliteFile(where.directory, name);
        if (!Exists(path)) {
            // Where it was looked for, and how to make it.
            Fail(error,
                 "Unknown database \"" + name + "\" (not in the data directory " + where.directory +
                     "; make it with: msqladmin create " + name + ")",
                 MSQL_ERR_OTHER);
            return nullptr;
        }
        std::string text;
        std::unique_ptr<Backend> backend = OpenSqlite(path, &text);
        if (!backend) Fail(error, text, MSQL_ERR_OTHER);
        return backend;
    }
    Status status;
    std::unique_ptr<Backend> backend = OpenPostgres(where.server, name, &status);
    if (backend) return backend;
    const std::string& host = where.server.host;
    if (status.code == Status::NoDatabase)
        Fail(error,
             "Unknown database \"" + name + "\" on " + host + " (make it with: msqladmin -h " + host + " create " +
                 name + ")",
             MSQL_ERR_OTHER);
    else
        FailServer(error, status, host, name);
    return nullptr;
}

// Makes an empty SQLite database file for name in the data directory.
bool CreateFile(const Location& where, const std::string& name, DatabaseError* error) {
    if (!MakeDirectories(where.directory)) return Fail(error, "Can't connect to local MSQL server");
    const std::string path = SqliteFile(where.directory, name);
    const std::string exists = "Database \"" + name + "\" exists";
    if (Exists(path)) return Fail(error, exists);
    std::string text;
    bool existed = false;
    if (!CreateSqlite(path, &text, &existed)) return Fail(error, existed ? exists : text);
    return true;
}

// Makes an empty database name on the server.
bool CreateOnServer(const Location& where, const std::string& name, DatabaseError* error) {
    Status status = CreatePostgresDatabase(where.server, name);
    if (status.code == Status::Unique) return Fail(error, "Database \"" + name + "\" exists", MSQL_ERR_OTHER);
    if (!status.ok()) return FailServer(error, status, where.server.host, name);
    return true;
}

// Removes a database that exists; false with *error set when it cannot be removed.
bool Remove(const Location& where, const std::string& name, DatabaseError* error) {
    if (where.embedded) {
        std::string text;
        return DropSqlite(SqliteFile(where.directory, name), &text) || Fail(error, text);
    }
    Status status = DropPostgresDatabase(where.server, name);
    return status.ok() || FailServer(error, status, where.server.host, name);
}

} // namespace

std::string DataDirectory() {
    if (const char* dir = std::getenv("QUELMINT_DATA_DIR"); dir && *dir) return dir;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/quelmint";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/quelmint";
}

Location LocationOf(const ServerLogin& login) {
    Location where;
    where.embedded = login.host.empty();
    if (where.embedded)
        where.directory = DataDirectory();
    else
        where.server = login;
    return where;
}

bool ValidDatabaseName(const std::string& name) {
    if (name.empty() || name.size() > kMaxDatabaseName) return false;
    for (std::size_t i = 0; i < name.size(); i++) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  (i > 0 && (c == '_' || c == '-'));
        if (!ok) return false;
    }
    return true;
}

std::unique_ptr<Session> OpenDatabase(const Location& where, const std::string& name, const std::string& user,
                                      DatabaseError* error) {
    std::unique_ptr<Backend> backend = OpenBackend(where, name, error);
    if (!backend) return nullptr;
    auto session = std::make_unique<Session>(std::move(backend), user);
    std::string text;
    if (!session->EnsureCatalog(&text)) {
        Fail(error, text, session->errorKind());
        return nullptr;
    }
    return session;
}

bool CreateDatabase(const Location& where, const std::string& name, DatabaseError* error) {
    if (!ValidDatabaseName(name)) return Fail(error, "Invalid database name \"" + name + "\"", MSQL_ERR_OTHER);
    if (!(where.embedded ? CreateFile(where, name, error) : CreateOnServer(where, name, error))) return false;
    // The catalog, made in a session of its own; without it the database is removed again.
    if (OpenDatabase(where, name, "", error)) return true;
    DatabaseError ignored;
    Remove(where, name, &ignored);
    return false;
}

bool DropDatabase(const Location& where, const std::string& name, DatabaseError* error) {
    if (!ValidDatabaseName(name) || (where.embedded && !Exists(SqliteFile(where.directory, name))))
        return Fail(error, "Unknown database \"" + name + "\"", MSQL_ERR_OTHER);
    return Remove(where, name, error);
}

bool ListDatabases(const Location& where, std::vector<std::string>* names, DatabaseError* error) {
    names->clear();
    if (!where.embedded) {
        Status status = ListPostgresDatabases(where.server, kCatalogVersion, names);
        return status.ok() || FailServer(error, status, where.server.host, "postgres");
    }
    for (std::string& name : ListSqlite(where.directory))
        if (ValidDatabaseName(name)) names->push_back(std::move(name));
    std::sort(names->begin(), names->end());
    return true;
}

} // namespace engine
