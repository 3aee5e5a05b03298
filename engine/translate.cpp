// Translation of the mSQL 2 dialect: a recursive-descent parser over the tokenizer's tokens that
// checks names and values against the catalog and writes the neutral SQL the backend runs. Every
// literal becomes a numbered parameter, so statements that differ only in values share one text.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "engine/engine.h"
#include "engine/tokenizer.h"
#include "engine/types.h"
#include "msql/result_builder.h"

namespace engine {
namespace {

const int kMaxColumns = 75;
const int kMaxDepth = 200;

std::string Quote(const std::string& name) {
    return "\"" + name + "\"";
}

// The name under which the backend keeps index `index` of `table` (index names are per table).
std::string IndexObjectName(const std::string& table, const std::string& index) {
    return "_i:" + table + ":" + index;
}

int TypeClass(int type) {
    switch (type) {
    case kInt:
    case kUint:
    case kReal:
    case kMoney:
        return 1;
    case kChar:
    case kText:
        return 2;
    case kDate:
        return 3;
    case kTime:
        return 4;
    default:
        return 0;
    }
}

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
};

// A column of a SELECT's result.
struct OutColumn {
    std::string name;
    std::string table;
    bool hasTable = false;
    int type = 0; // 0: settled by the values
    int length = 0;
    int flags = 0;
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

// Formats the rows of a SELECT into a result in mSQL's text forms.
class ResultSink : public RowSink {
  public:
    ResultSink(msql::ResultBuilder& builder, const std::vector<OutColumn>& columns)
        : builder_(builder), columns_(columns), values_(columns.size()), lengths_(columns.size()),
          buffers_(columns.size() * 32), settled_(columns.size()) {
        for (std::size_t i = 0; i < columns.size(); i++) {
            settled_[i] = columns[i].type;
            if (!columns[i].type)
                lengthSeen_.push_back(0);
            else
                lengthSeen_.push_back(-1);
        }
    }

    bool Row(const Cell* cells, int count) override {
        std::size_t n = columns_.size() < static_cast<std::size_t>(count) ? columns_.size() : count;
        for (std::size_t i = 0; i < columns_.size(); i++) {
            values_[i] = nullptr;
            lengths_[i] = 0;
            if (i >= n) continue;
            const Cell& cell = cells[i];
            char* buf = &buffers_[i * 32];
            int type = columns_[i].type;
            switch (cell.kind) {
            case Value::Null:
                break;
            case Value::Int:
                values_[i] = buf;
                if (type == kDate)
                    lengths_[i] = FormatDate(cell.i, buf);
                else if (type == kTime)
                    lengths_[i] = FormatTime(cell.i, buf);
                else if (type == kMoney)
                    lengths_[i] = FormatMoney(cell.i, buf);
                else if (type == kReal)
                    lengths_[i] = FormatReal(static_cast<double>(cell.i), buf);
                else
                    lengths_[i] = FormatInt(cell.i, buf);
                Settle(i, kInt);
                break;
            case Value::Real:
                values_[i] = buf;
                if (type == kMoney)
                    lengths_[i] = FormatMoney(std::llround(cell.r), buf);
                else if (type == kDate || type == kTime)
                    lengths_[i] = (type == kDate ? FormatDate : FormatTime)(std::llround(cell.r), buf);
                else
                    lengths_[i] = FormatReal(cell.r, buf);
                Settle(i, kReal);
                break;
            case Value::Text:
                values_[i] = cell.text;
                lengths_[i] = cell.length;
                Settle(i, kChar);
                break;
            }
            if (lengthSeen_[i] >= 0 && static_cast<long long>(lengths_[i]) > lengthSeen_[i])
                lengthSeen_[i] = static_cast<long long>(lengths_[i]);
        }
        builder_.AddRow(values_.data(), lengths_.data());
        rows_++;
        return builder_.ok();
    }

    // Gives computed fields the kind of their values: int, real or char.
    void SettleFields() {
        for (std::size_t i = 0; i < columns_.size(); i++) {
            if (columns_[i].type) continue;
            m_field* field = builder_.FieldAt(static_cast<int>(i));
            if (!field) continue;
            field->type = settled_[i] ? settled_[i] : kChar;
            if (field->type == kChar)
                field->length = static_cast<std::int32_t>(lengthSeen_[i]);
            else
                field->length = FixedLength(field->type);
        }
    }
    std::int64_t rows() const { return rows_; }

  private:
    void Settle(std::size_t i, int kind) {
        if (columns_[i].type) return;
        if (!settled_[i])
            settled_[i] = kind;
        else if (settled_[i] != kind)
            settled_[i] = (settled_[i] == kChar || kind == kChar) ? kChar : kReal;
    }
    msql::ResultBuilder& builder_;
    const std::vector<OutColumn>& columns_;
    std::vector<const char*> values_;
    std::vector<std::size_t> lengths_;
    std::vector<char> buffers_;
    std::vector<int> settled_;
    std::vector<long long> lengthSeen_;
    std::int64_t rows_ = 0;
};

class Parser {
  public:
    Parser(Session& session, const std::string& text) : session_(session), text_(text) {}

    int Run(m_result** result, std::string* error);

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
    std::string Param(Value v) {
        params_.push_back(std::move(v));
        return "?" + std::to_string(params_.size());
    }

    // Statements.
    bool Select(const Scope* parent, std::string* sql, std::vector<OutColumn>* columns);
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
    int Ddl(const std::vector<std::pair<std::string, std::vector<Value>>>& steps);

