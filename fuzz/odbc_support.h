// The fuzz targets' side of ODBC: the driver's exported calls, reached directly (the driver's static
// library is linked in), a connection to the seeded database, and the C types SQLGetData delivers.
#ifndef QUELMINT_FUZZ_ODBC_SUPPORT_H
#define QUELMINT_FUZZ_ODBC_SUPPORT_H

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace fuzz {

// An environment and a connection; Connect() opens the connection on data source name dsn.
struct Connection {
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    bool open = false;
    Connection() {
        SQLAllocEnv(&env);
        SQLAllocConnect(env, &dbc);
    }
    ~Connection() {
        if (open) SQLDisconnect(dbc);
        SQLFreeConnect(dbc);
        SQLFreeEnv(env);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    bool Connect(const char* dsn) {
        SQLRETURN rc = SQLConnect(dbc, (SQLCHAR*)dsn, SQL_NTS, (SQLCHAR*)"fuzz", SQL_NTS, nullptr, 0);
        open = SQL_SUCCEEDED(rc);
        return open;
    }
};

// Reads the pending diagnostics of a handle, checking that every text is terminated within its buffer.
inline void DrainErrors(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
    for (int i = 0; i < 4; i++) {
        SQLCHAR state[6];
        SQLCHAR text[64];
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        SQLRETURN rc = SQLError(env, dbc, stmt, state, &native, text, sizeof text, &len);
        if (!SQL_SUCCEEDED(rc)) return;
        if (std::memchr(state, 0, sizeof state) == nullptr) __builtin_trap();
        if (std::memchr(text, 0, sizeof text) == nullptr) __builtin_trap();
    }
}

// Every C type SQLGetData is asked for, with its fixed size (0: a character or binary buffer whose
// size the caller chooses).
struct CType {
    SQLSMALLINT type;
    std::size_t size;
};
inline constexpr CType kCTypes[] = {
    {SQL_C_CHAR, 0},
    {SQL_C_BINARY, 0},
    {SQL_C_WCHAR, 0},
    {SQL_C_DEFAULT, 0},
    {SQL_C_SHORT, sizeof(SQLSMALLINT)},
    {SQL_C_SSHORT, sizeof(SQLSMALLINT)},
    {SQL_C_USHORT, sizeof(SQLUSMALLINT)},
    {SQL_C_LONG, sizeof(SQLINTEGER)},
    {SQL_C_SLONG, sizeof(SQLINTEGER)},
    {SQL_C_ULONG, sizeof(SQLUINTEGER)},
    {SQL_C_SBIGINT, sizeof(SQLBIGINT)},
    {SQL_C_UBIGINT, sizeof(SQLUBIGINT)},
    {SQL_C_TINYINT, 1},
    {SQL_C_STINYINT, 1},
    {SQL_C_UTINYINT, 1},
    {SQL_C_BIT, 1},
    {SQL_C_FLOAT, sizeof(SQLREAL)},
    {SQL_C_DOUBLE, sizeof(SQLDOUBLE)},
    {SQL_C_NUMERIC, sizeof(SQL_NUMERIC_STRUCT)},
    {SQL_C_DATE, sizeof(DATE_STRUCT)},
    {SQL_C_TIME, sizeof(TIME_STRUCT)},
    {SQL_C_TIMESTAMP, sizeof(TIMESTAMP_STRUCT)},
};
inline constexpr std::size_t kCTypeCount = sizeof kCTypes / sizeof kCTypes[0];

// Fetches column col of the current row as type into a heap buffer of exactly the size the type
// needs (or small for text), so that a write past the end is caught. Text is read piece by piece
// until the driver says there is no more.
inline void GetColumn(SQLHSTMT stmt, SQLUSMALLINT col, const CType& type, std::size_t textSize) {
    std::size_t size = type.size ? type.size : textSize;
    // SQL_C_DEFAULT stands for the column's own C type, whose fixed size (at most that of
    // SQL_NUMERIC_STRUCT) the application must provide whatever buffer length it passes.
    std::size_t room = type.type == SQL_C_DEFAULT ? std::max(size, sizeof(SQL_NUMERIC_STRUCT)) : size;
    for (int piece = 0; piece < 256; piece++) {
        std::unique_ptr<unsigned char[]> buffer(new unsigned char[room ? room : 1]);
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(stmt, col, type.type, buffer.get(), static_cast<SQLLEN>(size), &indicator);
        if (rc != SQL_SUCCESS_WITH_INFO || type.size) return;
    }
}

} // namespace fuzz

#endif
