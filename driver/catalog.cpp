// Catalog functions: the table list and the other catalog results the driver builds itself. Every
// result is laid out block by block in the client library's records (CatalogResult), installed as
// the statement's current result and read through the ordinary result functions.
#include "driver/cursor.h"
#include "driver/catalog.h"
#include "driver/views.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- The shared builder ----

namespace {

// A msqlAllocResultBlock copy of text; NULL when memory ran out.
char* CopyToBlock(const char* psz) {
    // Needs a non-null text. The extra byte carries the terminator, and the copy lives in the
    // client library's own kind of block so that msqlFreeResult can release it together with the
    // result.
    std::size_t cb = std::strlen(psz);
    char* copy = static_cast<char*>(msqlAllocResultBlock(cb + 1));
    if (copy) std::memcpy(copy, psz, cb + 1);
    return copy;
}

} // namespace

// Builds the result header and one field record for each column, with no rows yet. A failed
// allocation does not throw but clears ok_; AddRow then does nothing and Release returns null, so
// callers need to test for failure just once, at installation.
CatalogResult::CatalogResult(const CatalogColumn* pColumns, int ciColumns, const char* pszTable)
    : pResult_(static_cast<m_result*>(msqlAllocResultBlock(sizeof(m_result)))), pLastRow_(nullptr),
      ciColumns_(ciColumns), ok_(pResult_ != nullptr) {
    if (!ok_) return;
    // Clears the links and counts, so the lists are properly ended at every moment, including when
    // the constructor stops halfway and the destructor frees what exists.
    std::memset(pResult_, 0, sizeof *pResult_);
    m_fdata* pLast = nullptr;
    for (int k = 0; k < ciColumns; k++) {
        auto* pNode = static_cast<m_fdata*>(msqlAllocResultBlock(sizeof(m_fdata)));
        // What was linked so far stays with pResult_ and is released by the destructor.
        if (!pNode) {
            ok_ = false;
            return;
        }
        std::memset(pNode, 0, sizeof *pNode);
        // Linked before it is filled, so msqlFreeResult finds every block already allocated.
        if (pLast) {
            pLast->next = pNode;
        } else {
            pResult_->fieldData = pNode;
            // The reading cursor starts at the first field, so a reader of the finished result
            // begins there without having to rewind.
            pResult_->fieldCursor = pNode;
        }
        pLast = pNode;
        // Counted as soon as the node is linked, which keeps numFields equal to the length of the
        // list even if a later column fails.
        pResult_->numFields++;
        pNode->field.table = CopyToBlock(pszTable);
        pNode->field.name = CopyToBlock(pColumns[k].pszName);
        pNode->field.type = pColumns[k].fType;
        pNode->field.length = pColumns[k].cbLength;
        pNode->field.flags = pColumns[k].fFlags;
        // The loop goes on after a failed copy; that does no harm, since the cleared ok_ already
        // keeps the result from being released to a statement.
        if (!pNode->field.table || !pNode->field.name) ok_ = false;
    }
}

// Frees the result unless Release has handed it over, which covers callers that return early with
// an error.
CatalogResult::~CatalogResult() {
    if (pResult_) msqlFreeResult(pResult_);
}

// Appends a row by copying the texts, so the caller may reuse or free its strings afterwards.
// rgpszValues must have an entry for each column of the result; a null entry becomes an SQL NULL.
void CatalogResult::AddRow(const char* const* rgpszValues) {
    if (!ok_) return;
    auto* pNode = static_cast<m_data*>(msqlAllocResultBlock(sizeof(m_data)));
    if (!pNode) {
        ok_ = false;
        return;
    }
    std::memset(pNode, 0, sizeof *pNode);
    // The row's array of text pointers, one for each column; the texts themselves are separate
    // blocks filled in below.
    pNode->data = static_cast<m_row>(msqlAllocResultBlock(static_cast<std::size_t>(ciColumns_) * sizeof(char*)));
    if (pNode->data) {
        std::memset(pNode->data, 0, static_cast<std::size_t>(ciColumns_) * sizeof(char*));
        // Set only when the array exists, so a row without one keeps a width of 0 and does not
        // claim columns it lacks.
        pNode->width = ciColumns_;
    }
    // Keeping the last row makes each append a constant step and preserves the order in which rows
    // were added, which is the order the application fetches them in.
    if (pLastRow_) {
        pLastRow_->next = pNode;
    } else {
        pResult_->queryData = pNode;
        pResult_->cursor = pNode;
    }
    pLastRow_ = pNode;
    pResult_->numRows++;
    // Tested after linking, not before: the node already belongs to the result by now, so the
    // destructor finds it and it does not leak.
    if (!pNode->data) {
        ok_ = false;
        return;
    }
    for (int i = 0; i < ciColumns_; i++) {
        // The zeroed slot is left as it is, and that null pointer is what marks the value as NULL.
        if (!rgpszValues[i]) continue;
        pNode->data[i] = CopyToBlock(rgpszValues[i]);
        if (!pNode->data[i]) ok_ = false;
    }
}

