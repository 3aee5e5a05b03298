// The translator's parser: a recursive-descent reader over the tokenizer's tokens that checks names
// and values against the catalog and writes the neutral SQL the backend runs. Its parts live one
// statement kind per file: expr.cpp (values and conditions), select.cpp, change.cpp (INSERT, UPDATE,
// DELETE), schema.cpp (CREATE, DROP) and translate.cpp (dispatch and running).
#ifndef QUELMINT_ENGINE_PARSER_H
#define QUELMINT_ENGINE_PARSER_H

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/statement_cache.h"
#include "engine/tokenizer.h"

namespace engine {

constexpr int kMaxColumns = 75;
// The average length a text column declared without one gets (create table t (a text)).
constexpr int kDefaultTextLength = 255;
constexpr int kMaxDepth = 200;

inline std::string Quote(const std::string& name) {
    return "\"" + name + "\"";
}

// Errors carried in constraint names. The CHECK constraint that keeps a date, time or money column
// within what its text form can show is named with one of these prefixes before the column's name
// (schema.cpp), so that when the backend reports a violation (Status::Check, whose detail is the
// constraint's name) Parser::Exec can answer in mSQL's words. The length constraint of a char column
// is named after the column alone.
constexpr std::string_view kDateCheck = "date:";
constexpr std::string_view kTimeCheck = "time:";
constexpr std::string_view kMoneyCheck = "money:";

// The name under which the backend keeps index `index` of `table` (index names are per table).
inline std::string IndexObjectName(const std::string& table, const std::string& index) {
    return "_i:" + table + ":" + index;
}

// The classes of mSQL types whose values compare with each other; values of two different known
// classes never compare.
enum class TypeClass { Unknown, Number, Text, Date, Time };
TypeClass ClassOf(int type);
// True when both types' classes are known and differ: their values never compare.
bool ClassesDiffer(int a, int b);

// A translated expression with what is known of its type.
struct Expr {
    enum Kind { Literal, Null, Column, Computed } kind = Computed;
    std::string sql;
    int type = 0; // mSQL type code, 0 when not known
    int length = 0;
    bool notNull = false;
    std::string name;  // field name of a column (or a system variable)
    std::string table; // table of a column
    Token literal;     // Literal: the token (String or Number)
    bool negative = false;
    std::size_t begin = 0, end = 0; // the source text
    std::size_t columnEquals = 0;   // "column = literal": the length of the column's part of sql
};

struct ScopeTable {
    std::string ref; // the alias, or the table's name
    std::shared_ptr<const TableInfo> info;
};

struct Scope {
    std::vector<ScopeTable> tables;
    const Scope* parent = nullptr;
    std::vector<std::string> aliases; // names given to select-list items
};

// One statement of a session, from its text to its answer: read and checked against the catalog
// (the parser proper: expr.cpp and the statement kinds' files), translated into the neutral SQL, and
// run on the session's backend (translate.cpp: Run, or Replay of a cached translation).
class Parser {
  public:
    Parser(Session& session, const std::string& text) : session_(session), text_(text) {}

    int Run(m_result** result, std::string* error);
    // Runs a cached translation with the values of literals, the statement's own (see Shape), as Run
    // would run the statement. *replayed false, and nothing done, when a literal does not convert
    // as the translation converted its kind (Run then reports why). The parameters are built in
    // *scratch, whose memory the caller keeps for the next replay.
    int Replay(const CachedStatement& cached, const std::vector<ShapeLiteral>& literals,
               std::vector<Value>* scratch, m_result** result, std::string* error, bool* replayed);
    // True when Run failed because the schema changed under it (nothing was done).
    bool stale() const { return stale_; }
    // After Run: the translation of the statement for the cache, false when it is not to be kept
    // (not a SELECT, INSERT, UPDATE or DELETE, or a literal used in a way a cache hit cannot repeat).
    bool TakeTranslation(CachedStatement* out) {
        if (!translated_) return false;
        *out = std::move(translation_);
        translated_ = false;
        return true;
    }

  private:
    // Tokens.
    const Token& Peek(std::size_t k = 0) const {
        std::size_t at = pos_ + k < tokens_.size() ? pos_ + k : tokens_.size() - 1;
        return tokens_[at];
    }
    bool IsWord(const char* word, std::size_t k = 0) const {
        const Token& t = Peek(k);
        return t.kind == Token::Name &&
               lower_[pos_ + k < tokens_.size() ? pos_ + k : tokens_.size() - 1] == word;
    }
    bool IsSym(const char* sym, std::size_t k = 0) const { return Peek(k).IsSymbol(sym); }
    bool Accept(const char* word) {
        if (!IsWord(word)) return false;
        pos_++;
        return true;
    }
    bool AcceptSym(const char* sym) {
        if (!IsSym(sym)) return false;
        pos_++;
        return true;
    }
    bool Expect(const char* word) { return Accept(word) || SyntaxError(); }
    bool ExpectSym(const char* sym) { return AcceptSym(sym) || SyntaxError(); }
    const std::string& LowerAt(std::size_t at) const { return lower_[at]; }

