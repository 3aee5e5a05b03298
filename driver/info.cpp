// Information about the driver: the functions it supports, SQLGetInfo, type information and the
// list of data sources.
#include "driver/catalog.h"
#include "driver/info.h"
#include "driver/odbctypes.h"
#include "driver/transact.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {
// Both forms of answer in SQLGetFunctions, the single function and the two whole lists, read these
// rows, so they cannot disagree. An entry whose works is false is reported exactly like an id that
// has no entry.
struct FunctionEntry {
    // SQLGetFunctions uses id >> 4 as a word index into the ODBC 3 bitmap without a range test, so
    // an id in exports.inc must stay below 16 * SQL_API_ODBC3_ALL_FUNCTIONS_SIZE.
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

// Linear search in which the first entry with the id decides, so a second entry for the same id
// would have no effect here.
bool Supported(SQLUSMALLINT id) {
    for (const FunctionEntry& f : kFunctions)
        if (f.id == id) return f.works;
    return false;
}
} // namespace

// The room needed at pfExists depends on fFunction: one value for a single function, 100 values
// for SQL_API_ALL_FUNCTIONS, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE words for the bitmap. Nothing passed
// in tells the driver how much there is, so the caller must get this right.
SQLRETURN SQL_API SQLGetFunctions(SQLHDBC hdbc, SQLUSMALLINT fFunction, SQLUSMALLINT* pfExists) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLGetFunctions] lpdbc     = $%08lX", (unsigned long)lpdbc);
    LogEntry(' ', "                  fFunction = %5d", fFunction);
    LogEntry(' ', "                  pfExists  = $%08lX", (unsigned long)pfExists);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLGetFunctions] NULL == lpdbc / *lpdbc");
    // The lock comes after the handle test because its constructor already reaches into the
    // record, and before the first Fail because that works on the connection.
    ConnectionLock lock(lpdbc);
    if (!pfExists) return Fail(lpdbc, "S1009", "[SQLGetFunctions] NULL == pfExists");
    // The two list requests are special values and not functions of their own, so they are picked
    // out before Supported looks for an id.
    if (fFunction == SQL_API_ALL_FUNCTIONS) {
        // 100 entries, indexed by SQL_API_ number.
        std::memset(pfExists, 0, 100 * sizeof *pfExists);
        // Ids from 100 up have no place in this array and are skipped; they show only in the
        // bitmap or when asked for singly. Ids without an entry keep the zero from memset, which
        // reads as SQL_FALSE.
        for (const FunctionEntry& f : kFunctions)
            if (f.id < 100) pfExists[f.id] = f.works ? SQL_TRUE : SQL_FALSE;
    } else if (fFunction == SQL_API_ODBC3_ALL_FUNCTIONS) {
        // A bitmap of SQL_API_ODBC3_ALL_FUNCTIONS_SIZE 16-bit words.
        std::memset(pfExists, 0, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE * sizeof *pfExists);
        // Word id / 16, bit id % 16, the layout SQL_FUNC_EXISTS reads. Id 1001 gives word 62 (62 *
        // 16 = 992) and bit 9, so 0x0200 is or-ed into pfExists[62]. The or keeps the bits of
        // other functions that share the word.
        for (const FunctionEntry& f : kFunctions)
            if (f.works) pfExists[f.id >> 4] |= static_cast<SQLUSMALLINT>(1u << (f.id & 0xF));
    } else {
        *pfExists = Supported(fFunction) ? SQL_TRUE : SQL_FALSE;
    }
    // For the list forms this traces just the first element or word, not the whole answer.
    LogEntry('o', "[SQLGetFunctions] *pfExists = %5d", *pfExists);
    return Exit("SQLGetFunctions", SQL_SUCCESS);
}

// ---- SQLGetInfo ----

