// Parameter description: SQLDescribeParam, which describes a marker by the table column it stands
// for, and the same lookup for SQLExecute's choice between quoted and bare values.
#include "driver/sqltext.h"
#include "driver/statements.h"
#include "driver/types.h"

#include <initializer_list>
#include <string_view>

// ---- Parameter description ----

// SQLDescribeParam reads the prepared text as a stream of tokens: names and numbers, literals,
// marker slots and punctuation. Literals follow SQLPrepare's rule (either quote character, closed
// only by the same one, a backslash taking the next character), so a question mark, a comma or a keyword
// inside a literal is never taken for a marker, a separator or a clause.
namespace {

enum class TokKind { End, Word, Literal, Marker, Punct };

struct Token {
    TokKind kind = TokKind::End;
    std::string_view text;
};

bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); i++)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

class Lexer {
  public:
    explicit Lexer(const char* psz) : p_(psz) {}

    // The next token; End at the end of the text, and again on every later call.
    Token Next() {
        for (;;) {
            const char* start = p_;
            const char c = *p_;
            if (c == '\0') return {TokKind::End, {}};
            // A slot: delimiter, '%', letter, the same delimiter. The application's own percent
            // signs are doubled, so a '%' followed by a letter always belongs to a slot.
            if (IsSlotAt(p_, 0)) {
                p_ += 4;
                return {TokKind::Marker, {start, 4}};
            }
            if (IsBlank(c)) {
                p_++;
                continue;
            }
            if (c == '\'' || c == '"') {
                p_ = SkipLiteral(p_);
                return Make(TokKind::Literal, start);
            }
            if (IsWordChar(c)) {
                while (IsWordChar(*p_))
                    p_++;
                return Make(TokKind::Word, start);
            }
            const char d = p_[1];
            const bool fPair = (c == '%' && d == '%') || (c == '<' && d == '>') ||
                               ((c == '<' || c == '>' || c == '!') && d == '=');
            p_ += fPair ? 2 : 1;
            return Make(TokKind::Punct, start);
        }
    }

  private:
    Token Make(TokKind kind, const char* start) const {
        return {kind, std::string_view(start, static_cast<std::size_t>(p_ - start))};
    }
    const char* p_;
};

bool IsWord(const Token& t, const char* word) {
    return t.kind == TokKind::Word && EqualNoCase(t.text, word);
}

bool IsPunct(const Token& t, const char* punct) {
    return t.kind == TokKind::Punct && t.text == punct;
}

// A name: a word that starts with a letter or an underscore (not a number).
bool IsName(const Token& t) {
    return t.kind == TokKind::Word && !(t.text[0] >= '0' && t.text[0] <= '9');
}

bool IsAnyWord(const Token& t, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (IsWord(t, w)) return true;
    return false;
}

bool IsCompareOp(const Token& t) {
    return IsPunct(t, "=") || IsPunct(t, "<>") || IsPunct(t, "<") || IsPunct(t, ">") || IsPunct(t, "<=") ||
           IsPunct(t, ">=") || IsAnyWord(t, {"like", "clike", "rlike", "slike"});
}

// The tables a statement names (after FROM, JOIN, UPDATE and INTO) with their aliases, in order.
constexpr int kMaxTables = 16;

struct TableRef {
    std::string_view table;
    std::string_view alias;
};

struct StatementShape {
    bool fInsert = false;
    std::string_view insertTable;           // the table of INSERT INTO
    const char* pszInsertColumns = nullptr; // just after the '(' of its column list; NULL without one
    TableRef tables[kMaxTables];
    int ciTables = 0;
};

void AddTable(StatementShape* shape, std::string_view table, std::string_view alias) {
    if (shape->ciTables < kMaxTables) shape->tables[shape->ciTables++] = {table, alias};
}

// Words that may follow a table in a table list and are not an alias.
bool EndsTableRef(const Token& t) {
    return IsAnyWord(t, {"where", "order", "group", "having", "limit", "join", "inner", "left", "right",
                         "outer", "cross", "natural", "on", "using", "union", "set", "values"});
}

