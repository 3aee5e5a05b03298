// Translation of the mSQL 2 dialect: dispatch of a statement to its kind and the running of the
// neutral SQL. Every literal becomes a numbered parameter, so statements that differ only in values
// share one text; the session keeps the translations of such statements by their shape.
#include <ctime>

#include "engine/parser.h"
#include "engine/types.h"

namespace engine {

// Runs sql with the parameters gathered so far, turning a backend's failure into mSQL's words.
bool Parser::Exec(const std::string& sql, RowSink* sink, std::int64_t* changes) {
    Status status = session_.backend().Execute(sql, params_, sink, changes);
    if (status.ok()) return true;
    return Failed(status);
}

bool Parser::Failed(const Status& status) {
    if (status.code == Status::Stale) stale_ = true;
    if (!kind_) kind_ = ErrorKindOf(status);
    const std::string& detail = status.detail;
    switch (status.code) {
    case Status::Unique:
        return Fail("Non unique value for unique index");
    case Status::NotNull:
        return Fail("Field \"" + detail + "\" cannot be null");
    case Status::Check:
        // The constraints of engine/schema.cpp, named by kDateCheck, kTimeCheck and kMoneyCheck before
        // the column, or the column alone for the length of a char column.
        if (detail.compare(0, kDateCheck.size(), kDateCheck) == 0) return Fail("Invalid date format");
        if (detail.compare(0, kTimeCheck.size(), kTimeCheck) == 0) return Fail("Invalid time format");
        if (detail.compare(0, kMoneyCheck.size(), kMoneyCheck) == 0)
            return Fail("Value for \"" + detail.substr(kMoneyCheck.size()) + "\" is out of range");
        return Fail("Value for \"" + detail + "\" is too large");
    case Status::Range:
        // A computation overflowed on its way into a column: named as the constraint would name it.
        if (computedColumns_.size() == 1) {
            const ColumnInfo& c = computedColumns_[0];
            kind_ = 0;
            if (c.type == kDate) return Fail("Invalid date format");
            if (c.type == kTime) return Fail("Invalid time format");
            return Fail("Value for \"" + c.name + "\" is out of range");
        }
        return Fail(status.message);
    case Status::Lost:
        return Fail("MSQL server has gone away (" + status.message + ")");
    default:
        return Fail(status.message);
    }
}

int Parser::Run(m_result** result, std::string* error) {
    *result = nullptr;
    if (!Tokenize(text_, &tokens_, error)) {
        session_.SetErrorKind(MSQL_ERR_SYNTAX);
        return -1;
    }
    lower_.reserve(tokens_.size());
    std::size_t literals = 0;
    for (const Token& t : tokens_) {
        lower_.push_back(t.kind == Token::Name ? Lower(t.text) : std::string());
        if (t.literal >= 0) literals++;
    }
    pinned_.assign(literals, false);
    int rc = -1;
    if (IsWord("select")) {
        if (IsWord("_seq", 1) && IsWord("from", 2))
            rc = RunSequenceSelect(result);
        else
            rc = RunSelect(result);
    } else if (IsWord("insert")) {
        rc = RunInsert();
    } else if (IsWord("update")) {
        rc = RunUpdate();
    } else if (IsWord("delete")) {
        rc = RunDelete();
    } else if (IsWord("create") && IsWord("table", 1)) {
        rc = RunCreateTable();
    } else if (IsWord("create") && (IsWord("index", 1) || (IsWord("unique", 1) && IsWord("index", 2)))) {
        rc = RunCreateIndex();
    } else if (IsWord("create") && IsWord("sequence", 1)) {
        rc = RunCreateSequence();
    } else if (IsWord("drop")) {
        rc = RunDrop();
    } else {
        SyntaxError();
    }
    return Finish(rc, result, error);
}

int Parser::Finish(int rc, m_result** result, std::string* error) {
    if (rc < 0) {
        if (*result) {
            msqlFreeResult(*result);
            *result = nullptr;
        }
        *error = error_.empty() ? "Unknown error" : error_;
        session_.SetErrorKind(kind_ ? kind_ : ErrorKindOf(*error));
    } else {
        session_.SetErrorKind(MSQL_ERR_NONE);
    }
    return rc;
}

void Parser::Remember(const std::string& sql, const std::vector<OutColumn>* columns) {
    if (!StatementCache::Keeps(text_.size(), params_.size())) return;
    // Every literal must reach the SQL through a parameter a hit can convert again, or be pinned.
    std::vector<bool> covered(pinned_);
    for (const ParamSlot& slot : slots_)
        if (slot.kind == ParamSlot::Literal && slot.literal >= 0 &&
            static_cast<std::size_t>(slot.literal) < covered.size())
            covered[static_cast<std::size_t>(slot.literal)] = true;
    for (bool c : covered)
        if (!c) return;
    translation_ = CachedStatement();
    translation_.select = columns != nullptr;
    translation_.sql = sql;
    translation_.params = params_;
    translation_.slots = slots_;
    for (const Token& t : tokens_)
        if (t.literal >= 0 && pinned_[static_cast<std::size_t>(t.literal)])
            translation_.pinned.emplace_back(t.literal, t.text);
    if (columns) translation_.columns = *columns;
    translation_.computedColumns = computedColumns_;
    translation_.version = session_.schemaVersion();
    translated_ = true;
}

int Parser::Replay(const CachedStatement& cached, const std::vector<ShapeLiteral>& literals,
                   std::vector<Value>* scratch, m_result** result, std::string* error, bool* replayed) {
    *result = nullptr;
    *replayed = false;
    // Assigned over the values of the last replay, whose strings keep their memory.
    struct GiveBack {
        std::vector<Value>& params;
        std::vector<Value>& scratch;
        ~GiveBack() { params.swap(scratch); }
    } giveBack{params_, *scratch};
    params_.swap(*scratch);
    params_ = cached.params;
    std::string ignored;
    for (std::size_t i = 0; i < cached.slots.size() && i < params_.size(); i++) {
        const ParamSlot& slot = cached.slots[i];
        switch (slot.kind) {
        case ParamSlot::Fixed:
            break;
        case ParamSlot::Literal: {
            if (slot.literal < 0 || static_cast<std::size_t>(slot.literal) >= literals.size()) return -1;
            const ShapeLiteral& literal = literals[static_cast<std::size_t>(slot.literal)];
            if (!ConvertLiteral(literal.string, literal.text, slot.negative, slot.type, slot.field,
                                slot.length, slot.strict, &params_[i], &ignored))
                return -1;
            break;
        }
        case ParamSlot::Now:
            params_[i] = Value::MakeInt(std::time(nullptr));
            break;
        case ParamSlot::Today:
            params_[i] = Value::MakeInt(Today());
            break;
        case ParamSlot::TimeOfDay:
            params_[i] = Value::MakeInt(NowTimeOfDay());
            break;
        }
    }
    *replayed = true;
    computedColumns_ = cached.computedColumns;
    int rc = cached.select ? ExecSelect(cached.sql, cached.columns, result) : RunChange(cached.sql);
    return Finish(rc, result, error);
}

} // namespace engine