namespace {

// How an item's answer is written: a 16-bit or 32-bit number, or a text.
enum InfoKind { kU16, kU32, kText };

// kind decides which of the other two fields is read: value for the numbers, psz for the texts.
// The unused one is filled with 0 or NULL in the table, so a NULL psz has a meaning only in a
// kText row.
struct InfoItem {
    SQLUSMALLINT fInfoType;
    InfoKind kind;
    SQLUINTEGER value; // the number (kU16, kU32)
    const char* psz;   // the text (kText); NULL: taken from the connection
};

// Every item the driver answers. Texts given as NULL depend on the connection (InfoText).
const InfoItem kInfoItems[] = {
    // The driver and the server.
    {SQL_DRIVER_NAME, kText, 0, "libquelmint.so"},
    {SQL_DRIVER_VER, kText, 0, "01.00.0000"},
    {SQL_DRIVER_ODBC_VER, kText, 0, "02.50"},
    {SQL_DBMS_NAME, kText, 0, "mSQL"},
    {SQL_DBMS_VER, kText, 0, "02.00.0000"},
    {SQL_DATA_SOURCE_NAME, kText, 0, nullptr},
    {SQL_DATABASE_NAME, kText, 0, nullptr},
    {SQL_USER_NAME, kText, 0, nullptr},
    {SQL_SERVER_NAME, kText, 0, nullptr},
    {SQL_ODBC_API_CONFORMANCE, kU16, SQL_OAC_NONE, nullptr},
    {SQL_ODBC_SAG_CLI_CONFORMANCE, kU16, SQL_OSCC_NOT_COMPLIANT, nullptr},
    {SQL_ODBC_SQL_CONFORMANCE, kU16, SQL_OSC_MINIMUM, nullptr},
    {SQL_ODBC_SQL_OPT_IEF, kText, 0, "N"},
    {SQL_ODBC_INTERFACE_CONFORMANCE, kU32, SQL_OIC_CORE, nullptr},
    // Connections, statements, cursors. Results are held whole by the client, so any number of
    // statements can hold one at a time.
    {SQL_ACTIVE_CONNECTIONS, kU16, 0, nullptr},
    {SQL_ACTIVE_STATEMENTS, kU16, 0, nullptr},
    {SQL_ACTIVE_ENVIRONMENTS, kU16, 0, nullptr},
    {SQL_FETCH_DIRECTION, kU32,
     SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST | SQL_FD_FETCH_PRIOR | SQL_FD_FETCH_ABSOLUTE |
         SQL_FD_FETCH_RELATIVE,
     nullptr},
    {SQL_SCROLL_OPTIONS, kU32, SQL_SO_FORWARD_ONLY | SQL_SO_STATIC, nullptr},
    {SQL_SCROLL_CONCURRENCY, kU32, SQL_SCCO_READ_ONLY, nullptr},
    {SQL_STATIC_SENSITIVITY, kU32, 0, nullptr},
    {SQL_CURSOR_SENSITIVITY, kU32, SQL_INSENSITIVE, nullptr},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, kU32, SQL_CA1_NEXT, nullptr},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, kU32, SQL_CA2_READ_ONLY_CONCURRENCY, nullptr},
    {SQL_STATIC_CURSOR_ATTRIBUTES1, kU32, SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE, nullptr},
    {SQL_STATIC_CURSOR_ATTRIBUTES2, kU32, SQL_CA2_READ_ONLY_CONCURRENCY, nullptr},
    {SQL_KEYSET_CURSOR_ATTRIBUTES1, kU32, 0, nullptr},
    {SQL_KEYSET_CURSOR_ATTRIBUTES2, kU32, 0, nullptr},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, kU32, 0, nullptr},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES2, kU32, 0, nullptr},
    {SQL_LOCK_TYPES, kU32, 0, nullptr},
    {SQL_POS_OPERATIONS, kU32, 0, nullptr},
    {SQL_POSITIONED_STATEMENTS, kU32, SQL_PS_POSITIONED_DELETE | SQL_PS_POSITIONED_UPDATE, nullptr},
    {SQL_BOOKMARK_PERSISTENCE, kU32, 0, nullptr},
    {SQL_ROW_UPDATES, kText, 0, "N"},
    {SQL_GETDATA_EXTENSIONS, kU32, SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND, nullptr},
    {SQL_ASYNC_MODE, kU32, SQL_AM_NONE, nullptr},
    {SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, kU32, 0, nullptr},
    {SQL_MULT_RESULT_SETS, kText, 0, "N"},
    {SQL_BATCH_ROW_COUNT, kU32, 0, nullptr},
    {SQL_BATCH_SUPPORT, kU32, 0, nullptr},
    {SQL_PARAM_ARRAY_ROW_COUNTS, kU32, SQL_PARC_NO_BATCH, nullptr},
    {SQL_PARAM_ARRAY_SELECTS, kU32, SQL_PAS_NO_SELECT, nullptr},
    {SQL_DESCRIBE_PARAMETER, kText, 0, "N"},
    {SQL_NEED_LONG_DATA_LEN, kText, 0, "N"},
    {SQL_FILE_USAGE, kU16, SQL_FILE_NOT_SUPPORTED, nullptr},
    // Transactions: changes of rows and of the schema alike; results are held in the client, so
    // open cursors survive a commit and a rollback. The isolation levels are the database's
    // (TransactionInfo): serializable only on the embedded engine, read committed (the default),
    // repeatable read and serializable on a server.
    {SQL_TXN_CAPABLE, kU16, SQL_TC_ALL, nullptr},
    {SQL_CURSOR_COMMIT_BEHAVIOR, kU16, SQL_CB_PRESERVE, nullptr},
    {SQL_CURSOR_ROLLBACK_BEHAVIOR, kU16, SQL_CB_PRESERVE, nullptr},
    {SQL_DEFAULT_TXN_ISOLATION, kU32, SQL_TXN_SERIALIZABLE, nullptr},
    {SQL_TXN_ISOLATION_OPTION, kU32, SQL_TXN_SERIALIZABLE, nullptr},
    {SQL_MULTIPLE_ACTIVE_TXN, kText, 0, "Y"},
    {SQL_DATA_SOURCE_READ_ONLY, kText, 0, "N"},
    // Names.
    {SQL_IDENTIFIER_CASE, kU16, SQL_IC_LOWER, nullptr}, // statements reach the server lower-cased
    {SQL_IDENTIFIER_QUOTE_CHAR, kText, 0, " "},         // mSQL has no quoted names
    {SQL_QUOTED_IDENTIFIER_CASE, kU16, SQL_IC_SENSITIVE, nullptr},
    {SQL_SEARCH_PATTERN_ESCAPE, kText, 0, "\\"},
    {SQL_SPECIAL_CHARACTERS, kText, 0, ""},
    {SQL_MAX_COLUMN_NAME_LEN, kU16, 35, nullptr},
    {SQL_MAX_TABLE_NAME_LEN, kU16, 35, nullptr},
    {SQL_MAX_IDENTIFIER_LEN, kU16, 35, nullptr},
    {SQL_MAX_CURSOR_NAME_LEN, kU16, CURSOR_NAME_MAX, nullptr},
    {SQL_MAX_OWNER_NAME_LEN, kU16, 0, nullptr},
    {SQL_MAX_PROCEDURE_NAME_LEN, kU16, 0, nullptr},
    {SQL_MAX_QUALIFIER_NAME_LEN, kU16, 0, nullptr},
    {SQL_MAX_USER_NAME_LEN, kU16, 31, nullptr},
    {SQL_OWNER_TERM, kText, 0, ""},
    {SQL_PROCEDURE_TERM, kText, 0, ""},
    {SQL_QUALIFIER_TERM, kText, 0, ""},
    {SQL_QUALIFIER_NAME_SEPARATOR, kText, 0, ""},
    {SQL_QUALIFIER_LOCATION, kU16, 0, nullptr},
    {SQL_TABLE_TERM, kText, 0, "table"},
    {SQL_OWNER_USAGE, kU32, 0, nullptr},
    {SQL_QUALIFIER_USAGE, kU32, 0, nullptr},
    {SQL_CATALOG_NAME, kText, 0, "N"},
    {SQL_COLLATION_SEQ, kText, 0, ""},
    {SQL_ACCESSIBLE_TABLES, kText, 0, "N"},
    {SQL_ACCESSIBLE_PROCEDURES, kText, 0, "N"},
    {SQL_PROCEDURES, kText, 0, "N"},
    // The SQL the server takes.
    {SQL_KEYWORDS, kText, 0, "CLIKE,LIMIT,MONEY,RLIKE,SEQUENCE,SLIKE,STEP,TEXT,UINT"},
    {SQL_CORRELATION_NAME, kU16, SQL_CN_ANY, nullptr},
    {SQL_NON_NULLABLE_COLUMNS, kU16, SQL_NNC_NON_NULL, nullptr},
    {SQL_NULL_COLLATION, kU16, SQL_NC_LOW, nullptr},
    {SQL_CONCAT_NULL_BEHAVIOR, kU16, SQL_CB_NULL, nullptr},
    {SQL_GROUP_BY, kU16, SQL_GB_NOT_SUPPORTED, nullptr},
    {SQL_EXPRESSIONS_IN_ORDERBY, kText, 0, "N"},
    {SQL_ORDER_BY_COLUMNS_IN_SELECT, kText, 0, "N"},
    {SQL_COLUMN_ALIAS, kText, 0, "N"},
    {SQL_OUTER_JOINS, kText, 0, "N"},
    {SQL_OJ_CAPABILITIES, kU32, 0, nullptr},
    {SQL_LIKE_ESCAPE_CLAUSE, kText, 0, "N"},
    {SQL_ALTER_TABLE, kU32, 0, nullptr},
    {SQL_SUBQUERIES, kU32, 0, nullptr},
    {SQL_UNION, kU32, 0, nullptr},
    {SQL_CREATE_TABLE, kU32, SQL_CT_CREATE_TABLE, nullptr},
    {SQL_DROP_TABLE, kU32, SQL_DT_DROP_TABLE, nullptr},
    {SQL_CREATE_VIEW, kU32, SQL_CV_CREATE_VIEW, nullptr},
    {SQL_DROP_VIEW, kU32, SQL_DV_DROP_VIEW, nullptr},
    {SQL_DDL_INDEX, kU32, SQL_DI_CREATE_INDEX | SQL_DI_DROP_INDEX, nullptr},
    {SQL_INSERT_STATEMENT, kU32, SQL_IS_INSERT_LITERALS, nullptr},
    {SQL_INFO_SCHEMA_VIEWS, kU32, 0, nullptr},
    {SQL_DATETIME_LITERALS, kU32, 0, nullptr},
    {SQL_AGGREGATE_FUNCTIONS, kU32, 0, nullptr},
    {SQL_CONVERT_FUNCTIONS, kU32, 0, nullptr},
    {SQL_NUMERIC_FUNCTIONS, kU32, 0, nullptr},
    {SQL_STRING_FUNCTIONS, kU32, 0, nullptr},
    {SQL_SYSTEM_FUNCTIONS, kU32, 0, nullptr},
    {SQL_TIMEDATE_FUNCTIONS, kU32, 0, nullptr},
    {SQL_TIMEDATE_ADD_INTERVALS, kU32, 0, nullptr},
    {SQL_TIMEDATE_DIFF_INTERVALS, kU32, 0, nullptr},
    // No CONVERT function: no conversions through it.
    {SQL_CONVERT_BIGINT, kU32, 0, nullptr},
    {SQL_CONVERT_BINARY, kU32, 0, nullptr},
    {SQL_CONVERT_BIT, kU32, 0, nullptr},
    {SQL_CONVERT_CHAR, kU32, 0, nullptr},
    {SQL_CONVERT_DATE, kU32, 0, nullptr},
    {SQL_CONVERT_DECIMAL, kU32, 0, nullptr},
    {SQL_CONVERT_DOUBLE, kU32, 0, nullptr},
    {SQL_CONVERT_FLOAT, kU32, 0, nullptr},
    {SQL_CONVERT_INTEGER, kU32, 0, nullptr},
    {SQL_CONVERT_LONGVARCHAR, kU32, 0, nullptr},
    {SQL_CONVERT_NUMERIC, kU32, 0, nullptr},
    {SQL_CONVERT_REAL, kU32, 0, nullptr},
    {SQL_CONVERT_SMALLINT, kU32, 0, nullptr},
    {SQL_CONVERT_TIME, kU32, 0, nullptr},
    {SQL_CONVERT_TIMESTAMP, kU32, 0, nullptr},
    {SQL_CONVERT_TINYINT, kU32, 0, nullptr},
    {SQL_CONVERT_VARBINARY, kU32, 0, nullptr},
    {SQL_CONVERT_VARCHAR, kU32, 0, nullptr},
    {SQL_CONVERT_LONGVARBINARY, kU32, 0, nullptr},
    // Limits: 0 where there is none or it is not known.
    {SQL_MAX_COLUMNS_IN_TABLE, kU16, 75, nullptr},
    {SQL_MAX_COLUMNS_IN_GROUP_BY, kU16, 0, nullptr},
    {SQL_MAX_COLUMNS_IN_INDEX, kU16, 0, nullptr},
    {SQL_MAX_COLUMNS_IN_ORDER_BY, kU16, 0, nullptr},
    {SQL_MAX_COLUMNS_IN_SELECT, kU16, 0, nullptr},
    {SQL_MAX_TABLES_IN_SELECT, kU16, 0, nullptr},
    {SQL_MAX_INDEX_SIZE, kU32, 0, nullptr},
    {SQL_MAX_ROW_SIZE, kU32, 0, nullptr},
    {SQL_MAX_ROW_SIZE_INCLUDES_LONG, kText, 0, "N"},
    {SQL_MAX_STATEMENT_LEN, kU32, STATEMENT_TEXT_LIMIT - 1, nullptr},
    {SQL_MAX_CHAR_LITERAL_LEN, kU32, 0, nullptr},
    {SQL_MAX_BINARY_LITERAL_LEN, kU32, 0, nullptr},
};

