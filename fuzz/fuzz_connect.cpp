// Connection strings and data source names. The first byte of an input picks the call and the size
// of the output buffer; the rest is the text:
//   even first byte: SQLDriverConnect with the text as connection string, an output buffer of
//                    (byte / 2) bytes, the text's length given or SQL_NTS;
//   odd first byte:  SQLConnect with the text split at newlines into data source name, user and
//                    password, each length given or SQL_NTS.
// The one database that exists is "fuzz", so well-formed inputs can connect. A named host never
// reaches the network: the environment points any server connection at a closed local port.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/odbc_support.h"
#include "fuzz/support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("PGHOSTADDR", "127.0.0.1", 1);
    setenv("PGPORT", "1", 1);
    setenv("PGCONNECT_TIMEOUT", "1", 1);
    fuzz::ResetDatabase();
    return 0;
}

namespace {
SQLSMALLINT Length(const std::string& s, bool nts) {
    return nts ? SQL_NTS : static_cast<SQLSMALLINT>(std::min<std::size_t>(s.size(), 32767));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t control = data[0];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const bool nts = control & 0x80;
    if (nts) text.resize(std::strlen(text.c_str()));
    fuzz::Connection conn;
    SQLRETURN rc;
    if (control & 1) {
        std::string parts[3];
        std::size_t start = 0;
        for (int i = 0; i < 3 && start <= text.size(); i++) {
            std::size_t end = i == 2 ? text.size() : text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            parts[i] = text.substr(start, end - start);
            start = end + 1;
        }
        rc = SQLConnect(conn.dbc, (SQLCHAR*)parts[0].c_str(), Length(parts[0], nts),
                        (SQLCHAR*)parts[1].c_str(), Length(parts[1], nts), (SQLCHAR*)parts[2].c_str(),
                        Length(parts[2], nts));
    } else {
        std::size_t outSize = (control & 0x7f) >> 1;
        std::unique_ptr<SQLCHAR[]> out(new SQLCHAR[outSize ? outSize : 1]);
        SQLSMALLINT outLen = -1;
        rc = SQLDriverConnect(conn.dbc, nullptr, (SQLCHAR*)text.c_str(), Length(text, nts),
                              outSize ? out.get() : nullptr, static_cast<SQLSMALLINT>(outSize), &outLen,
                              SQL_DRIVER_NOPROMPT);
        if (SQL_SUCCEEDED(rc) && outSize && !std::memchr(out.get(), 0, outSize)) __builtin_trap();
    }
    conn.open = SQL_SUCCEEDED(rc);
    fuzz::DrainErrors(conn.env, conn.dbc, SQL_NULL_HSTMT);
    if (conn.open) {
        SQLCHAR name[16];
        SQLSMALLINT len = 0;
        SQLGetInfo(conn.dbc, SQL_DATA_SOURCE_NAME, name, sizeof name, &len);
        SQLGetInfo(conn.dbc, SQL_DATABASE_NAME, name, sizeof name, &len);
        SQLGetInfo(conn.dbc, SQL_USER_NAME, name, sizeof name, &len);
    }
    return 0;
}