// Reads "t [alias | =alias | as alias]" and, when fList, more of them after commas. Returns the
// first token after them.
Token ReadTables(Lexer* lexer, StatementShape* shape, bool fList) {
    for (;;) {
        Token t = lexer->Next();
        if (!IsName(t)) return t;
        std::string_view table = t.text;
        std::string_view alias;
        t = lexer->Next();
        if (IsPunct(t, "=") || IsWord(t, "as")) {
            t = lexer->Next();
            if (IsName(t)) {
                alias = t.text;
                t = lexer->Next();
            }
        } else if (IsName(t) && !EndsTableRef(t)) {
            alias = t.text;
            t = lexer->Next();
        }
        AddTable(shape, table, alias);
        if (!fList || !IsPunct(t, ",")) return t;
    }
}

StatementShape ReadShape(const char* pszQuery) {
    StatementShape shape;
    Lexer lexer(pszQuery);
    Token t = lexer.Next();
    shape.fInsert = IsWord(t, "insert");
    while (t.kind != TokKind::End) {
        if (IsWord(t, "from") || IsWord(t, "join")) {
            t = ReadTables(&lexer, &shape, IsWord(t, "from"));
            continue;
        }
        if (IsWord(t, "update") || IsWord(t, "into")) {
            const bool fInto = IsWord(t, "into");
            t = lexer.Next();
            if (!IsName(t)) continue;
            AddTable(&shape, t.text, {});
            if (fInto && shape.fInsert && shape.insertTable.empty()) {
                shape.insertTable = t.text;
                t = lexer.Next();
                if (IsPunct(t, "(")) shape.pszInsertColumns = t.text.data() + 1;
                continue;
            }
        }
        t = lexer.Next();
    }
    return shape;
}

// The clause a token stands in, as the last clause keyword at its parenthesis depth (or an
// enclosing one) says.
enum class Clause { None, Select, From, Where, Set, Values, Having, On, Other };

Clause ClauseOf(const Token& t) {
    if (IsWord(t, "select")) return Clause::Select;
    if (IsWord(t, "from")) return Clause::From;
    if (IsWord(t, "where")) return Clause::Where;
    if (IsWord(t, "set")) return Clause::Set;
    if (IsWord(t, "values")) return Clause::Values;
    if (IsWord(t, "having")) return Clause::Having;
    if (IsWord(t, "on")) return Clause::On;
    if (IsAnyWord(t, {"order", "group", "limit", "update", "insert", "delete", "into"})) return Clause::Other;
    return Clause::None;
}

// The tokens around one marker and where it stands.
constexpr int kBehind = 6; // boundary, qualifier, '.', column, NOT, operator
constexpr int kAhead = 6;  // NOT, operator, qualifier, '.', column, what follows
constexpr int kMaxDepth = 32;

struct MarkerContext {
    Token before[kBehind]; // before[0] is the token just before the marker
    Token after[kAhead];   // after[0] is the token just after it
    Clause clause = Clause::None;
    bool fInValues = false; // an item of an INSERT's VALUES list
    int iItem = 0;          // its position in the list, from 0
};