// The pointer leads into the constant table, so it stays valid and needs no release. NULL means
// the driver does not answer the item: GetInfoItem turns that into S1096 and IsTextInfo into
// false.
const InfoItem* FindInfoItem(SQLUSMALLINT fInfoType) {
    for (const InfoItem& item : kInfoItems)
        if (item.fInfoType == fInfoType) return &item;
    return nullptr;
}

// The connection's texts: the data source name is written as SQLConnect takes it.
std::string InfoText(LPDBC lpdbc, SQLUSMALLINT fInfoType) {
    // The four cases match the kText rows of kInfoItems whose psz is NULL. A new row of that sort
    // needs a case here as well, or it is answered with an empty text.
    switch (fInfoType) {
    case SQL_DATABASE_NAME:
        return lpdbc->sDatabase;
    case SQL_USER_NAME:
        return lpdbc->sUser;
    case SQL_SERVER_NAME:
        // An empty sHost stands for the local server, which is spelled out here but left out of
        // the data source name below.
        return lpdbc->sHost.empty() ? "localhost" : lpdbc->sHost;
    case SQL_DATA_SOURCE_NAME:
        // Each separator appears only with the part it belongs to. User "ann", database "sales"
        // and host "db1" give "ann.sales@db1"; with user and host empty the result is just
        // "sales".
        return lpdbc->sUser + (lpdbc->sUser.empty() ? "" : ".") + lpdbc->sDatabase +
               (lpdbc->sHost.empty() ? "" : "@") + lpdbc->sHost;
    default:
        return "";
    }
}

} // namespace

