// Execution: parameter substitution, lower-casing, view emulation and "current of" rewriting.
#include "driver/driver.h"

SQLRETURN SQL_API SQLExecute(SQLHSTMT) { return SQL_ERROR; }
SQLRETURN SQL_API SQLExecDirect(SQLHSTMT, SQLCHAR*, SQLINTEGER) { return SQL_ERROR; }
SQLRETURN SQL_API SQLCancel(SQLHSTMT) { return SQL_ERROR; }
SQLRETURN SQL_API SQLParamData(SQLHSTMT, SQLPOINTER*) { return SQL_ERROR; }
SQLRETURN SQL_API SQLPutData(SQLHSTMT, SQLPOINTER, SQLLEN) { return SQL_ERROR; }
SQLRETURN SQL_API SQLNativeSql(SQLHDBC, SQLCHAR*, SQLINTEGER, SQLCHAR*, SQLINTEGER, SQLINTEGER*) { return SQL_ERROR; }
