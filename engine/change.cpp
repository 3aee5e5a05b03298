// INSERT, UPDATE and DELETE: values checked against the columns they are stored in.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "engine/parser.h"
#include "engine/types.h"

namespace engine {

// Checks INSERT, UPDATE and DELETE against the catalog, rewrites each as one SQL statement and
// runs it. The Run methods read their tokens from left to right and pass each value through
// Additive, which reads it, and Assign, which checks it against its column and gives its SQL. The
// final text is put together after EndOfStatement has accepted the end, then goes to Remember and
// to this function. An error on the way returns -1 before the change is run; success returns the
// number of rows changed.
int Parser::RunChange(const std::string& sql) {
    std::int64_t changes = 0;
    if (!Exec(sql, nullptr, &changes)) return -1;
    return static_cast<int>(changes);
}

// Keeps the SQL of each value at its column's position in the catalog, so the INSERT lists the
// columns in catalog order whatever order the client named them in.
int Parser::RunInsert() {
    pos_++; // insert
    std::string name;
    std::shared_ptr<const TableInfo> info;
    if (!Expect("into") || !ExpectTable(&info, &name)) return -1;
    std::vector<int> order; // the column of each value
    // With a column list, order maps the n-th value to its column: for a table (a, b, c), "(c, a)"
    // gives {2, 0} and leaves b to be filled with NULL below.
    if (AcceptSym("(")) {
        do {
            if (Peek().kind != Token::Name) return SyntaxError(), -1;
            std::string column = LowerAt(pos_++);
            int index = -1;
            for (std::size_t i = 0; i < info->columns.size(); i++)
                if (info->columns[i].name == column) index = static_cast<int>(i);
            if (index < 0) return Fail("Unknown field \"" + name + "." + column + "\""), -1;
            // A repeated column would overwrite its first value while the counts still agreed, so
            // it has to be caught here.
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
        // Tested before order[count] is read, which would otherwise run past the end.
        if (count >= order.size()) return Fail("Too many values for table \"" + name + "\""), -1;
        const ColumnInfo& column = info->columns[static_cast<std::size_t>(order[count])];
        if (!Assign(e, column, &values[static_cast<std::size_t>(order[count])])) return -1;
        given[static_cast<std::size_t>(order[count])] = true;
        count++;
    } while (AcceptSym(","));
    if (!ExpectSym(")") || !EndOfStatement()) return -1;
    if (count != order.size()) return Fail("Too few values for table \"" + name + "\""), -1;
    // The time takes its parameter after the values though it stands first in the text; numbered
    // placeholders allow that, so two values give VALUES (?3, ?1, ?2).
    ParamSlot now;
    now.kind = ParamSlot::Now;
    std::string columnsSql = Quote(kTimestampColumn),
                valuesSql = Param(Value::MakeInt(std::time(nullptr)), now);
    for (std::size_t i = 0; i < info->columns.size(); i++) {
        const ColumnInfo& column = info->columns[i];
        // Assign never saw a column that was left out, so its NOT NULL rule is applied here.
        if (!given[i]) {
            if (column.notNull) return Fail("Field \"" + column.name + "\" cannot be null"), -1;
            values[i] = Param(Value::MakeNull());
        }
        columnsSql += ", " + Quote(column.name);
        valuesSql += ", " + values[i];
    }
    std::string sql = "INSERT INTO " + Quote(name) + " (" + columnsSql + ") VALUES (" + valuesSql + ")";
    Remember(sql, nullptr);
    return RunChange(sql);
}

// The table is in scope while the values are read, so a SET value may use the row's own columns,
// as in "set n = n + 1".
int Parser::RunUpdate() {
    pos_++; // update
    std::string name;
    std::shared_ptr<const TableInfo> info;
    if (!ExpectTable(&info, &name) || !Expect("set")) return -1;
    Scope scope;
    scope.tables.push_back(ScopeTable{name, info});
    ParamSlot now;
    now.kind = ParamSlot::Now;
    std::string sets = Quote(kTimestampColumn) + " = " + Param(Value::MakeInt(std::time(nullptr)), now);
    std::vector<std::string> seen;
    do {
        if (Peek().kind != Token::Name) return SyntaxError(), -1;
        std::string column = LowerAt(pos_++);
        // Only the updated table's own name is taken as a qualifier. After another name the "."
        // stays unread, and the statement fails at the field lookup or at "=".
        if (IsSym(".") && column == name) {
            pos_++;
            if (Peek().kind != Token::Name) return SyntaxError(), -1;
            column = LowerAt(pos_++);
        }
        const ColumnInfo* info_column = info->Find(column);
        if (!info_column) return Fail("Unknown field \"" + name + "." + column + "\""), -1;
        // The qualifier is already gone, so "a" and "t.a" count as the same field.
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
    if (!OptionalWhere(scope, &where)) return -1;
    if (!EndOfStatement()) return -1;
    std::string sql = "UPDATE " + Quote(name) + " SET " + sets + where;
    Remember(sql, nullptr);
    return RunChange(sql);
}

// Without a WHERE the condition text stays empty and the statement covers every row of the table.
int Parser::RunDelete() {
    pos_++; // delete
    std::string name;
    std::shared_ptr<const TableInfo> info;
    if (!Expect("from") || !ExpectTable(&info, &name)) return -1;
    Scope scope;
    scope.tables.push_back(ScopeTable{name, info});
    std::string where;
    if (!OptionalWhere(scope, &where)) return -1;
    if (!EndOfStatement()) return -1;
    std::string sql = "DELETE FROM " + Quote(name) + where;
    Remember(sql, nullptr);
    return RunChange(sql);
}

} // namespace engine