// Passes ownership to the caller, who must free the result or install it. It works once: a second
// call, or a call after a failed allocation, returns null.
m_result* CatalogResult::Release() {
    if (!ok_) return nullptr;
    m_result* pResult = pResult_;
    pResult_ = nullptr;
    // Also turns a later AddRow into a no-op; it would otherwise write through the null pResult_.
    ok_ = false;
    return pResult;
}

// Resets just the pointers. The old characters stay in the text buffers but no column refers to
// them, so each column counts as NULL until it is set again.
void CatalogRow::Clear() {
    for (const char*& psz : rgpsz_)
        psz = nullptr;
}

// Copies into the row's own buffer for column i, so psz need not outlive the call. The buffer has
// a fixed size, and the copy is bounded by it.
void CatalogRow::Text(int i, const char* psz) {
    if (!psz) {
        rgpsz_[i] = nullptr;
        return;
    }
    CopyBounded(rgszText_[i], sizeof rgszText_[i], psz);
    rgpsz_[i] = rgszText_[i];
}

// Numbers are kept as decimal text, because a result row holds character strings even in columns
// declared with a numeric type.
void CatalogRow::Number(int i, long n) {
    std::snprintf(rgszText_[i], sizeof rgszText_[i], "%ld", n);
    rgpsz_[i] = rgszText_[i];
}

// Makes a finished catalog result the statement's current one. It reports the out-of-memory case
// for every allocation made while the result was built, and on success leaves the CatalogResult
// empty.
SQLRETURN InstallCatalogResult(LPSTMT lpstmt, CatalogResult& result, const char* pszPlaceholder,
                               const char* msgNoMemory) {
    m_result* pResult = result.Release();
    if (!pResult) return Fail(lpstmt, "S1001", msgNoMemory);
    // A statement that already has a query text keeps it; one without gets the placeholder, so
    // pszQuery is set whenever a catalog result is installed.
    if (!lpstmt->pszQuery) {
        lpstmt->pszQuery = static_cast<char*>(std::malloc(std::strlen(pszPlaceholder) + 1));
        if (!lpstmt->pszQuery) {
            // Ownership has already left the CatalogResult, so its destructor no longer frees
            // this; each failing path after Release must do so itself.
            msqlFreeResult(pResult);
            return Fail(lpstmt, "S1001", msgNoMemory);
        }
        std::memcpy(lpstmt->pszQuery, pszPlaceholder, std::strlen(pszPlaceholder) + 1);
    }
    // Comes last, so a failure above leaves the statement's earlier result in place.
    ReplaceResult(lpstmt, pResult);
    return SQL_SUCCESS;
}

// ---- Name patterns ----

// True when the client library's last call failed because the server went away: a catalog function
// then fails with 08S01 instead of answering with what it could read before.
static bool ConnectionLost(LPSTMT lpstmt) {
    // Must be asked straight after the failing call, before another client library call can
    // replace the recorded error.
    if (msqlGetErrorKind() != MSQL_ERR_CONNECTION_LOST) return false;
    // Saves the cause in the statement, where FailWithCause can use it for the message with the
    // %s.
    msqlGetErrMsg(lpstmt->szMsqlErrorMsg);
    return true;
}

// The failure of a catalog list the client library refused: 08S01 when the server went away.
static SQLRETURN FailList(LPSTMT lpstmt, const char* state, const char* msg, const char* msgWithCause) {
    // Fetches the cause before reporting, for the same reason as in ConnectionLost; state is used
    // when the failure was not a lost connection.
    msqlGetErrMsg(lpstmt->szMsqlErrorMsg);
    return FailWithCause(lpstmt, msqlGetErrorKind() == MSQL_ERR_CONNECTION_LOST ? "08S01" : state, msg,
                         msgWithCause);
}

// The cast matters: tolower is undefined for negative values, and a byte above 127 is negative
// where char is signed.
static int Fold(char c) {
    return std::tolower(static_cast<unsigned char>(c));
}

// The length of a catalog argument: false for a length that is neither SQL_NTS nor 0 or more.
static bool ArgumentLength(const SQLCHAR* psz, SQLSMALLINT cb, std::size_t* pcb) {
    const TextArgument text = ReadTextArgument(psz, cb);
    *pcb = text.cb;
    return text.fValid;
}

