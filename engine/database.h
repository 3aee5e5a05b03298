// Database life: where a client's databases are (the embedded engine's data directory, or a
// PostgreSQL server) and opening, making, dropping and listing them there. Which backend serves a
// location is decided here alone; a failure comes back in mSQL's words with its kind.
#ifndef QUELMINT_ENGINE_DATABASE_H
#define QUELMINT_ENGINE_DATABASE_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/backend.h"
#include "engine/engine.h"

namespace engine {

// The longest database name, in bytes. A longer one is refused whole, never shortened (a server
// would cut it to this length and find another database).
constexpr std::size_t kMaxDatabaseName = 63;

// Where a client's databases are.
struct Location {
    bool embedded = true;  // true: the embedded engine's databases, in `directory`; false: a server's
    std::string directory; // embedded: the data directory
    ServerLogin server;    // a server: its host list, the role, password and settings
};

// The embedded engine's data directory: QUELMINT_DATA_DIR, else $XDG_DATA_HOME/quelmint, else
// ~/.local/share/quelmint.
std::string DataDirectory();
// The location a client names by its login: an empty host is the embedded engine on the data
// directory (read at this call), any other host a server reached with login.
Location LocationOf(const ServerLogin& login);

// True when name can be a database name: 1 to kMaxDatabaseName letters, digits, '_' or '-', starting
// with a letter or digit. Anything else (a path, "..") is refused before a file or server is touched.
bool ValidDatabaseName(const std::string& name);

// Why a call below failed: the text, in mSQL's words with a server's own after them, and its kind.
struct DatabaseError {
    std::string text;
    int kind = MSQL_ERR_OTHER; // MSQL_ERR_...
};

// Opens database name at where as a session of user, with its catalog (made when the database has
// none yet). NULL with *error set on failure; an unknown database's text says where it was looked
// for and how to make it.
std::unique_ptr<Session> OpenDatabase(const Location& where, const std::string& name, const std::string& user,
                                      DatabaseError* error);
// Makes database name at where, with its catalog; the data directory is made (private to the user)
// when missing. False with *error set on failure, leaving nothing behind; an existing database is
// left alone.
bool CreateDatabase(const Location& where, const std::string& name, DatabaseError* error);
// Removes database name at where, all of it. False with *error set on failure.
bool DropDatabase(const Location& where, const std::string& name, DatabaseError* error);
// The databases at where, in name order: on a server those the role may reach that hold the engine's
// catalog. A data directory that cannot be read has none. False with *error set on failure.
bool ListDatabases(const Location& where, std::vector<std::string>* names, DatabaseError* error);

} // namespace engine

#endif
