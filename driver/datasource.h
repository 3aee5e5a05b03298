// A data source's own keys in odbc.ini: what msqlsetup and people write there to name its target.
#ifndef QUELMINT_DRIVER_DATASOURCE_H
#define QUELMINT_DRIVER_DATASOURCE_H

#include <string>

// The target a data source's keys name. Each field is empty when its key is absent.
struct DataSourceKeys {
    std::string target;   // "dsn": user.database@host, as the setup dialog writes it
    std::string database; // "Database"
    std::string host;     // "Host" (or "Server"), with ":port" added from "Port" when given apart
    std::string user;     // "User" (or "UID")
    std::string traceLevel; // "TraceLevel" of the section, else of its driver's odbcinst.ini section
    std::string traceFile;  // "TraceFile", likewise
    bool fTooLong = false; // a key's value did not fit the reading buffer: refuse, never cut
    bool Any() const { return !target.empty() || !database.empty() || !host.empty() || !user.empty(); }
};

// Reads the keys of odbc.ini section `name` through the driver manager's profile calls (the user's
// and the system's odbc.ini, as unixODBC finds them). Keys it does not hold stay empty.
DataSourceKeys ReadDataSourceKeys(const std::string& name);

#endif
