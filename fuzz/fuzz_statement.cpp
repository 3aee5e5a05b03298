// The driver's statement path. An input is a small script of lines:
//
//   first line        a statement text (later lines of no kind below continue it, after a newline)
//   S <text>          the next statement; statements alternate between two statement handles, so
//                     a cursor of one stays open while the other runs ("where current of")
//   C <name>          SQLSetCursorName on the current statement
//   T <value>         a parameter bound with SQLBindParameter as text (SQL_C_CHAR, SQL_VARCHAR)
//   I <value>         text bound for an integer column (SQL_C_CHAR, SQL_INTEGER)
//   B <value>         binary (SQL_C_BINARY, SQL_VARBINARY)
//   P <value>         text bound with SQLSetParam
//   D <value>         text given at execution (SQL_LEN_DATA_AT_EXEC, then SQLPutData)
//   N                 SQL NULL
//   G <size> <turn>   SQLGetData's text buffer size and which C type the first column starts at
//
// In a statement text, @cursor stands for the other handle's cursor name as SQLGetCursorName reads
// it when the statement runs: after a fetch, the condition of that handle's current row, as an
// application writes it after "where current of".
//
// In a value, \n is a newline, \0 a zero byte and \\ a backslash. Each statement is prepared,
// bound, executed; the first row of a result is fetched at once, the rest when its handle is needed
// again or at the end, every column with SQLGetData into a small buffer of a C type that turns with
// row and column. SQLGetCursorName, SQLRowCount and SQLError are read along the way.
//
// A single statement with text parameters is also checked for data safety (unless
// QUELMINT_FUZZ_ORACLE=0): it runs once with its parameters bound and once with each marker
// replaced by the value written as a literal (a zero byte, which no literal can hold, becomes \x01).
// A parameter is data, so the bound run may remove or add only rows that the literal run removes or
// adds.
//
// Every input runs on the same connection, kept open, and meets the database as seeded: after an
// input that committed a change the seeded rows and tables are written back (live_seed.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/odbctypes.h"
#include "fuzz/live_seed.h"
#include "fuzz/odbc_support.h"
#include "fuzz/support.h"

namespace {

struct Param {
    char kind;
    std::string value;
    SQLLEN indicator = 0;
};

struct Statement {
    std::string text;
    std::string cursorName;
    bool hasCursorName = false;
    std::vector<Param> params;
};

struct Script {
    std::vector<Statement> statements;
    std::size_t textSize = 5;
    std::size_t turn = 0;
};

std::string Unescape(const std::string& in) {
    std::string out;
    for (std::size_t i = 0; i < in.size(); i++) {
        if (in[i] == '\\' && i + 1 < in.size()) {
            char next = in[i + 1];
            if (next == 'n' || next == '0' || next == '\\') {
                out.push_back(next == 'n' ? '\n' : next == '0' ? '\0' : '\\');
                i++;
                continue;
            }
        }
        out.push_back(in[i]);
    }
    return out;
}

constexpr std::size_t kMaxStatements = 8;
constexpr std::size_t kMaxParams = 16;

Script Parse(const std::string& input) {
    Script script;
    script.statements.emplace_back();
    std::size_t start = 0;
    bool first = true;
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        std::string line = input.substr(start, end - start);
        start = end + 1;
        Statement& current = script.statements.back();
        char kind = line.size() >= 2 && line[1] == ' ' ? line[0] : line == "N" ? 'N' : 0;
        std::string rest = line.size() > 2 ? line.substr(2) : std::string();
        if (first || !kind || !std::strchr("SCTIBPDNG", kind)) {
            if (!first) current.text += '\n';
            current.text += line;
        } else if (kind == 'S') {
            if (script.statements.size() < kMaxStatements) script.statements.emplace_back();
            script.statements.back().text = rest;
        } else if (kind == 'C') {
            current.cursorName = rest;
            current.hasCursorName = true;
        } else if (kind == 'G') {
            unsigned size = 5, turn = 0;
            std::sscanf(rest.c_str(), "%u %u", &size, &turn);
            script.textSize = size % 65;
            script.turn = turn % fuzz::kCTypeCount;
        } else if (current.params.size() < kMaxParams) {
            current.params.push_back(Param{kind, Unescape(rest)});
        }
        first = false;
    }
    return script;
}

