// Values and conditions of the mSQL 2 dialect: literals checked against the type they meet, operators,
// the pattern functions, system variables and the names of columns in scope.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/parser.h"
#include "engine/types.h"

namespace engine {

namespace {

// The functions of the dialect: those both backends have with one meaning, by the counts of
// arguments both accept. Any other name before "(" is refused, so that neither backend's own
// functions (sqlite_version, version, pg_sleep ...) can be reached from a statement.
struct DialectFunction {
    // In lower case, since FindFunction compares it with a name that is already lowered.
    const char* name;
    int minArgs, maxArgs; // maxArgs -1: no bound
    bool aggregate;       // takes DISTINCT; count also takes *
};
const DialectFunction kFunctions[] = {
    {"count", 1, 1, true},  {"sum", 1, 1, true},     {"avg", 1, 1, true},        {"min", 1, 1, true},
    {"max", 1, 1, true},    {"length", 1, 1, false}, {"upper", 1, 1, false},     {"lower", 1, 1, false},
    {"abs", 1, 1, false},   {"substr", 2, 3, false}, {"replace", 3, 3, false},   {"trim", 1, 2, false},
    {"ltrim", 1, 2, false}, {"rtrim", 1, 2, false},  {"coalesce", 2, -1, false}, {"nullif", 2, 2, false},
};

// NULL means the dialect has no such function; Primary then words the error.
const DialectFunction* FindFunction(const std::string& lowerName) {
    for (const DialectFunction& f : kFunctions)
        if (lowerName == f.name) return &f;
    return nullptr;
}

} // namespace

// Type 0, which most computed expressions carry, ends as Unknown and so escapes the class checks.
TypeClass ClassOf(int type) {
    switch (type) {
    case kInt:
    case kUint:
    case kReal:
    case kMoney:
        return TypeClass::Number;
    case kChar:
    case kText:
        return TypeClass::Text;
    case kDate:
        return TypeClass::Date;
    case kTime:
        return TypeClass::Time;
    default:
        return TypeClass::Unknown;
    }
}

// An Unknown class on either side counts as a match, leaving the decision to the backend. INT and
// MONEY do not differ either, both being numbers; Compare evens out their scales.
bool ClassesDiffer(int a, int b) {
    const TypeClass x = ClassOf(a), y = ClassOf(b);
    return x != TypeClass::Unknown && y != TypeClass::Unknown && x != y;
}

// Turns the text of a literal into the value that type is stored as: MONEY in cents, DATE in days,
// TIME in seconds. Assignments pass strict, which adds the length and range checks; comparisons do
// not, so a number outside a column's range can still be compared with it. On failure *error is
// set and *out is left as it was.
bool ConvertLiteral(bool string, const std::string& text, bool negative, int type, const std::string& field,
                    int length, bool strict, Value* out, std::string* error) {
    auto fail = [error](std::string message) {
        *error = std::move(message);
        return false;
    };
    auto wrongType = [&field] { return "Literal value for '" + field + "' is wrong type"; };
    if (string) {
        switch (type) {
        case kInt:
        case kUint:
        case kReal:
        case kMoney:
            return fail(wrongType());
        case kDate: {
            std::int64_t days;
            if (!ParseDate(text, &days)) return fail("Invalid date format");
            *out = Value::MakeInt(days);
            return true;
        }
        case kTime: {
            std::int64_t seconds;
            if (!ParseTime(text, &seconds)) return fail("Invalid time format");
            *out = Value::MakeInt(seconds);
            return true;
        }
        case kChar:
            // The length is counted in bytes: CHAR(3) refuses 'abcd' when it is stored, while a
            // comparison accepts it.
            if (strict && text.size() > static_cast<std::size_t>(length))
                return fail("Value for \"" + field + "\" is too large");
            break;
        default:
            break;
        }
        // Assigned in place, so that a value replayed over the last one keeps its memory.
        out->kind = Value::Text;
        out->i = 0;
        out->r = 0;
        out->s.assign(text);
        return true;
    }
    // A number, possibly negated.
    bool integral = text.find_first_of(".eE") == std::string::npos;
    std::int64_t whole = 0;
    bool fits = false;
    if (integral) {
        auto res = std::from_chars(text.data(), text.data() + text.size(), whole);
        // False when the digits exceed 64 bits, and whole then stays 0. The sign is applied
        // afterwards, so negating cannot overflow, but 9223372036854775808 does not fit even with
        // a minus before it.
        fits = res.ec == std::errc() && res.ptr == text.data() + text.size();
        if (negative) whole = -whole;
    }
    // The real value is read only where it is used. from_chars rounds as strtod does; strtod reads
    // what it refuses (a value beyond a double's range becomes infinity or zero, as before).
    auto real = [&] {
        double value = 0;
        auto res = std::from_chars(text.data(), text.data() + text.size(), value);
        if (res.ec != std::errc() || res.ptr != text.data() + text.size())
            value = std::strtod(text.c_str(), nullptr);
        return value * (negative ? -1 : 1);
    };
    auto outOfRange = [&field] { return "Value for \"" + field + "\" is out of range"; };
    switch (type) {
    case kChar:
    case kText:
    case kDate:
    case kTime:
        // An unquoted number is refused for these types even in a comparison: name = 5 fails
        // rather than being compared as '5'.
        return fail(wrongType());
    case kInt:
    case kUint:
        // The spelling decides, not the value: 2.0 and 1e3 are refused for an integer column
        // though both are whole.
        if (!integral && strict) return fail(wrongType());
        if (strict) {
            std::int64_t low = type == kInt ? INT32_MIN : 0;
            std::int64_t high = type == kInt ? INT32_MAX : static_cast<std::int64_t>(UINT32_MAX);
            // fits comes first because digits past 64 bits leave whole at 0, which would pass the
            // range test. For UINT, 4294967295 is accepted and -1 is refused.
            if (!fits || whole < low || whole > high) return fail(outOfRange());
        }
        *out = integral && fits ? Value::MakeInt(whole) : Value::MakeReal(real());
        return true;
    case kReal:
        // A whole number converts exactly as strtod reads it (rounded to nearest), but for -0.
        *out = Value::MakeReal(integral && fits && whole != 0 ? static_cast<double>(whole) : real());
        return true;
    case kMoney: {
        std::int64_t cents;
        if (!ParseMoney(text, negative, &cents)) {
            // What ParseMoney refuses is an error when stored. In a comparison it is scaled to
            // cents and rounded instead, so 1e2, if refused, becomes 10000.
            if (strict)
                return fail(text.find_first_of("eE") != std::string::npos ? wrongType() : outOfRange());
            *out = Value::MakeReal(std::round(real() * 100));
            return true;
        }
        *out = Value::MakeInt(cents);
        return true;
    }
    // With no known type to check against, the literal binds by its own form: an integer when its
    // digits fit 64 bits, otherwise a real.
    default:
        *out = integral && fits ? Value::MakeInt(whole) : Value::MakeReal(real());
        return true;
    }
}

// Reads e.literal, so e must be of kind Literal.
bool Parser::LiteralValue(const Expr& e, int type, const std::string& field, int length, bool strict,
                          Value* out) {
    std::string error;
    if (ConvertLiteral(e.literal.kind == Token::String, e.literal.text, e.negative, type, field, length,
                       strict, out, &error))
        return true;
    return Fail(error);
}

// Gives the SQL of an operand at a place that expects type. A literal is converted only now, when
// the other side is known: 2.50 beside a MONEY column becomes a parameter of 250. Columns and
// computed values keep the text they have. Each call on a literal takes a new parameter, so an
// operand should be placed once for each time it appears in the SQL.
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
    // The slot keeps every argument of the conversion beside the parameter, so that another
    // literal in the same position can be converted and checked alike.
    ParamSlot slot;
    slot.kind = ParamSlot::Literal;
    slot.literal = e.literal.literal;
    slot.negative = e.negative;
    slot.type = type;
    slot.length = length;
    slot.strict = strict;
    slot.field = field;
    *sql = Param(std::move(value), std::move(slot));
    return true;
}

