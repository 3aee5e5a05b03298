// Date, time and money text. Each input is one value (up to a zero byte).
//
// First the checks themselves, called directly: the engine's readings of a date, a time and a money
// amount, and the driver's of mSQL's date and time text and of ODBC's date and time forms. Where
// one accepts the value, the layers must agree: the engine's text of what it read reads back to the
// same value, the driver reads that text to the same fields and writes it again alike, and a date
// or time the driver makes from ODBC's form is one the engine's reading takes (or refuses as a day
// the month lacks).
//
// Then, for a value one of them accepted (or a number), the whole path: the engine checks it when it
// is stored in a table of those types; the driver converts it, and whatever the engine stored, into
// SQL_C_DATE, SQL_C_TIME, SQL_C_TIMESTAMP and the numeric C types through SQLGetData, and takes it
// as a date and a time parameter (SQL_C_CHAR to SQL_DATE, SQL_TIME). A value every check refuses
// would only meet the same refusals there, at the cost of a dozen statements.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "driver/columns.h"
#include "driver/datetime.h"
#include "driver/driver.h"
#include "driver/sqltext.h"
#include "engine/types.h"
#include "fuzz/odbc_support.h"
#include "fuzz/support.h"

namespace {
fuzz::Connection* conn = nullptr;
int sock = -1;

// value written as an mSQL string literal.
std::string Literal(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// True when value can stand unquoted as a money amount without being anything else.
bool Numeric(const std::string& value) {
    if (value.empty()) return false;
    for (char c : value)
        if (!std::strchr("0123456789.+-eE", c)) return false;
    return true;
}

// The engine's text of a date, time or money amount and the driver's of the same, compared; a
// difference is a fault.
void Same(const char* what, const std::string& engine, const std::string& driver, const std::string& value) {
    if (engine == driver) return;
    std::fprintf(stderr, "%s: the engine writes \"%s\", the driver \"%s\" (value \"%s\")\n", what,
                 engine.c_str(), driver.c_str(), value.c_str());
    std::abort();
}

// What the checks called directly accepted the value as.
struct Accepted {
    bool date = false, time = false, money = false; // by the engine (money: or a number)
    bool isoDate = false, isoTime = false;          // by the driver, in ODBC's form (a timestamp is a date)
    bool any = false;                               // by any check, the driver's readings of mSQL's text too
};

Accepted CheckDirectly(const std::string& value) {
    Accepted accepted;
    char buf[32];
    std::int64_t days = 0, seconds = 0, cents = 0, again = 0;
    if (engine::ParseDate(value, &days)) {
        accepted.date = true;
        std::size_t n = engine::FormatDate(days, buf);
        if (n == 0 || !engine::ParseDate(buf, &again) || again != days) Same("date", buf, value, value);
        DATE_STRUCT date;
        if (ConvertmSQLDateToStandardSQLDate(buf, &date) != 0) Same("date", buf, "(refused)", value);
        Same("date", buf, MsqlDateText(date.year, date.month, date.day), value);
    }
    if (engine::ParseTime(value, &seconds)) {
        accepted.time = true;
        engine::FormatTime(seconds, buf);
        if (!engine::ParseTime(buf, &again) || again != seconds) Same("time", buf, value, value);
        TIME_STRUCT time;
        if (ConvertmSQLTimeToStandardSQLTime(buf, &time) != 0) Same("time", buf, "(refused)", value);
        Same("time", buf, MsqlTimeText(time.hour, time.minute, time.second), value);
    }
    // Money as the engine reads a number token: the sign is a token of its own.
    const bool negative = !value.empty() && value[0] == '-';
    if (engine::ParseMoney(value.substr(negative ? 1 : 0), negative, &cents)) {
        accepted.money = true;
        std::size_t n = engine::FormatMoney(cents, buf);
        const bool minus = n > 0 && buf[0] == '-';
        if (!engine::ParseMoney(std::string(buf + minus, n - minus), minus, &again) || again != cents)
            Same("money", buf, value, value);
    }

    // The driver's readings of mSQL's text, as SQLGetData uses them on any column's text.
    DATE_STRUCT date;
    TIME_STRUCT time;
    TIMESTAMP_STRUCT stamp;
    accepted.any = ConvertmSQLDateToStandardSQLDate(value.c_str(), &date) == 0 ||
                   ConvertmSQLTimeToStandardSQLTime(value.c_str(), &time) == 0 ||
                   ConvertmSQLTextToTimestamp(value.c_str(), &stamp) == 0;
    if (IsNumberText(value.c_str(), value.size()) || Numeric(value)) accepted.money = true;
    (void)ReadInteger(value.c_str(), INT64_MIN, INT64_MAX);

    // ODBC's forms, as SQLExecute rewrites a date, time or timestamp parameter.
    for (char kind : {'d', 't', 's'}) {
        std::string text;
        if (!IsoToMsqlText(value.data(), value.size(), kind, &text)) continue;
        (kind == 't' ? accepted.isoTime : accepted.isoDate) = true;
        if (kind == 't') {
            if (!engine::ParseTime(text, &seconds)) Same("time", "(refused)", text, value);
        } else if (kind == 'd' && engine::ParseDate(text, &days)) {
            engine::FormatDate(days, buf);
            Same("date", buf, text, value);
        }
    }
    accepted.any = accepted.any || accepted.date || accepted.time || accepted.money || accepted.isoDate ||
                   accepted.isoTime;
    return accepted;
}

void ReadAll(SQLHSTMT stmt, const char* query) {
    if (!SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)query, SQL_NTS))) {
        fuzz::DrainErrors(conn->env, conn->dbc, stmt);
        return;
    }
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    static constexpr SQLSMALLINT kTypes[] = {SQL_C_DATE,    SQL_C_TIME,  SQL_C_TIMESTAMP, SQL_C_DOUBLE,
                                             SQL_C_NUMERIC, SQL_C_SLONG, SQL_C_CHAR};
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
        for (SQLSMALLINT col = 1; col <= columns; col++) {
            for (SQLSMALLINT type : kTypes) {
                for (const fuzz::CType& t : fuzz::kCTypes)
                    if (t.type == type) fuzz::GetColumn(stmt, col, t, 6);
            }
        }
    }
    SQLFreeStmt(stmt, SQL_CLOSE);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ResetDatabase();
    conn = new fuzz::Connection;
    if (!conn->Connect(fuzz::kDatabase)) fuzz::Die("SQLConnect");
    sock = msqlUserConnect(nullptr, "fuzz");
    if (sock < 0 || msqlSelectDB(sock, fuzz::kDatabase) != 0) fuzz::Die("connect");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string value(reinterpret_cast<const char*>(data), size);
    value.resize(std::strlen(value.c_str()));
    const Accepted accepted = CheckDirectly(value);
    if (!accepted.any) return 0;

    // The engine's checks, one column at a time so that each gets its chance, where it may accept.
    bool stored = false;
    std::string lit = Literal(value);
    auto query = [&stored](const std::string& q, bool change) {
        if (msqlQuery(sock, q.c_str()) >= 0 && change) stored = true;
        if (m_result* result = msqlStoreResult()) msqlFreeResult(result);
    };
    if (accepted.date) {
        query("update dt set d = " + lit, true);
        query("select d from dt where d < " + lit, false);
    }
    if (accepted.time) {
        query("update dt set tm = " + lit, true);
        query("select tm from dt where tm > " + lit, false);
    }
    if (accepted.money) query("update dt set m = " + (Numeric(value) ? value : lit), true);
    query("update dt set s = " + lit, true);

    // The driver's converters: the stored values and the text itself (a char column).
    SQLHSTMT stmt;
    SQLAllocStmt(conn->dbc, &stmt);
    ReadAll(stmt, "select d, tm, m, s from dt");

    // The text as a date and a time parameter.
    static constexpr SQLSMALLINT kParamTypes[] = {SQL_DATE, SQL_TIME, SQL_TIMESTAMP, SQL_DECIMAL};
    bool bound = false;
    for (SQLSMALLINT sqlType : kParamTypes) {
        const bool date = accepted.date || accepted.isoDate;
        const bool time = accepted.time || accepted.isoTime;
        if (sqlType == SQL_TIME ? !time : sqlType == SQL_DECIMAL ? !accepted.money : !date) continue;
        SQLLEN len = static_cast<SQLLEN>(value.size());
        const char* text = sqlType == SQL_TIME      ? "update dt set tm = ?"
                           : sqlType == SQL_DECIMAL ? "update dt set m = ?"
                                                    : "update dt set d = ?";
        SQLPrepare(stmt, (SQLCHAR*)text, SQL_NTS);
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, sqlType, 20, 2, value.data(), len, &len);
        if (SQL_SUCCEEDED(SQLExecute(stmt))) stored = bound = true;
        fuzz::DrainErrors(conn->env, conn->dbc, stmt);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    }
    if (bound) ReadAll(stmt, "select d, tm, m from dt");
    // The next input meets the row as seeded.
    if (stored) query("update dt set d = '05-Jan-1997', tm = '12:30:00', m = 10.25, s = 'x'", false);
    SQLFreeStmt(stmt, SQL_DROP);
    return 0;
}