// Binds the parameters of st; false when a binding failed (the statement is then left alone).
bool Bind(SQLHSTMT stmt, Statement& st) {
    for (std::size_t i = 0; i < st.params.size(); i++) {
        Param& p = st.params[i];
        SQLUSMALLINT n = static_cast<SQLUSMALLINT>(i + 1);
        char* data = p.value.data();
        SQLLEN len = static_cast<SQLLEN>(p.value.size());
        p.indicator = len;
        SQLRETURN rc;
        switch (p.kind) {
        case 'P':
            rc = SQLSetParam(stmt, n, SQL_C_CHAR, SQL_CHAR, len, 0, data, &p.indicator);
            break;
        case 'I':
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 0, 0, data, len,
                                  &p.indicator);
            break;
        case 'B':
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, len, 0, data, len,
                                  &p.indicator);
            break;
        case 'D':
            p.indicator = SQL_LEN_DATA_AT_EXEC(len);
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, len, 0,
                                  reinterpret_cast<SQLPOINTER>(i + 1), 0, &p.indicator);
            break;
        case 'N':
            p.indicator = SQL_NULL_DATA;
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, data, 0,
                                  &p.indicator);
            break;
        default:
            rc = SQLBindParameter(stmt, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, len, 0, data, len,
                                  &p.indicator);
            break;
        }
        if (!SQL_SUCCEEDED(rc)) return false;
    }
    return true;
}

// Answers SQL_NEED_DATA with the values of 'D' parameters, in two pieces each.
SQLRETURN GiveData(SQLHSTMT stmt, Statement& st, SQLRETURN rc) {
    for (int round = 0; rc == SQL_NEED_DATA && round <= static_cast<int>(kMaxParams); round++) {
        SQLPOINTER token = nullptr;
        rc = SQLParamData(stmt, &token);
        if (rc != SQL_NEED_DATA) break;
        std::size_t i = reinterpret_cast<std::size_t>(token) - 1;
        if (i >= st.params.size()) __builtin_trap();
        std::string& v = st.params[i].value;
        std::size_t half = v.size() / 2;
        SQLPutData(stmt, v.data(), static_cast<SQLLEN>(half));
        SQLPutData(stmt, v.data() + half, static_cast<SQLLEN>(v.size() - half));
    }
    return rc;
}

// Columns bound on the second cursor, each to a C type of the list: what SQLFetch writes into a
// bound buffer must be what SQLGetData gives for the same column, type and buffer length.
constexpr int kBoundColumns = 8;
constexpr std::size_t kBoundSize = 64;

struct Cursor {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLSMALLINT columns = 0;
    long row = 0;
    int bound = 0; // columns 1 .. bound are bound
    fuzz::CType boundType[kBoundColumns];
    SQLLEN boundLength[kBoundColumns];
    unsigned char boundValue[kBoundColumns][kBoundSize];
};

// Binds the first columns of the result, each to a C type chosen by the script.
void BindColumns(Cursor& c, const Script& script) {
    c.bound = c.columns < kBoundColumns ? c.columns : kBoundColumns;
    for (int i = 0; i < c.bound; i++) {
        c.boundType[i] = fuzz::kCTypes[(script.turn + static_cast<std::size_t>(i) * 3) % fuzz::kCTypeCount];
        const SQLLEN size = c.boundType[i].size ? static_cast<SQLLEN>(kBoundSize) : static_cast<SQLLEN>(script.textSize);
        if (!SQL_SUCCEEDED(SQLBindCol(c.stmt, static_cast<SQLUSMALLINT>(i + 1), c.boundType[i].type, c.boundValue[i],
                                      size, &c.boundLength[i])))
            c.boundType[i].type = 0; // refused: not compared
    }
}

