// The engine's own catalog: the mSQL type, length and NOT NULL of every column, the indexes and the
// sequences, kept in tables of each database whose names users cannot write. Also the catalog lists
// of the client library.
#include <algorithm>

#include "engine/engine.h"
#include "engine/types.h"
#include "msql/result_builder.h"

namespace engine {

const char* const kCatalogTables = "_msql_tables";
const char* const kCatalogColumns = "_msql_columns";
const char* const kCatalogIndexes = "_msql_indexes";
const char* const kRowIdColumn = "_rowid";
const char* const kTimestampColumn = "_timestamp";

namespace {

// Collects every row of a catalog query as values.
class CollectSink : public RowSink {
  public:
    std::vector<std::vector<Value>> rows;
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

const ColumnInfo* TableInfo::Find(const std::string& column) const {
    for (const ColumnInfo& c : columns)
        if (c.name == column) return &c;
    return nullptr;
}

Session::Session(std::unique_ptr<Backend> backend, std::string user)
    : backend_(std::move(backend)), user_(std::move(user)) {}

Session::~Session() = default;

bool Session::EnsureCatalog(std::string* error) {
    if (backend_->HasTable(kCatalogTables)) return true;
    const std::string integer = backend_->TypeName(Storage::Integer);
    const std::string text = backend_->TypeName(Storage::Text);
    const std::string statements[] = {
        "CREATE TABLE IF NOT EXISTS \"" + std::string(kCatalogTables) + "\" (name " + text +
            " PRIMARY KEY, seq_step " + integer + ", seq_value " + integer + ")",
        "CREATE TABLE IF NOT EXISTS \"" + std::string(kCatalogColumns) + "\" (tbl " + text + ", pos " +
            integer + ", name " + text + ", type " + integer + ", length " + integer + ", not_null " +
            integer + ", PRIMARY KEY (tbl, pos))",
        "CREATE TABLE IF NOT EXISTS \"" + std::string(kCatalogIndexes) + "\" (tbl " + text + ", name " +
            text + ", uniq " + integer + ", cols " + text + ", PRIMARY KEY (tbl, name))"};
    Status status = backend_->BeginWrite();
    for (const std::string& sql : statements) {
        if (!status.ok()) break;
        status = backend_->Execute(sql, {}, nullptr, nullptr);
    }
    if (status.ok()) status = backend_->Commit();
    if (!status.ok()) {
        backend_->Rollback();
        *error = status.message;
        return false;
    }
    return true;
}

void Session::RefreshCatalog() {
    std::int64_t version = backend_->SchemaVersion();
    if (version != schemaVersion_ || version < 0) {
        tables_.clear();
        schemaVersion_ = version;
    }
}

std::shared_ptr<const TableInfo> Session::Table(const std::string& name) {
    auto it = tables_.find(name);
    if (it != tables_.end()) return it->second;
    CollectSink columns;
    Status status = backend_->Execute("SELECT name, type, length, not_null FROM \"" +
                                          std::string(kCatalogColumns) + "\" WHERE tbl = ?1 ORDER BY pos",
                                      {Value::MakeText(name)}, &columns, nullptr);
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
                                   "\" WHERE tbl = ?1 ORDER BY rowid",
                               {Value::MakeText(name)}, &indexes, nullptr);
    if (!status.ok()) return nullptr;
    for (const auto& row : indexes.rows) {
        IndexInfo index;
        index.name = row[0].s;
        index.unique = row[1].i != 0;
        std::string cols = row[2].s;
        std::size_t start = 0;
        while (start <= cols.size()) {
            std::size_t comma = cols.find(',', start);
            if (comma == std::string::npos) comma = cols.size();
            if (comma > start) index.columns.push_back(cols.substr(start, comma - start));
            start = comma + 1;
        }
        info->indexes.push_back(std::move(index));
    }
    tables_[name] = info;
    return info;
}

m_result* Session::ListTables(std::string* error) {
    CollectSink names;
    Status status = backend_->Execute(
        "SELECT name FROM \"" + std::string(kCatalogTables) + "\" ORDER BY name", {}, &names, nullptr);
    if (!status.ok()) {
        *error = status.message;
        return nullptr;
    }
    msql::ResultBuilder builder;
    builder.AddField("Table", nullptr, kChar, 35, 0);
    for (const auto& row : names.rows) {
        const char* value = row[0].s.c_str();
        std::size_t length = row[0].s.size();
        builder.AddRow(&value, &length);
    }
    m_result* result = builder.Release();
    if (!result) *error = "Out of memory";
    return result;
}

m_result* Session::ListFields(const std::string& table, std::string* error) {
    RefreshCatalog();
    std::shared_ptr<const TableInfo> info = Table(table);
    if (!info) {
        *error = "Unknown table \"" + table + "\"";
        return nullptr;
    }
    msql::ResultBuilder builder;
    for (const ColumnInfo& c : info->columns)
        builder.AddField(c.name.c_str(), info->name.c_str(), c.type, c.length, c.notNull ? NOT_NULL_FLAG : 0);
    for (const IndexInfo& index : info->indexes)
        builder.AddField(index.name.c_str(), info->name.c_str(), kIndex,
                         static_cast<int>(index.columns.size()), index.unique ? UNIQUE_FLAG : 0);
    m_result* result = builder.Release();
    if (!result) *error = "Out of memory";
    return result;
}

m_result* Session::ListIndex(const std::string& table, const std::string& index, std::string* error) {
    RefreshCatalog();
    std::shared_ptr<const TableInfo> info = Table(table);
    if (!info) {
        *error = "Unknown table \"" + table + "\"";
        return nullptr;
    }
    for (const IndexInfo& candidate : info->indexes) {
        if (candidate.name != index) continue;
        msql::ResultBuilder builder;
        builder.AddField("Index", nullptr, kChar, 35, 0);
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
    return nullptr;
}

} // namespace engine