    bool Fail(const std::string& message) {
        if (error_.empty()) error_ = message;
        return false;
    }
    bool SyntaxError() {
        const Token& t = Peek();
        if (t.kind == Token::End)
            return Fail("Parse error at line " + std::to_string(t.line) + ": unexpected end of query");
        std::string near = text_.substr(t.offset, t.end - t.offset);
        if (near.size() > 40) near.resize(40);
        return Fail("Parse error at line " + std::to_string(t.line) + " near \"" + near + "\"");
    }
    // A name for a new table, column or index.
    bool ExpectNewName(std::string* name) {
        const Token& t = Peek();
        if (t.kind != Token::Name) return SyntaxError();
        std::string lower = Lower(t.text);
        if (!ValidName(lower)) {
            if (lower[0] == '_' || lower.size() > 35) return Fail("Invalid name \"" + t.text + "\"");
            return SyntaxError();
        }
        *name = lower;
        pos_++;
        return true;
    }
    // A name of an existing table.
    bool ExpectTable(std::shared_ptr<const TableInfo>* info, std::string* name) {
        const Token& t = Peek();
        if (t.kind != Token::Name) return SyntaxError();
        *name = Lower(t.text);
        if (!ValidName(*name) && (*name)[0] != '_' && name->size() <= 35) return SyntaxError();
        pos_++;
        *info = ValidName(*name) ? session_.Table(*name) : nullptr;
        if (!*info) return Fail("Unknown table \"" + *name + "\"");
        return true;
    }
    bool EndOfStatement() {
        AcceptSym(";");
        return Peek().kind == Token::End || SyntaxError();
    }
    // The numbered parameter "?N" for v, whose value a cache hit takes from slot.
    std::string Param(Value v, ParamSlot slot = ParamSlot()) {
        params_.push_back(std::move(v));
        slots_.push_back(std::move(slot));
        return "?" + std::to_string(params_.size());
    }
    // The translation read the text of a literal (or of the literals between source offsets begin and
    // end): a cached translation serves only statements with the same text there.
    void Pin(const Token& literal) {
        if (literal.literal >= 0) pinned_[static_cast<std::size_t>(literal.literal)] = true;
    }
    void PinRange(std::size_t begin, std::size_t end);
    // Keeps the translation about to run (sql, and the result's columns for a SELECT) for the cache.
    void Remember(const std::string& sql, const std::vector<OutColumn>* columns);
    // Runs a SELECT's neutral SQL into *result, shaped by columns.
    int ExecSelect(const std::string& sql, const std::vector<OutColumn>& columns, m_result** result);
    // Turns rc into Run's answer: the error text and kind on failure.
    int Finish(int rc, m_result** result, std::string* error);

    // An optional WHERE clause over scope: true with *where " WHERE <condition>" (empty without
    // one), false after a reported error.
    bool OptionalWhere(Scope& scope, std::string* where);

    // Statements.
    bool Select(const Scope* parent, std::string* sql, std::vector<OutColumn>* columns);
    bool SelectFrom(Scope* scope, std::string* from);
    bool SelectList(Scope* scope, std::size_t listEnd, std::string* list, std::vector<OutColumn>* columns);
    bool GroupBy(Scope& scope, std::string* tail);
    bool OrderBy(Scope& scope, std::size_t columnCount, std::string* tail);
    bool Limit(std::string* tail);
    int RunSelect(m_result** result);
    int RunSequenceSelect(m_result** result);
    int RunInsert();
    int RunUpdate();
    int RunDelete();
    int RunCreateTable();
    int RunCreateIndex();
    int RunCreateSequence();
    int RunDrop();
    int RunChange(const std::string& sql);
    bool Exec(const std::string& sql, RowSink* sink, std::int64_t* changes);
    // Records a backend's failure in mSQL's words and kind; always false.
    bool Failed(const Status& status);
    // Opens a SELECT whose rows are read as they are asked for (engine/stream.cpp): true when the
    // stream was handed to the session; false with *tried unset when the rows must be stored instead.
    bool OpenStream(const std::string& sql, const std::vector<OutColumn>& columns, bool* tried);
    int Ddl(std::vector<std::pair<std::string, std::vector<Value>>> steps);
    bool HasSequence(const std::string& table, bool* defined);

    // Expressions.
    bool Chain(Scope& scope, Expr* out, const char* keyword, const char* sqlOperator,
               bool (Parser::*operand)(Scope&, Expr*));
    bool ColumnIn(const std::vector<std::string>& terms, std::size_t split, std::size_t firstParam,
                  Expr* out);
    bool Or(Scope& scope, Expr* out);
    bool And(Scope& scope, Expr* out);
    bool Not(Scope& scope, Expr* out);
    bool Predicate(Scope& scope, Expr* out);
    bool Additive(Scope& scope, Expr* out);
    bool Multiplicative(Scope& scope, Expr* out);
    bool Unary(Scope& scope, Expr* out);
    bool Primary(Scope& scope, Expr* out);
    bool SystemVariable(Scope& scope, const std::string& qualifier, const std::string& name, Expr* out);
    bool Resolve(Scope& scope, const std::string& qualifier, const std::string& name, Expr* out);
    bool ColumnOf(const ScopeTable& table, const std::string& name, Expr* out);
    bool Compare(Expr& left, const std::string& op, Expr& right, Expr* out);
    // The SQL of e where a value of type (for field) is expected; strict for stored values.
    bool Place(Expr& e, int type, const std::string& field, int length, bool strict, std::string* sql);
    bool LiteralValue(const Expr& e, int type, const std::string& field, int length, bool strict, Value* out);
    bool Assign(Expr& e, const ColumnInfo& column, std::string* sql);

    Session& session_;
    const std::string& text_;
    std::vector<Token> tokens_;
    std::vector<std::string> lower_;
    std::size_t pos_ = 0;
    std::vector<Value> params_;
    std::vector<ParamSlot> slots_; // where each of params_ comes from
    std::vector<bool> pinned_;     // per literal: its text shaped the translation
    bool translated_ = false;      // translation_ holds the statement's translation
    CachedStatement translation_;
    std::string error_;
    bool stale_ = false;
    int kind_ = 0; // MSQL_ERR_... when the backend's failure tells it; else the text does
    std::vector<ColumnInfo> computedColumns_; // columns assigned a computed value, for range errors
    int depth_ = 0;
};

} // namespace engine

#endif
