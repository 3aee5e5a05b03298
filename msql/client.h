// The client library's connection layer: the table of open connections, the data directory of the
// embedded engine, and the per-thread error text and kind.
#ifndef QUELMINT_MSQL_CLIENT_H
#define QUELMINT_MSQL_CLIENT_H

#include "engine/backend.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace engine {
class Session;
}

namespace msql {

// One open connection. host empty: the embedded engine on the data directory; otherwise a
// PostgreSQL server. Every call on the connection holds `lock` for its duration, so one connection
// may be used by several threads in turn; msqlCancel takes only `sessionLock`.
struct Connection {
    Connection();
    ~Connection(); // wipes the password
    std::mutex lock;
    std::mutex sessionLock; // guards the replacement of `session` against msqlCancel
    std::string host;
    std::string user;
    std::string password;                     // for opening the server's databases; memory only
    std::vector<std::pair<std::string, std::string>> settings; // libpq settings (msqlConnectWith)
    std::string database;                     // selected database; empty before msqlSelectDB
    int timeoutSeconds = 0;                   // msqlSetQueryTimeout
    bool transactionPooling = false;          // msqlSetPoolMode: for the sessions opened after it
    std::unique_ptr<engine::Session> session; // the selected database; NULL before msqlSelectDB
    std::string query;                        // the text of the query running (msqlQuery), kept so
                                              // that its memory serves the next one
};

// The data directory: QUELMINT_DATA_DIR, else $XDG_DATA_HOME/quelmint, else ~/.local/share/quelmint.
std::string DataDirectory();
// True when name can be a database name: 1 to 63 letters, digits, '_' or '-', starting with a
// letter or digit. Anything else (a path, "..") is refused before the file system is touched.
bool ValidDatabaseName(const std::string& name);
// The file that holds database name.
std::string DatabasePath(const std::string& name);

// The connection behind handle sock, or NULL (and the error text set) when it is not open. The
// caller keeps it alive while it holds the pointer, even when another thread closes the handle.
std::shared_ptr<Connection> Lookup(int sock);
// Sets this thread's error text (whole; msqlGetErrMsg gives its first 255 characters) for msqlGetErrMsg, and its kind for
// msqlGetErrorKind: given, or else read from the text.
void SetError(const std::string& text, int kind = 0);
// Records that this thread's last call succeeded (the kind MSQL_ERR_NONE; the text stays).
void ClearErrorKind();
// The login of conn's server: host list, role, password, settings and pooling.
engine::ServerLogin LoginOf(const Connection& conn);
// Sets the error of a server's refusal, in mSQL's words with the server's own after them.
void SetServerError(const engine::Status& status, const std::string& host, const std::string& database);

// Database administration on the data directory: 0 on success, -1 with the error text set.
int CreateDatabase(const std::string& name);
int DropDatabase(const std::string& name);

} // namespace msql

#endif
