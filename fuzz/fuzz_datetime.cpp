// Date, time and money text. Each input is one value (up to a zero byte). The engine checks it as a
// date, a time and a money amount when it is stored in a table of those types; the driver converts
// it, and whatever the engine stored, into SQL_C_DATE, SQL_C_TIME, SQL_C_TIMESTAMP and the numeric
// C types through SQLGetData, and takes it as a date and a time parameter (SQL_C_CHAR to SQL_DATE,
// SQL_TIME).
#include <cstddef>
#include <cstdint>
#include <string>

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
    msqlQuery(sock, "update dt set d = '05-Jan-1997', tm = '12:30:00', m = 10.25, s = 'x'");

    // The engine's checks, one column at a time so that each gets its chance.
    std::string lit = Literal(value);
    msqlQuery(sock, ("update dt set d = " + lit).c_str());
    msqlQuery(sock, ("update dt set tm = " + lit).c_str());
    msqlQuery(sock, ("update dt set m = " + (Numeric(value) ? value : lit)).c_str());
    msqlQuery(sock, ("update dt set s = " + lit).c_str());
    msqlQuery(sock, ("select d, tm, m from dt where d < " + lit + " or tm > " + lit).c_str());
    if (m_result* result = msqlStoreResult()) msqlFreeResult(result);

    // The driver's converters: the stored values and the text itself (a char column).
    SQLHSTMT stmt;
    SQLAllocStmt(conn->dbc, &stmt);
    ReadAll(stmt, "select d, tm, m, s from dt");

    // The text as a date and a time parameter.
    static constexpr SQLSMALLINT kParamTypes[] = {SQL_DATE, SQL_TIME, SQL_TIMESTAMP, SQL_DECIMAL};
    for (SQLSMALLINT sqlType : kParamTypes) {
        SQLLEN len = static_cast<SQLLEN>(value.size());
        const char* query = sqlType == SQL_TIME      ? "update dt set tm = ?"
                            : sqlType == SQL_DECIMAL ? "update dt set m = ?"
                                                     : "update dt set d = ?";
        SQLPrepare(stmt, (SQLCHAR*)query, SQL_NTS);
        SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, sqlType, 20, 2, value.data(), len, &len);
        SQLExecute(stmt);
        fuzz::DrainErrors(conn->env, conn->dbc, stmt);
        SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    }
    ReadAll(stmt, "select d, tm, m from dt");
    SQLFreeStmt(stmt, SQL_DROP);
    return 0;
}