// Finds the slot whose '%' is at pszSlot. False when the text has no such slot token.
bool ReadMarkerContext(const char* pszQuery, const char* pszSlot, bool fInsert, MarkerContext* ctx) {
    Lexer lexer(pszQuery);
    Clause clauses[kMaxDepth] = {};
    int depth = 0;
    int iItem = 0;
    for (Token t = lexer.Next(); t.kind != TokKind::End; t = lexer.Next()) {
        if (t.kind == TokKind::Marker && t.text.data() + 1 == pszSlot) {
            ctx->clause = depth < kMaxDepth ? clauses[depth] : Clause::None;
            ctx->fInValues = fInsert && depth == 1 && clauses[0] == Clause::Values;
            ctx->iItem = iItem;
            for (Token& a : ctx->after)
                a = lexer.Next();
            return true;
        }
        if (IsPunct(t, "(")) {
            if (depth == 0 && clauses[0] == Clause::Values) iItem = 0;
            depth++;
            if (depth < kMaxDepth) clauses[depth] = clauses[depth - 1];
        } else if (IsPunct(t, ")")) {
            if (depth > 0) depth--;
        } else if (IsPunct(t, ",")) {
            if (depth == 1 && clauses[0] == Clause::Values) iItem++;
        } else if (depth < kMaxDepth && ClauseOf(t) != Clause::None) {
            clauses[depth] = ClauseOf(t);
        }
        for (int i = kBehind - 1; i > 0; i--)
            ctx->before[i] = ctx->before[i - 1];
        ctx->before[0] = t;
    }
    return false;
}

// A token that may stand just before a condition or an assignment.
bool IsConditionStart(const Token& t, Clause clause) {
    return IsAnyWord(t, {"where", "and", "or", "not", "on", "having", "set"}) || IsPunct(t, "(") ||
           (clause == Clause::Set && IsPunct(t, ","));
}

// A token that may stand just after a value of a condition or an assignment.
bool IsOperandEnd(const Token& t) {
    return t.kind == TokKind::End || IsPunct(t, ")") || IsPunct(t, ",") || IsPunct(t, ";") ||
           IsAnyWord(t, {"and", "or", "where", "order", "group", "having", "limit"});
}

struct ColumnRef {
    std::string_view qualifier; // table or alias; empty when the column is not qualified
    std::string_view column;
};

// "[q.]col [not] op ?" with the marker as the whole right-hand value.
bool ColumnBeforeMarker(const MarkerContext& ctx, ColumnRef* ref) {
    const Token* b = ctx.before;
    if (!IsCompareOp(b[0]) || !IsOperandEnd(ctx.after[0])) return false;
    int i = IsWord(b[1], "not") ? 2 : 1;
    if (!IsName(b[i])) return false;
    ref->column = b[i].text;
    ref->qualifier = {};
    i++;
    if (IsPunct(b[i], ".") && IsName(b[i + 1])) {
        ref->qualifier = b[i + 1].text;
        i += 2;
    }
    return IsConditionStart(b[i], ctx.clause);
}

// "? [not] op [q.]col", the same condition written the other way round.
bool ColumnAfterMarker(const MarkerContext& ctx, ColumnRef* ref) {
    const Token* a = ctx.after;
    if (!IsConditionStart(ctx.before[0], ctx.clause)) return false;
    int i = IsWord(a[0], "not") ? 1 : 0;
    if (!IsCompareOp(a[i]) || !IsName(a[i + 1])) return false;
    i++;
    if (IsPunct(a[i + 1], ".") && IsName(a[i + 2])) {
        ref->qualifier = a[i].text;
        ref->column = a[i + 2].text;
        i += 3;
    } else {
        ref->qualifier = {};
        ref->column = a[i].text;
        i++;
    }
    return IsOperandEnd(a[i]);
}

// The name of item iItem of the column list starting at pszColumns; empty when the list is shorter
// or that item is not a plain name.
std::string_view NthListedColumn(const char* pszColumns, int iItem) {
    Lexer lexer(pszColumns);
    for (int i = 0;; i++) {
        Token name = lexer.Next();
        Token next = lexer.Next();
        if (!IsName(name) || !(IsPunct(next, ",") || IsPunct(next, ")"))) return {};
        if (i == iItem) return name.text;
        if (IsPunct(next, ")")) return {};
    }
}

struct ParamInfo {
    SQLSMALLINT fSqlType;
    SQLULEN cbParamDef;
    SQLSMALLINT ibScale;
    SQLSMALLINT fNullable;
};

// A character value of any kind: what the driver can always send.
constexpr ParamInfo kGeneralParam = {SQL_VARCHAR, 255, 0, SQL_NULLABLE_UNKNOWN};