// Pins the literals that start in [begin, end), given as offsets in the statement. A pinned
// literal is one whose value the translation itself depends on, as when ColumnIn writes it into
// the text.
void Parser::PinRange(std::size_t begin, std::size_t end) {
    for (const Token& t : tokens_)
        if (t.literal >= 0 && t.offset >= begin && t.offset < end) Pin(t);
}

// Only the word NULL is caught at this point; whether a computed value is NULL is not known until
// the backend runs it.
bool Parser::Assign(Expr& e, const ColumnInfo& column, std::string* sql) {
    if (e.kind == Expr::Null && column.notNull) return Fail("Field \"" + column.name + "\" cannot be null");
    // A literal is checked here; a value computed by the backend is measured there as it is written.
    bool fit = false;
    if (e.kind == Expr::Column || e.kind == Expr::Computed) {
        // A computed value of unknown type passes this test, while a DATE column assigned to an
        // INT one does not.
        if (ClassesDiffer(e.type, column.type)) return Fail("Literal value for '" + column.name + "' is wrong type");
        computedColumns_.push_back(column);
        // Only CHAR has a length to enforce. The value is wrapped in FitText below unless the
        // backend reports that the table itself holds the length.
        fit = column.type == kChar && !session_.backend().LengthInTable();
    }
    if (!Place(e, column.type, column.name, column.length, true, sql)) return false;
    if (fit) *sql = session_.backend().FitText(*sql, column.length, column.name);
    return true;
}

