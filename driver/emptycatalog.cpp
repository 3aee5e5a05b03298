// The catalog functions for what mSQL has none of: privileges, keys and procedures. Each answers
// with an empty result of ODBC's columns, in ODBC's order and under ODBC's names, so that an
// application reading them by name or by number finds what it looks for, and nothing to list.
// Texts are described as char and numbers as int, as in the driver's other catalog results.
#include "driver/catalog.h"

#include <initializer_list>

namespace {

// Each SQL entry point packs its name arguments and their lengths into two parallel lists and
// hands them, with an EmptyCatalog kind, to EmptyCatalogEntry, which tests the handle and takes
// the connection's lock. ListEmptyCatalog then checks the connection and the arguments and
// installs a result made from a column table alone. What differs between the functions sits in one
// table of shapes, picked by the kind's numeric value. The enum's order, the rows of that table
// and the argument positions stored in them must therefore change together.
const std::int32_t kText = CHAR_TYPE;
const std::int32_t kNumber = INT_TYPE;

// The order of the rows is the order of the result's columns, so a new entry in the middle would
// shift those after it for applications that bind by number. NOT_NULL_FLAG marks the columns that
// ODBC declares as never NULL.
const CatalogColumn kColumnPrivilegeColumns[] = {
    {"TABLE_CAT", kText, 128, 0},
    {"TABLE_SCHEM", kText, 128, 0},
    {"TABLE_NAME", kText, 128, NOT_NULL_FLAG},
    {"COLUMN_NAME", kText, 128, NOT_NULL_FLAG},
    {"GRANTOR", kText, 128, 0},
    {"GRANTEE", kText, 128, NOT_NULL_FLAG},
    {"PRIVILEGE", kText, 128, NOT_NULL_FLAG},
    {"IS_GRANTABLE", kText, 3, 0},
};

// Without COLUMN_NAME, the columns from GRANTOR on stand one place earlier than in the column
// privileges: GRANTOR is the 4th here and the 5th there.
const CatalogColumn kTablePrivilegeColumns[] = {
    {"TABLE_CAT", kText, 128, 0},
    {"TABLE_SCHEM", kText, 128, 0},
    {"TABLE_NAME", kText, 128, NOT_NULL_FLAG},
    {"GRANTOR", kText, 128, 0},
    {"GRANTEE", kText, 128, NOT_NULL_FLAG},
    {"PRIVILEGE", kText, 128, NOT_NULL_FLAG},
    {"IS_GRANTABLE", kText, 3, 0},
};

// These are the 19 columns under their ODBC 3 names, for example COLUMN_SIZE where ODBC 2 said
// PRECISION.
const CatalogColumn kProcedureColumnColumns[] = {
    {"PROCEDURE_CAT", kText, 128, 0},
    {"PROCEDURE_SCHEM", kText, 128, 0},
    {"PROCEDURE_NAME", kText, 128, NOT_NULL_FLAG},
    {"COLUMN_NAME", kText, 128, NOT_NULL_FLAG},
    {"COLUMN_TYPE", kNumber, 4, NOT_NULL_FLAG},
    {"DATA_TYPE", kNumber, 4, NOT_NULL_FLAG},
    {"TYPE_NAME", kText, 128, NOT_NULL_FLAG},
    {"COLUMN_SIZE", kNumber, 4, 0},
    {"BUFFER_LENGTH", kNumber, 4, 0},
    {"DECIMAL_DIGITS", kNumber, 4, 0},
    {"NUM_PREC_RADIX", kNumber, 4, 0},
    {"NULLABLE", kNumber, 4, NOT_NULL_FLAG},
    {"REMARKS", kText, 254, 0},
    {"COLUMN_DEF", kText, 254, 0},
    {"SQL_DATA_TYPE", kNumber, 4, NOT_NULL_FLAG},
    {"SQL_DATETIME_SUB", kNumber, 4, 0},
    {"CHAR_OCTET_LENGTH", kNumber, 4, 0},
    {"ORDINAL_POSITION", kNumber, 4, NOT_NULL_FLAG},
    {"IS_NULLABLE", kText, 254, 0},
};

const CatalogColumn kPrimaryKeyColumns[] = {
    {"TABLE_CAT", kText, 128, 0},
    {"TABLE_SCHEM", kText, 128, 0},
    {"TABLE_NAME", kText, 128, NOT_NULL_FLAG},
    {"COLUMN_NAME", kText, 128, NOT_NULL_FLAG},
    {"KEY_SEQ", kNumber, 4, NOT_NULL_FLAG},
    {"PK_NAME", kText, 128, 0},
};

// The primary key's side fills columns 1 to 4 and the foreign key's side 5 to 8, yet FK_NAME (12)
// comes before PK_NAME (13).
const CatalogColumn kForeignKeyColumns[] = {
    {"PKTABLE_CAT", kText, 128, 0},
    {"PKTABLE_SCHEM", kText, 128, 0},
    {"PKTABLE_NAME", kText, 128, NOT_NULL_FLAG},
    {"PKCOLUMN_NAME", kText, 128, NOT_NULL_FLAG},
    {"FKTABLE_CAT", kText, 128, 0},
    {"FKTABLE_SCHEM", kText, 128, 0},
    {"FKTABLE_NAME", kText, 128, NOT_NULL_FLAG},
    {"FKCOLUMN_NAME", kText, 128, NOT_NULL_FLAG},
    {"KEY_SEQ", kNumber, 4, NOT_NULL_FLAG},
    {"UPDATE_RULE", kNumber, 4, 0},
    {"DELETE_RULE", kNumber, 4, 0},
    {"FK_NAME", kText, 128, 0},
    {"PK_NAME", kText, 128, 0},
    {"DEFERRABILITY", kNumber, 4, 0},
};

const CatalogColumn kProcedureListColumns[] = {
    {"PROCEDURE_CAT", kText, 128, 0},
    {"PROCEDURE_SCHEM", kText, 128, 0},
    {"PROCEDURE_NAME", kText, 128, NOT_NULL_FLAG},
    {"NUM_INPUT_PARAMS", kNumber, 4, 0},
    {"NUM_OUTPUT_PARAMS", kNumber, 4, 0},
    {"NUM_RESULT_SETS", kNumber, 4, 0},
    {"REMARKS", kText, 254, 0},
    {"PROCEDURE_TYPE", kNumber, 4, 0},
};

// One of these catalogs: its function's name, its columns, the argument that must be given
// ("S1009" when it is a null pointer; -1 where none is required) and another one that may stand in
// for it (-1: none), and its messages.
struct EmptyCatalogShape {
    const char* fn;
    const CatalogColumn* pColumns;
    int ciColumns;
    // Zero-based position in the list of text arguments, counted without the statement handle and
    // the lengths: in SQLPrimaryKeys the catalog is 0, the schema 1 and the table 2.
    int iRequired;
    // Read only when iRequired is set and the argument there is a null pointer.
    int iAlsoRequired;
    const char* msgNotConnected;
    const char* msgBadLength;
    const char* msgNullTable;
    const char* msgNoMemory;
};

// Takes the size from the array's type, so a column added to a table is counted by itself:
// kPrimaryKeyColumns gives 6. A plain pointer does not compile here.
template <std::size_t N> int Count(const CatalogColumn (&)[N]) {
    return static_cast<int>(N);
}

// Expands to four literals that fill the last four members of EmptyCatalogShape in their declared
// order; as all four are const char*, the compiler would not notice a swap. The argument must be a
// string literal, since it is joined to its neighbours: "SQLPrimaryKeys" gives "[SQLPrimaryKeys]
// not connected" first.
#define QUELMINT_MESSAGES(fn)                                                                                \
    "[" fn "] not connected", "[" fn "] invalid string or buffer length",                                    \
        "[" fn "] Invalid use of null pointer", "[" fn "] malloc error"

// The kind's value is used directly as an index with no range check, so the rows must stand in the
// order of the enumerators, and a new enumerator needs its row at the same place. The table is
// static, so the returned reference stays valid after the call.
const EmptyCatalogShape& ShapeOf(EmptyCatalog kind) {
    static const EmptyCatalogShape kShapes[] = {
        {"SQLColumnPrivileges", kColumnPrivilegeColumns, Count(kColumnPrivilegeColumns), -1, -1,
         QUELMINT_MESSAGES("SQLColumnPrivileges")},
        {"SQLTablePrivileges", kTablePrivilegeColumns, Count(kTablePrivilegeColumns), -1, -1,
         QUELMINT_MESSAGES("SQLTablePrivileges")},
        {"SQLProcedureColumns", kProcedureColumnColumns, Count(kProcedureColumnColumns), -1, -1,
         QUELMINT_MESSAGES("SQLProcedureColumns")},
        {"SQLPrimaryKeys", kPrimaryKeyColumns, Count(kPrimaryKeyColumns), 2, -1,
         QUELMINT_MESSAGES("SQLPrimaryKeys")},
        // The table of the primary key or that of the foreign key, or both.
        {"SQLForeignKeys", kForeignKeyColumns, Count(kForeignKeyColumns), 2, 5,
         QUELMINT_MESSAGES("SQLForeignKeys")},
        {"SQLProcedures", kProcedureListColumns, Count(kProcedureListColumns), -1, -1,
         QUELMINT_MESSAGES("SQLProcedures")},
    };
    return kShapes[static_cast<int>(kind)];
}

#undef QUELMINT_MESSAGES

} // namespace

