// Queries and catalog lists. The engine answers them; until it exists every query is refused.
#include "msql/client.h"

#include "driver/msql.h"

int msqlQuery(int sock, const char*) {
    if (!msql::Lookup(sock)) return -1;
    msql::SetError("Queries are not available");
    return -1;
}
m_result* msqlStoreResult() { return nullptr; }
m_result* msqlListDBs(int) { return nullptr; }
m_result* msqlListTables(int) { return nullptr; }
m_result* msqlListFields(int, const char*) { return nullptr; }