// ---- expressions ----

namespace {

// Chains of up to this many operands are written flat, "a OR b OR c", as SQLite and PostgreSQL read
// them (left-deep); longer ones as a balanced tree of parenthesised halves, so that a WHERE of
// 100,000 terms stays far within SQLite's limit on the depth of an expression.
constexpr std::size_t kFlatChain = 64;

// Appends terms[from, to) joined by op to out, in time linear in their length.
void JoinChain(const std::vector<std::string>& terms, std::size_t from, std::size_t to, const char* op,
               std::string* out) {
    if (to - from <= kFlatChain) {
        for (std::size_t i = from; i < to; i++) {
            if (i > from) *out += op;
            *out += terms[i];
        }
        return;
    }
    // Halving makes the depth grow with the logarithm of the length: 100,000 terms are down to at
    // most 49 after 11 halvings and are then written flat. Regrouping is harmless because the
    // operators passed in, AND and OR, are associative.
    const std::size_t middle = from + (to - from) / 2;
    *out += '(';
    JoinChain(terms, from, middle, op, out);
    *out += ')';
    *out += op;
    *out += '(';
    JoinChain(terms, middle, to, op, out);
    *out += ')';
}

// The literals of an IN list past this many are written into the SQL text (InlineLiteral) rather
// than as numbered parameters, which SQLite looks up by name and limits in number.
constexpr std::size_t kParamsInList = 32;

// The SQL text of a checked literal value where it reads the same on SQLite and PostgreSQL: an
// integer (but the lowest, which both would read as minus a number too large), or text without a
// backslash or zero byte, quoted with its quotes doubled. False for any other value (it stays a
// parameter).
bool InlineLiteral(const Value& value, std::string* sql) {
    if (value.kind == Value::Int && value.i != INT64_MIN) {
        // The longest value, the lowest but one, takes 20 characters with its sign.
        char buf[24];
        *sql = std::string(buf, std::to_chars(buf, buf + sizeof buf, value.i).ptr);
        return true;
    }
    // The length 2 is given because the set contains a zero byte, at which a plain C string would
    // end.
    if (value.kind != Value::Text || value.s.find_first_of(std::string("\\\0", 2)) != std::string::npos)
        return false;
    sql->reserve(value.s.size() + 2);
    *sql = "'";
    for (char c : value.s) {
        // Doubling the quote keeps it inside the text: O'Hara is written 'O''Hara'.
        if (c == '\'') *sql += '\'';
        *sql += c;
    }
    *sql += '\'';
    return true;
}

} // namespace