// Answers an information item with exactly its documented width: SQLUSMALLINT, SQLUINTEGER or a
// text cut to cbInfoValueMax - 1 characters ("01004" when cut). pcbInfoValue gets the width or
// the text's full length. A NULL rgbInfoValue asks only for the length.
bool IsTextInfo(SQLUSMALLINT fInfoType) {
    // Reads nothing but the constant table, so it needs neither a connection nor its lock. An
    // unknown item counts as not being a text.
    const InfoItem* pItem = FindInfoItem(fInfoType);
    return pItem && pItem->kind == kText;
}

// Does the tracing, the handle test and the locking, and leaves the answer to GetInfoItem. The
// mutex is not recursive, so code that already holds the connection must call GetInfoItem and not
// this entry point.
SQLRETURN SQL_API SQLGetInfo(SQLHDBC hdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue,
                             SQLSMALLINT cbInfoValueMax, SQLSMALLINT* pcbInfoValue) {
    LPDBC lpdbc = static_cast<LPDBC>(hdbc);
    LogEntry(' ', "[SQLGetInfo] lpdbc          = $%08lX", (unsigned long)lpdbc);
    LogEntry(' ', "             fInfoType      = %5d", fInfoType);
    LogEntry(' ', "             rgbInfoValue   = $%08lX", (unsigned long)rgbInfoValue);
    LogEntry(' ', "             cbInfoValueMax = %5d", cbInfoValueMax);
    LogEntry(' ', "             pcbInfoValue   = $%08lX", (unsigned long)pcbInfoValue);
    if (!IsDbc(lpdbc)) return InvalidHandle("[SQLGetInfo] NULL == lpdbc / *lpdbc");
    ConnectionLock lock(lpdbc);
    return GetInfoItem(lpdbc, fInfoType, rgbInfoValue, cbInfoValueMax, pcbInfoValue);
}

