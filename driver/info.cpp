// Information about the driver: the functions it supports, SQLGetInfo, type information and the
// list of data sources.
#include "driver/driver.h"

#include <cstring>

namespace {
struct FunctionEntry {
    SQLUSMALLINT id; // SQL_API_ number
    bool works;      // the function does its job
};

// Every exported ODBC function and whether it works, from the export list.
const FunctionEntry kFunctions[] = {
#define QUELMINT_API(name, ordinal, api, works) {api, works != 0},
#define QUELMINT_HOOK(name, ordinal, works)
#include "exports.inc"
#undef QUELMINT_API
#undef QUELMINT_HOOK
};

bool Supported(SQLUSMALLINT id) {
    for (const FunctionEntry& f : kFunctions)
        if (f.id == id) return f.works;
    return false;
}
} // namespace

SQLRETURN SQL_API SQLGetFunctions(SQLHDBC hdbc, SQLUSMALLINT fFunction, SQLUSMALLINT* pfExists) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLGetFunctions] lpdbc     = $%08lX", (unsigned long)lpdbc);
    LogEntry(' ', "                  fFunction = %5d", fFunction);
    LogEntry(' ', "                  pfExists  = $%08lX", (unsigned long)pfExists);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLGetFunctions] NULL == lpdbc / *lpdbc");
    if (!pfExists) return FailDbc(lpdbc, "S1009", "[SQLGetFunctions] NULL == pfExists");
    if (fFunction == SQL_API_ALL_FUNCTIONS) {
        // 100 entries, indexed by SQL_API_ number.
        std::memset(pfExists, 0, 100 * sizeof *pfExists);
        for (const FunctionEntry& f : kFunctions)
            if (f.id < 100) pfExists[f.id] = f.works ? SQL_TRUE : SQL_FALSE;
    } else if (fFunction == SQL_API_ODBC3_ALL_FUNCTIONS) {
        // A bitmap of SQL_API_ODBC3_ALL_FUNCTIONS_SIZE 16-bit words.
        std::memset(pfExists, 0, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * sizeof *pfExists);
        for (const FunctionEntry& f : kFunctions)
            if (f.works) pfExists[f.id >> 4] |= static_cast<SQLUSMALLINT>(1u << (f.id & 0xF));
    } else {
        *pfExists = Supported(fFunction) ? SQL_TRUE : SQL_FALSE;
    }
    LogEntry('o', "[SQLGetFunctions] *pfExists = %5d", *pfExists);
    return Exit("SQLGetFunctions", SQL_SUCCESS);
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*) { return SQL_ERROR; }
SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT, SQLSMALLINT) { return SQL_ERROR; }
SQLRETURN SQL_API SQLDataSources(SQLHENV, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLCHAR*, SQLSMALLINT,
                                 SQLSMALLINT*) {
    return SQL_ERROR;
}
