// Catalog results the driver builds itself: the shared builder that lays a result out in the client
// library's own records, and name patterns.
#ifndef QUELMINT_CATALOG_H
#define QUELMINT_CATALOG_H

#include "driver/types.h"

// One column of a catalog result: its ODBC name, the mSQL type code its values are described with
// (CHAR_TYPE for texts, INT_TYPE for numbers), the length and the flags (NOT_NULL_FLAG for columns
// that are never NULL).
struct CatalogColumn {
    const char* pszName;
    std::int32_t fType;
    std::int32_t cbLength;
    std::int32_t fFlags;
};

// Builds a result block by block with msqlAllocResultBlock, in the layout a server result has, so that the
// result functions read it like one and msqlFreeResult releases it. Every field carries the table
// text given. Memory failures are remembered (ok() false) and the builder stays consistent, so the
// caller checks once at the end. The destructor releases whatever Release() did not hand over.
class CatalogResult {
  public:
    CatalogResult(const CatalogColumn* pColumns, int ciColumns, const char* pszTable);
    ~CatalogResult();
    CatalogResult(const CatalogResult&) = delete;
    CatalogResult& operator=(const CatalogResult&) = delete;

    // Appends a row; rgpszValues holds Width() texts, NULL for SQL NULL. Each text is copied.
    void AddRow(const char* const* rgpszValues);
    int Width() const { return ciColumns_; }
    bool ok() const { return ok_; }
    // Hands the result over with its cursors at the start; NULL when memory ran out.
    m_result* Release();

  private:
    m_result* pResult_;
    m_data* pLastRow_;
    int ciColumns_;
    bool ok_;
};

// A row under construction: Width() values, each a copy in the row's own storage or NULL.
class CatalogRow {
  public:
    enum { MAX_COLUMNS = 20, VALUE_SIZE = 256 };
    CatalogRow() { Clear(); }
    void Clear();
    void Text(int i, const char* psz);
    void Number(int i, long n);
    void Null(int i) { rgpsz_[i] = nullptr; }
    const char* const* Values() const { return rgpsz_; }

  private:
    const char* rgpsz_[MAX_COLUMNS];
    char rgszText_[MAX_COLUMNS][VALUE_SIZE];
};

// Installs the built result as lpstmt's current result: the result held so far is released with
// msqlFreeResult, the current row forgotten, and a statement without text gets a copy of
// pszPlaceholder so the result functions accept it. Bindings and cRows stay. On failure (memory)
// records "S1001" with msgNoMemory and returns SQL_ERROR; the statement then keeps its old result.
SQLRETURN InstallCatalogResult(LPSTMT lpstmt, CatalogResult& result, const char* pszPlaceholder,
                               const char* msgNoMemory);

// True when text matches the search pattern (cb as in ODBC: SQL_NTS or a length): '%' any run,
// '_' one character, '\' takes the next character literally; letters compare without case.
bool MatchPattern(const SQLCHAR* pattern, SQLSMALLINT cb, const char* text);

// The connection of a catalog function's statement is open (socket 0 is a valid one).
bool Connected(LPSTMT lpstmt);

// The workers behind the catalog entry points, on a tested statement whose connection lock the
// caller holds. Text arguments are read as the ODBC 2 functions read them (SQL_NTS or a length).
SQLRETURN ListTables(LPSTMT lpstmt, const SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                     const SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, const SQLCHAR* szTableName,
                     SQLSMALLINT cbTableName, const SQLCHAR* szTableType, SQLSMALLINT cbTableType);
SQLRETURN ListColumns(LPSTMT lpstmt, const SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                      const SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, const SQLCHAR* szTableName,
                      SQLSMALLINT cbTableName, const SQLCHAR* szColumnName, SQLSMALLINT cbColumnName);
SQLRETURN ListStatistics(LPSTMT lpstmt, const SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                         const SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, const SQLCHAR* szTableName,
                         SQLSMALLINT cbTableName, SQLUSMALLINT fUnique, SQLUSMALLINT fAccuracy);
SQLRETURN ListSpecialColumns(LPSTMT lpstmt, SQLUSMALLINT fColType, const SQLCHAR* szTableQualifier,
                             SQLSMALLINT cbTableQualifier, const SQLCHAR* szTableOwner,
                             SQLSMALLINT cbTableOwner, const SQLCHAR* szTableName, SQLSMALLINT cbTableName,
                             SQLUSMALLINT fScope, SQLUSMALLINT fNullable);

// The catalogs mSQL has nothing for (emptycatalog.cpp), in the order of the ODBC functions' names.
enum class EmptyCatalog {
    ColumnPrivileges,
    TablePrivileges,
    ProcedureColumns,
    PrimaryKeys,
    ForeignKeys,
    Procedures
};
// Their worker: checks the connection, the ciArgs text arguments' lengths (rgszArgs and rgcbArgs
// in the order of the function's parameters, read as the ODBC 2 functions read them) and the table
// name a key list needs ("S1009"), then installs an empty result of the function's ODBC columns.
SQLRETURN ListEmptyCatalog(LPSTMT lpstmt, EmptyCatalog kind, const SQLCHAR* const* rgszArgs,
                           const SQLSMALLINT* rgcbArgs, int ciArgs);

#endif