// Takes no lock itself: the caller holds the connection's. cbInfoValueMax matters only for texts;
// the two number kinds ignore it and write their fixed width.
SQLRETURN GetInfoItem(LPDBC lpdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue,
                      SQLSMALLINT cbInfoValueMax, SQLSMALLINT* pcbInfoValue) {
    // Comes before the table lookup, so even constant items are refused without a connection, and
    // an unknown item then gives 08003 and not S1096.
    if (!lpdbc->fConnect) return Fail(lpdbc, "08003", "[SQLGetInfo] not connected");
    const InfoItem* pItem = FindInfoItem(fInfoType);
    if (!pItem) return Fail(lpdbc, "S1096", "[SQLGetInfo] information type out of range");

    if (pItem->kind == kU16) {
        // Exactly two bytes are written. A caller that passes a 32-bit variable keeps whatever its
        // other half held, so it must read the answer as an SQLUSMALLINT.
        if (rgbInfoValue) *static_cast<SQLUSMALLINT*>(rgbInfoValue) = static_cast<SQLUSMALLINT>(pItem->value);
        if (pcbInfoValue) *pcbInfoValue = sizeof(SQLUSMALLINT);
        LogEntry('o', "[SQLGetInfo] *rgbInfoValue = %lu", (unsigned long)pItem->value);
        return Exit("SQLGetInfo", SQL_SUCCESS);
    }
    if (pItem->kind == kU32) {
        // Every 32-bit item passes through TransactionInfo with the table's number, since the
        // isolation items depend on the connected database. From here on value is the answer, and
        // pItem->value only what the table proposed.
        const SQLUINTEGER value = TransactionInfo(lpdbc, fInfoType, pItem->value);
        if (rgbInfoValue) *static_cast<SQLUINTEGER*>(rgbInfoValue) = value;
        if (pcbInfoValue) *pcbInfoValue = sizeof(SQLUINTEGER);
        LogEntry('o', "[SQLGetInfo] *rgbInfoValue = %lu", (unsigned long)value);
        return Exit("SQLGetInfo", SQL_SUCCESS);
    }
    // Must precede the casts to std::size_t below, where -1 would become a huge buffer size.
    // Without a buffer the length is not used, so a negative one is let through.
    if (rgbInfoValue && cbInfoValueMax < 0)
        return Fail(lpdbc, "S1090", "[SQLGetInfo] invalid string or buffer length");
    // Declared outside the if because psz may point into it until the copy below is done.
    std::string text;
    const char* psz = pItem->psz;
    if (!psz) {
        text = InfoText(lpdbc, fInfoType);
        psz = text.c_str();
    }
    const std::size_t cb = std::strlen(psz);
    // The length before any cut and without the terminator, stored also when there is no buffer. A
    // caller can ask for the length first and then pass a buffer of that length plus one.
    if (pcbInfoValue) *pcbInfoValue = ClampToSmallInt(cb);
    LogEntry('o', "[SQLGetInfo] *rgbInfoValue = '%s'", psz);
    if (!rgbInfoValue) return Exit("SQLGetInfo", SQL_SUCCESS);
    CopyBounded(static_cast<char*>(rgbInfoValue), static_cast<std::size_t>(cbInfoValueMax), psz);
    // Equality counts as cut because the terminator needs a byte. "mSQL" has cb = 4: a buffer of 5
    // takes it whole, while one of 4 gets "mSQ" and the warning. With a buffer size of 0 the test
    // holds for any text, the empty one included.
    if (cb >= static_cast<std::size_t>(cbInfoValueMax))
        return Warn(lpdbc, "01004", "[SQLGetInfo] data truncated");
    return Exit("SQLGetInfo", SQL_SUCCESS);
}