// A chain of operands joined by one logical keyword: "a OR b OR c", read by operand(). The operands'
// texts are gathered and joined once, so a long chain costs time linear in its length.
bool Parser::Chain(Scope& scope, Expr* out, const char* keyword, const char* sqlOperator,
                   bool (Parser::*operand)(Scope&, Expr*)) {
    // Parameters from this position on belong to the chain; ColumnIn compares their number with
    // the number of terms.
    const std::size_t firstParam = params_.size();
    if (!(this->*operand)(scope, out)) return false;
    // A lone operand goes out as it came, still a literal or a column. Parentheses and function
    // arguments are read through here too, so (5) can still be converted to the type it meets.
    if (!IsWord(keyword)) return true;
    std::vector<std::string> terms(1);
    std::size_t size = 0;
    // Whether every operand so far compares one column with a literal.
    const std::size_t split = out->columnEquals;
    // columnEquals is the length of the column's SQL in a term "column = ?n", and 0 for a term of
    // another shape. Equal lengths are only a first filter: two columns can have names of the same
    // length, so ColumnIn compares the text as well.
    bool sameColumn = split > 0;
    if (!Place(*out, 0, out->name, 0, false, &terms[0])) return false;
    while (Accept(keyword)) {
        Expr right;
        if (!(this->*operand)(scope, &right)) return false;
        terms.emplace_back();
        if (!Place(right, 0, right.name, 0, false, &terms.back())) return false;
        size += terms.back().size() + std::strlen(sqlOperator) + 2;
        out->end = right.end;
        sameColumn = sameColumn && right.columnEquals == split;
    }
    // Shorter chains stay as plain ORs. When ColumnIn declines, the terms are still whole and are
    // joined below.
    if (sameColumn && terms.size() > kFlatChain && std::strcmp(keyword, "or") == 0 &&
        ColumnIn(terms, split, firstParam, out))
        return true;
    out->sql.clear();
    out->sql.reserve(size + terms[0].size() + 2);
    JoinChain(terms, 0, terms.size(), sqlOperator, &out->sql);
    out->kind = Expr::Computed;
    out->type = kInt;
    // out began as the first operand, and its columnEquals no longer describes the joined text.
    out->columnEquals = 0;
    return true;
}

// A long chain "c = v1 OR c = v2 ..." of one column c and literals, written as "c IN (v1, v2 ...)",
// which both backends answer alike for values that are never NULL, and which SQLite looks up in a
// sorted list rather than comparing every row with every term. The first literals stay parameters,
// the later ones are written as literals (see the IN list in Predicate). False, with nothing
// changed, unless each term is exactly the column, " = " and the next parameter.
bool Parser::ColumnIn(const std::vector<std::string>& terms, std::size_t split, std::size_t firstParam,
                      Expr* out) {
    // Any other number means that some term holds more or less than one parameter.
    if (params_.size() != firstParam + terms.size()) return false;
    const std::string& column = terms[0];
    for (std::size_t i = 0; i < terms.size(); i++) {
        const std::string& term = terms[i];
        // The numbers must follow on without a gap: with firstParam 2, the third term has to end
        // in ?5.
        if (term.size() <= split + 3 || term.compare(0, split, column, 0, split) != 0 ||
            term.compare(split, 3, " = ") != 0 ||
            term.compare(split + 3, std::string::npos, "?" + std::to_string(firstParam + i + 1)) != 0)
            return false;
    }
    // The parameters are moved out from here on, so every test that can decline the rewrite has to
    // stand above this line.
    std::vector<Value> values(
        std::make_move_iterator(params_.begin() + static_cast<std::ptrdiff_t>(firstParam)),
        std::make_move_iterator(params_.end()));
    std::vector<ParamSlot> slots(
        std::make_move_iterator(slots_.begin() + static_cast<std::ptrdiff_t>(firstParam)),
        std::make_move_iterator(slots_.end()));
    // Cutting both lists back lets Param number the kept literals from firstParam + 1 again. A
    // chain of 100 integers that starts the statement ends with ?1 to ?32 and 68 numbers in the
    // text.
    params_.resize(firstParam);
    slots_.resize(firstParam);
    std::string sql = column.substr(0, split) + " IN (";
    sql.reserve(sql.size() + terms.size() * 8);
    for (std::size_t i = 0; i < values.size(); i++) {
        if (i) sql += ", ";
        std::string item;
        if (i >= kParamsInList && InlineLiteral(values[i], &item)) {
            // The value now stands in the SQL, where no later parameter can replace it, so its
            // literal is pinned. A negative index means the slot belongs to no literal of the
            // statement.
            if (slots[i].literal >= 0 && static_cast<std::size_t>(slots[i].literal) < pinned_.size())
                pinned_[static_cast<std::size_t>(slots[i].literal)] = true;
            sql += item;
        } else {
            sql += Param(std::move(values[i]), std::move(slots[i]));
        }
    }
    sql += ')';
    out->sql = std::move(sql);
    out->kind = Expr::Computed;
    out->type = kInt;
    out->columnEquals = 0;
    return true;
}

