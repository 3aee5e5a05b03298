// The engine's own catalog: the mSQL type, length and NOT NULL of every column, the indexes and the
// sequences, kept in tables of each database whose names users cannot write. Also the catalog lists
// of the client library.
#include <algorithm>

#include "engine/catalog.h"
#include "engine/engine.h"
#include "engine/statement_cache.h"
#include "engine/tokenizer.h"
#include "engine/types.h"
#include "result/builder.h"

namespace engine {

// Records what the backend's own schema cannot say about mSQL tables and reads it back for the
// translation and the client library's lists. The Catalog functions only build SQL steps, which
// must run together with the schema change they describe. Session::EnsureCatalog creates the
// tables these steps write to, and RefreshCatalog compares the stored schema version with the one
// last seen, dropping cached tables and statements when it moved. Session::Table then loads a
// table's columns and indexes on first use and caches them, so a caller refreshes first and looks
// up afterwards. ListFields and ListIndex follow that order, while ListTables reads its rows
// directly.
const char* const kCatalogTables = "_msql_tables";
const char* const kCatalogColumns = "_msql_columns";
const char* const kCatalogIndexes = "_msql_indexes";
const char* const kCatalogVersion = "_msql_version";
const char* const kRowIdColumn = "_rowid";
const char* const kTimestampColumn = "_timestamp";

namespace {

// Collects every row of a catalog query as values.
class CollectSink : public RowSink {
  public:
    std::vector<std::vector<Value>> rows;
    // Copies each cell into an owned Value, because a text cell points into backend memory that
    // lasts only until the next row. It returns true for each row, so the query is read to its
    // end.
    bool Row(const Cell* cells, int columns) override {
        std::vector<Value> row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; c++) {
            const Cell& cell = cells[c];
            switch (cell.kind) {
            case Value::Null:
                row.push_back(Value::MakeNull());
                break;
            case Value::Int:
                row.push_back(Value::MakeInt(cell.i));
                break;
            case Value::Real:
                row.push_back(Value::MakeReal(cell.r));
                break;
            case Value::Text:
                row.push_back(Value::MakeText(std::string(cell.text, cell.length)));
                break;
            }
        }
        rows.push_back(std::move(row));
        return true;
    }
};

const char* const kReserved[] = {
    "select", "from",   "where",  "and",   "or",     "not",     "order",    "by",     "limit", "insert",
    "into",   "values", "update", "set",   "delete", "create",  "drop",     "table",  "index", "sequence",
    "on",     "null",   "like",   "clike", "rlike",  "slike",   "distinct", "as",     "asc",   "desc",
    "unique", "group",  "having", "is",    "in",     "between", "exists",   "offset", "all"};

} // namespace

