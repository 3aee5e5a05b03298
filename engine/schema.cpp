// CREATE and DROP of tables, indexes and sequences, each with its catalog rows in one transaction.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "engine/catalog.h"
#include "engine/parser.h"
#include "engine/types.h"

namespace engine {

// Runs the steps of a change of the schema, and the raising of the schema version, in one transaction.
int Parser::Ddl(std::vector<Step> steps) {
    // The version step goes last, so it shares the fate of the caller's steps: it is committed
    // with them or rolled back with them.
    steps.push_back(CatalogBumpVersion());
    Backend& backend = session_.backend();
    Status status = backend.BeginWrite();
    for (const auto& step : steps) {
        // This also covers a BeginWrite that failed: the loop ends before the first step runs, the
        // commit is skipped and the failure is reported below.
        if (!status.ok()) break;
        // Exec takes its bound values from params_, so each step's values must be put there just
        // before its statement runs.
        params_ = step.second;
        if (!Exec(step.first, nullptr, nullptr)) {
            backend.Rollback();
            // The cached catalog is dropped on failure as well as on success, so that later
            // statements do not rely on what was read around an undone change.
            session_.ForgetCatalog();
            return -1;
        }
    }
    if (status.ok()) status = backend.Commit();
    session_.ForgetCatalog();
    if (!status.ok()) {
        backend.Rollback();
        // A kind that is already set is kept; the backend's status supplies one only when there is
        // none.
        if (!kind_) kind_ = ErrorKindOf(status);
        return Fail(status.message), -1;
    }
    return 0;
}

namespace {

// The CHECK constraint that keeps a column's values within what its text form can show, named so
// that a violation maps back to mSQL's words (see Parser::Exec); empty when the column needs none.
std::string ColumnCheck(const Backend& backend, const ColumnInfo& c) {
    // Each returned constraint starts with a space, because the caller appends it straight after
    // the column's type and NOT NULL. As a CHECK passes when its condition is unknown, a NULL
    // still gets through these constraints.
    const std::string q = Quote(c.name);
    switch (c.type) {
    case kChar:
        // When the backend does not want the length checked in the table, the column gets no
        // constraint here. Otherwise the limit counts bytes, not characters: char(10) gives a
        // check of byte length <= 10, and the constraint bears the bare column name, with no
        // prefix as the other types have.
        if (!backend.LengthInTable()) return "";
        return " CONSTRAINT " + q + " CHECK (" + backend.ByteLength(q) + " <= " + std::to_string(c.length) +
               ")";
    case kDate:
        return " CONSTRAINT " + Quote(std::string(kDateCheck) + c.name) + " CHECK (" + q + " BETWEEN " +
               std::to_string(kMinDate) + " AND " + std::to_string(kMaxDate) + ")";
    case kTime:
        return " CONSTRAINT " + Quote(std::string(kTimeCheck) + c.name) + " CHECK (" + q + " BETWEEN 0 AND " +
               std::to_string(kMaxTime) + ")";
    case kMoney:
        // The range is symmetric around zero, unlike those of date and time, and applies to the
        // integer in which the money value is stored.
        return " CONSTRAINT " + Quote(std::string(kMoneyCheck) + c.name) + " CHECK (" + q + " BETWEEN " +
               std::to_string(-kMaxMoney) + " AND " + std::to_string(kMaxMoney) + ")";
    default:
        return "";
    }
}

// The type of the dialect a column declared with another dialect's type name wants, NULL when the
// name is no type known elsewhere.
const char* DialectTypeFor(const std::string& name) {
    // The names are compared exactly and stand here in lower case, so the caller must pass a
    // lower-cased name.
    static const struct {
        const char* name;
        const char* instead;
    } kOthers[] = {
        {"integer", "int"},          {"smallint", "int"},      {"bigint", "int (32 bits) or real"},
        {"tinyint", "int"},          {"serial", "int with a sequence (create sequence on TABLE)"},
        {"varchar", "char(n) or text"}, {"character", "char(n)"}, {"string", "char(n) or text"},
        {"clob", "text"},            {"float", "real"},        {"double", "real"},
        {"decimal", "money (two decimals) or real"}, {"numeric", "money (two decimals) or real"},
        {"boolean", "int (0 or 1)"}, {"bool", "int (0 or 1)"}, {"timestamp", "date and time columns"},
        {"datetime", "date and time columns"}, {"blob", "text"}, {"bytea", "text"},
    };
    for (const auto& other : kOthers)
        if (name == other.name) return other.instead;
    return nullptr;
}

} // namespace

// Parses the whole statement into a list of columns first and only then builds the SQL, so a
// syntax error or a bad column leaves the database untouched. Returns 0 when the table is created
// and -1 with the error set otherwise.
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
        // A type of 0 means that the name is unknown. pos_ stays on the type name until it has
        // been accepted, since the error below reads it again.
        column.type = TypeFromName(LowerAt(pos_));
        if (!column.type) {
            // A type of other SQL dialects: the error names the dialect's own.
            const char* instead = DialectTypeFor(LowerAt(pos_));
            if (instead) {
                // SyntaxError has to come first: it sets the error text that the hint is then
                // appended to.
                SyntaxError();
                error_ += ": the type \"" + LowerAt(pos_) + "\" is not in mSQL; use " + instead;
                return -1;
            }
            return SyntaxError(), -1;
        }
        pos_++;
        if ((column.type == kChar || column.type == kText) && !IsSym("(")) {
            // Written without a length, as a client that creates columns from the driver's type
            // list writes them: text takes the average length of kDefaultTextLength (its values
            // are of any length all the same), char is one character long, as in standard SQL.
            column.length = column.type == kText ? kDefaultTextLength : 1;
        } else if (column.type == kChar || column.type == kText) {
            if (!ExpectSym("(")) return -1;
            const Token& n = Peek();
            // The token must consist of digits alone, which refuses a number such as 1.5 that
            // atoll would silently cut to 1.
            if (n.kind != Token::Number || n.text.find_first_not_of("0123456789") != std::string::npos)
                return SyntaxError(), -1;
            // Any length a field description can carry (a 32-bit count): clients ask for text of
            // 2147483647 bytes, the largest value they are told a text field holds.
            const long long cb = n.text.size() > 10 ? -1 : std::atoll(n.text.c_str());
            // Text of more than ten characters became -1 above and fails here without being
            // converted. Ten digits fit a long long, so 2147483648 is converted correctly and
            // refused by the upper bound, while 2147483647 passes.
            if (cb < 1 || cb > 2147483647LL)
                return Fail("Invalid length for field \"" + column.name + "\""), -1;
            column.length = static_cast<int>(cb);
            pos_++;
            if (!ExpectSym(")")) return -1;
        } else {
            column.length = FixedLength(column.type);
        }
        // Only "not null" is read here. A lone "null" stays unread and fails at the comma or
        // closing bracket expected next.
        if (Accept("not")) {
            if (!Expect("null")) return -1;
            column.notNull = true;
        }
        // The new column is compared with those before it, so it must not be in the list yet when
        // this loop runs.
        for (const ColumnInfo& other : columns)
            if (other.name == column.name) return Fail("Field \"" + column.name + "\" specified twice"), -1;
        columns.push_back(std::move(column));
        // The check follows the push, so exactly kMaxColumns columns are allowed and the next one
        // is refused.
        if (columns.size() > static_cast<std::size_t>(kMaxColumns))
            return Fail("Too many fields in table (" + std::to_string(kMaxColumns) + " maximum)"), -1;
    } while (AcceptSym(","));
    if (!ExpectSym(")") || !EndOfStatement()) return -1;
    // Both places are asked, because the backend may hold a table of this name that the session's
    // catalog does not know.
    if (session_.Table(name) || session_.backend().HasTable(name))
        return Fail("Table \"" + name + "\" exists"), -1;

    Backend& backend = session_.backend();
    // The row id and timestamp columns come before the declared ones. For (a int, b char(5) not
    // null) the order is row id, timestamp, a, b, and b's definition is its text type, NOT NULL
    // and then its length check, if the backend wants one.
    std::string ddl = "CREATE TABLE " + Quote(name) + " (" + backend.RowIdDeclaration(Quote(kRowIdColumn)) +
                      ", " + Quote(kTimestampColumn) + " " + backend.TypeName(Storage::Integer);
    for (const ColumnInfo& c : columns) {
        // Date, time and money fall through to Integer along with int, which is why ColumnCheck
        // can limit them with plain integer ranges.
        Storage storage = c.type == kReal                        ? Storage::Real
                          : (c.type == kChar || c.type == kText) ? Storage::Text
                                                                 : Storage::Integer;
        ddl += ", " + Quote(c.name) + " " + backend.TypeName(storage);
        if (c.notNull) ddl += " NOT NULL";
        ddl += ColumnCheck(backend, c);
    }
    std::vector<Step> steps;
    // The closing bracket is added here, and the table is created before its catalog rows are
    // written. All of them go through one Ddl call, so neither can remain without the other.
    steps.push_back({ddl + ")", {}});
    CatalogAddTable(name, columns, &steps);
    return Ddl(std::move(steps));
}