// The text starts with a blank because callers append it directly to what they have; without a
// WHERE it is empty and the call still succeeds.
bool Parser::OptionalWhere(Scope& scope, std::string* where) {
    where->clear();
    if (!Accept("where")) return true;
    Expr condition;
    std::string sql;
    if (!Or(scope, &condition) || !Place(condition, 0, "", 0, false, &sql)) return false;
    *where = " WHERE " + sql;
    return true;
}

// Precedence comes from who reads whose operands: Or reads And, And reads Not, and Not reads
// Predicate. In "a = 1 or b = 2 and c = 3" the AND is gathered first, and the output needs no
// parentheses because SQL ranks the two the same way.
bool Parser::Or(Scope& scope, Expr* out) {
    return Chain(scope, out, "or", " OR ", &Parser::And);
}

bool Parser::And(Scope& scope, Expr* out) {
    return Chain(scope, out, "and", " AND ", &Parser::Not);
}

bool Parser::Not(Scope& scope, Expr* out) {
    if (IsWord("not") && !IsWord("exists", 1)) {
        // A run of NOTs calls this method again without passing through Unary, so it counts its
        // own nesting. The test precedes the increment because Undo does not exist yet and could
        // not take it back.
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
        // SQL's NOT binds more loosely than the comparisons Predicate writes, so the inner text
        // needs no parentheses.
        out->sql = "NOT " + sql;
        out->type = kInt;
        out->begin = begin;
        out->end = inner.end;
        return true;
    }
    return Predicate(scope, out);
}

// Builds the SQL of one comparison after fitting each side to the other: literals take the other
// side's type, NULL becomes a test, and MONEY is brought to the scale of plain numbers. The result
// is a condition of type INT.
bool Parser::Compare(Expr& left, const std::string& op, Expr& right, Expr* out) {
    Expr result;
    result.type = kInt;
    result.begin = left.begin;
    result.end = right.end;
    if (left.kind == Expr::Null || right.kind == Expr::Null) {
        // mSQL: "= NULL" tests for NULL, "<> NULL" for a value; any other comparison with NULL is false.
        if (left.kind == Expr::Null && right.kind == Expr::Null) {
            result.sql = op == "=" ? "(1=1)" : "(1=0)";
        } else {
            Expr& other = left.kind == Expr::Null ? right : left;
            std::string sql;
            if (!Place(other, 0, other.name, 0, false, &sql)) return false;
            if (op == "=")
                result.sql = "(" + sql + " IS NULL)";
            else if (op == "<>")
                result.sql = "(" + sql + " IS NOT NULL)";
            else
                result.sql = "(1=0)";
        }
        *out = result;
        return true;
    }
    std::string l, r;
    // Each literal is converted to the type opposite, loosely: price > 2.5 on a MONEY column
    // compares with 250. Two literals both have type 0 and so are not checked against each other.
    if (!Place(left, right.type, right.name, right.length, false, &l)) return false;
    if (!Place(right, left.type, left.name, left.length, false, &r)) return false;
    if (left.kind != Expr::Literal && right.kind != Expr::Literal) {
        if (ClassesDiffer(left.type, right.type))
            return Fail("Incompatible types in comparison of \"" + left.name + "\" and \"" + right.name +
                        "\"");
        // MONEY is kept in cents, so against a plain number it is divided first: 250 cents and the
        // integer 2 compare as 2.5 and 2. The divisor 100.0 makes it a real division, which keeps
        // the cents. Literals need none of this, as Place has already scaled them.
        if (ClassOf(left.type) == TypeClass::Number && ClassOf(right.type) == TypeClass::Number &&
            (left.type == kMoney) != (right.type == kMoney)) {
            if (left.type == kMoney)
                l = "(" + l + " / 100.0)";
            else
                r = "(" + r + " / 100.0)";
        }
    }
    result.sql = l + " " + op + " " + r;
    // Marks the one shape ColumnIn can gather, with the column on the left; "5 = a" stays
    // unmarked.
    if (op == "=" && left.kind == Expr::Column && right.kind == Expr::Literal) result.columnEquals = l.size();
    *out = result;
    return true;
}