// Neither tests the handle nor takes the lock; the caller must have done both. Both arrays must
// hold at least ciArgs entries. The checks run in a fixed order, so a call with a bad length and a
// missing table reports "S1090", not "S1009".
SQLRETURN ListEmptyCatalog(LPSTMT lpstmt, EmptyCatalog kind, const SQLCHAR* const* rgszArgs,
                           const SQLSMALLINT* rgcbArgs, int ciArgs) {
    const EmptyCatalogShape& shape = ShapeOf(kind);
    if (!Connected(lpstmt)) return Fail(lpstmt, "08003", shape.msgNotConnected);
    // Only the validity of each argument is used; the names themselves cannot change a result that
    // has no rows.
    for (int k = 0; k < ciArgs; k++)
        if (!ReadTextArgument(rgszArgs[k], rgcbArgs[k]).fValid)
            return Fail(lpstmt, "S1090", shape.msgBadLength);
    // Fails only if no accepted table is given: SQLForeignKeys passes with argument 2 null and
    // argument 5 set, and fails with both null. Only the pointer is tested, so an empty string
    // gets through. The comparisons with ciArgs keep both indexes inside the list.
    if (shape.iRequired >= 0 && shape.iRequired < ciArgs && !rgszArgs[shape.iRequired] &&
        (shape.iAlsoRequired < 0 || (shape.iAlsoRequired < ciArgs && !rgszArgs[shape.iAlsoRequired])))
        return Fail(lpstmt, "S1009", shape.msgNullTable);
    CatalogResult result(shape.pColumns, shape.ciColumns, shape.fn);
    SQLRETURN rc = InstallCatalogResult(lpstmt, result, shape.fn, shape.msgNoMemory);
    // Only plain success goes through Exit; any other code is returned unchanged.
    return rc == SQL_SUCCESS ? Exit(shape.fn, rc) : rc;
}