// ---- SQLGetTypeInfo ----

namespace {

// A column's position here is the index ListTypeInfo passes to row.Text and row.Number, so
// inserting or moving a column means renumbering those calls. The columns marked NOT_NULL_FLAG are
// ones that ListTypeInfo fills for every type, without a condition.
const CatalogColumn kTypeInfoColumns[] = {
    {"TYPE_NAME", CHAR_TYPE, 128, NOT_NULL_FLAG},
    {"DATA_TYPE", INT_TYPE, 4, NOT_NULL_FLAG},
    {"COLUMN_SIZE", INT_TYPE, 4, 0},
    {"LITERAL_PREFIX", CHAR_TYPE, 128, 0},
    {"LITERAL_SUFFIX", CHAR_TYPE, 128, 0},
    {"CREATE_PARAMS", CHAR_TYPE, 128, 0},
    {"NULLABLE", INT_TYPE, 4, NOT_NULL_FLAG},
    {"CASE_SENSITIVE", INT_TYPE, 4, NOT_NULL_FLAG},
    {"SEARCHABLE", INT_TYPE, 4, NOT_NULL_FLAG},
    {"UNSIGNED_ATTRIBUTE", INT_TYPE, 4, 0},
    {"FIXED_PREC_SCALE", INT_TYPE, 4, NOT_NULL_FLAG},
    {"AUTO_UNIQUE_VALUE", INT_TYPE, 4, 0},
    {"LOCAL_TYPE_NAME", CHAR_TYPE, 128, 0},
    {"MINIMUM_SCALE", INT_TYPE, 4, 0},
    {"MAXIMUM_SCALE", INT_TYPE, 4, 0},
    {"SQL_DATA_TYPE", INT_TYPE, 4, NOT_NULL_FLAG},
    {"SQL_DATETIME_SUB", INT_TYPE, 4, 0},
    {"NUM_PREC_RADIX", INT_TYPE, 4, 0},
    {"INTERVAL_PRECISION", INT_TYPE, 4, 0},
};

} // namespace

SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT hstmt, SQLSMALLINT fSqlType) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLGetTypeInfo] lpstmt   = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                 fSqlType = %5d", fSqlType);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLGetTypeInfo] NULL == lpstmt");
    // Locks the connection that owns the statement, found through the record, which is why the
    // handle test has to come first.
    ConnectionLock lock(lpstmt);
    return ListTypeInfo(lpstmt, fSqlType);
}

// Builds the whole list in memory, one row for each matching entry of kMsqlTypes and in that
// table's order, then hands it to the statement as its result. The caller holds the connection's
// lock.
SQLRETURN ListTypeInfo(LPSTMT lpstmt, SQLSMALLINT fSqlType) {
    // The loop compares this converted code, not the raw argument, with type.fSqlType, so the two
    // must use the same numbering, and SQL_ALL_TYPES must come through the conversion unchanged.
    const SQLSMALLINT fWanted = Odbc2Type(fSqlType);
    CatalogResult result(kTypeInfoColumns,
                         static_cast<int>(sizeof kTypeInfoColumns / sizeof kTypeInfoColumns[0]), "TYPEINFO");
    CatalogRow row;
    for (const MsqlType& type : kMsqlTypes) {
        // Several entries may share an SQL type, and each gives a row. A type that no entry has
        // leads to a result without rows and not to an error.
        if (fWanted != SQL_ALL_TYPES && fWanted != type.fSqlType) continue;
        // A radix of 0 marks a type that is not a number; columns 11 and 17 are then left unset.
        const bool fNumber = type.iRadix != 0;
        // The same row object serves every type. Without this, a column that is filled only under
        // a condition would still show the value of the type before.
        row.Clear();
        row.Text(0, type.pszName);
        row.Number(1, type.fSqlType);
        row.Number(2, type.cbCatalogSize);
        row.Text(3, type.pszQuote);
        row.Text(4, type.pszQuote);
        row.Text(5, type.pszCreateParams);
        row.Number(6, SQL_NULLABLE);
        row.Number(7, type.fCaseSensitive);
        row.Number(8, SQL_SEARCHABLE);
        // 0 is a real answer here (the type is signed), so a negative value is what marks a type
        // to which the question does not apply.
        if (type.fUnsigned >= 0) row.Number(9, type.fUnsigned);
        row.Number(10, type.fFixedPrecScale);
        if (fNumber) row.Number(11, SQL_FALSE);
        // Negative again means not applicable, and 0 digits is written as 0. Minimum and maximum
        // get the same number because a type has one fixed scale.
        if (type.iDecimalDigits >= 0) {
            row.Number(13, type.iDecimalDigits);
            row.Number(14, type.iDecimalDigits);
        }
        row.Number(15, type.fSqlDataType);
        // Unlike the two fields above, 0 itself means there is no subcode.
        if (type.iDatetimeSub) row.Number(16, type.iDatetimeSub);
        if (fNumber) row.Number(17, type.iRadix);
        result.AddRow(row.Values());
    }
    SQLRETURN rc = InstallCatalogResult(lpstmt, result, "TYPEINFO", "[SQLGetTypeInfo] malloc error");
    // Only success passes through Exit here; any other code goes back just as InstallCatalogResult
    // returned it.
    return rc == SQL_SUCCESS ? Exit("SQLGetTypeInfo", rc) : rc;
}

// ---- SQLDataSources ----

// The enumeration under way, shared by the whole process and guarded by dataSourcesMutex: the
// list of databases of the local server (NULL when none is under way).
static m_result* pDatabaseList = nullptr;
// Also guards the position inside the list, which each fetch moves on. There is one enumeration
// for all environments, so SQL_FETCH_FIRST on one of them restarts it for the others too.
static std::mutex dataSourcesMutex;

// Copies psz into a caller's buffer of cbMax bytes, cut and terminated; stores the full length.
// True when it had to be cut.
static bool CopyOut(SQLCHAR* sz, SQLSMALLINT cbMax, SQLSMALLINT* pcb, const char* psz) {
    const std::size_t cb = std::strlen(psz);
    // Stored before the test for room, so the length is known even when nothing can be copied.
    if (pcb) *pcb = ClampToSmallInt(cb);
    // No buffer at all is a plain request for the length and never counts as cut. A buffer without
    // room counts as cut unless the text is empty, and nothing is written to it, not even a
    // terminator.
    if (!sz || cbMax <= 0) return sz != nullptr && cb > 0;
    CopyBounded(reinterpret_cast<char*>(sz), static_cast<std::size_t>(cbMax), psz);
    // "sales" has cb = 5: with cbMax 6 it fits, with cbMax 5 only "sale" and the terminator do,
    // and the result is true.
    return cb >= static_cast<std::size_t>(cbMax);
}