// Reads an operand and at most one test after it. When no test follows, the operand itself is
// handed on, which is how plain values pass through Or, And and Not.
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
    // Looks at the word after NOT before consuming it, so a NOT in any other place stays unread
    // for the caller.
    if (IsWord("not") && (IsWord("like", 1) || IsWord("clike", 1) || IsWord("rlike", 1) ||
                          IsWord("slike", 1) || IsWord("in", 1) || IsWord("between", 1))) {
        negated = true;
        pos_++;
    }
    static const char* const patterns[] = {"like", "clike", "rlike", "slike"};
    for (const char* word : patterns) {
        if (!Accept(word)) continue;
        // Only a plain column is held to this; a computed left side passes whatever its type.
        if (left.kind == Expr::Column && ClassOf(left.type) != TypeClass::Text)
            return Fail("Can't perform " + Lower(word) + " on non-text field \"" + left.name + "\"");
        Expr right;
        if (!Additive(scope, &right)) return false;
        std::string l, r;
        // Both sides are placed as text, so an unquoted number is refused: name like 5 fails as a
        // wrong type.
        if (!Place(left, kText, left.name, 0, false, &l) || !Place(right, kText, left.name, 0, false, &r))
            return false;
        *out = Expr();
        // Each pattern operator becomes a call such as msql_clike(a, b), so both backends must
        // provide functions of these names.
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
        // NULL is already consumed, so the end is the start of the token after it and may take in
        // blanks.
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
            // The current scope becomes the parent of the subquery's, so the subquery may use
            // columns of the outer statement.
            if (!Select(&scope, &list, &ignored)) return false;
        } else {
            std::size_t items = 0;
            do {
                Expr item;
                if (!Additive(scope, &item)) return false;
                std::string sql;
                // From the 33rd item on, a literal is pinned and written into the text, or bound
                // without a slot when InlineLiteral declines it. Either way the translation holds
                // for this value only.
                if (++items > kParamsInList && item.kind == Expr::Literal) {
                    Pin(item.literal);
                    Value value;
                    if (!LiteralValue(item, left.type, left.name, left.length, false, &value)) return false;
                    if (!InlineLiteral(value, &sql)) sql = Param(std::move(value));
                } else if (!Place(item, left.type, left.name, left.length, false, &sql)) {
                    return false;
                }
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
        // Additive stops before AND, so the first AND met here separates the bounds, and a later
        // one is left for the chain in And.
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

// Folds from the left: after each round *out is the whole sum so far, so a - b - c subtracts b
// first, as the SQL text does. A sum on the right can come only from parentheses, which Primary
// keeps in the text.
bool Parser::Additive(Scope& scope, Expr* out) {
    if (!Multiplicative(scope, out)) return false;
    while (IsSym("+") || IsSym("-") || IsSym("||")) {
        std::string op = Peek().text;
        pos_++;
        Expr right;
        if (!Multiplicative(scope, &right)) return false;
        std::string l, r;
        bool numeric = op != "||";
        // A literal beside a number takes that number's type: with a MONEY price of 250 cents,
        // price + 1 adds 100 and gives 350. For || no type is passed and each literal keeps its
        // own form.
        int lt = numeric && ClassOf(right.type) == TypeClass::Number ? right.type : 0;
        int rt = numeric && ClassOf(out->type) == TypeClass::Number ? out->type : 0;
        if (!Place(*out, lt, right.name, 0, false, &l) || !Place(right, rt, out->name, 0, false, &r))
            return false;
        Expr result;
        result.sql = l + " " + op + " " + r;
        // MONEY is the only type a sum keeps. Other results, joined text included, end as type 0
        // and pass later class checks.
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
        // Unlike in a sum, literals are placed without a type, so price * 2 multiplies 250 cents
        // by 2 and not by 200.
        if (!Place(*out, 0, out->name, 0, false, &l) || !Place(right, 0, right.name, 0, false, &r))
            return false;
        Expr result;
        result.sql = l + " " + op + " " + r;
        // Cents times a number, or divided by one, are still cents. MONEY divided by MONEY is a
        // ratio, and a number divided by MONEY or a remainder is not an amount, so those get type
        // 0.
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
    // Tested after the increment; the destructor of depth takes it back on this return as on the
    // others.
    if (depth_ > kMaxDepth) return Fail("Query too deeply nested");
    if (IsSym("-") || IsSym("+")) {
        bool minus = IsSym("-");
        std::size_t begin = Peek().offset;
        pos_++;
        if (Peek().kind == Token::Number) {
            if (!Primary(scope, out)) return false;
            // The sign stays with the literal, so that Place checks the signed value: for INT,
            // 2147483648 is out of range but -2147483648 is not.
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
        // A signed MONEY value stays MONEY, so its cents are still scaled when it is compared.
        out->type = ClassOf(inner.type) == TypeClass::Number ? inner.type : 0;
        out->begin = begin;
        out->end = inner.end;
        return true;
    }
    return Primary(scope, out);
}

// Reads one operand: a literal, a parenthesised condition or subquery, NULL, EXISTS, a system
// variable, a function call or a column. Names in it are looked up from scope outward.
bool Parser::Primary(Scope& scope, Expr* out) {
    const Token& t = Peek();
    *out = Expr();
    out->begin = t.offset;
    out->end = t.end;
    if (t.kind == Token::Number || t.kind == Token::String) {
        // The literal keeps its token and gets no SQL yet; Place converts it once the type it
        // meets is known.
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
            // A subquery used as a value takes the type of its single column, so a MONEY result is
            // compared by MONEY's rules.
            if (columns.size() == 1) {
                out->type = columns[0].type;
                out->length = columns[0].length;
            }
        } else {
            if (!Or(scope, out)) return false;
            // A literal or NULL has no SQL text to wrap and keeps its kind, so a = (5) is checked
            // like a = 5. For a wrapped comparison the added parenthesis shifts the text, and
            // ColumnIn therefore declines it as a term.
            if (out->kind != Expr::Literal && out->kind != Expr::Null) out->sql = "(" + out->sql + ")";
        }
        out->begin = t.offset;
        // Taken before ExpectSym moves past the closing parenthesis, so that the range includes
        // it.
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
    // User names cannot start with '_', so such a word can only be one of the engine's own.
    if (word[0] == '_') {
        pos_++;
        return SystemVariable(scope, "", word, out);
    }
    if (IsSym("(", 1)) {
        // A function of the dialect (an extension of mSQL 2).
        const DialectFunction* function = FindFunction(word);
        if (!function) {
            // A word that could not be a name is a syntax error. left and right are named
            // separately so that calling them reports an unknown function, whatever ValidName says
            // of them.
            if (!ValidName(word) && word != "left" && word != "right") return SyntaxError();
            return Fail("Unknown function \"" + word + "\"");
        }
        pos_ += 2;
        std::string args;
        Expr first;
        int count = 0;
        if (word == "count" && AcceptSym("*")) {
            args = "*";
            count = 1;
        } else if (!IsSym(")")) {
            bool distinct = function->aggregate && Accept("distinct");
            do {
                Expr arg;
                if (!Or(scope, &arg)) return false;
                std::string sql;
                if (!Place(arg, 0, arg.name, 0, false, &sql)) return false;
                // Kept for its type, which min, max and sum need below.
                if (count++ == 0) first = arg;
                if (!args.empty()) args += ", ";
                args += sql;
            } while (AcceptSym(","));
            if (distinct) args = "DISTINCT " + args;
        }
        out->end = Peek().end;
        if (!ExpectSym(")")) return false;
        // An empty argument list leaves count at 0 and is refused here, as every function in the
        // table takes at least one.
        if (count < function->minArgs || (function->maxArgs >= 0 && count > function->maxArgs))
            return Fail("Wrong number of arguments to function \"" + word + "\"");
        out->sql = word + "(" + args + ")";
        if (word == "count") {
            out->type = kInt;
        } else if ((word == "min" || word == "max") && count == 1 && first.type) {
            // min and max return one of the values they were given, so type and length carry over
            // and max(price) is still in cents.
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
        // Steps back so that the error is raised at the word itself. A word longer than 35
        // characters does not come here but goes on to Resolve.
        pos_--;
        return SyntaxError();
    }
    return Resolve(scope, qualifier, name, out);
}

bool Parser::SystemVariable(Scope& scope, const std::string& qualifier, const std::string& name, Expr* out) {
    std::size_t begin = out->begin, end = out->end;
    // These two are stored in each row, so they are resolved as columns and may carry a table
    // name. The others are values of the moment or the session and may not.
    if (name == kRowIdColumn || name == kTimestampColumn) return Resolve(scope, qualifier, name, out);
    if (!qualifier.empty()) return Fail("Unknown system variable \"" + name + "\"");
    *out = Expr();
    out->begin = begin;
    out->end = end;
    out->name = name;
    // The slot kind tells the date and the time apart from ordinary constants. The user name is
    // bound without one, as it belongs to the session.
    ParamSlot slot;
    if (name == "_sysdate") {
        slot.kind = ParamSlot::Today;
        out->sql = Param(Value::MakeInt(Today()), slot);
        out->type = kDate;
    } else if (name == "_systime") {
        slot.kind = ParamSlot::TimeOfDay;
        out->sql = Param(Value::MakeInt(NowTimeOfDay()), slot);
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

// Returns false without setting an error when the table lacks the field, so that Resolve can go on
// to the next table. *out has been overwritten by then, which is why Resolve passes a scratch Expr
// while it searches.
bool Parser::ColumnOf(const ScopeTable& table, const std::string& name, Expr* out) {
    std::size_t begin = out->begin, end = out->end;
    *out = Expr();
    out->begin = begin;
    out->end = end;
    out->kind = Expr::Column;
    out->name = name;
    out->table = table.info->name;
    // The SQL uses the name the statement gave the table, which may be an alias, while out->table
    // keeps the real one.
    out->sql = Quote(table.ref) + "." + Quote(name);
    // Answered before the catalog entry is consulted, so these names are found for any table.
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

// Searches from the innermost scope outward and stops at the first that knows the name, so a
// column of a subquery hides one of the same name outside it.
bool Parser::Resolve(Scope& scope, const std::string& qualifier, const std::string& name, Expr* out) {
    for (Scope* s = &scope; s; s = const_cast<Scope*>(s->parent)) {
        if (!qualifier.empty()) {
            const ScopeTable* found = nullptr;
            for (const ScopeTable& t : s->tables)
                if (t.ref == qualifier) found = &t;
            if (!found) {
                // When no reference fits, the table's real name will do if it is in the scope
                // once. With "t a, t b" a qualifier t could mean either, so it counts as not
                // found.
                int named = 0;
                for (const ScopeTable& t : s->tables)
                    if (t.info->name == qualifier) {
                        found = &t;
                        named++;
                    }
                if (named > 1) found = nullptr;
            }
            if (!found) continue;
            // Once the qualifier has named a table the search ends, and a missing field is not
            // looked for in outer scopes.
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
        // Ambiguity is judged within one scope; the same name in an outer scope does no harm.
        if (matches > 1) return Fail("Field \"" + name + "\" is ambiguous");
        if (matches == 1) {
            *out = candidate;
            return true;
        }
        // Aliases are tried after the columns, so a column wins over an alias of the same name,
        // and only in the scope where the name is used. The result has no type, so class checks
        // let it pass.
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
    // The message names the first table of the innermost scope, however many were searched.
    if (!scope.tables.empty())
        return Fail("Unknown field \"" + scope.tables[0].info->name + "." + name + "\"");
    // Reached where no table is in scope, as for a bare name among the values of an INSERT.
    return Fail("Unknown field \"" + name + "\"");
}

} // namespace engine
