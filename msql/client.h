// The client library's connection layer: the table of open connections, where each one's databases
// are, and the per-thread error text and kind.
#ifndef QUELMINT_MSQL_CLIENT_H
#define QUELMINT_MSQL_CLIENT_H

#include "engine/database.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace engine {
class Session;
}

namespace msql {

// One open connection, to the databases its host names (see LocationOf). Every call on the connection holds `lock` for its duration, so one connection
// may be used by several threads in turn; msqlCancel takes only `sessionLock`.
struct Connection {
    Connection();
    ~Connection(); // wipes the password
    std::mutex lock;
    std::mutex sessionLock; // guards the replacement of `session` against msqlCancel
    std::string host;
    std::string user;
    std::string password;                     // for opening the server's databases; memory only
    std::vector<std::pair<std::string, std::string>> settings; // a server's settings (msqlConnectWith)
    std::string database;                     // selected database; empty before msqlSelectDB
    int timeoutSeconds = 0;                   // msqlSetQueryTimeout
    bool transactionPooling = false;          // msqlSetPoolMode: for the sessions opened after it
    std::unique_ptr<engine::Session> session; // the selected database; NULL before msqlSelectDB
    std::string query;                        // the text of the query running (msqlQuery), kept so
                                              // that its memory serves the next one
};

// The connection behind handle sock, or NULL (and the error text set) when it is not open. The
// caller keeps it alive while it holds the pointer, even when another thread closes the handle.
std::shared_ptr<Connection> Lookup(int sock);
// Sets this thread's error text (whole; msqlGetErrMsg gives its first 255 characters) for msqlGetErrMsg, and its kind for
// msqlGetErrorKind: given, or else read from the text.
void SetError(const std::string& text, int kind = 0);
// Records that this thread's last call succeeded (the kind MSQL_ERR_NONE; the text stays).
void ClearErrorKind();
// Sets this thread's error to the engine's account of a failed database call.
void SetError(const engine::DatabaseError& error);
// Where conn's databases are: its server (host list, role, password, settings and pooling), or the
// embedded engine's data directory when it names no host.
engine::Location LocationOf(const Connection& conn);

} // namespace msql

#endif