// Compares each bound column of the row just fetched with SQLGetData of the same column and type.
void CheckBound(Cursor& c, const Script& script) {
    for (int i = 0; i < c.bound; i++) {
        if (!c.boundType[i].type) continue;
        unsigned char got[kBoundSize];
        std::memset(got, 0x5a, sizeof got);
        SQLLEN length = 0;
        const SQLLEN size = c.boundType[i].size ? static_cast<SQLLEN>(kBoundSize) : static_cast<SQLLEN>(script.textSize);
        const SQLRETURN rc = SQLGetData(c.stmt, static_cast<SQLUSMALLINT>(i + 1), c.boundType[i].type, got, size, &length);
        if (!SQL_SUCCEEDED(rc)) continue;
        if (length != c.boundLength[i]) __builtin_trap();
        if (length != SQL_NULL_DATA && std::memcmp(got, c.boundValue[i], kBoundSize) != 0) __builtin_trap();
    }
}

// Fetches one row of the cursor and reads each column; false after the last row.
bool FetchRow(Cursor& c, const Script& script) {
    for (int i = 0; i < c.bound; i++) {
        std::memset(c.boundValue[i], 0x5a, kBoundSize);
        c.boundLength[i] = 12345;
    }
    const SQLRETURN rc = SQLFetch(c.stmt);
    if (!SQL_SUCCEEDED(rc)) return false;
    if (c.bound) CheckBound(c, script);
    for (SQLSMALLINT col = 1; col <= c.columns; col++) {
        std::size_t k = (script.turn + static_cast<std::size_t>(c.row) * 7 + col) % fuzz::kCTypeCount;
        fuzz::GetColumn(c.stmt, col, fuzz::kCTypes[k], script.textSize);
    }
    c.row++;
    return true;
}

void Finish(Cursor& c, const Script& script) {
    if (c.columns > 0)
        for (int i = 0; i < 1000 && FetchRow(c, script); i++) {
        }
    SQLFreeStmt(c.stmt, SQL_CLOSE);
    SQLFreeStmt(c.stmt, SQL_RESET_PARAMS);
    SQLFreeStmt(c.stmt, SQL_UNBIND);
    c.columns = 0;
    c.row = 0;
    c.bound = 0;
}