// Matches the whole text against an ODBC search pattern, ignoring case: % stands for any run of
// characters, _ for a single one, and a backslash makes the next character literal. A null text or
// an invalid length does not match.
bool MatchPattern(const SQLCHAR* pattern, SQLSMALLINT cb, const char* text) {
    std::size_t cbPattern = 0;
    if (!text || !ArgumentLength(pattern, cb, &cbPattern)) return false;
    const char* p = reinterpret_cast<const char*>(pattern);
    // Greedy matching with one backtracking point: the position after the last '%' seen.
    std::size_t ip = 0, it = 0, ipStar = SIZE_MAX, itStar = 0;
    while (text[it]) {
        if (ip < cbPattern && p[ip] == '%') {
            // The % first tries to match nothing. For %bc against abcbc, ipStar becomes 1 and
            // itStar 0; the first bc matches with text left over, so the search resumes from
            // itStar and succeeds on the second bc.
            ipStar = ++ip;
            itStar = it;
            continue;
        }
        if (ip < cbPattern) {
            char c = p[ip];
            std::size_t step = 1;
            // Decided before the escape is undone, so that in \_ the underscore, which replaces c
            // below, is compared as a literal and not taken as a wildcard.
            bool any = c == '_';
            // A backslash at the very end has nothing to escape and is compared as itself.
            // Otherwise step is 2, so both pattern characters are consumed for one character of
            // text.
            if (c == '\\' && ip + 1 < cbPattern) {
                c = p[ip + 1];
                step = 2;
            }
            if (any || Fold(c) == Fold(text[it])) {
                ip += step;
                it++;
                continue;
            }
        }
        // Without an earlier % there is no other way to line the two up, so the first mismatch is
        // final.
        if (ipStar == SIZE_MAX) return false;
        // Goes back to just after the last % and lets it take one character more. An earlier %
        // need not be revisited, since the last one can absorb whatever lies between.
        ip = ipStar;
        it = ++itStar;
    }
    // The text is used up, so remaining % signs match nothing: ab%% accepts ab. Another character
    // left over makes the result false, as with abc against ab.
    while (ip < cbPattern && p[ip] == '%')
        ip++;
    return ip == cbPattern;
}

// True when the argument is given and is exactly the text psz.
static bool ArgumentIs(const SQLCHAR* arg, SQLSMALLINT cb, const char* psz) {
    std::size_t cbArg = 0;
    // A null argument means not given and differs from an empty one, which is equal to the text
    // "".
    if (!arg || !ArgumentLength(arg, cb, &cbArg)) return false;
    // Compares bytes, with case and without wildcards, so a lone % is recognised as that character
    // rather than as a pattern.
    return cbArg == std::strlen(psz) && std::memcmp(arg, psz, cbArg) == 0;
}

// ---- Catalog entry points ----