// Accepts 1 to 35 characters: a letter first, then letters, digits or underscores, and no reserved
// word. So "a1" passes while "1a" and "_a" fail. Refusing a leading underscore keeps user names
// apart from the catalog tables and the "_rowid" and "_timestamp" columns, and refusing commas
// lets an index's column list be stored as one comma-separated text.
bool ValidName(const std::string& name) {
    if (name.empty() || name.size() > 35) return false;
    for (std::size_t i = 0; i < name.size(); i++) {
        char c = name[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        bool ok = letter || (i > 0 && ((c >= '0' && c <= '9') || c == '_'));
        if (!ok) return false;
    }
    for (const char* word : kReserved)
        if (name == word) return false;
    return true;
}

// Compares names exactly, case included. The pointer refers into columns, so it is valid only
// while this TableInfo lives and its columns are not changed; it is null when no column matches.
const ColumnInfo* TableInfo::Find(const std::string& column) const {
    for (const ColumnInfo& c : columns)
        if (c.name == column) return &c;
    return nullptr;
}

namespace {

// Quotes without escaping, so name must not contain a double quote. It is used for the fixed
// catalog names; names that come from users travel as bound parameters instead.
std::string Named(const char* name) {
    return "\"" + std::string(name) + "\"";
}

} // namespace

// Appends one row for the table and one per column without running anything.
void CatalogAddTable(const std::string& table, const std::vector<ColumnInfo>& columns,
                     std::vector<Step>* steps) {
    steps->push_back(
        {"INSERT INTO " + Named(kCatalogTables) + " (name) VALUES (?1)", {Value::MakeText(table)}});
    // Positions count from 0 in declaration order. Session::Table sorts by them, so they alone
    // preserve the order of the columns.
    int pos = 0;
    for (const ColumnInfo& c : columns)
        steps->push_back(
            {"INSERT INTO " + Named(kCatalogColumns) +
                 " (tbl, pos, name, type, length, not_null) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
             {Value::MakeText(table), Value::MakeInt(pos++), Value::MakeText(c.name), Value::MakeInt(c.type),
              Value::MakeInt(c.length), Value::MakeInt(c.notNull ? 1 : 0)}});
}

// Removes the column, index and table rows. A sequence needs no step of its own, since its step
// and value are stored in the table's row.
void CatalogDropTable(const std::string& table, std::vector<Step>* steps) {
    std::vector<Value> key = {Value::MakeText(table)};
    steps->push_back({"DELETE FROM " + Named(kCatalogColumns) + " WHERE tbl = ?1", key});
    steps->push_back({"DELETE FROM " + Named(kCatalogIndexes) + " WHERE tbl = ?1", key});
    steps->push_back({"DELETE FROM " + Named(kCatalogTables) + " WHERE name = ?1", key});
}

// Stores the columns as text such as "a,b", which Session::Table splits again. The subquery gives
// the new index the highest ord of its table plus one: 1 for the first index, and 4 when the table
// holds 1 and 3. Gaps left by dropped indexes therefore do not disturb the order of creation.
void CatalogAddIndex(const std::string& table, const IndexInfo& index, std::vector<Step>* steps) {
    std::string cols;
    for (const std::string& c : index.columns)
        cols += (cols.empty() ? "" : ",") + c;
    steps->push_back(
        {"INSERT INTO " + Named(kCatalogIndexes) +
             " (tbl, name, uniq, cols, ord) VALUES (?1, ?2, ?3, ?4, (SELECT coalesce(max(ord), 0) + 1 "
             "FROM " +
             Named(kCatalogIndexes) + " WHERE tbl = ?1))",
         {Value::MakeText(table), Value::MakeText(index.name), Value::MakeInt(index.unique ? 1 : 0),
          Value::MakeText(cols)}});
}

void CatalogDropIndex(const std::string& table, const std::string& index, std::vector<Step>* steps) {
    steps->push_back({"DELETE FROM " + Named(kCatalogIndexes) + " WHERE tbl = ?1 AND name = ?2",
                      {Value::MakeText(table), Value::MakeText(index)}});
}

Step CatalogSetSequence(const std::string& table, std::int64_t step, std::int64_t value) {
    return {"UPDATE " + Named(kCatalogTables) + " SET seq_step = ?1, seq_value = ?2 WHERE name = ?3",
            {Value::MakeInt(step), Value::MakeInt(value), Value::MakeText(table)}};
}

// A NULL seq_step is what marks a table as having no sequence; CatalogTakeSequence tests for it.
Step CatalogClearSequence(const std::string& table) {
    return {"UPDATE " + Named(kCatalogTables) + " SET seq_step = NULL, seq_value = NULL WHERE name = ?1",
            {Value::MakeText(table)}};
}

// Yields no row for an unknown table, but one row holding NULL for a table without a sequence, so
// the two cases can be told apart.
Step CatalogSequenceStep(const std::string& table) {
    return {"SELECT seq_step FROM " + Named(kCatalogTables) + " WHERE name = ?1", {Value::MakeText(table)}};
}

// Advances the sequence and returns the value it had before, in one statement, so no separate read
// can fall between the two. RETURNING sees the updated row, hence the subtraction: with step 5 and
// value 10 the row becomes 15 and the answer is 10. A table without a sequence gives no row.
Step CatalogTakeSequence(const std::string& table) {
    return {"UPDATE " + Named(kCatalogTables) +
                " SET seq_value = seq_value + seq_step WHERE name = ?1 AND seq_step IS NOT NULL "
                "RETURNING seq_value - seq_step",
            {Value::MakeText(table)}};
}

// Has to accompany each schema change, because RefreshCatalog notices a change by this number.
Step CatalogBumpVersion() {
    return {"UPDATE " + Named(kCatalogVersion) + " SET v = v + 1", {}};
}

bool Backend::HasCatalog(const std::string& versionTable) {
    if (!HasTable(versionTable)) return false;
    UpdateFunctions(versionTable);
    return true;
}

// Does nothing more when the version table is found. Otherwise it creates whatever is absent
// inside one write transaction, so a failure leaves no half-made catalog that a later call would
// take for a complete one.
bool Session::EnsureCatalog(std::string* error) {
    // Has to be asked before the statements below run, since they create the index table and the
    // answer would then be true for a new catalog as well.
    if (backend_->HasCatalog(kCatalogVersion)) return true;
    // A catalog made before the order of the indexes and the schema version were kept.
    const bool upgrade = backend_->HasTable(kCatalogIndexes);
    const std::string integer = backend_->TypeName(Storage::Integer);
    const std::string text = backend_->TypeName(Storage::Text);
    const std::string statements[] = {
        "CREATE TABLE IF NOT EXISTS " + Named(kCatalogTables) + " (name " + text + " PRIMARY KEY, seq_step " +
            integer + ", seq_value " + integer + ")",
        "CREATE TABLE IF NOT EXISTS " + Named(kCatalogColumns) + " (tbl " + text + ", pos " + integer +
            ", name " + text + ", type " + integer + ", length " + integer + ", not_null " + integer +
            ", PRIMARY KEY (tbl, pos))",
        "CREATE TABLE IF NOT EXISTS " + Named(kCatalogIndexes) + " (tbl " + text + ", name " + text +
            ", uniq " + integer + ", cols " + text + ", ord " + integer + ", PRIMARY KEY (tbl, name))",
        "CREATE TABLE IF NOT EXISTS " + Named(kCatalogVersion) + " (v " + integer + " NOT NULL)",
        "INSERT INTO " + Named(kCatalogVersion) + " (v) SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM " +
            Named(kCatalogVersion) + ")"};
    // Its index rows get their order by name, once.
    const std::string upgrades[] = {"ALTER TABLE " + Named(kCatalogIndexes) + " ADD COLUMN ord " + integer,
                                    "UPDATE " + Named(kCatalogIndexes) + " SET ord = (SELECT count(*) FROM " +
                                        Named(kCatalogIndexes) +
                                        " AS o WHERE o.tbl = " + Named(kCatalogIndexes) +
                                        ".tbl AND o.name <= " + Named(kCatalogIndexes) + ".name)"};
    // From here the first failure skips the remaining work and reaches the rollback, with status
    // still holding that failure's message.
    Status status = backend_->BeginWrite();
    for (const std::string& sql : statements) {
        if (!status.ok()) break;
        status = backend_->Execute(sql, {}, nullptr, nullptr);
    }
    // For indexes named a, b and c of one table, the update counts the names up to and including
    // each one and gives 1, 2 and 3.
    for (const std::string& sql : upgrades) {
        if (!status.ok() || !upgrade) break;
        status = backend_->Execute(sql, {}, nullptr, nullptr);
    }
    // Runs after the loop above because CreateFunctions needs the version table to exist.
    if (status.ok()) status = backend_->CreateFunctions(kCatalogVersion);
    if (status.ok()) status = backend_->Commit();
    if (!status.ok()) {
        backend_->Rollback();
        *error = status.message;
        // ErrorKindOf may answer 0 for a status it has no kind for; MSQL_ERR_OTHER then stands in,
        // so a failure is not recorded as no error.
        int kind = ErrorKindOf(status);
        errorKind_ = kind ? kind : MSQL_ERR_OTHER;
        return false;
    }
    return true;
}

// Returns true when the cached tables and statements may be used. With exact false the backend may
// answer from what it last saw, and a later Execute can then fail with Stale.
bool Session::RefreshCatalog(std::string* error, bool exact) {
    std::int64_t version = -1;
    Status status = backend_->SchemaVersion(kCatalogVersion, exact, &version);
    if (!status.ok()) {
        // With the version unknown nothing cached can be relied on. Setting schemaVersion_ to -1
        // also makes the next successful call start from empty caches.
        tables_.clear();
        statements_->Clear();
        schemaVersion_ = -1;
        int kind = ErrorKindOf(status);
        errorKind_ = kind ? kind : MSQL_ERR_OTHER;
        *error = status.code == Status::Lost ? "MSQL server has gone away (" + status.message + ")"
                                             : status.message;
        return false;
    }
    // If 7 was seen before, another 7 keeps the caches and 8 empties them. A negative version
    // empties them even when it equals the stored one, because -1 means that nothing is known.
    if (version != schemaVersion_ || version < 0) {
        tables_.clear();
        statements_->Clear();
        schemaVersion_ = version;
    }
    return true;
}

// Returns null both for a table without column rows and for a failed query; of the failures, only
// Stale is noted, in catalogStale_. The shared pointer lets a caller go on using a TableInfo after
// RefreshCatalog has cleared tables_.
std::shared_ptr<const TableInfo> Session::Table(const std::string& name) {
    auto it = tables_.find(name);
    if (it != tables_.end()) return it->second;
    CollectSink columns;
    Status status = backend_->Execute("SELECT name, type, length, not_null FROM \"" +
                                          std::string(kCatalogColumns) + "\" WHERE tbl = ?1 ORDER BY pos",
                                      {Value::MakeText(name)}, &columns, nullptr);
    if (status.code == Status::Stale) catalogStale_ = true;
    if (!status.ok() || columns.rows.empty()) return nullptr;
    auto info = std::make_shared<TableInfo>();
    info->name = name;
    for (const auto& row : columns.rows) {
        ColumnInfo column;
        column.name = row[0].s;
        column.type = static_cast<int>(row[1].i);
        column.length = static_cast<int>(row[2].i);
        column.notNull = row[3].i != 0;
        info->columns.push_back(std::move(column));
    }
    CollectSink indexes;
    status = backend_->Execute("SELECT name, uniq, cols FROM \"" + std::string(kCatalogIndexes) +
                                   "\" WHERE tbl = ?1 ORDER BY ord, name",
                               {Value::MakeText(name)}, &indexes, nullptr);
    if (status.code == Status::Stale) catalogStale_ = true;
    if (!status.ok()) return nullptr;
    for (const auto& row : indexes.rows) {
        IndexInfo index;
        index.name = row[0].s;
        index.unique = row[1].i != 0;
        std::string cols = row[2].s;
        std::size_t start = 0;
        // Splits at the commas. For "a,b" it takes "a" from 0 to 1, restarts at 2, takes "b" up to
        // the end at 3, and stops when start becomes 4. An empty text yields no columns.
        while (start <= cols.size()) {
            std::size_t comma = cols.find(',', start);
            if (comma == std::string::npos) comma = cols.size();
            if (comma > start) index.columns.push_back(cols.substr(start, comma - start));
            start = comma + 1;
        }
        info->indexes.push_back(std::move(index));
    }
    // Only a complete description is cached, so an unknown table or a failed read is queried again
    // next time.
    tables_[name] = info;
    return info;
}

m_result* Session::ListTables(std::string* error) {
    if (!EnsureTransaction(error)) return nullptr;
    CollectSink names;
    Status status = backend_->Execute(
        "SELECT name FROM \"" + std::string(kCatalogTables) + "\" ORDER BY name", {}, &names, nullptr);
    if (!status.ok()) {
        *error = status.message;
        int kind = ErrorKindOf(status);
        errorKind_ = kind ? kind : MSQL_ERR_OTHER;
        return nullptr;
    }
    msql::ResultBuilder builder;
    // The width of 35 matches the longest name ValidName accepts.
    builder.AddField("Table", nullptr, kChar, 35, 0);
    for (const auto& row : names.rows) {
        const char* value = row[0].s.c_str();
        std::size_t length = row[0].s.size();
        // AddRow takes arrays with one entry per field; with a single field, the addresses of two
        // local variables are enough.
        builder.AddRow(&value, &length);
    }
    m_result* result = builder.Release();
    if (!result) *error = "Out of memory";
    return result;
}

m_result* Session::ListFields(const std::string& tableName, std::string* error) {
    const std::string table = Lower(tableName);
    // Asks for the exact version, since Table could otherwise answer from a cached description
    // that another client's change has outdated.
    if (!EnsureTransaction(error) || !RefreshCatalog(error, true)) return nullptr;
    std::shared_ptr<const TableInfo> info = Table(table);
    if (!info) {
        *error = "Unknown table \"" + table + "\"";
        errorKind_ = MSQL_ERR_UNKNOWN_TABLE;
        return nullptr;
    }
    msql::ResultBuilder builder;
    for (const ColumnInfo& c : info->columns)
        builder.AddField(c.name.c_str(), info->name.c_str(), c.type, c.length, c.notNull ? NOT_NULL_FLAG : 0);
    // Indexes follow the columns as further fields of type kIndex, whose length is the number of
    // indexed columns, not a size in bytes.
    for (const IndexInfo& index : info->indexes)
        builder.AddField(index.name.c_str(), info->name.c_str(), kIndex,
                         static_cast<int>(index.columns.size()), index.unique ? UNIQUE_FLAG : 0);
    m_result* result = builder.Release();
    if (!result) *error = "Out of memory";
    return result;
}

m_result* Session::ListIndex(const std::string& tableName, const std::string& indexName, std::string* error) {
    const std::string table = Lower(tableName), index = Lower(indexName);
    if (!EnsureTransaction(error) || !RefreshCatalog(error, true)) return nullptr;
    std::shared_ptr<const TableInfo> info = Table(table);
    if (!info) {
        *error = "Unknown table \"" + table + "\"";
        errorKind_ = MSQL_ERR_UNKNOWN_TABLE;
        return nullptr;
    }
    for (const IndexInfo& candidate : info->indexes) {
        if (candidate.name != index) continue;
        msql::ResultBuilder builder;
        builder.AddField("Index", nullptr, kChar, 35, 0);
        // The first row names the index type and the indexed columns follow in order, so an index
        // on a and b gives the rows "avl", "a" and "b".
        const char* kind = "avl";
        std::size_t length = 3;
        builder.AddRow(&kind, &length);
        for (const std::string& column : candidate.columns) {
            const char* value = column.c_str();
            length = column.size();
            builder.AddRow(&value, &length);
        }
        m_result* result = builder.Release();
        if (!result) *error = "Out of memory";
        return result;
    }
    *error = "Unknown index \"" + index + "\"";
    errorKind_ = MSQL_ERR_UNKNOWN_TABLE;
    return nullptr;
}

} // namespace engine