    // Expressions.
    bool Chain(Scope& scope, Expr* out, const char* keyword, const char* sqlOperator,
               bool (Parser::*operand)(Scope&, Expr*));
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
    std::string error_;
    int depth_ = 0;
};

bool Parser::LiteralValue(const Expr& e, int type, const std::string& field, int length, bool strict,
                          Value* out) {
    const std::string wrongType = "Literal value for '" + field + "' is wrong type";
    const std::string& text = e.literal.text;
    if (e.literal.kind == Token::String) {
        switch (type) {
        case kInt:
        case kUint:
        case kReal:
        case kMoney:
            return Fail(wrongType);
        case kDate: {
            std::int64_t days;
            if (!ParseDate(text, &days)) return Fail("Invalid date format");
            *out = Value::MakeInt(days);
            return true;
        }
        case kTime: {
            std::int64_t seconds;
            if (!ParseTime(text, &seconds)) return Fail("Invalid time format");
            *out = Value::MakeInt(seconds);
            return true;
        }
        case kChar:
            if (strict && text.size() > static_cast<std::size_t>(length))
                return Fail("Value for \"" + field + "\" is too large");
            break;
        default:
            break;
        }
        *out = Value::MakeText(text);
        return true;
    }
    // A number, possibly negated.
    bool integral = text.find_first_of(".eE") == std::string::npos;
    std::int64_t whole = 0;
    bool fits = false;
    if (integral) {
        auto res = std::from_chars(text.data(), text.data() + text.size(), whole);
        fits = res.ec == std::errc() && res.ptr == text.data() + text.size();
        if (e.negative) whole = -whole;
    }
    double real = std::strtod(text.c_str(), nullptr) * (e.negative ? -1 : 1);
    const std::string outOfRange = "Value for \"" + field + "\" is out of range";
    switch (type) {
    case kChar:
    case kText:
    case kDate:
    case kTime:
        return Fail(wrongType);
    case kInt:
    case kUint:
        if (!integral && strict) return Fail(wrongType);
        if (strict) {
            std::int64_t low = type == kInt ? INT32_MIN : 0;
            std::int64_t high = type == kInt ? INT32_MAX : static_cast<std::int64_t>(UINT32_MAX);
            if (!fits || whole < low || whole > high) return Fail(outOfRange);
        }
        *out = integral && fits ? Value::MakeInt(whole) : Value::MakeReal(real);
        return true;
    case kReal:
        *out = Value::MakeReal(real);
        return true;
    case kMoney: {
        std::int64_t cents;
        if (!ParseMoney(text, e.negative, &cents)) {
            if (strict) return Fail(text.find_first_of("eE") != std::string::npos ? wrongType : outOfRange);
            *out = Value::MakeReal(std::round(real * 100));
            return true;
        }
        *out = Value::MakeInt(cents);
        return true;
    }
    default:
        *out = integral && fits ? Value::MakeInt(whole) : Value::MakeReal(real);
        return true;
    }
}

bool Parser::Place(Expr& e, int type, const std::string& field, int length, bool strict, std::string* sql) {
    if (e.kind == Expr::Null) {
        *sql = "NULL";
        return true;
    }
    if (e.kind != Expr::Literal) {
        *sql = e.sql;
        return true;
    }
    Value value;
    if (!LiteralValue(e, type, field, length, strict, &value)) return false;
    *sql = Param(std::move(value));
    return true;
}

bool Parser::Assign(Expr& e, const ColumnInfo& column, std::string* sql) {
    if (e.kind == Expr::Null && column.notNull) return Fail("Field \"" + column.name + "\" cannot be null");
    if (e.kind == Expr::Column || e.kind == Expr::Computed) {
        int a = TypeClass(e.type), b = TypeClass(column.type);
        if (a && b && a != b) return Fail("Literal value for '" + column.name + "' is wrong type");
    }
    return Place(e, column.type, column.name, column.length, true, sql);
}

// ---- expressions ----

// A chain of operands joined by one logical keyword: "a OR b OR c", read by operand().
bool Parser::Chain(Scope& scope, Expr* out, const char* keyword, const char* sqlOperator,
                   bool (Parser::*operand)(Scope&, Expr*)) {
    if (!(this->*operand)(scope, out)) return false;
    while (Accept(keyword)) {
        Expr right;
        if (!(this->*operand)(scope, &right)) return false;
        std::string l, r;
        if (!Place(*out, 0, out->name, 0, false, &l) || !Place(right, 0, right.name, 0, false, &r))
            return false;
        out->sql = l + sqlOperator + r;
        out->kind = Expr::Computed;
        out->type = kInt;
        out->end = right.end;
    }
    return true;
}

bool Parser::Or(Scope& scope, Expr* out) { return Chain(scope, out, "or", " OR ", &Parser::And); }

bool Parser::And(Scope& scope, Expr* out) { return Chain(scope, out, "and", " AND ", &Parser::Not); }

bool Parser::Not(Scope& scope, Expr* out) {
    if (IsWord("not") && !IsWord("exists", 1)) {
        if (depth_ + 1 > kMaxDepth) return Fail("Query too deeply nested");
        depth_++;
        struct Undo {
            int& d;
            ~Undo() { --d; }
        } undo{depth_};
        std::size_t begin = Peek().offset;
        pos_++;
        Expr inner;
        if (!Not(scope, &inner)) return false;
        std::string sql;
        if (!Place(inner, 0, inner.name, 0, false, &sql)) return false;
        *out = Expr();
        out->sql = "NOT " + sql;
        out->type = kInt;
        out->begin = begin;
        out->end = inner.end;
        return true;
    }
    return Predicate(scope, out);
}

bool Parser::Compare(Expr& left, const std::string& op, Expr& right, Expr* out) {
    Expr result;
    result.type = kInt;
    result.begin = left.begin;
    result.end = right.end;
    if (left.kind == Expr::Null || right.kind == Expr::Null) {
        // mSQL: "= NULL" tests for NULL, "<> NULL" for a value; any other comparison with NULL is false.
        if (left.kind == Expr::Null && right.kind == Expr::Null) {
            result.sql = op == "=" ? "1" : "0";
        } else {
            Expr& other = left.kind == Expr::Null ? right : left;
            std::string sql;
            if (!Place(other, 0, other.name, 0, false, &sql)) return false;
            if (op == "=")
                result.sql = "(" + sql + " IS NULL)";
            else if (op == "<>")
                result.sql = "(" + sql + " IS NOT NULL)";
            else
                result.sql = "0";
        }
        *out = result;
        return true;
    }
    std::string l, r;
    if (!Place(left, right.type, right.name, right.length, false, &l)) return false;
    if (!Place(right, left.type, left.name, left.length, false, &r)) return false;
    if (left.kind != Expr::Literal && right.kind != Expr::Literal) {
        int a = TypeClass(left.type), b = TypeClass(right.type);
        if (a && b && a != b)
            return Fail("Incompatible types in comparison of \"" + left.name + "\" and \"" + right.name +
                        "\"");
        if (a == 1 && b == 1 && (left.type == kMoney) != (right.type == kMoney)) {
            if (left.type == kMoney)
                l = "(" + l + " / 100.0)";
            else
                r = "(" + r + " / 100.0)";
        }
    }
    result.sql = l + " " + op + " " + r;
    *out = result;
    return true;
}

bool Parser::Predicate(Scope& scope, Expr* out) {
    Expr left;
    if (!Additive(scope, &left)) return false;
    const Token& t = Peek();
    if (t.kind == Token::Symbol && (t.text == "=" || t.text == "<>" || t.text == "<" || t.text == ">" ||
                                    t.text == "<=" || t.text == ">=")) {
        std::string op = t.text;
        pos_++;
        Expr right;
        if (!Additive(scope, &right)) return false;
        return Compare(left, op, right, out);
    }
    bool negated = false;
    if (IsWord("not") && (IsWord("like", 1) || IsWord("clike", 1) || IsWord("rlike", 1) ||
                          IsWord("slike", 1) || IsWord("in", 1) || IsWord("between", 1))) {
        negated = true;
        pos_++;
    }
    static const char* const patterns[] = {"like", "clike", "rlike", "slike"};
    for (const char* word : patterns) {
        if (!Accept(word)) continue;
        if (left.kind == Expr::Column && TypeClass(left.type) != 2)
            return Fail("Can't perform " + Lower(word) + " on non-text field \"" + left.name + "\"");
        Expr right;
        if (!Additive(scope, &right)) return false;
        std::string l, r;
        if (!Place(left, kText, left.name, 0, false, &l) || !Place(right, kText, left.name, 0, false, &r))
            return false;
        *out = Expr();
        out->sql = std::string(negated ? "NOT " : "") + "msql_" + word + "(" + l + ", " + r + ")";
        out->type = kInt;
        out->begin = left.begin;
        out->end = right.end;
        return true;
    }
    if (Accept("is")) {
        bool isNot = Accept("not");
        if (!Expect("null")) return false;
        std::string l;
        if (!Place(left, 0, left.name, 0, false, &l)) return false;
        *out = Expr();
        out->sql = "(" + l + (isNot ? " IS NOT NULL)" : " IS NULL)");
        out->type = kInt;
        out->begin = left.begin;
        out->end = Peek().offset;
        return true;
    }
    if (Accept("in")) {
        if (!ExpectSym("(")) return false;
        std::string l;
        if (!Place(left, 0, left.name, 0, false, &l)) return false;
        std::string list;
        if (IsWord("select")) {
            std::vector<OutColumn> ignored;
            if (!Select(&scope, &list, &ignored)) return false;
        } else {
            do {
                Expr item;
                if (!Additive(scope, &item)) return false;
                std::string sql;
                if (!Place(item, left.type, left.name, left.length, false, &sql)) return false;
                if (!list.empty()) list += ", ";
                list += sql;
            } while (AcceptSym(","));
        }
        if (!ExpectSym(")")) return false;
        *out = Expr();
        out->sql = l + (negated ? " NOT IN (" : " IN (") + list + ")";
        out->type = kInt;
        out->begin = left.begin;
        return true;
    }
    if (Accept("between")) {
        Expr low, high;
        if (!Additive(scope, &low) || !Expect("and") || !Additive(scope, &high)) return false;
        std::string l, a, b;
        if (!Place(left, 0, left.name, 0, false, &l) ||
            !Place(low, left.type, left.name, left.length, false, &a) ||
            !Place(high, left.type, left.name, left.length, false, &b))
            return false;
        *out = Expr();
        out->sql = l + (negated ? " NOT BETWEEN " : " BETWEEN ") + a + " AND " + b;
        out->type = kInt;
        out->begin = left.begin;
        out->end = high.end;
        return true;
    }
    if (negated) return SyntaxError();
    *out = left;
    return true;
}

bool Parser::Additive(Scope& scope, Expr* out) {
    if (!Multiplicative(scope, out)) return false;
    while (IsSym("+") || IsSym("-") || IsSym("||")) {
        std::string op = Peek().text;
        pos_++;
        Expr right;
        if (!Multiplicative(scope, &right)) return false;
        std::string l, r;
        bool numeric = op != "||";
        int lt = numeric && TypeClass(right.type) == 1 ? right.type : 0;
        int rt = numeric && TypeClass(out->type) == 1 ? out->type : 0;
        if (!Place(*out, lt, right.name, 0, false, &l) || !Place(right, rt, out->name, 0, false, &r))
            return false;
        Expr result;
        result.sql = l + " " + op + " " + r;
        result.type =
            numeric && (out->type == kMoney || right.type == kMoney) ? kMoney : (numeric ? 0 : kChar);
        if (result.type == kChar) result.type = 0;
        result.begin = out->begin;
        result.end = right.end;
        *out = result;
    }
    return true;
}

bool Parser::Multiplicative(Scope& scope, Expr* out) {
    if (!Unary(scope, out)) return false;
    while (IsSym("*") || IsSym("/") || IsSym("%")) {
        std::string op = Peek().text;
        pos_++;
        Expr right;
        if (!Unary(scope, &right)) return false;
        std::string l, r;
        if (!Place(*out, 0, out->name, 0, false, &l) || !Place(right, 0, right.name, 0, false, &r))
            return false;
        Expr result;
        result.sql = l + " " + op + " " + r;
        bool money = (out->type == kMoney) != (right.type == kMoney) && op != "%";
        result.type = money && (op == "*" || out->type == kMoney) ? kMoney : 0;
        result.begin = out->begin;
        result.end = right.end;
        *out = result;
    }
    return true;
}

bool Parser::Unary(Scope& scope, Expr* out) {
    // Nesting (parentheses, subqueries, NOT, signs) all passes here: bound it, so that no statement
    // can exhaust the stack.
    struct Depth {
        int& d;
        explicit Depth(int& depth) : d(++depth) {}
        ~Depth() { --d; }
    } depth(depth_);
    if (depth_ > kMaxDepth) return Fail("Query too deeply nested");
    if (IsSym("-") || IsSym("+")) {
        bool minus = IsSym("-");
        std::size_t begin = Peek().offset;
        pos_++;
        if (Peek().kind == Token::Number) {
            if (!Primary(scope, out)) return false;
            out->negative = minus != out->negative;
            out->begin = begin;
            return true;
        }
        Expr inner;
        if (!Unary(scope, &inner)) return false;
        std::string sql;
        if (!Place(inner, 0, inner.name, 0, false, &sql)) return false;
        *out = Expr();
        out->sql = (minus ? "-" : "+") + sql;
        out->type = TypeClass(inner.type) == 1 ? inner.type : 0;
        out->begin = begin;
        out->end = inner.end;
        return true;
    }
    return Primary(scope, out);
}

bool Parser::Primary(Scope& scope, Expr* out) {
    const Token& t = Peek();
    *out = Expr();
    out->begin = t.offset;
    out->end = t.end;
    if (t.kind == Token::Number || t.kind == Token::String) {
        out->kind = Expr::Literal;
        out->literal = t;
        out->type = 0;
        pos_++;
        return true;
    }
    if (t.kind == Token::Symbol) {
        if (t.text != "(") return SyntaxError();
        pos_++;
        if (IsWord("select")) {
            std::string sql;
            std::vector<OutColumn> columns;
            if (!Select(&scope, &sql, &columns)) return false;
            out->sql = "(" + sql + ")";
            if (columns.size() == 1) {
                out->type = columns[0].type;
                out->length = columns[0].length;
            }
        } else {
            if (!Or(scope, out)) return false;
            if (out->kind != Expr::Literal && out->kind != Expr::Null) out->sql = "(" + out->sql + ")";
        }
        out->begin = t.offset;
        out->end = Peek().end;
        return ExpectSym(")");
    }
    if (t.kind != Token::Name) return SyntaxError();
    const std::string word = LowerAt(pos_);
    if (word == "null") {
        out->kind = Expr::Null;
        pos_++;
        return true;
    }
    if (word == "exists" && IsSym("(", 1)) {
        pos_ += 2;
        std::string sql;
        std::vector<OutColumn> columns;
        if (!Select(&scope, &sql, &columns)) return false;
        out->sql = "EXISTS (" + sql + ")";
        out->type = kInt;
        out->end = Peek().end;
        return ExpectSym(")");
    }
    if (word[0] == '_') {
        pos_++;
        return SystemVariable(scope, "", word, out);
    }
    if (IsSym("(", 1)) {
        // A function of the backend (an extension of the dialect).
        if (!ValidName(word) && word != "left" && word != "right" && word != "replace") return SyntaxError();
        pos_ += 2;
        std::string args;
        Expr first;
        int count = 0;
        if (AcceptSym("*")) {
            args = "*";
        } else if (!IsSym(")")) {
            bool distinct = Accept("distinct");
            do {
                Expr arg;
                if (!Or(scope, &arg)) return false;
                std::string sql;
                if (!Place(arg, 0, arg.name, 0, false, &sql)) return false;
                if (count++ == 0) first = arg;
                if (!args.empty()) args += ", ";
                args += sql;
            } while (AcceptSym(","));
            if (distinct) args = "DISTINCT " + args;
        }
        out->end = Peek().end;
        if (!ExpectSym(")")) return false;
        out->sql = word + "(" + args + ")";
        if (word == "count") {
            out->type = kInt;
        } else if ((word == "min" || word == "max") && count == 1 && first.type) {
            out->type = first.type;
            out->length = first.length;
        } else if (word == "sum" && count == 1 && first.type == kMoney) {
            out->type = kMoney;
        }
        return true;
    }
    std::string qualifier, name = word;
    pos_++;
    if (IsSym(".")) {
        pos_++;
        if (Peek().kind != Token::Name) return SyntaxError();
        qualifier = word;
        name = LowerAt(pos_);
        out->end = Peek().end;
        pos_++;
        if (name[0] == '_') return SystemVariable(scope, qualifier, name, out);
    } else if (!ValidName(word) && word.size() <= 35) {
        pos_--;
        return SyntaxError();
    }
    return Resolve(scope, qualifier, name, out);
}

bool Parser::SystemVariable(Scope& scope, const std::string& qualifier, const std::string& name, Expr* out) {
    std::size_t begin = out->begin, end = out->end;
    if (name == kRowIdColumn || name == kTimestampColumn) return Resolve(scope, qualifier, name, out);
    if (!qualifier.empty()) return Fail("Unknown system variable \"" + name + "\"");
    *out = Expr();
    out->begin = begin;
    out->end = end;
    out->name = name;
    if (name == "_sysdate") {
        out->sql = Param(Value::MakeInt(Today()));
        out->type = kDate;
    } else if (name == "_systime") {
        out->sql = Param(Value::MakeInt(NowTimeOfDay()));
        out->type = kTime;
    } else if (name == "_user") {
        out->sql = Param(Value::MakeText(session_.user()));
        out->type = kChar;
        out->length = static_cast<int>(session_.user().size());
    } else if (name == "_seq") {
        return Fail("_seq is only valid as \"select _seq from table\"");
    } else {
        return Fail("Unknown system variable \"" + name + "\"");
    }
    return true;
}

bool Parser::ColumnOf(const ScopeTable& table, const std::string& name, Expr* out) {
    std::size_t begin = out->begin, end = out->end;
    *out = Expr();
    out->begin = begin;
    out->end = end;
    out->kind = Expr::Column;
    out->name = name;
    out->table = table.info->name;
    out->sql = Quote(table.ref) + "." + Quote(name);
    if (name == kRowIdColumn || name == kTimestampColumn) {
        out->type = kInt;
        out->length = 4;
        return true;
    }
    const ColumnInfo* column = table.info->Find(name);
    if (!column) return false;
    out->type = column->type;
    out->length = column->length;
    out->notNull = column->notNull;
    return true;
}

bool Parser::Resolve(Scope& scope, const std::string& qualifier, const std::string& name, Expr* out) {
    for (Scope* s = &scope; s; s = const_cast<Scope*>(s->parent)) {
        if (!qualifier.empty()) {
            const ScopeTable* found = nullptr;
            for (const ScopeTable& t : s->tables)
                if (t.ref == qualifier) found = &t;
            if (!found) {
                int named = 0;
                for (const ScopeTable& t : s->tables)
                    if (t.info->name == qualifier) {
                        found = &t;
                        named++;
                    }
                if (named > 1) found = nullptr;
            }
            if (!found) continue;
            if (!ColumnOf(*found, name, out))
                return Fail("Unknown field \"" + found->info->name + "." + name + "\"");
            return true;
        }
        int matches = 0;
        Expr candidate;
        for (const ScopeTable& t : s->tables) {
            Expr e;
            e.begin = out->begin;
            e.end = out->end;
            if (!ColumnOf(t, name, &e)) continue;
            if (matches++ == 0) candidate = e;
            if (name[0] == '_') break; // system columns belong to the first table
        }
        if (matches > 1) return Fail("Field \"" + name + "\" is ambiguous");
        if (matches == 1) {
            *out = candidate;
            return true;
        }
        if (s == &scope) {
            for (const std::string& alias : s->aliases) {
                if (alias == name) {
                    std::size_t begin = out->begin, end = out->end;
                    *out = Expr();
                    out->sql = Quote(alias);
                    out->name = alias;
                    out->begin = begin;
                    out->end = end;
                    return true;
                }
            }
        }
    }
    if (!qualifier.empty()) return Fail("Unknown table \"" + qualifier + "\"");
    if (!scope.tables.empty())
        return Fail("Unknown field \"" + scope.tables[0].info->name + "." + name + "\"");
    return Fail("Unknown field \"" + name + "\"");
}

// ---- SELECT ----

bool Parser::Select(const Scope* parent, std::string* sql, std::vector<OutColumn>* columns) {
    if (!Expect("select")) return false;
    bool distinct = Accept("distinct");
    if (!distinct) Accept("all");
    // The select list names columns of the tables that follow it: read FROM first.
    std::size_t listStart = pos_;
    int depth = 0;
    while (Peek().kind != Token::End) {
        if (IsSym("(")) depth++;
        if (IsSym(")")) {
            if (depth == 0) break;
            depth--;
        }
        if (depth == 0 && (IsWord("from") || IsWord("where") || IsWord("order") || IsWord("limit") ||
                           IsWord("group") || IsWord("having") || IsSym(";")))
            break;
        pos_++;
    }
    std::size_t listEnd = pos_;
    if (listEnd == listStart) return SyntaxError();
    Scope scope;
    scope.parent = parent;
    std::string from;
    if (Accept("from")) {
        do {
            std::string name;
            std::shared_ptr<const TableInfo> info;
            if (!ExpectTable(&info, &name)) return false;
            ScopeTable table{name, info};
            if (AcceptSym("=") || Accept("as") || (Peek().kind == Token::Name && ValidName(LowerAt(pos_)))) {
                if (Peek().kind != Token::Name || !ValidName(LowerAt(pos_))) return SyntaxError();
                table.ref = LowerAt(pos_++);
            }
            for (const ScopeTable& other : scope.tables)
                if (other.ref == table.ref)
                    return Fail("Table \"" + table.ref + "\" appears twice without an alias");
            if (!from.empty()) from += ", ";
            from += Quote(name);
            if (table.ref != name) from += " AS " + Quote(table.ref);
            scope.tables.push_back(std::move(table));
        } while (AcceptSym(","));
    }
    std::size_t afterFrom = pos_;

    // The select list.
    pos_ = listStart;
    std::string list;
    columns->clear();
    do {
        if (!list.empty()) list += ", ";
        bool star = IsSym("*");
        bool tableStar = Peek().kind == Token::Name && IsSym(".", 1) && IsSym("*", 2);
        if (star || tableStar) {
            std::string qualifier = tableStar ? LowerAt(pos_) : "";
            pos_ += star ? 1 : 3;
            bool any = false;
            for (const ScopeTable& t : scope.tables) {
                if (tableStar && t.ref != qualifier) continue;
                any = true;
                for (const ColumnInfo& c : t.info->columns) {
                    if (!list.empty() && list.back() != ' ') list += ", ";
                    list += Quote(t.ref) + "." + Quote(c.name);
                    columns->push_back(OutColumn{c.name, t.info->name, true, c.type, c.length,
                                                 c.notNull ? NOT_NULL_FLAG : 0});
                }
            }
            if (!any) return tableStar ? Fail("Unknown table \"" + qualifier + "\"") : SyntaxError();
            continue;
        }
        Expr e;
        if (!Or(scope, &e)) return false;
        std::string alias;
        if (Accept("as") || (Peek().kind == Token::Name && ValidName(LowerAt(pos_)) && pos_ < listEnd)) {
            if (Peek().kind != Token::Name) return SyntaxError();
            alias = LowerAt(pos_++);
            scope.aliases.push_back(alias);
        }
        OutColumn out;
        std::string itemSql;
        if (e.kind == Expr::Literal) {
            if (!Place(e, 0, "", 0, false, &itemSql)) return false;
            out.type = e.literal.kind == Token::String ? kChar : 0;
            out.length = static_cast<int>(e.literal.text.size());
        } else {
            itemSql = e.kind == Expr::Null ? "NULL" : e.sql;
            out.type = e.type;
            out.length = e.length ? e.length : (e.type ? FixedLength(e.type) : 0);
        }
        if (e.kind == Expr::Column) {
            out.name = e.name;
            out.table = e.table;
            out.hasTable = true;
            out.flags = e.notNull ? NOT_NULL_FLAG : 0;
        } else {
            out.name = e.name.empty() || e.name[0] != '_' ? text_.substr(e.begin, e.end - e.begin) : e.name;
        }
        if (!alias.empty()) out.name = alias;
        list += itemSql;
        if (!alias.empty()) list += " AS " + Quote(alias);
        columns->push_back(std::move(out));
    } while (AcceptSym(","));
    if (pos_ != listEnd) return SyntaxError();
    pos_ = afterFrom;

    std::string tail;
    if (Accept("where")) {
        Expr condition;
        std::string sql;
        if (!Or(scope, &condition) || !Place(condition, 0, "", 0, false, &sql)) return false;
        tail += " WHERE " + sql;
    }
    if (Accept("group")) {
        if (!Expect("by")) return false;
        std::string group;
        do {
            Expr e;
            std::string s;
            if (!Additive(scope, &e) || !Place(e, 0, "", 0, false, &s)) return false;
            group += (group.empty() ? "" : ", ") + s;
        } while (AcceptSym(","));
        tail += " GROUP BY " + group;
        if (Accept("having")) {
            Expr condition;
            std::string s;
            if (!Or(scope, &condition) || !Place(condition, 0, "", 0, false, &s)) return false;
            tail += " HAVING " + s;
        }
    }
    if (Accept("order")) {
        if (!Expect("by")) return false;
        std::string order;
        do {
            std::string item;
            if (Peek().kind == Token::Number && (IsSym(",", 1) || Peek(1).kind != Token::Symbol)) {
                const std::string& n = Peek().text;
                if (n.find_first_not_of("0123456789") != std::string::npos) return SyntaxError();
                long position = std::strtol(n.c_str(), nullptr, 10);
                if (position < 1 || static_cast<std::size_t>(position) > columns->size())
                    return Fail("Bad order column " + n);
                item = std::to_string(position);
                pos_++;
            } else {
                Expr e;
                if (!Additive(scope, &e) || !Place(e, 0, "", 0, false, &item)) return false;
            }
            if (Accept("desc"))
                item += " DESC";
            else if (Accept("asc"))
                item += " ASC";
            order += (order.empty() ? "" : ", ") + item;
        } while (AcceptSym(","));
        tail += " ORDER BY " + order;
    }
    if (Accept("limit")) {
        auto number = [&](std::string* out) {
            if (Peek().kind != Token::Number ||
                Peek().text.find_first_not_of("0123456789") != std::string::npos || Peek().text.size() > 18)
                return SyntaxError();
            *out = Peek().text;
            pos_++;
            return true;
        };
        std::string limit, offset;
        if (!number(&limit)) return false;
        if (Accept("offset") && !number(&offset)) return false;
        tail += " LIMIT " + limit;
        if (!offset.empty()) tail += " OFFSET " + offset;
    }
    *sql = std::string("SELECT ") + (distinct ? "DISTINCT " : "") + list +
           (from.empty() ? "" : " FROM " + from) + tail;
    return true;
}

// ---- running statements ----

bool Parser::Exec(const std::string& sql, RowSink* sink, std::int64_t* changes) {
    Status status = session_.backend().Execute(sql, params_, sink, changes);
    if (status.ok()) return true;
    switch (status.code) {
    case Status::Unique:
        return Fail("Non unique value for unique index");
    case Status::NotNull:
        return Fail("Field \"" + status.detail + "\" cannot be null");
    case Status::Check:
        return Fail("Value for \"" + status.detail + "\" is too large");
    default:
        return Fail(status.message);
    }
}

int Parser::RunSelect(m_result** result) {
    std::string sql;
    std::vector<OutColumn> columns;
    if (!Select(nullptr, &sql, &columns) || !EndOfStatement()) return -1;
    msql::ResultBuilder builder;
    for (const OutColumn& c : columns)
        builder.AddField(c.name.c_str(), c.hasTable ? c.table.c_str() : nullptr, c.type ? c.type : kChar,
                         c.length, c.flags);
    ResultSink sink(builder, columns);
    if (!Exec(sql, &sink, nullptr)) return -1;
    if (!builder.ok()) return Fail("Out of memory"), -1;
    sink.SettleFields();
    std::int64_t rows = sink.rows();
    *result = builder.Release();
    if (!*result) return Fail("Out of memory"), -1;
    return static_cast<int>(rows);
}

// "SELECT _seq FROM t": the current value of t's sequence, which then advances by its step.
int Parser::RunSequenceSelect(m_result** result) {
    pos_ += 3; // select _seq from
    std::string name;
    std::shared_ptr<const TableInfo> info;
    if (!ExpectTable(&info, &name) || !EndOfStatement()) return -1;
    Backend& backend = session_.backend();
    Status status = backend.BeginWrite();
    if (!status.ok()) return Fail(status.message), -1;
    struct One : RowSink {
        bool found = false, defined = false;
        std::int64_t step = 0, value = 0;
        bool Row(const Cell* cells, int) override {
            found = true;
            defined = cells[0].kind == Value::Int;
            step = cells[0].i;
            value = cells[1].i;
            return false;
        }
    } seq;
    status = backend.Execute("SELECT seq_step, seq_value FROM \"" + std::string(kCatalogTables) +
                                 "\" WHERE name = ?1",
                             {Value::MakeText(name)}, &seq, nullptr);
    if (status.ok() && seq.defined)
        status = backend.Execute(
            "UPDATE \"" + std::string(kCatalogTables) + "\" SET seq_value = ?1 WHERE name = ?2",
            {Value::MakeInt(seq.value + seq.step), Value::MakeText(name)}, nullptr, nullptr);
    if (status.ok() && seq.defined) status = backend.Commit();
    if (!status.ok() || !seq.defined) {
        backend.Rollback();
        return Fail(status.ok() ? "No sequence defined on \"" + name + "\"" : status.message), -1;
    }
    msql::ResultBuilder builder;
    builder.AddField("_seq", name.c_str(), kInt, 4, 0);
    char buf[32];
    const char* value = buf;
    std::size_t length = FormatInt(seq.value, buf);
    builder.AddRow(&value, &length);
    *result = builder.Release();
    if (!*result) return Fail("Out of memory"), -1;
    return 1;
}

int Parser::RunChange(const std::string& sql) {
    std::int64_t changes = 0;
    if (!Exec(sql, nullptr, &changes)) return -1;
    return static_cast<int>(changes);
}

int Parser::RunInsert() {
    pos_++; // insert
    std::string name;
    std::shared_ptr<const TableInfo> info;
    if (!Expect("into") || !ExpectTable(&info, &name)) return -1;
    std::vector<int> order; // the column of each value
    if (AcceptSym("(")) {
        do {
            if (Peek().kind != Token::Name) return SyntaxError(), -1;
            std::string column = LowerAt(pos_++);
            int index = -1;
            for (std::size_t i = 0; i < info->columns.size(); i++)
                if (info->columns[i].name == column) index = static_cast<int>(i);
            if (index < 0) return Fail("Unknown field \"" + name + "." + column + "\""), -1;
            for (int seen : order)
                if (seen == index) return Fail("Field \"" + column + "\" specified twice"), -1;
            order.push_back(index);
        } while (AcceptSym(","));
        if (!ExpectSym(")")) return -1;
    } else {
        for (std::size_t i = 0; i < info->columns.size(); i++)
            order.push_back(static_cast<int>(i));
    }
    if (!Expect("values") || !ExpectSym("(")) return -1;
    Scope scope; // values name no columns
    std::vector<std::string> values(info->columns.size());
    std::vector<bool> given(info->columns.size(), false);
    std::size_t count = 0;
    do {
        Expr e;
        if (!Additive(scope, &e)) return -1;
        if (count >= order.size()) return Fail("Too many values for table \"" + name + "\""), -1;
        const ColumnInfo& column = info->columns[static_cast<std::size_t>(order[count])];
        if (!Assign(e, column, &values[static_cast<std::size_t>(order[count])])) return -1;
        given[static_cast<std::size_t>(order[count])] = true;
        count++;
    } while (AcceptSym(","));
    if (!ExpectSym(")") || !EndOfStatement()) return -1;
    if (count != order.size()) return Fail("Too few values for table \"" + name + "\""), -1;
    std::string columnsSql = Quote(kTimestampColumn), valuesSql = Param(Value::MakeInt(std::time(nullptr)));
    for (std::size_t i = 0; i < info->columns.size(); i++) {
        const ColumnInfo& column = info->columns[i];
        if (!given[i]) {
            if (column.notNull) return Fail("Field \"" + column.name + "\" cannot be null"), -1;
            values[i] = Param(Value::MakeNull());
        }
        columnsSql += ", " + Quote(column.name);
        valuesSql += ", " + values[i];
    }
    return RunChange("INSERT INTO " + Quote(name) + " (" + columnsSql + ") VALUES (" + valuesSql + ")");
}

int Parser::RunUpdate() {
    pos_++; // update
    std::string name;
    std::shared_ptr<const TableInfo> info;
    if (!ExpectTable(&info, &name) || !Expect("set")) return -1;
    Scope scope;
    scope.tables.push_back(ScopeTable{name, info});
    std::string sets = Quote(kTimestampColumn) + " = " + Param(Value::MakeInt(std::time(nullptr)));
    std::vector<std::string> seen;
    do {
        if (Peek().kind != Token::Name) return SyntaxError(), -1;
        std::string column = LowerAt(pos_++);
        if (IsSym(".") && column == name) {
            pos_++;
            if (Peek().kind != Token::Name) return SyntaxError(), -1;
            column = LowerAt(pos_++);
        }
        const ColumnInfo* info_column = info->Find(column);
        if (!info_column) return Fail("Unknown field \"" + name + "." + column + "\""), -1;
        for (const std::string& s : seen)
            if (s == column) return Fail("Field \"" + column + "\" specified twice"), -1;
        seen.push_back(column);
        if (!ExpectSym("=")) return -1;
        Expr e;
        std::string sql;
        if (!Additive(scope, &e) || !Assign(e, *info_column, &sql)) return -1;
        sets += ", " + Quote(column) + " = " + sql;
    } while (AcceptSym(","));
    std::string where;
    if (Accept("where")) {
        Expr condition;
        if (!Or(scope, &condition) || !Place(condition, 0, "", 0, false, &where)) return -1;
        where = " WHERE " + where;
    }
    if (!EndOfStatement()) return -1;
    return RunChange("UPDATE " + Quote(name) + " SET " + sets + where);
}

int Parser::RunDelete() {
    pos_++; // delete
    std::string name;
    std::shared_ptr<const TableInfo> info;
    if (!Expect("from") || !ExpectTable(&info, &name)) return -1;
    Scope scope;
    scope.tables.push_back(ScopeTable{name, info});
    std::string where;
    if (Accept("where")) {
        Expr condition;
        if (!Or(scope, &condition) || !Place(condition, 0, "", 0, false, &where)) return -1;
        where = " WHERE " + where;
    }
    if (!EndOfStatement()) return -1;
    return RunChange("DELETE FROM " + Quote(name) + where);
}

// Runs the steps of a change of the schema in one transaction.
int Parser::Ddl(const std::vector<std::pair<std::string, std::vector<Value>>>& steps) {
    Backend& backend = session_.backend();
    Status status = backend.BeginWrite();
    for (const auto& step : steps) {
        if (!status.ok()) break;
        params_ = step.second;
        if (!Exec(step.first, nullptr, nullptr)) {
            backend.Rollback();
            session_.ForgetCatalog();
            return -1;
        }
    }
    if (status.ok()) status = backend.Commit();
    session_.ForgetCatalog();
    if (!status.ok()) {
        backend.Rollback();
        return Fail(status.message), -1;
    }
    return 0;
}

int Parser::RunCreateTable() {
    pos_ += 2; // create table
    std::string name;
    if (!ExpectNewName(&name)) return -1;
    if (!ExpectSym("(")) return -1;
    std::vector<ColumnInfo> columns;
    do {
        ColumnInfo column;
        if (!ExpectNewName(&column.name)) return -1;
        if (Peek().kind != Token::Name) return SyntaxError(), -1;
        column.type = TypeFromName(LowerAt(pos_));
        if (!column.type) return SyntaxError(), -1;
        pos_++;
        if (column.type == kChar || column.type == kText) {
            if (!ExpectSym("(")) return -1;
            const Token& n = Peek();
            if (n.kind != Token::Number || n.text.find_first_not_of("0123456789") != std::string::npos ||
                n.text.size() > 9)
                return SyntaxError(), -1;
            column.length = std::atoi(n.text.c_str());
            if (column.length < 1) return Fail("Invalid length for field \"" + column.name + "\""), -1;
            pos_++;
            if (!ExpectSym(")")) return -1;
        } else {
            column.length = FixedLength(column.type);
        }
        if (Accept("not")) {
            if (!Expect("null")) return -1;
            column.notNull = true;
        }
        for (const ColumnInfo& other : columns)
            if (other.name == column.name) return Fail("Field \"" + column.name + "\" specified twice"), -1;
        columns.push_back(std::move(column));
        if (columns.size() > static_cast<std::size_t>(kMaxColumns))
            return Fail("Too many fields in table (" + std::to_string(kMaxColumns) + " maximum)"), -1;
    } while (AcceptSym(","));
    if (!ExpectSym(")") || !EndOfStatement()) return -1;
    if (session_.Table(name) || session_.backend().HasTable(name))
        return Fail("Table \"" + name + "\" exists"), -1;

    Backend& backend = session_.backend();
    std::string ddl = "CREATE TABLE " + Quote(name) + " (" + backend.RowIdDeclaration(Quote(kRowIdColumn)) +
                      ", " + Quote(kTimestampColumn) + " " + backend.TypeName(Storage::Integer);
    std::vector<std::pair<std::string, std::vector<Value>>> steps;
    steps.push_back({"", {}});
    steps.push_back(
        {"INSERT INTO \"" + std::string(kCatalogTables) + "\" (name) VALUES (?1)", {Value::MakeText(name)}});
    int pos = 0;
    for (const ColumnInfo& c : columns) {
        Storage storage = c.type == kReal                        ? Storage::Real
                          : (c.type == kChar || c.type == kText) ? Storage::Text
                                                                 : Storage::Integer;
        ddl += ", " + Quote(c.name) + " " + backend.TypeName(storage);
        if (c.notNull) ddl += " NOT NULL";
        if (c.type == kChar)
            ddl += " CONSTRAINT " + Quote(c.name) + " CHECK (length(CAST(" + Quote(c.name) +
                   " AS BLOB)) <= " + std::to_string(c.length) + ")";
        steps.push_back(
            {"INSERT INTO \"" + std::string(kCatalogColumns) +
                 "\" (tbl, pos, name, type, length, not_null) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
             {Value::MakeText(name), Value::MakeInt(pos++), Value::MakeText(c.name), Value::MakeInt(c.type),
              Value::MakeInt(c.length), Value::MakeInt(c.notNull ? 1 : 0)}});
    }
    steps[0].first = ddl + ")";
    return Ddl(steps);
}

int Parser::RunCreateIndex() {
    bool unique = false;
    pos_++; // create
    if (Accept("unique")) unique = true;
    pos_++; // index
    std::string index, name;
    std::shared_ptr<const TableInfo> info;
    if (!ExpectNewName(&index) || !Expect("on") || !ExpectTable(&info, &name) || !ExpectSym("(")) return -1;
    std::vector<std::string> columns;
    do {
        if (Peek().kind != Token::Name) return SyntaxError(), -1;
        std::string column = LowerAt(pos_++);
        if (!info->Find(column)) return Fail("Unknown field \"" + name + "." + column + "\""), -1;
        columns.push_back(column);
    } while (AcceptSym(","));
    if (!ExpectSym(")") || !EndOfStatement()) return -1;
    for (const IndexInfo& other : info->indexes)
        if (other.name == index) return Fail("Index \"" + index + "\" exists"), -1;
    std::string list, cols;
    for (const std::string& c : columns) {
        list += (list.empty() ? "" : ", ") + Quote(c);
        cols += (cols.empty() ? "" : ",") + c;
    }
    return Ddl({{std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " +
                     Quote(IndexObjectName(name, index)) + " ON " + Quote(name) + " (" + list + ")",
                 {}},
                {"INSERT INTO \"" + std::string(kCatalogIndexes) +
                     "\" (tbl, name, uniq, cols) VALUES (?1, ?2, ?3, ?4)",
                 {Value::MakeText(name), Value::MakeText(index), Value::MakeInt(unique ? 1 : 0),
                  Value::MakeText(cols)}}});
}

int Parser::RunCreateSequence() {
    pos_ += 2; // create sequence
    std::string name;
    std::shared_ptr<const TableInfo> info;
    if (!Expect("on") || !ExpectTable(&info, &name)) return -1;
    std::int64_t step = 1, value = 1;
    bool haveStep = false, haveValue = false;
    while (IsWord("step") || IsWord("value")) {
        bool isStep = IsWord("step");
        if ((isStep && haveStep) || (!isStep && haveValue)) return SyntaxError(), -1;
        pos_++;
        bool negative = AcceptSym("-");
        const Token& n = Peek();
        std::int64_t v = 0;
        auto res = std::from_chars(n.text.data(), n.text.data() + n.text.size(), v);
        if (n.kind != Token::Number || res.ec != std::errc() || res.ptr != n.text.data() + n.text.size())
            return SyntaxError(), -1;
        if (v > INT32_MAX)
            return Fail("Value for \"" + std::string(isStep ? "step" : "value") + "\" is out of range"), -1;
        pos_++;
        (isStep ? step : value) = negative ? -v : v;
        (isStep ? haveStep : haveValue) = true;
    }
    if (!EndOfStatement()) return -1;
    struct Defined : RowSink {
        bool defined = false;
        bool Row(const Cell* cells, int) override {
            defined = cells[0].kind != Value::Null;
            return false;
        }
    } current;
    params_ = {Value::MakeText(name)};
    if (!Exec("SELECT seq_step FROM \"" + std::string(kCatalogTables) + "\" WHERE name = ?1", &current,
              nullptr))
        return -1;
    params_.clear();
    if (current.defined) return Fail("Table \"" + name + "\" already has a sequence"), -1;
    return Ddl(
        {{"UPDATE \"" + std::string(kCatalogTables) + "\" SET seq_step = ?1, seq_value = ?2 WHERE name = ?3",
          {Value::MakeInt(step), Value::MakeInt(value), Value::MakeText(name)}}});
}

int Parser::RunDrop() {
    pos_++; // drop
    if (Accept("table")) {
        std::string name;
        std::shared_ptr<const TableInfo> info;
        if (!ExpectTable(&info, &name) || !EndOfStatement()) return -1;
        std::vector<Value> key = {Value::MakeText(name)};
        return Ddl({{"DROP TABLE " + Quote(name), {}},
                    {"DELETE FROM \"" + std::string(kCatalogColumns) + "\" WHERE tbl = ?1", key},
                    {"DELETE FROM \"" + std::string(kCatalogIndexes) + "\" WHERE tbl = ?1", key},
                    {"DELETE FROM \"" + std::string(kCatalogTables) + "\" WHERE name = ?1", key}});
    }
    if (Accept("index")) {
        if (Peek().kind != Token::Name) return SyntaxError(), -1;
        std::string index = LowerAt(pos_++);
        std::string name;
        std::shared_ptr<const TableInfo> info;
        if (!Expect("from") || !ExpectTable(&info, &name) || !EndOfStatement()) return -1;
        bool found = false;
        for (const IndexInfo& i : info->indexes)
            if (i.name == index) found = true;
        if (!found) return Fail("Unknown index \"" + index + "\""), -1;
        return Ddl({{"DROP INDEX " + Quote(IndexObjectName(name, index)), {}},
                    {"DELETE FROM \"" + std::string(kCatalogIndexes) + "\" WHERE tbl = ?1 AND name = ?2",
                     {Value::MakeText(name), Value::MakeText(index)}}});
    }
    if (Accept("sequence")) {
        std::string name;
        std::shared_ptr<const TableInfo> info;
        if (!Expect("from") || !ExpectTable(&info, &name) || !EndOfStatement()) return -1;
        struct Defined : RowSink {
            bool defined = false;
            bool Row(const Cell* cells, int) override {
                defined = cells[0].kind != Value::Null;
                return false;
            }
        } current;
        params_ = {Value::MakeText(name)};
        if (!Exec("SELECT seq_step FROM \"" + std::string(kCatalogTables) + "\" WHERE name = ?1", &current,
                  nullptr))
            return -1;
        if (!current.defined) return Fail("No sequence defined on \"" + name + "\""), -1;
        return Ddl({{"UPDATE \"" + std::string(kCatalogTables) +
                         "\" SET seq_step = NULL, seq_value = NULL WHERE name = ?1",
                     {Value::MakeText(name)}}});
    }
    return SyntaxError(), -1;
}

int Parser::Run(m_result** result, std::string* error) {
    *result = nullptr;
    if (!Tokenize(text_, &tokens_, error)) return -1;
    lower_.reserve(tokens_.size());
    for (const Token& t : tokens_)
        lower_.push_back(t.kind == Token::Name ? Lower(t.text) : std::string());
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
    if (rc < 0) {
        if (*result) {
            msqlFreeResult(*result);
            *result = nullptr;
        }
        *error = error_.empty() ? "Unknown error" : error_;
    }
    return rc;
}

} // namespace

int Session::Query(const std::string& statement, m_result** result, std::string* error) {
    RefreshCatalog();
    Parser parser(*this, statement);
    return parser.Run(result, error);
}

} // namespace engine