namespace {

// The client library's type codes, used in the column tables below to declare what each result
// column holds.
const std::int32_t kText = CHAR_TYPE;
const std::int32_t kNumber = INT_TYPE;

// The table list. Part of ODBC's contract: applications read these columns by name.
const CatalogColumn kTableColumns[] = {
    {"TABLE_CAT", kText, 255, 0},  {"TABLE_SCHEM", kText, 255, 0}, {"TABLE_NAME", kText, 255, 0},
    {"TABLE_TYPE", kText, 255, 0}, {"REMARKS", kText, 255, 0},
};

// ListColumns fills these by position, so the order is part of its logic: index 4 is DATA_TYPE, 16
// is ORDINAL_POSITION. Inserting or moving an entry means changing the indexes there too.
const CatalogColumn kColumnColumns[] = {
    {"TABLE_CAT", kText, 128, 0},
    {"TABLE_SCHEM", kText, 128, 0},
    {"TABLE_NAME", kText, 128, NOT_NULL_FLAG},
    {"COLUMN_NAME", kText, 128, NOT_NULL_FLAG},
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

// ListStatistics writes by index into this layout, for example 3 for NON_UNIQUE, 7 for
// ORDINAL_POSITION and 8 for COLUMN_NAME.
const CatalogColumn kStatisticsColumns[] = {
    {"TABLE_CAT", kText, 128, 0},
    {"TABLE_SCHEM", kText, 128, 0},
    {"TABLE_NAME", kText, 128, NOT_NULL_FLAG},
    {"NON_UNIQUE", kNumber, 4, 0},
    {"INDEX_QUALIFIER", kText, 128, 0},
    {"INDEX_NAME", kText, 128, 0},
    {"TYPE", kNumber, 4, NOT_NULL_FLAG},
    {"ORDINAL_POSITION", kNumber, 4, 0},
    {"COLUMN_NAME", kText, 128, 0},
    {"ASC_OR_DESC", kText, 1, 0},
    {"CARDINALITY", kNumber, 4, 0},
    {"PAGES", kNumber, 4, 0},
    {"FILTER_CONDITION", kText, 128, 0},
};

// Filled by index in ListSpecialColumns, from 0 for SCOPE to 7 for PSEUDO_COLUMN.
const CatalogColumn kSpecialColumns[] = {
    {"SCOPE", kNumber, 4, 0},
    {"COLUMN_NAME", kText, 128, NOT_NULL_FLAG},
    {"DATA_TYPE", kNumber, 4, NOT_NULL_FLAG},
    {"TYPE_NAME", kText, 128, NOT_NULL_FLAG},
    {"COLUMN_SIZE", kNumber, 4, 0},
    {"BUFFER_LENGTH", kNumber, 4, 0},
    {"DECIMAL_DIGITS", kNumber, 4, 0},
    {"PSEUDO_COLUMN", kNumber, 4, 0},
};

// The length is deduced from the array's type, so the count follows the table when a column is
// added, and passing a bare pointer does not compile.
template <std::size_t N> int Count(const CatalogColumn (&)[N]) {
    return static_cast<int>(N);
}

// The table types SQLTables lists when asked for all types.
const char* const kTableTypes[] = {"TABLE", "VIEW"};

// What a table-list row must match: a name pattern (NULL: any) and a list of types (NULL or
// empty: any), written as ODBC writes it: comma-separated, each type possibly in single quotes.
struct TableFilter {
    // The filter borrows the application's strings and must not outlive the call they were passed
    // to.
    const SQLCHAR* szName;
    // The length as the application gave it, possibly SQL_NTS; MatchPattern resolves it.
    SQLSMALLINT cbName;
    const SQLCHAR* szTypes;
    // Unlike cbName this is a resolved byte count, which TypeWanted adds straight to the pointer.
    std::size_t cbTypes;
};

// Goes through the list one comma-separated piece at a time. From 'TABLE', 'VIEW' the first piece
// trims to TABLE and the second, with its leading space, to VIEW; either one matching is enough.
bool TypeWanted(const TableFilter& filter, const char* pszType) {
    if (!filter.szTypes || filter.cbTypes == 0) return true;
    const char* p = reinterpret_cast<const char*>(filter.szTypes);
    const char* end = p + filter.cbTypes;
    while (p < end) {
        // Searches within the given length because the list need not end in a terminator when the
        // application passed an explicit size.
        const char* comma = static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
        const char* stop = comma ? comma : end;
        const char* a = p;
        const char* b = stop;
        // Strips spaces and quotes in any mix from both ends; the a < b and b > a tests stop a
        // piece made up of nothing else at zero length.
        while (a < b && (*a == ' ' || *a == '\''))
            a++;
        while (b > a && (b[-1] == ' ' || b[-1] == '\''))
            b--;
        std::size_t cb = static_cast<std::size_t>(b - a);
        // A lone % among the types accepts every type, even when it stands beside others in the
        // list.
        if (cb == 1 && *a == '%') return true;
        if (cb == std::strlen(pszType)) {
            std::size_t i = 0;
            // Lengths are equal here, so reaching cb means the whole word agreed, in either case:
            // view selects VIEW.
            while (i < cb && Fold(a[i]) == Fold(pszType[i]))
                i++;
            if (i == cb) return true;
        }
        p = stop + 1;
    }
    return false;
}

// Adds a table-list row for table pszName of type pszType ("TABLE", "VIEW") when it passes the
// filter. A NULL name (the server sent none) passes only when no name pattern was given.
void AddTableRow(CatalogResult& result, const TableFilter& filter, const char* pszName, const char* pszType) {
    if (filter.szName && !MatchPattern(filter.szName, filter.cbName, pszName)) return;
    if (!TypeWanted(filter, pszType)) return;
    // Catalog, schema and remarks stay NULL. The local array can go out of scope at once, as
    // AddRow copies the texts.
    const char* rgpsz[5] = {nullptr, nullptr, pszName, pszType, nullptr};
    result.AddRow(rgpsz);
}

} // namespace

// Both tests are needed: the connection must be marked as open and hold a client handle, for which
// 0 is a valid number and a negative one is not.
bool Connected(LPSTMT lpstmt) {
    return lpstmt->pSqlDbc->fConnect && lpstmt->pSqlDbc->hClient >= 0;
}

SQLRETURN SQL_API SQLTables(SQLHSTMT hstmt, SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                            SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                            SQLSMALLINT cbTableName, SQLCHAR* szTableType, SQLSMALLINT cbTableType) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    if (!IsStmt(lpstmt)) return SQL_INVALID_HANDLE;
    ConnectionLock lock(lpstmt);
    return ListTables(lpstmt, szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner, szTableName,
                      cbTableName, szTableType, cbTableType);
}

