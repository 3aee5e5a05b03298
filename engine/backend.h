// The seam between the mSQL 2 translation and the database that stores and executes. The translation
// produces statements in a neutral SQL (double-quoted names, numbered parameters ?1, ?2 ..., the
// msql_like/msql_clike/msql_rlike/msql_slike functions) and runs them through this interface only.
#ifndef QUELMINT_ENGINE_BACKEND_H
#define QUELMINT_ENGINE_BACKEND_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

// A value bound to a parameter or read from a row.
struct Value {
    enum Kind { Null, Int, Real, Text } kind = Null;
    std::int64_t i = 0;
    double r = 0;
    std::string s;

    static Value MakeNull() { return Value(); }
    static Value MakeInt(std::int64_t v) {
        Value x;
        x.kind = Int;
        x.i = v;
        return x;
    }
    static Value MakeReal(double v) {
        Value x;
        x.kind = Real;
        x.r = v;
        return x;
    }
    static Value MakeText(std::string v) {
        Value x;
        x.kind = Text;
        x.s = std::move(v);
        return x;
    }
};

// One cell of a row being read; text points into the backend's memory until the next row.
struct Cell {
    Value::Kind kind;
    std::int64_t i;
    double r;
    const char* text; // Text: the bytes (not necessarily terminated)
    std::size_t length;
};

// Receives the rows of a query, one call per row with `columns` cells. Returning false stops.
class RowSink {
  public:
    virtual ~RowSink() = default;
    virtual bool Row(const Cell* cells, int columns) = 0;
};

// What went wrong, in terms the translation can turn into mSQL's words.
struct Status {
    enum Code { Ok, Unique, NotNull, Check, Busy, Other } code = Ok;
    std::string detail;  // NotNull, Check: the column or constraint name
    std::string message; // the backend's own words
    bool ok() const { return code == Ok; }
};

// Storage classes a column can be declared with.
enum class Storage { Integer, Real, Text };

class Backend {
  public:
    virtual ~Backend() = default;
    // Runs one statement with its parameters. Rows go to sink (may be NULL); changes receives the
    // rows an INSERT, UPDATE or DELETE touched (may be NULL).
    virtual Status Execute(const std::string& sql, const std::vector<Value>& params, RowSink* sink,
                           std::int64_t* changes) = 0;
    // Transactions around statements that must be atomic (DDL with its catalog rows, sequences).
    // BeginWrite takes the write lock at once.
    virtual Status BeginWrite() = 0;
    virtual Status Commit() = 0;
    virtual void Rollback() = 0;
    // A number that changes whenever any process changes the database's schema.
    virtual std::int64_t SchemaVersion() = 0;
    // The column type to declare for a storage class, and the declaration of the row-number column.
    virtual std::string TypeName(Storage storage) const = 0;
    virtual std::string RowIdDeclaration(const std::string& quotedName) const = 0;
    // True when a table of this name exists in the backend (engine catalog tables included).
    virtual bool HasTable(const std::string& name) = 0;
};

// Opens the SQLite database file at path (it must exist): WAL mode, a busy timeout, the msql_*
// functions. NULL with error set on failure.
std::unique_ptr<Backend> OpenSqlite(const std::string& path, std::string* error);
// Creates a new SQLite database file at path in WAL mode. False with error set on failure.
bool CreateSqlite(const std::string& path, std::string* error);

} // namespace engine

#endif
