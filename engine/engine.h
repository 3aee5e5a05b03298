// The mSQL 2 engine: one session per connection with a selected database. It tokenizes and translates
// each statement of the mSQL 2 dialect, checks what mSQL checks against its own catalog (kept in
// tables of the database itself), runs the translation through a Backend and shapes the answer as
// mSQL does: every value as text, mSQL type codes, lengths and flags, row counts, error texts.
#ifndef QUELMINT_ENGINE_ENGINE_H
#define QUELMINT_ENGINE_ENGINE_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/backend.h"
#include "result/result.h"

namespace engine {

class StatementCache;
class SelectStream;

// The forward-only result a session is reading from its backend (engine/stream.cpp). Declared after
// the backend in Session, so it lets go of the backend's rows before the backend goes.
struct StreamSlot {
    SelectStream* open = nullptr;    // reading from the backend now; owned by whoever took it
    SelectStream* offered = nullptr; // opened by the statement running, not yet taken; owned here
    bool wanted = false;             // the statement running may hand its rows over as a stream
    ~StreamSlot();                   // releases the offered stream and detaches the open one
};

// A column as the catalog keeps it.
struct ColumnInfo {
    std::string name;
    int type = 0;   // mSQL type code
    int length = 0; // declared length (char, text) or the type's fixed length
    bool notNull = false;
};

struct IndexInfo {
    std::string name;
    bool unique = false;
    std::vector<std::string> columns;
};

struct TableInfo {
    std::string name;
    std::vector<ColumnInfo> columns;
    std::vector<IndexInfo> indexes;
    const ColumnInfo* Find(const std::string& column) const;
};

// The prefix of the engine's own tables and columns; user names cannot start with '_'.
extern const char* const kCatalogTables;   // "_msql_tables": name, seq_step, seq_value
extern const char* const kCatalogColumns;  // "_msql_columns": tbl, pos, name, type, length, not_null
extern const char* const kCatalogIndexes;  // "_msql_indexes": tbl, name, uniq, cols, ord
extern const char* const kCatalogVersion;  // "_msql_version": v, raised by every change of the schema
extern const char* const kRowIdColumn;     // "_rowid"
extern const char* const kTimestampColumn; // "_timestamp"

// True when name is a valid table, column, index name: a letter, then letters, digits, '_', at most
// 35 characters, and not a word of the language.
bool ValidName(const std::string& name);

// The kind (MSQL_ERR_...) of an error text of the engine, by mSQL's words; MSQL_ERR_OTHER for the
// backend's own words.
int ErrorKindOf(const std::string& text);
// The kind of a backend's failure; 0 when only the text can tell.
int ErrorKindOf(const Status& status);

class Session {
  public:
    Session(std::unique_ptr<Backend> backend, std::string user);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The kind (MSQL_ERR_...) of the error the last failed call set.
    int errorKind() const { return errorKind_; }

    // Makes the catalog tables when the database has none yet. False with error set on failure.
    bool EnsureCatalog(std::string* error);
    // Runs one statement. Returns -1 with error set on failure; otherwise the rows a SELECT returned
    // or a change touched (0 for other statements). *result receives a SELECT's result (the caller
    // owns it) and is NULL after any other statement.
    int Query(const std::string& statement, m_result** result, std::string* error);
    // Runs one statement as Query does, except that a SELECT whose columns' types are known needs
    // not be read here: *stream (NULL otherwise) then receives it to read its rows as they are
    // asked for, and the return is 0 (engine/stream.cpp). While that stream reads from the
    // backend, the session runs nothing else: openStream() names it, and it must be drained first.
    int QueryStream(const std::string& statement, std::unique_ptr<SelectStream>* stream, m_result** result,
                    std::string* error);
    StreamSlot& streams() { return streams_; }
    SelectStream* openStream() const { return streams_.open; }
    // Runs count statements in order as Query runs each (a SELECT's rows are not kept), the changes
    // among them that follow one another in the application's transaction sent together where the
    // backend can batch them (engine/batch.cpp). rows[i] gets what Query returns for statement i.
    // Stops at the first statement that fails, with error (and the error kind) set as Query sets
    // them; nothing runs after it. Returns the number of statements that succeeded.
    int QueryBatch(const char* const* statements, int count, int* rows, std::string* error);
    // One column "Table", a row per table. NULL with error set on failure.
    m_result* ListTables(std::string* error);
    // No rows; a field per column of table, then an IDX_TYPE entry per index. Names in any case.
    m_result* ListFields(const std::string& table, std::string* error);
    // One column "Index": the kind of index ("avl"), then a row per indexed column, in order.
    m_result* ListIndex(const std::string& table, const std::string& index, std::string* error);

    // The application's transactions (engine/transaction.cpp). In autocommit mode (the default)
    // each statement is committed as it runs. With autocommit off, the first statement after the
    // last commit or rollback opens a transaction that lasts until EndTransaction; Begin opens one
    // at once, also in autocommit mode. Each returns false with error (and the error kind) set on
    // failure.
    bool SetAutocommit(bool on, std::string* error); // on: commits an open transaction first
    bool autocommit() const { return autocommit_; }
    bool Begin(std::string* error);
    // Commits or rolls back the open transaction; nothing to do is success. A rollback forgets the
    // cached catalog, which may hold tables the transaction made.
    bool EndTransaction(bool commit, std::string* error);
    bool InTransaction() const { return backend_->InTransaction(); }
    // The isolation of the transactions opened from now on; refused while one is open and for a
    // level the backend does not give.
    bool SetIsolation(Isolation isolation, std::string* error);
    Isolation isolation() const { return isolation_; }

    // The table's catalog entry, NULL when there is none. Cached until the schema changes.
    std::shared_ptr<const TableInfo> Table(const std::string& name);
    Backend& backend() { return *backend_; }
    // The schema version the cached catalog was read at; -1 when unknown.
    std::int64_t schemaVersion() const { return schemaVersion_; }
    const std::string& user() const { return user_; }
    // Forgets the cached catalog and the translations made from it (after a change of the schema).
    void ForgetCatalog();
    void SetErrorKind(int kind) { errorKind_ = kind; }
    // True once after a catalog read found that another client changed the schema.
    bool TakeCatalogStale() {
        bool stale = catalogStale_;
        catalogStale_ = false;
        return stale;
    }

  private:
    // Forgets the cached catalog when another client changed the schema. False with error (and the
    // error kind) set when the backend cannot tell. Unless exact, a backend may confirm the version
    // together with the statement that follows (see Backend::SchemaVersion).
    bool RefreshCatalog(std::string* error, bool exact);
    // Queues the changes at the head of statements whose translations are cached into a batch of
    // the backend; the number queued, or -1 when the backend started no batch.
    int QueueChanges(const char* const* statements, int count);
    // Opens the transaction a statement runs in when autocommit is off and none is open.
    bool EnsureTransaction(std::string* error);
    // Sets error and the error kind from a backend's failure.
    void TakeFailure(const Status& status, std::string* error);
    std::unique_ptr<Backend> backend_;
    std::string user_;
    int errorKind_ = MSQL_ERR_NONE;
    bool autocommit_ = true;
    Isolation isolation_;
    bool catalogStale_ = false; // a catalog read found the schema changed since it was checked
    std::int64_t schemaVersion_ = -1;
    std::unordered_map<std::string, std::shared_ptr<const TableInfo>> tables_;
    std::unique_ptr<StatementCache> statements_; // translations of the catalog of schemaVersion_
    StreamSlot streams_;                         // last: gone before the backend
};

} // namespace engine

#endif