// Three special argument combinations ask for lists of catalogs, schemas or types; everything else
// is a search for tables. Outside those combinations the qualifier and owner have their lengths
// checked but do not narrow the search.
SQLRETURN ListTables(LPSTMT lpstmt, const SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                     const SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, const SQLCHAR* szTableName,
                     SQLSMALLINT cbTableName, const SQLCHAR* szTableType, SQLSMALLINT cbTableType) {
    if (!Connected(lpstmt))
        return Fail(lpstmt, "HY000", "[SQLTables] not database connecction socket allocated!");
    std::size_t cbQualifier = 0, cbOwner = 0, cbName = 0, cbType = 0;
    // Every length is checked before the server is asked, so a bad argument costs no request and
    // leaves the current result alone.
    if (!ArgumentLength(szTableQualifier, cbTableQualifier, &cbQualifier) ||
        !ArgumentLength(szTableOwner, cbTableOwner, &cbOwner) ||
        !ArgumentLength(szTableName, cbTableName, &cbName) ||
        !ArgumentLength(szTableType, cbTableType, &cbType))
        return Fail(lpstmt, "S1090", "[SQLTables] invalid string or buffer length");

    CatalogResult result(kTableColumns, Count(kTableColumns), "TABLE");
    // The name must be given and empty; a null name means no restriction and leads to the ordinary
    // table search.
    const bool fOthersEmpty = szTableName && cbName == 0;
    // The two branches that only hold a comment are deliberate: the result keeps its five columns
    // and has no rows, which is a valid answer rather than an error.
    if (ArgumentIs(szTableQualifier, cbTableQualifier, "%") && szTableOwner && cbOwner == 0 && fOthersEmpty) {
        // The list of catalogs: mSQL has none.
    } else if (ArgumentIs(szTableOwner, cbTableOwner, "%") && szTableQualifier && cbQualifier == 0 &&
               fOthersEmpty) {
        // The list of schemas: mSQL has none.
    } else if (ArgumentIs(szTableType, cbTableType, "%") && szTableQualifier && cbQualifier == 0 &&
               szTableOwner && cbOwner == 0 && fOthersEmpty) {
        // Only TABLE_TYPE is filled, one row for each type.
        for (const char* pszType : kTableTypes) {
            const char* rgpsz[5] = {nullptr, nullptr, nullptr, pszType, nullptr};
            result.AddRow(rgpsz);
        }
    } else {
        // Fetches the whole list of tables; name and type are filtered on this side by
        // AddTableRow, since the request carries no pattern.
        m_result* pList = msqlListTables(lpstmt->pSqlDbc->hClient);
        if (!pList)
            return FailList(lpstmt, "HY000", "[SQLTables] can't list tables", "[SQLTables] can't list tables (%s)");
        const TableFilter filter = {szTableName, cbTableName, szTableType, cbType};
        for (m_row row = msqlFetchRow(pList); row; row = msqlFetchRow(pList))
            AddTableRow(result, filter, row[0], "TABLE");
        // Possible here because the accepted names were copied into the result.
        msqlFreeResult(pList);
        // Views live in the driver, so only the driver can list them: after the tables.
        for (const std::string& name : ViewNamesOf(lpstmt->pSqlDbc))
            AddTableRow(result, filter, name.c_str(), "VIEW");
    }
    // An allocation that failed in any of the branches above shows up here, as a null result from
    // Release.
    return InstallCatalogResult(lpstmt, result, "TABLE", "[SQLTables] malloc error");
}

SQLRETURN SQL_API SQLColumns(SQLHSTMT hstmt, SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                             SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                             SQLSMALLINT cbTableName, SQLCHAR* szColumnName, SQLSMALLINT cbColumnName) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLColumns] lpstmt           = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "             szTableQualifier = $%08lX", (unsigned long)szTableQualifier);
    LogEntry(' ', "             cbTableQualifier = %5d", cbTableQualifier);
    LogEntry(' ', "             szTableOwner     = $%08lX", (unsigned long)szTableOwner);
    LogEntry(' ', "             cbTableOwner     = %5d", cbTableOwner);
    LogEntry(' ', "             szTableName      = $%08lX", (unsigned long)szTableName);
    LogEntry(' ', "             cbTableName      = %5d", cbTableName);
    LogEntry(' ', "             szColumnName     = $%08lX", (unsigned long)szColumnName);
    LogEntry(' ', "             cbColumnName     = %5d", cbColumnName);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLColumns] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return ListColumns(lpstmt, szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner, szTableName,
                       cbTableName, szColumnName, cbColumnName);
}

