// A data source's own keys in odbc.ini, read through the driver manager's profile calls.
#include "driver/datasource.h"

#include <odbcinst.h>

#include <vector>

namespace {

// The value of key in section, or empty. A value that fills the whole buffer may have been cut:
// fTooLong is set so that the caller refuses the data source instead of using a shortened value.
std::string ReadKey(const std::string& section, const char* key, bool* fTooLong,
                    const char* file = "odbc.ini") {
    std::vector<char> buffer(4096);
    const int cb = SQLGetPrivateProfileString(section.c_str(), key, "", buffer.data(),
                                              static_cast<int>(buffer.size()), file);
    if (cb <= 0) return "";
    if (static_cast<std::size_t>(cb) >= buffer.size() - 1) {
        *fTooLong = true;
        return "";
    }
    return std::string(buffer.data(), static_cast<std::size_t>(cb));
}

// The first of the keys that the section holds.
std::string ReadFirstKey(const std::string& section, std::initializer_list<const char*> keys, bool* fTooLong) {
    for (const char* key : keys) {
        std::string value = ReadKey(section, key, fTooLong);
        if (!value.empty()) return value;
    }
    return "";
}

} // namespace

DataSourceKeys ReadDataSourceKeys(const std::string& name) {
    DataSourceKeys keys;
    if (name.empty()) return keys;
    keys.target = ReadKey(name, "dsn", &keys.fTooLong);
    keys.database = ReadFirstKey(name, {"Database"}, &keys.fTooLong);
    keys.host = ReadFirstKey(name, {"Host", "Server", "Servername"}, &keys.fTooLong);
    keys.user = ReadFirstKey(name, {"User", "UID", "Username"}, &keys.fTooLong);
    const std::string port = ReadKey(name, "Port", &keys.fTooLong);
    if (!port.empty() && !keys.host.empty()) keys.host += ":" + port;
    // The trace settings: the data source's own, else those of the driver it names in odbcinst.ini.
    keys.traceLevel = ReadKey(name, "TraceLevel", &keys.fTooLong);
    keys.traceFile = ReadKey(name, "TraceFile", &keys.fTooLong);
    const std::string driver = ReadKey(name, "Driver", &keys.fTooLong);
    if (!driver.empty() && (keys.traceLevel.empty() || keys.traceFile.empty())) {
        if (keys.traceLevel.empty()) keys.traceLevel = ReadKey(driver, "TraceLevel", &keys.fTooLong, "odbcinst.ini");
        if (keys.traceFile.empty()) keys.traceFile = ReadKey(driver, "TraceFile", &keys.fTooLong, "odbcinst.ini");
    }
    return keys;
}