// Creates a plain or unique index on one or more existing columns of a table. Returns 0 on success
// and -1 with the error set.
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
        // An unknown column is refused here in mSQL's own words, before any SQL is sent to the
        // backend.
        if (!info->Find(column)) return Fail("Unknown field \"" + name + "." + column + "\""), -1;
        columns.push_back(column);
    } while (AcceptSym(","));
    if (!ExpectSym(")") || !EndOfStatement()) return -1;
    // Only this table's indexes are searched, so another table may have an index of the same name.
    // IndexObjectName therefore takes the table's name as well as the index's.
    for (const IndexInfo& other : info->indexes)
        if (other.name == index) return Fail("Index \"" + index + "\" exists"), -1;
    std::string list;
    for (const std::string& c : columns)
        list += (list.empty() ? "" : ", ") + Quote(c);
    std::vector<Step> steps;
    steps.push_back({std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " +
                         Quote(IndexObjectName(name, index)) + " ON " + Quote(name) + " (" + list + ")",
                     {}});
    // The catalog records the name as the user wrote it in the statement, not the backend's object
    // name, since later lookups compare against the former.
    CatalogAddIndex(name, IndexInfo{index, unique, columns}, &steps);
    return Ddl(std::move(steps));
}

// True when the table has a sequence; false with the error set when the catalog cannot be read.
bool Parser::HasSequence(const std::string& table, bool* defined) {
    // The flag stays false when no row arrives, so a missing row and a NULL in the first cell both
    // mean that there is no sequence. Returning false from Row ends the delivery after the first
    // row.
    struct Defined : RowSink {
        bool defined = false;
        bool Row(const Cell* cells, int) override {
            defined = cells[0].kind != Value::Null;
            return false;
        }
    } current;
    Step query = CatalogSequenceStep(table);
    params_ = std::move(query.second);
    bool ok = Exec(query.first, &current, nullptr);
    // The values bound for this query are cleared so that they do not linger for a statement that
    // binds none.
    params_.clear();
    *defined = current.defined;
    // The result tells only whether the catalog could be read; the answer itself is in *defined.
    // Callers must test both.
    return ok;
}

