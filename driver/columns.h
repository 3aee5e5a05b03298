// Result columns: the column lookup (describe.cpp), the bindings (fetch.cpp) and reading a
// column's value into a C type (getdata.cpp).
#ifndef QUELMINT_COLUMNS_H
#define QUELMINT_COLUMNS_H

#include "driver/handles.h"

// Forgets every column binding of the statement (SQLFreeStmt's SQL_UNBIND); executions keep them.
void ForgetColumnBindings(LPSTMT lpstmt);

// The column lookup of the result functions: rewinds the field cursor, refuses an icol of 0 or above
// cMaxCol with "S1002" and badNumberMsg, fetches the description of column icol and refuses a field
// list that ends before it with "07005" and notAvailableMsg. On success *ppField is the description
// and SQL_SUCCESS is returned (the field cursor stands after the column); on failure the diagnostic
// is recorded on lpstmt and traced, and SQL_ERROR is returned.
SQLRETURN LookupColumn(LPSTMT lpstmt, SQLUSMALLINT icol, std::int32_t cMaxCol, const char* badNumberMsg,
                       const char* notAvailableMsg, m_field** ppField);

// Writes the six argument lines of SQLBindCol or SQLGetData (fn, a name of ten characters; SQLFetch
// writes SQLGetData's for every bound column too).
void TraceColumnArguments(const char* fn, LPSTMT lpstmt, SQLUSMALLINT icol, SQLSMALLINT fCType,
                          SQLPOINTER rgbValue, SQLLEN cbValueMax, SQLLEN* pcbValue);
// The work of SQLGetData after the handle check: checks, SQL_C_DEFAULT, NULL values and the
// conversion of column icol of the current row. fFromFetch: the transfer of a bound column by
// SQLFetch, which always delivers the value from its start and takes a cut value as delivered
// (SQL_SUCCESS_WITH_INFO with nothing recorded: SQLFetch warns once for the row);
// otherwise a character or binary value that does not fit is delivered in pieces (SQL_SUCCESS_WITH_INFO,
// "01004"), the next call on the column continuing where the last stopped, and once the last piece
// went out the next call gives SQL_NO_DATA_FOUND.
SQLRETURN ReadColumn(LPSTMT lpstmt, SQLUSMALLINT icol, SQLSMALLINT fCType, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                     SQLLEN* pcbValue, bool fFromFetch, bool fTrace);
// The typed fast path of ReadColumn (typedvalue.cpp): writes value, the database's own integer or
// real of a number column of mSQL type fMsqlType, into a numeric C type (SQL_C_LONG ... SQL_C_BIT)
// exactly as the conversion of its text would, and sets *pcbValue. False, with nothing written, when
// only the text can give that answer (another type or kind, a real into an integer type, a number
// outside a float's normal range); the caller then converts the text.
bool StoreTypedValue(const msql_value& value, std::int32_t fMsqlType, SQLSMALLINT fCType, SQLPOINTER rgbValue,
                     SQLLEN* pcbValue);
// SQLFetch's transfer of bound column i (0-based) of the current row, a non-NULL value of a result
// that hands its values over typed (pValues: msqlRowValues): a number into a numeric buffer, a date
// into a date or timestamp buffer, a text of a column that is no date into a character buffer, each
// with the answer ReadColumn gives (*pRc: SQL_SUCCESS, or SQL_SUCCESS_WITH_INFO for a cut text).
// False, with nothing written, for every other value and buffer: ReadColumn then delivers it.
bool DeliverBoundColumn(LPSTMT lpstmt, int i, const msql_value* pValues, SQLRETURN* pRc);
// Reads text the way atoi reads a number (leading white space, an optional sign, digits up to the
// first other character; no digit gives 0) and holds the value to [lo, hi].
std::int64_t ReadInteger(const char* p, std::int64_t lo, std::int64_t hi);

#endif