// Lists the tables, asks for the fields of each one whose name matches, and adds a row for each
// matching column. Two patterns may be null, which selects all tables or all columns.
SQLRETURN ListColumns(LPSTMT lpstmt, const SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                      const SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, const SQLCHAR* szTableName,
                      SQLSMALLINT cbTableName, const SQLCHAR* szColumnName, SQLSMALLINT cbColumnName) {
    if (!Connected(lpstmt)) return Fail(lpstmt, "08003", "[SQLColumns] not connected");
    std::size_t cb = 0;
    if (!ArgumentLength(szTableQualifier, cbTableQualifier, &cb) ||
        !ArgumentLength(szTableOwner, cbTableOwner, &cb) || !ArgumentLength(szTableName, cbTableName, &cb) ||
        !ArgumentLength(szColumnName, cbColumnName, &cb))
        return Fail(lpstmt, "S1090", "[SQLColumns] invalid string or buffer length");

    const int hClient = lpstmt->pSqlDbc->hClient;
    m_result* pTables = msqlListTables(hClient);
    if (!pTables)
        return FailList(lpstmt, "S1000", "[SQLColumns] can't list tables", "[SQLColumns] can't list tables (%s)");
    CatalogResult result(kColumnColumns, Count(kColumnColumns), "COLUMNS");
    CatalogRow row;
    for (m_row table = msqlFetchRow(pTables); table; table = msqlFetchRow(pTables)) {
        const char* pszTable = table[0];
        // Filtering before msqlListFields matters for cost, because each table that passes causes
        // a separate request for its fields.
        if (!pszTable || (szTableName && !MatchPattern(szTableName, cbTableName, pszTable))) continue;
        m_result* pFields = msqlListFields(hClient, pszTable);
        // A lost connection ends the call; going on would pass off the tables read so far as the
        // complete answer. The rows already built are freed by the destructor of result.
        if (!pFields && ConnectionLost(lpstmt)) {
            msqlFreeResult(pTables);
            return FailWithCause(lpstmt, "08S01", "[SQLColumns] can't list columns",
                                 "[SQLColumns] can't list columns (%s)");
        }
        if (!pFields) continue; // dropped since it was listed
        // Starts again for each table, as positions are relative to it.
        long iOrdinal = 0;
        for (m_fdata* pNode = pFields->fieldData; pNode; pNode = pNode->next) {
            const m_field& field = pNode->field;
            const MsqlType* pType = MsqlTypeByCode(field.type);
            if (!pType) continue; // index entries and codes no column has
            // Counted before the name filter, so a column keeps its true position: if only the
            // third column of a table matches, it is still reported as 3.
            iOrdinal++;
            if (!field.name || (szColumnName && !MatchPattern(szColumnName, cbColumnName, field.name)))
                continue;
            const bool fText = pType->fSizeIsLength;
            const bool fNotNull = (field.flags & NOT_NULL_FLAG) != 0;
            // One row object serves all columns; without this, a value set only for some types,
            // such as the decimal digits, would carry over from the column before.
            row.Clear();
            row.Text(2, pszTable);
            row.Text(3, field.name);
            row.Number(4, pType->fSqlType);
            row.Text(5, pType->pszName);
            // For types whose size is a length the declared length counts, so a char(20) reports
            // 20 for both size and buffer; for the others the fixed figures of the type table are
            // used.
            row.Number(6, fText ? field.length : pType->cbCatalogSize);
            row.Number(7, fText ? field.length : pType->cbBufferLength);
            // Zero is a real answer here and a negative number means not applicable, whereas for
            // the radix below zero means not applicable. The column stays NULL in those cases.
            if (pType->iDecimalDigits >= 0) row.Number(8, pType->iDecimalDigits);
            if (pType->iRadix) row.Number(9, pType->iRadix);
            row.Number(10, fNotNull ? SQL_NO_NULLS : SQL_NULLABLE);
            row.Number(13, pType->fSqlDataType);
            if (pType->iDatetimeSub) row.Number(14, pType->iDatetimeSub);
            // The length in bytes applies to character data only: the declared length, or for long
            // text the type's catalog size. Other types leave it NULL.
            if (fText)
                row.Number(15, field.length);
            else if (pType->fSqlType == SQL_LONGVARCHAR)
                row.Number(15, pType->cbCatalogSize);
            row.Number(16, iOrdinal);
            row.Text(17, fNotNull ? "NO" : "YES");
            result.AddRow(row.Values());
        }
        msqlFreeResult(pFields);
    }
    msqlFreeResult(pTables);
    SQLRETURN rc = InstallCatalogResult(lpstmt, result, "COLUMNS", "[SQLColumns] malloc error");
    // The exit is recorded for success alone; a failure has already been reported by
    // InstallCatalogResult and its code is passed on.
    return rc == SQL_SUCCESS ? Exit("SQLColumns", rc) : rc;
}

SQLRETURN SQL_API SQLStatistics(SQLHSTMT hstmt, SQLCHAR* szTableQualifier, SQLSMALLINT cbTableQualifier,
                                SQLCHAR* szTableOwner, SQLSMALLINT cbTableOwner, SQLCHAR* szTableName,
                                SQLSMALLINT cbTableName, SQLUSMALLINT fUnique, SQLUSMALLINT fAccuracy) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLStatistics] lpstmt           = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                szTableQualifier = $%08lX", (unsigned long)szTableQualifier);
    LogEntry(' ', "                cbTableQualifier = %5d", cbTableQualifier);
    LogEntry(' ', "                szTableOwner     = $%08lX", (unsigned long)szTableOwner);
    LogEntry(' ', "                cbTableOwner     = %5d", cbTableOwner);
    LogEntry(' ', "                szTableName      = $%08lX", (unsigned long)szTableName);
    LogEntry(' ', "                cbTableName      = %5d", cbTableName);
    LogEntry(' ', "                fUnique          = %5d", fUnique);
    LogEntry(' ', "                fAccuracy        = %5d", fAccuracy);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLStatistics] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return ListStatistics(lpstmt, szTableQualifier, cbTableQualifier, szTableOwner, cbTableOwner, szTableName,
                          cbTableName, fUnique, fAccuracy);
}