// The description of a table column, as SQLDescribeCol gives it. False for a type without one.
bool DescribeField(const m_field* pField, ParamInfo* info) {
    const SQLSMALLINT fSqlType = SqlTypeOfMsqlType(pField->type);
    if (fSqlType == 0) return false;
    info->fSqlType = fSqlType;
    info->cbParamDef = static_cast<SQLULEN>(ColumnPrecision(pField));
    info->ibScale = static_cast<SQLSMALLINT>(MsqlTypeByCode(pField->type)->iParamScale);
    info->fNullable = (pField->flags & NOT_NULL_FLAG) ? SQL_NO_NULLS : SQL_NULLABLE;
    return true;
}

// Asks the server for the columns of table and describes the one named column, or, when column is
// empty, the one at iPosition (from 0; index entries do not count). The list is released here.
bool DescribeTableColumn(std::int32_t hClient, std::string_view table, std::string_view column,
                         int iPosition, ParamInfo* info) {
    char szTable[64];
    if (table.empty() || table.size() >= sizeof szTable) return false;
    for (std::size_t i = 0; i < table.size(); i++)
        szTable[i] = LowerAscii(table[i]);
    szTable[table.size()] = '\0';
    m_result* pResult = msqlListFields(hClient, szTable);
    if (!pResult) return false;
    bool fFound = false;
    int i = 0;
    msqlFieldSeek(pResult, 0);
    for (m_field* pField = msqlFetchField(pResult); pField; pField = msqlFetchField(pResult)) {
        if (pField->type == IDX_TYPE) continue;
        const bool fMatch =
            column.empty() ? i == iPosition : pField->name && EqualNoCase(column, pField->name);
        i++;
        if (fMatch) {
            fFound = DescribeField(pField, info);
            break;
        }
    }
    msqlFreeResult(pResult);
    return fFound;
}

// The engine's row number and change time: whole numbers every row has.
bool DescribeSystemVariable(std::string_view column, ParamInfo* info) {
    if (!EqualNoCase(column, "_rowid") && !EqualNoCase(column, "_timestamp")) return false;
    *info = {SQL_INTEGER, 10, 0, SQL_NO_NULLS};
    return true;
}

// The table a qualifier names: the table of the alias, else the qualifier itself.
std::string_view TableOfQualifier(const StatementShape& shape, std::string_view qualifier) {
    for (int i = 0; i < shape.ciTables; i++)
        if (EqualNoCase(shape.tables[i].alias, qualifier)) return shape.tables[i].table;
    return qualifier;
}

bool DescribeColumnRef(std::int32_t hClient, const StatementShape& shape, const ColumnRef& ref,
                       ParamInfo* info) {
    if (ref.column[0] == '_') return DescribeSystemVariable(ref.column, info);
    if (!ref.qualifier.empty())
        return DescribeTableColumn(hClient, TableOfQualifier(shape, ref.qualifier), ref.column, 0, info);
    for (int i = 0; i < shape.ciTables; i++) {
        bool fAsked = false; // a table named twice (a self join) is asked once
        for (int j = 0; j < i; j++)
            fAsked = fAsked || EqualNoCase(shape.tables[j].table, shape.tables[i].table);
        if (!fAsked && DescribeTableColumn(hClient, shape.tables[i].table, ref.column, 0, info))
            return true;
    }
    return false;
}

