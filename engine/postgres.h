// What the files of the PostgreSQL backend share: the connection from a login, the dialect's SQL
// functions and libpq's messages on one line (postgres_connect.cpp), and the rows of a result read
// by their types (postgres_rows.cpp). The backend itself is postgres_backend.cpp.
#ifndef QUELMINT_ENGINE_POSTGRES_H
#define QUELMINT_ENGINE_POSTGRES_H

#include <libpq-fe.h>

#include <string>
#include <vector>

#include "engine/backend.h"

namespace engine {
namespace postgres {

// The server's type identifiers the backend sends and reads.
constexpr Oid kOidBool = 16, kOidInt8 = 20, kOidInt2 = 21, kOidInt4 = 23, kOidText = 25, kOidFloat4 = 700,
              kOidFloat8 = 701, kOidNumeric = 1700;

// The SQL functions of the dialect's operators, created with the engine's catalog.
extern const char* const kFunctions;
// The functions and trigger that name each schema version (see the definition).
std::string VersionFunctionsSql(const std::string& quotedVersionTable);
// The first line of a libpq or server message, without its severity prefix.
std::string FirstLine(const char* text);
// A whole libpq message on one line.
std::string OneLine(const char* text);
// Opens a connection; NULL with status set (Denied, NoDatabase or Connect) on failure, its message
// naming every server tried and its reason.
PGconn* Connect(const ServerLogin& login, const std::string& database, Status* status);

// Reads the rows of a result as cells, each value by its PostgreSQL type (postgres_rows.cpp).
class RowReader {
  public:
    // Reads the columns of res, whose rows Read then gives; res stays the caller's.
    void Start(const PGresult* res);
    // The cells of row r of the result, valid until the next Read or Start.
    const Cell* Read(int r);
    int columns() const { return columns_; }

  private:
    const PGresult* res_ = nullptr;
    int columns_ = 0;
    std::vector<Oid> types_;
    std::vector<Cell> cells_;
};

// Hands each row of res to sink, with the values read by their PostgreSQL types.
void DeliverRows(const PGresult* res, RowSink* sink);

} // namespace postgres
} // namespace engine

#endif