// Runs the script on conn, on statement handles of its own, which it frees again.
void RunScript(Script& script, fuzz::Connection& conn) {
    Cursor cursors[2];
    for (Cursor& c : cursors)
        SQLAllocStmt(conn.dbc, &c.stmt);
    for (std::size_t k = 0; k < script.statements.size(); k++) {
        Statement& st = script.statements[k];
        Cursor& c = cursors[k % 2];
        Finish(c, script);
        if (st.hasCursorName)
            SQLSetCursorName(c.stmt, (SQLCHAR*)st.cursorName.data(),
                             static_cast<SQLSMALLINT>(st.cursorName.size()));
        std::string text = st.text;
        for (std::size_t at = text.find("@cursor"); at != std::string::npos; at = text.find("@cursor", at)) {
            static char name[1 << 16];
            SQLSMALLINT len = 0;
            if (!SQL_SUCCEEDED(SQLGetCursorName(cursors[(k + 1) % 2].stmt, (SQLCHAR*)name, sizeof name, &len)))
                name[0] = 0;
            const std::string value = name;
            text.replace(at, 7, value);
            at += value.size();
        }
        SQLRETURN rc = SQLPrepare(c.stmt, (SQLCHAR*)text.data(), static_cast<SQLINTEGER>(text.size()));
        if (SQL_SUCCEEDED(rc) && Bind(c.stmt, st)) {
            SQLSMALLINT markers = 0;
            SQLNumParams(c.stmt, &markers);
            rc = GiveData(c.stmt, st, SQLExecute(c.stmt));
            if (SQL_SUCCEEDED(rc)) {
                SQLNumResultCols(c.stmt, &c.columns);
                SQLLEN count = 0;
                SQLRowCount(c.stmt, &count);
                SQLCHAR name[8];
                SQLSMALLINT len = 0;
                if (SQL_SUCCEEDED(SQLGetCursorName(c.stmt, name, sizeof name, &len)) &&
                    !std::memchr(name, 0, sizeof name))
                    __builtin_trap();
                if (c.columns > 0 && k % 2 == 1) BindColumns(c, script);
                if (c.columns > 0) FetchRow(c, script);
            }
        }
        fuzz::DrainErrors(conn.env, conn.dbc, c.stmt);
    }
    for (Cursor& c : cursors) {
        Finish(c, script);
        SQLFreeStmt(c.stmt, SQL_DROP);
    }
    // Views live in the driver for the whole process: forget those this input defined.
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    for (const Statement& st : script.statements) {
        std::size_t at = st.text.find_first_not_of(" \t\r\n");
        if (at == std::string::npos || strncasecmp(st.text.c_str() + at, "create view ", 12) != 0) continue;
        std::size_t name = st.text.find_first_not_of(' ', at + 12);
        std::size_t end = st.text.find_first_of(" \t\r\n", name);
        if (name == std::string::npos) continue;
        std::string drop = "drop view " + st.text.substr(name, end == std::string::npos ? end : end - name);
        if (stmt == SQL_NULL_HSTMT) SQLAllocStmt(conn.dbc, &stmt);
        SQLExecDirect(stmt, (SQLCHAR*)drop.data(), static_cast<SQLINTEGER>(drop.size()));
    }
    if (stmt != SQL_NULL_HSTMT) SQLFreeStmt(stmt, SQL_DROP);
}

// True when value is a number as mSQL reads one unquoted: a sign, digits with at most one point, an
// exponent. Nothing else can follow, so such a value is data wherever it stands.
bool PlainNumber(const std::string& v) {
    std::size_t i = v.size() && (v[0] == '+' || v[0] == '-') ? 1 : 0, digits = 0;
    bool point = false;
    for (; i < v.size() && ((v[i] >= '0' && v[i] <= '9') || (v[i] == '.' && !point)); i++)
        v[i] == '.' ? point = true : digits++;
    if (digits == 0) return false;
    if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
        i++;
        if (i < v.size() && (v[i] == '+' || v[i] == '-')) i++;
        std::size_t exponent = i;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9')
            i++;
        if (i == exponent) return false;
    }
    return i == v.size();
}

// For each marker of st, whether the driver says it stands for a numeric column (SQLDescribeParam):
// a number bound as text goes there unquoted, since mSQL refuses a quoted literal for a number.
std::vector<bool> NumericMarkers(fuzz::Connection& conn, Statement& st) {
    std::vector<bool> numeric(st.params.size(), false);
    SQLHSTMT stmt;
    SQLAllocStmt(conn.dbc, &stmt);
    if (SQL_SUCCEEDED(SQLPrepare(stmt, (SQLCHAR*)st.text.data(), static_cast<SQLINTEGER>(st.text.size())))) {
        for (std::size_t i = 0; i < numeric.size(); i++) {
            SQLSMALLINT type = 0, scale = 0, nullable = 0;
            SQLULEN precision = 0;
            if (!SQL_SUCCEEDED(SQLDescribeParam(stmt, static_cast<SQLUSMALLINT>(i + 1), &type, &precision,
                                                &scale, &nullable)))
                continue;
            numeric[i] = IsNumericSqlType(type);
        }
    }
    SQLFreeStmt(stmt, SQL_DROP);
    return numeric;
}