// Describes the marker whose slot's '%' is at pszSlot by the column it is compared with, assigned
// to or inserted into. False when the text does not tie it to a column the server knows.
bool DescribeMarker(std::int32_t hClient, const char* pszQuery, const char* pszSlot, ParamInfo* info) {
    const StatementShape shape = ReadShape(pszQuery);
    MarkerContext ctx;
    if (!ReadMarkerContext(pszQuery, pszSlot, shape.fInsert, &ctx)) return false;
    if (ctx.fInValues) {
        const bool fWholeItem = (IsPunct(ctx.before[0], "(") || IsPunct(ctx.before[0], ",")) &&
                                (IsPunct(ctx.after[0], ",") || IsPunct(ctx.after[0], ")"));
        if (!fWholeItem) return false;
        if (!shape.pszInsertColumns)
            return DescribeTableColumn(hClient, shape.insertTable, {}, ctx.iItem, info);
        std::string_view column = NthListedColumn(shape.pszInsertColumns, ctx.iItem);
        return !column.empty() && DescribeTableColumn(hClient, shape.insertTable, column, 0, info);
    }
    if (ctx.clause != Clause::Where && ctx.clause != Clause::Set && ctx.clause != Clause::Having &&
        ctx.clause != Clause::On)
        return false;
    ColumnRef ref;
    if (!ColumnBeforeMarker(ctx, &ref) && !ColumnAfterMarker(ctx, &ref)) return false;
    return DescribeColumnRef(hClient, shape, ref, info);
}

} // namespace

// Describes parameter ipar by the table column its marker stands for: the column of an INSERT's list
// (or of the table, in order, without a list), or the column a condition compares it with or SET
// assigns it to. A marker the text does not tie to a known column (an expression, a select list,
// an unknown table or column) is described as a character value, which the driver can always send.
SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT* pfSqlType,
                                   SQLULEN* pcbParamDef, SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLDescribeParam] lpstmt      = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                   ipar        =  %5d", ipar);
    LogEntry(' ', "                   pfSqlType   = $%08lX", (unsigned long)pfSqlType);
    LogEntry(' ', "                   pcbParamDef = $%08lX", (unsigned long)pcbParamDef);
    LogEntry(' ', "                   pibScale    = $%08lX", (unsigned long)pibScale);
    LogEntry(' ', "                   pfNullable  = $%08lX", (unsigned long)pfNullable);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLDescribeParam] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    if (!lpstmt->pszQuery)
        return Fail(lpstmt, "S1010", "[SQLDescribeParam] must be called after SQLPrepare()");
    const char* pszSlot = FindMarker(lpstmt->pszQuery, ipar);
    if (!pszSlot) return Fail(lpstmt, "S1093", "[SQLDescribeParam] invalid parameter number ipar");

    ParamInfo info = kGeneralParam;
    const std::int32_t hClient = lpstmt->pSqlDbc->hClient;
    if (hClient < 0 || !DescribeMarker(hClient, lpstmt->pszQuery, pszSlot, &info)) info = kGeneralParam;
    if (pfSqlType) *pfSqlType = info.fSqlType;
    if (pcbParamDef) *pcbParamDef = info.cbParamDef;
    if (pibScale) *pibScale = info.ibScale;
    if (pfNullable) *pfNullable = info.fNullable;
    LogEntry('o', "[SQLDescribeParam] SQL type = %d, size = %lu, scale = %d, nullable = %d", info.fSqlType,
             (unsigned long)info.cbParamDef, info.ibScale, info.fNullable);
    return Exit("SQLDescribeParam", SQL_SUCCESS);
}
SQLSMALLINT MarkerTargetSqlType(LPSTMT lpstmt, int ipar) {
    if (ipar < 1 || ipar > MAX_PARAMS || !lpstmt->pszQuery) return MARKER_TARGET_UNKNOWN;
    SQLSMALLINT& fTarget = lpstmt->fParamTarget[ipar - 1];
    if (fTarget == 0) {
        const char* pszSlot = FindMarker(lpstmt->pszQuery, ipar);
        ParamInfo info = kGeneralParam;
        const std::int32_t hClient = lpstmt->pSqlDbc->hClient;
        bool fKnown =
            pszSlot && hClient >= 0 && DescribeMarker(hClient, lpstmt->pszQuery, pszSlot, &info);
        fTarget = fKnown ? info.fSqlType : static_cast<SQLSMALLINT>(MARKER_TARGET_UNKNOWN);
    }
    return fTarget;
}
