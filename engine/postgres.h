// What the files of the PostgreSQL backend share: the connection from a login, the dialect's SQL
// functions and libpq's messages on one line (postgres_connect.cpp), and the rows of a result read
// by their types (postgres_rows.cpp), and the cursor that reads a query's rows in chunks
// (postgres_cursor.cpp). The backend itself is postgres_backend.cpp.
#ifndef QUELMINT_ENGINE_POSTGRES_H
#define QUELMINT_ENGINE_POSTGRES_H

#include <libpq-fe.h>

#include <memory>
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

// What a cursor (postgres_cursor.cpp) asks of the backend that opened it.
class CursorOwner {
  public:
    virtual ~CursorOwner() = default;
    // Sends into the pipeline what goes ahead of the cursor's declaration: its transaction, or the
    // statement's savepoint in the application's, and its time limit. False when libpq could not.
    virtual bool SendAhead() = 0;
    // Reads their outcomes from the pipeline: the first failure, if any.
    virtual Status ReadAhead() = 0;
    // The outcome of a result (NULL: libpq's own failure) in the translation's terms.
    virtual Status Check(const PGresult* res) = 0;
    // True once Cancel() asked to stop the statement running.
    virtual bool CancelRequested() const = 0;
    // After a failure on the way: what the statement did is undone, the transaction left as the
    // application expects it (its own transaction rolled back, or back to the statement's savepoint).
    virtual void UndoCursor() = 0;
};

// The name of the cursor a backend reads rows through (one at a time), and what closes it.
constexpr const char kCursorName[] = "msql_rows", kCloseCursor[] = "CLOSE msql_rows";

// Declares a cursor with `declare` (a DECLARE ... CURSOR FOR with its parameters' types and values)
// behind what owner sends ahead, then runs `check` (may be NULL), in one pipeline with the first
// chunk of rows (*whole set when it held every row), and answers the cursor that reads its rows; endSql ends it after its last row or
// when it is given up (COMMIT of a transaction of its own, or CLOSE). A failure comes back with
// nothing undone: the caller undoes the statement. While the cursor is open the connection is the
// cursor's alone.
Status OpenCursor(PGconn* conn, CursorOwner& owner, const std::string& declare, const std::vector<Oid>& types,
                  const std::vector<const char*>& values, const char* check, const char* endSql,
                  std::unique_ptr<RowCursor>* cursor, bool* whole);
// The rows the first chunk of a cursor holds at most; *whole of OpenCursor tells that they were all.
constexpr int kFirstChunkRows = 1000;
// A cursor over res, a whole result (the cursor frees it).
std::unique_ptr<RowCursor> StoredRows(PGresult* res);

} // namespace postgres
} // namespace engine

#endif