// Gives a table its sequence. Step and value may come in either order, each at most once, and both
// default to 1.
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
        // from_chars reports a number too large for 64 bits through ec, and stops at the first
        // character that is no digit. Requiring ptr to reach the end therefore refuses 1.5, where
        // it would stop at the point.
        auto res = std::from_chars(n.text.data(), n.text.data() + n.text.size(), v);
        if (n.kind != Token::Number || res.ec != std::errc() || res.ptr != n.text.data() + n.text.size())
            return SyntaxError(), -1;
        // The sign was read apart, so this limits the magnitude: both values run from -2147483647
        // to 2147483647, and -2147483648 is refused.
        if (v > INT32_MAX)
            return Fail("Value for \"" + std::string(isStep ? "step" : "value") + "\" is out of range"), -1;
        pos_++;
        (isStep ? step : value) = negative ? -v : v;
        (isStep ? haveStep : haveValue) = true;
    }
    if (!EndOfStatement()) return -1;
    bool defined = false;
    if (!HasSequence(name, &defined)) return -1;
    if (defined) return Fail("Table \"" + name + "\" already has a sequence"), -1;
    // The sequence exists only as catalog data, so a single step is enough; Ddl adds the new
    // schema version.
    return Ddl({CatalogSetSequence(name, step, value)});
}

// Drops a table, an index or a sequence. Each branch reads its statement to the end before it
// changes anything.
int Parser::RunDrop() {
    pos_++; // drop
    if (Accept("table")) {
        std::string name;
        std::shared_ptr<const TableInfo> info;
        if (!ExpectTable(&info, &name) || !EndOfStatement()) return -1;
        std::vector<Step> steps;
        steps.push_back({"DROP TABLE " + Quote(name), {}});
        CatalogDropTable(name, &steps);
        return Ddl(std::move(steps));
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
        std::vector<Step> steps;
        // The object name must be built just as RunCreateIndex builds it, or the backend would not
        // find the index.
        steps.push_back({"DROP INDEX " + Quote(IndexObjectName(name, index)), {}});
        CatalogDropIndex(name, index, &steps);
        return Ddl(std::move(steps));
    }
    if (Accept("sequence")) {
        std::string name;
        std::shared_ptr<const TableInfo> info;
        if (!Expect("from") || !ExpectTable(&info, &name) || !EndOfStatement()) return -1;
        bool defined = false;
        if (!HasSequence(name, &defined)) return -1;
        // Without this check, dropping a sequence that does not exist would not be reported in
        // mSQL's words.
        if (!defined) return Fail("No sequence defined on \"" + name + "\""), -1;
        return Ddl({CatalogClearSequence(name)});
    }
    return SyntaxError(), -1;
}

} // namespace engine
