// The workers behind the result description entry points. Each takes a tested statement whose
// connection lock the caller holds.
#ifndef QUELMINT_DESCRIBE_H
#define QUELMINT_DESCRIBE_H

#include "driver/driver.h"

// SQLDescribeCol's work: the name is cut to cbColNameMax and terminated.
SQLRETURN DescribeColumn(LPSTMT lpstmt, SQLUSMALLINT icol, SQLCHAR* szColName, SQLSMALLINT cbColNameMax,
                         SQLSMALLINT* pcbColName, SQLSMALLINT* pfSqlType, SQLULEN* pcbColDef,
                         SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable);
// SQLColAttributes' work: numbers in *pfDesc, texts cut to cbDescMax in rgbDesc.
SQLRETURN ColumnAttribute(LPSTMT lpstmt, SQLUSMALLINT icol, SQLUSMALLINT fDescType, SQLPOINTER rgbDesc,
                          SQLSMALLINT cbDescMax, SQLSMALLINT* pcbDesc, SQLLEN* pfDesc);
// True for the column attributes ColumnAttribute answers with a text in rgbDesc.
bool IsTextAttribute(SQLUSMALLINT fDescType);

#endif
