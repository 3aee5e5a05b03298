// The workers behind SQLGetInfo, SQLGetTypeInfo and SQLDataSources.
#ifndef QUELMINT_INFO_H
#define QUELMINT_INFO_H

#include "driver/driver.h"

// SQLGetInfo's work on a tested, locked connection: numbers of their documented width, texts cut to
// cbInfoValueMax and terminated ("01004").
SQLRETURN GetInfoItem(LPDBC lpdbc, SQLUSMALLINT fInfoType, SQLPOINTER rgbInfoValue,
                      SQLSMALLINT cbInfoValueMax, SQLSMALLINT* pcbInfoValue);
// True for the information types GetInfoItem answers with a text.
bool IsTextInfo(SQLUSMALLINT fInfoType);
// SQLGetTypeInfo's work on a tested, locked statement.
SQLRETURN ListTypeInfo(LPSTMT lpstmt, SQLSMALLINT fSqlType);
// SQLDataSources' work on a tested environment: the next database of the local server.
SQLRETURN NextDataSource(LPENV lpenv, SQLUSMALLINT fDir, SQLCHAR* szDSN, SQLSMALLINT cbDSNMax,
                         SQLSMALLINT* pcbDSN, SQLCHAR* szDesc, SQLSMALLINT cbDescMax, SQLSMALLINT* pcbDesc);

#endif
