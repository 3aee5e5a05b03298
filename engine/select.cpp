// SELECT: the table list, the select list, WHERE, GROUP BY, ORDER BY and LIMIT, and "SELECT _seq".
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "engine/catalog.h"
#include "engine/parser.h"
#include "engine/types.h"
#include "engine/result_sink.h"

namespace engine {

// ---- SELECT ----

bool Parser::Select(const Scope* parent, std::string* sql, std::vector<OutColumn>* columns) {
    // Translates one SELECT, outermost or nested, into the backend's SQL and describes its
    // columns; nothing is executed here. The tokens are read out of order: pos_ skips the list,
    // reads FROM, returns to the list and then jumps past FROM to the remaining clauses.
    if (!Expect("select")) return false;
    bool distinct = Accept("distinct");
    if (!distinct) Accept("all");
    // The select list names columns of the tables that follow it: read FROM first.
    std::size_t listStart = pos_;
    int depth = 0;
    // Finds the end of the select list without parsing it. Brackets are counted so that the "from"
    // of a bracketed subselect does not end the outer list.
    while (Peek().kind != Token::End) {
        if (IsSym("(")) depth++;
        if (IsSym(")")) {
            // A closing bracket with none open belongs to the statement around this one, so a
            // nested SELECT ends there.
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
    // The link to the outer scope lets a nested SELECT refer to tables of the statement around it.
    scope.parent = parent;
    std::string from;
    if (!SelectFrom(&scope, &from)) return false;
    std::size_t afterFrom = pos_;

    // The select list.
    pos_ = listStart;
    std::string list;
    columns->clear();
    if (!SelectList(&scope, listEnd, &list, columns)) return false;
    // The list parser must stop exactly where the scan stopped; anything between is a token that
    // no item could use.
    if (pos_ != listEnd) return SyntaxError();
    pos_ = afterFrom;

    std::string tail;
    // The clauses are appended in the order in which SQL requires them. ORDER BY gets the number
    // of columns after stars were expanded, so with "select *" over three columns the positions 1
    // to 3 are valid.
    if (!OptionalWhere(scope, &tail) || !GroupBy(scope, &tail) || !OrderBy(scope, columns->size(), &tail) ||
        !Limit(&tail))
        return false;
    *sql = std::string("SELECT ") + (distinct ? "DISTINCT " : "") + list +
           (from.empty() ? "" : " FROM " + from) + tail;
    return true;
}

// FROM and its table list, each table with its optional alias, into scope; *from gets the neutral
// list. Nothing read (true) without FROM.
bool Parser::SelectFrom(Scope* scope, std::string* from) {
    if (Accept("from")) {
        do {
            std::string name;
            std::shared_ptr<const TableInfo> info;
            if (!ExpectTable(&info, &name)) return false;
            ScopeTable table{name, info};
            // An alias may be written "t=a", "t as a" or "t a". In the last form ValidName alone
            // decides whether the word is an alias or is left for the next clause.
            if (AcceptSym("=") || Accept("as") || (Peek().kind == Token::Name && ValidName(LowerAt(pos_)))) {
                if (Peek().kind != Token::Name || !ValidName(LowerAt(pos_))) return SyntaxError();
                table.ref = LowerAt(pos_++);
            }
            // "from t, t" fails here, while "from t, t b" passes because the second reference is
            // b. Only this SELECT's own tables are compared, so a nested one may use a name again.
            for (const ScopeTable& other : scope->tables)
                if (other.ref == table.ref)
                    return Fail("Table \"" + table.ref + "\" appears twice without an alias");
            if (!from->empty()) *from += ", ";
            *from += Quote(name);
            if (table.ref != name) *from += " AS " + Quote(table.ref);
            scope->tables.push_back(std::move(table));
        } while (AcceptSym(","));
    }
    return true;
}

// The select list from pos_ up to listEnd over scope (its aliases added there): *list gets the
// neutral list and columns a description per column; a star names every column of the scope's
// tables or of one.
bool Parser::SelectList(Scope* scope, std::size_t listEnd, std::string* list, std::vector<OutColumn>* columns) {
    do {
        if (!list->empty()) *list += ", ";
        bool star = IsSym("*");
        // Looks two tokens ahead for name, point and star, so that "t.*" is not taken for the
        // start of an expression.
        bool tableStar = Peek().kind == Token::Name && IsSym(".", 1) && IsSym("*", 2);
        if (star || tableStar) {
            std::string qualifier = tableStar ? LowerAt(pos_) : "";
            pos_ += star ? 1 : 3;
            bool any = false;
            for (const ScopeTable& t : scope->tables) {
                if (tableStar && t.ref != qualifier) continue;
                any = true;
                for (const ColumnInfo& c : t.info->columns) {
                    // The comma may already be there. In "a, *" the one written at the top of the
                    // loop leaves a trailing space, so the star's first column adds none and its
                    // second adds one.
                    if (!list->empty() && list->back() != ' ') *list += ", ";
                    *list += Quote(t.ref) + "." + Quote(c.name);
                    // The description carries the table's real name, while the SQL above uses its
                    // alias.
                    columns->push_back(OutColumn{c.name, t.info->name, true, c.type, c.length,
                                                 c.notNull ? NOT_NULL_FLAG : 0});
                }
            }
            // A bare star finds nothing only when there is no FROM, which is a syntax error; a
            // qualified one names an unknown table.
            if (!any) return tableStar ? Fail("Unknown table \"" + qualifier + "\"") : SyntaxError();
            // In a do-while loop this goes to the AcceptSym condition, so the comma after a star
            // is still consumed and the next item read.
            continue;
        }
        Expr e;
        if (!Or(*scope, &e)) return false;
        std::string alias;
        // The bound on pos_ keeps a bare alias inside the list, so that a word beyond its end is
        // not consumed.
        if (Accept("as") || (Peek().kind == Token::Name && ValidName(LowerAt(pos_)) && pos_ < listEnd)) {
            if (Peek().kind != Token::Name) return SyntaxError();
            alias = LowerAt(pos_++);
            // From here on the alias can be resolved by later clauses such as ORDER BY, which use
            // the same scope.
            scope->aliases.push_back(alias);
        }
        OutColumn out;
        std::string itemSql;
        if (e.kind == Expr::Literal) {
            Pin(e.literal);
            if (!Place(e, 0, "", 0, false, &itemSql)) return false;
            // Type 0 marks a column whose type is not known yet. A number gets it, and ResultSink
            // then settles the type from the values delivered.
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
        } else if (e.name.empty() || e.name[0] != '_') {
            // A computed column without a name of its own is called by its source text, so "a + 1"
            // appears under just that name.
            out.name = text_.substr(e.begin, e.end - e.begin);
            PinRange(e.begin, e.end);
        } else {
            // A name that starts with an underscore but is no ordinary column is kept, without a
            // table.
            out.name = e.name;
        }
        // The alias replaces only the name; a plain column still reports its table and flags.
        if (!alias.empty()) out.name = alias;
        *list += itemSql;
        if (!alias.empty()) *list += " AS " + Quote(alias);
        columns->push_back(std::move(out));
    } while (AcceptSym(","));
    return true;
}

// An optional GROUP BY with its optional HAVING, appended to *tail.
bool Parser::GroupBy(Scope& scope, std::string* tail) {
    if (Accept("group")) {
        if (!Expect("by")) return false;
        std::string group;
        do {
            Expr e;
            std::string s;
            // Grouping items are read by Additive, so comparisons and AND or OR are not accepted
            // here, whereas HAVING takes a full condition through Or.
            if (!Additive(scope, &e) || !Place(e, 0, "", 0, false, &s)) return false;
            group += (group.empty() ? "" : ", ") + s;
        } while (AcceptSym(","));
        *tail += " GROUP BY " + group;
        // HAVING is looked for only after GROUP BY; without one the word stays unread.
        if (Accept("having")) {
            Expr condition;
            std::string s;
            if (!Or(scope, &condition) || !Place(condition, 0, "", 0, false, &s)) return false;
            *tail += " HAVING " + s;
        }
    }
    return true;
}

// An optional ORDER BY, appended to *tail: a column position (1 .. columnCount) or an expression,
// NULL first ascending and last descending on every backend.
bool Parser::OrderBy(Scope& scope, std::size_t columnCount, std::string* tail) {
    if (Accept("order")) {
        if (!Expect("by")) return false;
        std::string order;
        do {
            std::string item;
            // A number before a comma or a word is a column position. Before another symbol, as in
            // "2 * a", it starts an expression.
            if (Peek().kind == Token::Number && (IsSym(",", 1) || Peek(1).kind != Token::Symbol)) {
                const std::string& n = Peek().text;
                if (n.find_first_not_of("0123456789") != std::string::npos) return SyntaxError();
                long position = std::strtol(n.c_str(), nullptr, 10);
                // A number too large for long is clamped by strtol to its maximum, so it fails
                // this range check too.
                if (position < 1 || static_cast<std::size_t>(position) > columnCount)
                    return Fail("Bad order column " + n);
                // Writing the parsed value back drops leading zeros: 007 becomes 7.
                item = std::to_string(position);
                Pin(Peek());
                pos_++;
            } else {
                Expr e;
                if (!Additive(scope, &e) || !Place(e, 0, "", 0, false, &item)) return false;
            }
            // NULL sorts before every value, as SQLite sorts it, on every backend.
            if (Accept("desc")) {
                item += " DESC NULLS LAST";
            } else {
                // Ascending is the default, so whether the word was there does not matter.
                Accept("asc");
                item += " NULLS FIRST";
            }
            order += (order.empty() ? "" : ", ") + item;
        } while (AcceptSym(","));
        *tail += " ORDER BY " + order;
    }
    return true;
}

// An optional LIMIT n [OFFSET m], appended to *tail.
bool Parser::Limit(std::string* tail) {
    if (Accept("limit")) {
        // Reads one unsigned whole number. Eighteen digits are at most 999999999999999999, which
        // fits a signed 64-bit integer, so the text can go into the SQL unconverted.
        auto number = [&](std::string* out) {
            if (Peek().kind != Token::Number ||
                Peek().text.find_first_not_of("0123456789") != std::string::npos || Peek().text.size() > 18)
                return SyntaxError();
            *out = Peek().text;
            Pin(Peek());
            pos_++;
            return true;
        };
        std::string limit, offset;
        if (!number(&limit)) return false;
        // OFFSET is accepted only after a LIMIT.
        if (Accept("offset") && !number(&offset)) return false;
        *tail += " LIMIT " + limit;
        if (!offset.empty()) *tail += " OFFSET " + offset;
    }
    return true;
}

int Parser::RunSelect(m_result** result) {
    std::string sql;
    std::vector<OutColumn> columns;
    if (!Select(nullptr, &sql, &columns) || !EndOfStatement()) return -1;
    // Reached only when the statement was read to its end, so a partly parsed one is not
    // remembered.
    Remember(sql, &columns);
    return ExecSelect(sql, columns, result);
}

// Runs a translated SELECT. Returns 0 when a stream was opened for it, otherwise the number of
// rows collected in *result, or -1 with the error set.
int Parser::ExecSelect(const std::string& sql, const std::vector<OutColumn>& columns, m_result** result) {
    bool tried = false;
    if (OpenStream(sql, columns, &tried)) return 0;
    // A stream that was tried and failed is an error and must not be run a second time; only when
    // none was tried are the rows collected below.
    if (tried) return -1;
    msql::ResultBuilder builder;
    // A column of unknown type is declared as char for now, and SettleFields corrects it after the
    // rows.
    for (const OutColumn& c : columns)
        builder.AddField(c.name.c_str(), c.hasTable ? c.table.c_str() : nullptr, c.type ? c.type : kChar,
                         c.length, c.flags);
    ResultSink sink(builder, columns);
    if (!Exec(sql, &sink, nullptr)) return -1;
    // A value that cannot be shown makes the sink stop the rows, which Exec need not report as a
    // failure, so the sink is asked separately.
    if (!sink.error().empty()) return Fail(sink.error()), -1;
    if (!builder.ok()) return Fail("Out of memory"), -1;
    // This has to come after the last row and before Release, as it edits the builder's fields.
    // Values 1 and 2.5 make a computed column real, a text among them makes it char, and NULLs
    // alone leave it char with length 0.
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
    // No row, or a first cell that is not an integer, leaves found false, which is reported below
    // as a table without a sequence.
    struct One : RowSink {
        bool found = false;
        std::int64_t value = 0;
        bool Row(const Cell* cells, int) override {
            found = cells[0].kind == Value::Int;
            value = cells[0].i;
            return false;
        }
    } seq;
    Step take = CatalogTakeSequence(name);
    params_ = std::move(take.second);
    // This runs outside Ddl, so taking a value does not raise the schema version.
    if (!Exec(take.first, &seq, nullptr)) return -1;
    if (!seq.found) return Fail("No sequence defined on \"" + name + "\""), -1;
    msql::ResultBuilder builder;
    builder.AddField("_seq", name.c_str(), kInt, 4, 0);
    char buf[32];
    const char* value = buf;
    // The text is passed on with its length. A 64-bit integer needs at most 20 characters, which
    // the buffer holds.
    std::size_t length = FormatInt(seq.value, buf);
    // AddRow expects one pointer and one length per column; with a single column the addresses of
    // two plain variables serve as those arrays.
    builder.AddRow(&value, &length);
    *result = builder.Release();
    if (!*result) return Fail("Out of memory"), -1;
    return 1;
}

} // namespace engine