// Lists a table's indexes, one row for each column an index covers, after a row for the table
// itself. The name is required and taken literally, not as a pattern; the qualifier and owner are
// ignored.
SQLRETURN ListStatistics(LPSTMT lpstmt, const SQLCHAR* /*szTableQualifier*/, SQLSMALLINT /*cbTableQualifier*/,
                         const SQLCHAR* /*szTableOwner*/, SQLSMALLINT /*cbTableOwner*/,
                         const SQLCHAR* szTableName, SQLSMALLINT cbTableName, SQLUSMALLINT fUnique,
                         SQLUSMALLINT fAccuracy) {
    if (!Connected(lpstmt)) return Fail(lpstmt, "08003", "[SQLStatistics] not connected");
    if (!szTableName) return Fail(lpstmt, "S1009", "[SQLStatistics] NULL == szTableName");
    std::size_t cb = 0;
    if (!ArgumentLength(szTableName, cbTableName, &cb))
        return Fail(lpstmt, "S1090", "[SQLStatistics] invalid string or buffer length");
    if (fUnique != SQL_INDEX_UNIQUE && fUnique != SQL_INDEX_ALL)
        return Fail(lpstmt, "S1100", "[SQLStatistics] uniqueness option type out of range");
    // The option is checked for a valid value but has no further effect on the result.
    if (fAccuracy != SQL_ENSURE && fAccuracy != SQL_QUICK)
        return Fail(lpstmt, "S1101", "[SQLStatistics] accuracy option type out of range");

    char szTable[256];
    // The client library takes terminated strings, while the argument may come with an explicit
    // length and no terminator, hence the copy.
    CopyArgument(szTable, sizeof szTable, szTableName, cbTableName);
    CatalogResult result(kStatisticsColumns, Count(kStatisticsColumns), "STATISTICS");
    m_result* pFields = msqlListFields(lpstmt->pSqlDbc->hClient, szTable);
    // Only a lost connection is an error. If the fields cannot be listed for another reason, such
    // as a table that does not exist, the call succeeds with an empty result.
    if (!pFields && ConnectionLost(lpstmt))
        return FailWithCause(lpstmt, "08S01", "[SQLStatistics] can't list columns",
                             "[SQLStatistics] can't list columns (%s)");
    if (pFields) {
        CatalogRow row;
        row.Text(2, szTable);
        // This first row describes the table as a whole and so names no index.
        row.Number(6, SQL_TABLE_STAT);
        result.AddRow(row.Values());
        // Unique indexes first, then (when asked for all) the others, as ODBC orders them; a row per
        // column an index covers, from msqlListIndex (one row without a column if it cannot tell).
        for (int fPassUnique = 1; fPassUnique >= (fUnique == SQL_INDEX_ALL ? 0 : 1); fPassUnique--) {
            // Each pass walks the full field list again. With SQL_INDEX_UNIQUE the pass value
            // stops at 1, giving one pass; with SQL_INDEX_ALL it runs 1 and then 0.
            for (m_fdata* pNode = pFields->fieldData; pNode; pNode = pNode->next) {
                const m_field& field = pNode->field;
                // Indexes stand in the same list as the columns and are told apart by type. An
                // index whose unique flag does not agree with the current pass is left to the
                // other pass.
                if (field.type != IDX_TYPE || ((field.flags & UNIQUE_FLAG) != 0) != (fPassUnique == 1))
                    continue;
                m_result* pIndex = msqlListIndex(lpstmt->pSqlDbc->hClient, szTable, field.name);
                if (pIndex) msqlFetchRow(pIndex); // the first row is the index's kind
                m_row column = pIndex ? msqlFetchRow(pIndex) : nullptr;
                int iColumn = 0;
                // The body runs at least once, which yields the row without a column when nothing
                // could be fetched. An index over two columns gives rows with ordinals 1 and 2.
                do {
                    row.Clear();
                    row.Text(2, szTable);
                    // The column is NON_UNIQUE, so the unique pass writes SQL_FALSE.
                    row.Number(3, fPassUnique ? SQL_FALSE : SQL_TRUE);
                    row.Text(5, field.name);
                    row.Number(6, SQL_INDEX_OTHER);
                    row.Number(7, ++iColumn);
                    if (column) {
                        row.Text(8, column[0]);
                        row.Text(9, "A");
                    }
                    result.AddRow(row.Values());
                    // Fetched after AddRow has copied the current name. A non-null column implies
                    // a non-null pIndex, so the fetch has a result to read from.
                    column = column ? msqlFetchRow(pIndex) : nullptr;
                } while (column);
                msqlFreeResult(pIndex);
            }
        }
        msqlFreeResult(pFields);
    }
    SQLRETURN rc = InstallCatalogResult(lpstmt, result, "STATISTICS", "[SQLStatistics] malloc error");
    return rc == SQL_SUCCESS ? Exit("SQLStatistics", rc) : rc;
}

SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT hstmt, SQLUSMALLINT fColType, SQLCHAR* szTableQualifier,
                                    SQLSMALLINT cbTableQualifier, SQLCHAR* szTableOwner,
                                    SQLSMALLINT cbTableOwner, SQLCHAR* szTableName, SQLSMALLINT cbTableName,
                                    SQLUSMALLINT fScope, SQLUSMALLINT fNullable) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    LogEntry(' ', "[SQLSpecialColumns] lpstmt           = $%08lX", (unsigned long)lpstmt);
    LogEntry(' ', "                    fColType         = %5d", fColType);
    LogEntry(' ', "                    szTableQualifier = $%08lX", (unsigned long)szTableQualifier);
    LogEntry(' ', "                    cbTableQualifier = %5d", cbTableQualifier);
    LogEntry(' ', "                    szTableOwner     = $%08lX", (unsigned long)szTableOwner);
    LogEntry(' ', "                    cbTableOwner     = %5d", cbTableOwner);
    LogEntry(' ', "                    szTableName      = $%08lX", (unsigned long)szTableName);
    LogEntry(' ', "                    cbTableName      = %5d", cbTableName);
    LogEntry(' ', "                    fScope           = %5d", fScope);
    LogEntry(' ', "                    fNullable        = %5d", fNullable);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLSpecialColumns] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return ListSpecialColumns(lpstmt, fColType, szTableQualifier, cbTableQualifier, szTableOwner,
                              cbTableOwner, szTableName, cbTableName, fScope, fNullable);
}

// Answers with one fixed row for the best row identifier, or with no rows. Scope and nullability
// are checked for valid values but do not change the answer.
SQLRETURN ListSpecialColumns(LPSTMT lpstmt, SQLUSMALLINT fColType, const SQLCHAR* /*szTableQualifier*/,
                             SQLSMALLINT /*cbTableQualifier*/, const SQLCHAR* /*szTableOwner*/,
                             SQLSMALLINT /*cbTableOwner*/, const SQLCHAR* szTableName,
                             SQLSMALLINT cbTableName, SQLUSMALLINT fScope, SQLUSMALLINT fNullable) {
    if (!Connected(lpstmt)) return Fail(lpstmt, "08003", "[SQLSpecialColumns] not connected");
    if (!szTableName) return Fail(lpstmt, "S1009", "[SQLSpecialColumns] NULL == szTableName");
    std::size_t cb = 0;
    if (!ArgumentLength(szTableName, cbTableName, &cb))
        return Fail(lpstmt, "S1090", "[SQLSpecialColumns] invalid string or buffer length");
    if (fColType != SQL_BEST_ROWID && fColType != SQL_ROWVER)
        return Fail(lpstmt, "S1097", "[SQLSpecialColumns] column type out of range");
    if (fScope != SQL_SCOPE_CURROW && fScope != SQL_SCOPE_TRANSACTION && fScope != SQL_SCOPE_SESSION)
        return Fail(lpstmt, "S1098", "[SQLSpecialColumns] scope type out of range");
    if (fNullable != SQL_NO_NULLS && fNullable != SQL_NULLABLE)
        return Fail(lpstmt, "S1099", "[SQLSpecialColumns] nullable type out of range");

    char szTable[256];
    CopyArgument(szTable, sizeof szTable, szTableName, cbTableName);
    CatalogResult result(kSpecialColumns, Count(kSpecialColumns), "SPECIALCOLUMNS");
    // Every table has the system variable _rowid, the row's number, unique within the table for as
    // long as the row lives: the best row identifier. No column changes by itself on update.
    if (fColType == SQL_BEST_ROWID) {
        // The fields themselves are not looked at: the request only shows whether the table can be
        // listed. If it cannot, the result is empty, as in ListStatistics.
        m_result* pFields = msqlListFields(lpstmt->pSqlDbc->hClient, szTable);
        if (!pFields && ConnectionLost(lpstmt))
            return FailWithCause(lpstmt, "08S01", "[SQLSpecialColumns] can't list columns",
                                 "[SQLSpecialColumns] can't list columns (%s)");
        if (pFields) {
            CatalogRow row;
            // The widest of the three scopes, so the row also satisfies a request for the narrower
            // ones.
            row.Number(0, SQL_SCOPE_SESSION);
            row.Text(1, "_rowid");
            row.Number(2, SQL_INTEGER);
            row.Text(3, "int");
            // The figures of a 32-bit integer: up to 10 decimal digits, 4 bytes in a buffer and no
            // decimals.
            row.Number(4, 10);
            row.Number(5, 4);
            row.Number(6, 0);
            row.Number(7, SQL_PC_PSEUDO);
            result.AddRow(row.Values());
            msqlFreeResult(pFields);
        }
    }
    // Reached for SQL_ROWVER too, which installs a result with the right columns and no rows.
    SQLRETURN rc = InstallCatalogResult(lpstmt, result, "SPECIALCOLUMNS", "[SQLSpecialColumns] malloc error");
    return rc == SQL_SUCCESS ? Exit("SQLSpecialColumns", rc) : rc;
}