// Lists the databases of the local server, one per call, each with the description "msql2".
// Writes no trace and records a diagnostic only for a name cut to its buffer ("01004" on the
// environment, SQL_SUCCESS_WITH_INFO). SQL_FETCH_NEXT without an enumeration under way starts one.
// Each call's connection is closed before it returns; the list lives in the client library.
SQLRETURN SQL_API SQLDataSources(SQLHENV henv, SQLUSMALLINT fDir, SQLCHAR* szDSN, SQLSMALLINT cbDSNMax,
                                 SQLSMALLINT* pcbDSN, SQLCHAR* szDesc, SQLSMALLINT cbDescMax,
                                 SQLSMALLINT* pcbDesc) {
    LPENV lpenv = static_cast<LPENV>(henv);
    // Returns the bare code where the other entry points go through InvalidHandle with a message.
    if (!IsEnv(lpenv)) return SQL_INVALID_HANDLE;
    return NextDataSource(lpenv, fDir, szDSN, cbDSNMax, pcbDSN, szDesc, cbDescMax, pcbDesc);
}

// With databases "a" and "b", repeated SQL_FETCH_NEXT calls give "a", "b", SQL_NO_DATA_FOUND, and
// then "a" again from a newly read list. Every call connects first, even one that only needs the
// next row of the stored list, so an unreachable server makes it fail without moving the
// enumeration.
SQLRETURN NextDataSource(LPENV lpenv, SQLUSMALLINT fDir, SQLCHAR* szDSN, SQLSMALLINT cbDSNMax,
                         SQLSMALLINT* pcbDSN, SQLCHAR* szDesc, SQLSMALLINT cbDescMax, SQLSMALLINT* pcbDesc) {
    // The arguments are tested before the lock and the connection, so a wrong call costs no
    // connection and does not use up a name.
    if (cbDSNMax < 0 || cbDescMax < 0) return SQL_ERROR;
    if (fDir != SQL_FETCH_NEXT && fDir != SQL_FETCH_FIRST) return SQL_ERROR;
    // Held to the end of the function: the row fetched below belongs to pDatabaseList, and another
    // thread could release that list before the name is copied out.
    std::lock_guard<std::mutex> lock(dataSourcesMutex);
    const int hSocket = msqlConnect(nullptr);
    if (hSocket < 0) return SQL_ERROR;
    // SQL_FETCH_FIRST reads a new list even when one is under way, which also picks up databases
    // created since.
    if (fDir == SQL_FETCH_FIRST || !pDatabaseList) {
        m_result* pList = msqlListDBs(hSocket);
        // The old list is not touched yet, so after a failed restart SQL_FETCH_NEXT can still
        // continue it. The connection must be closed on this path too.
        if (!pList) {
            msqlClose(hSocket);
            return SQL_ERROR;
        }
        msqlFreeResult(pDatabaseList);
        pDatabaseList = pList;
    }
    msqlClose(hSocket);
    const m_row database = msqlFetchRow(pDatabaseList);
    if (!database) {
        msqlFreeResult(pDatabaseList);
        // Resetting the pointer is what makes the next SQL_FETCH_NEXT start over; otherwise it
        // would fetch from the list just released.
        pDatabaseList = nullptr;
        return SQL_NO_DATA_FOUND;
    }
    bool fCut = CopyOut(szDSN, cbDSNMax, pcbDSN, database[0] ? database[0] : "");
    // CopyOut has to stand on the left of the ||. The other way round, a name that was cut would
    // skip the call, and szDesc and pcbDesc would stay unset.
    fCut = CopyOut(szDesc, cbDescMax, pcbDesc, "msql2") || fCut;
    if (!fCut) return SQL_SUCCESS;
    // One diagnostic covers a cut name, a cut description or both. The row is used up all the
    // same: calling again with a larger buffer gives the next database, and only SQL_FETCH_FIRST
    // goes back.
    Record(lpenv, "01004", "[SQLDataSources] data truncated");
    return SQL_SUCCESS_WITH_INFO;
}