// The statement text with each marker (a '?' outside literals and comments) replaced by its
// parameter written as a literal (a number for a numeric column unquoted); empty when the statement
// has parameters the oracle cannot write.
std::string LiteralText(const Statement& st, const std::vector<bool>& numeric, bool* ok) {
    std::string out;
    std::size_t next = 0;
    *ok = true;
    for (std::size_t i = 0; i < st.text.size(); i++) {
        char c = st.text[i];
        if (c == '\'') {
            std::size_t j = i + 1;
            while (j < st.text.size() && st.text[j] != '\'')
                j += st.text[j] == '\\' ? 2 : 1;
            j = std::min(j, st.text.size() - 1);
            out.append(st.text, i, j - i + 1);
            i = j;
        } else if (c == '#') {
            std::size_t j = st.text.find('\n', i);
            if (j == std::string::npos) j = st.text.size();
            out.append(st.text, i, j - i);
            i = j - 1;
        } else if (c == '?') {
            if (next >= st.params.size()) {
                *ok = false;
                return "";
            }
            const bool bare = numeric[next];
            const Param& p = st.params[next++];
            if (p.kind == 'N') {
                out += "NULL";
                continue;
            }
            if (p.kind == 'B' || p.kind == 'I') {
                *ok = false;
                return "";
            }
            if (bare && PlainNumber(p.value)) {
                out += p.value;
                continue;
            }
            out += '\'';
            for (char v : p.value) {
                if (v == '\'' || v == '\\') out += '\\';
                out += v ? v : '\x01';
            }
            out += '\'';
        } else {
            out += c;
        }
    }
    return out;
}

bool oracle = false;
// The seeded database, and the connections kept open on it from one input to the next: the
// driver's, on which the inputs run, and the client library's, through which the oracle reads rows.
fuzz::LiveSeed live;
fuzz::Connection* conn = nullptr;
int sock = -1;
std::vector<std::string> seeded; // the rows of t as seeded

// Called when the bound run of script changed the database: restores it, runs the literal form
// and compares the two runs' changes to the rows of t.
void Oracle(Script& script) {
    Statement& st = script.statements[0];
    bool ok = false;
    Statement literal;
    literal.text = LiteralText(st, NumericMarkers(*conn, st), &ok);
    if (!ok) return;
    std::vector<std::string> bound = fuzz::TableRows(sock, "t");
    live.Restore();
    Script reference;
    reference.statements.push_back(literal);
    RunScript(reference, *conn);
    std::vector<std::string> expected = fuzz::TableRows(sock, "t");
    if (fuzz::Includes(fuzz::Minus(seeded, expected), fuzz::Minus(seeded, bound)) &&
        fuzz::Includes(fuzz::Minus(expected, seeded), fuzz::Minus(bound, seeded)))
        return;
    std::fprintf(stderr,
                 "data safety: the bound statement changed rows its literal form does not\n"
                 "statement: %s\nliteral form: %s\nrows after the bound run:\n",
                 st.text.c_str(), literal.text.c_str());
    for (const std::string& r : bound)
        std::fprintf(stderr, "  %s\n", r.c_str());
    std::fprintf(stderr, "rows after the literal run:\n");
    for (const std::string& r : expected)
        std::fprintf(stderr, "  %s\n", r.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* on = std::getenv("QUELMINT_FUZZ_ORACLE");
    oracle = !on || std::strcmp(on, "0") != 0;
    live.Open();
    conn = new fuzz::Connection;
    if (!conn->Connect(fuzz::kDatabase)) fuzz::Die("SQLConnect");
    sock = msqlUserConnect(nullptr, "fuzz");
    if (sock < 0 || msqlSelectDB(sock, fuzz::kDatabase) != 0) fuzz::Die("connect");
    seeded = fuzz::TableRows(sock, "t");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Script script = Parse(std::string(reinterpret_cast<const char*>(data), size));
    RunScript(script, *conn);
    // Every input meets the database as seeded: one that changed it has it restored afterwards.
    if (!live.Changed()) return 0;
    if (oracle && script.statements.size() == 1 && !script.statements[0].params.empty()) Oracle(script);
    live.Restore();
    return 0;
}