namespace {

// The entry points' common part: trace, handle test, lock, worker.
SQLRETURN EmptyCatalogEntry(SQLHSTMT hstmt, EmptyCatalog kind, std::initializer_list<const SQLCHAR*> args,
                            std::initializer_list<SQLSMALLINT> lengths) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    // Fetched before the handle test because the trace line of a bad handle needs the name too.
    const char* fn = ShapeOf(kind).fn;
    LogEntry(' ', "[%s] lpstmt = $%08lX", fn, (unsigned long)lpstmt);
    if (!IsStmt(lpstmt)) {
        LogEntry('!', "[%s] NULL == lpstmt", fn);
        return SQL_INVALID_HANDLE;
    }
    // Taken only after the handle test, as it works on the statement, and held until the worker
    // has returned.
    ConnectionLock lock(lpstmt);
    // The lists' arrays live until the entry point's call expression ends, so these pointers are
    // good for the whole call. Only the size of args is passed on, so lengths must have as many
    // entries.
    return ListEmptyCatalog(lpstmt, kind, args.begin(), lengths.begin(), static_cast<int>(args.size()));
}

} // namespace

SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT hstmt, SQLCHAR* szCatalog, SQLSMALLINT cbCatalog,
                                      SQLCHAR* szSchema, SQLSMALLINT cbSchema, SQLCHAR* szTable,
                                      SQLSMALLINT cbTable, SQLCHAR* szColumn, SQLSMALLINT cbColumn) {
    return EmptyCatalogEntry(hstmt, EmptyCatalog::ColumnPrivileges, {szCatalog, szSchema, szTable, szColumn},
                             {cbCatalog, cbSchema, cbTable, cbColumn});
}

SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT hstmt, SQLCHAR* szCatalog, SQLSMALLINT cbCatalog,
                                     SQLCHAR* szSchema, SQLSMALLINT cbSchema, SQLCHAR* szTable,
                                     SQLSMALLINT cbTable) {
    return EmptyCatalogEntry(hstmt, EmptyCatalog::TablePrivileges, {szCatalog, szSchema, szTable},
                             {cbCatalog, cbSchema, cbTable});
}

SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT hstmt, SQLCHAR* szCatalog, SQLSMALLINT cbCatalog,
                                      SQLCHAR* szSchema, SQLSMALLINT cbSchema, SQLCHAR* szProc,
                                      SQLSMALLINT cbProc, SQLCHAR* szColumn, SQLSMALLINT cbColumn) {
    return EmptyCatalogEntry(hstmt, EmptyCatalog::ProcedureColumns, {szCatalog, szSchema, szProc, szColumn},
                             {cbCatalog, cbSchema, cbProc, cbColumn});
}

SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT hstmt, SQLCHAR* szCatalog, SQLSMALLINT cbCatalog, SQLCHAR* szSchema,
                                 SQLSMALLINT cbSchema, SQLCHAR* szTable, SQLSMALLINT cbTable) {
    // szTable must stay at position 2, which this kind's shape names as required.
    return EmptyCatalogEntry(hstmt, EmptyCatalog::PrimaryKeys, {szCatalog, szSchema, szTable},
                             {cbCatalog, cbSchema, cbTable});
}

SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT hstmt, SQLCHAR* szPkCatalog, SQLSMALLINT cbPkCatalog,
                                 SQLCHAR* szPkSchema, SQLSMALLINT cbPkSchema, SQLCHAR* szPkTable,
                                 SQLSMALLINT cbPkTable, SQLCHAR* szFkCatalog, SQLSMALLINT cbFkCatalog,
                                 SQLCHAR* szFkSchema, SQLSMALLINT cbFkSchema, SQLCHAR* szFkTable,
                                 SQLSMALLINT cbFkTable) {
    // The two table names must stay at positions 2 and 5, where the shape looks for them.
    return EmptyCatalogEntry(hstmt, EmptyCatalog::ForeignKeys,
                             {szPkCatalog, szPkSchema, szPkTable, szFkCatalog, szFkSchema, szFkTable},
                             {cbPkCatalog, cbPkSchema, cbPkTable, cbFkCatalog, cbFkSchema, cbFkTable});
}

SQLRETURN SQL_API SQLProcedures(SQLHSTMT hstmt, SQLCHAR* szCatalog, SQLSMALLINT cbCatalog, SQLCHAR* szSchema,
                                SQLSMALLINT cbSchema, SQLCHAR* szProc, SQLSMALLINT cbProc) {
    // This kind requires no argument, so a null procedure name never leads to "S1009".
    return EmptyCatalogEntry(hstmt, EmptyCatalog::Procedures, {szCatalog, szSchema, szProc},
                             {cbCatalog, cbSchema, cbProc});
}
