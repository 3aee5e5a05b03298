// The workers behind the option entry points, which the ODBC 3 attribute calls share. Each takes a
// tested record whose connection lock the caller holds.
#ifndef QUELMINT_OPTIONS_H
#define QUELMINT_OPTIONS_H

#include "driver/driver.h"

// The argument lines SQLSetStmtOption, SQLGetStmtOption and SQLGetConnectOption write.
void TraceSetStmtOption(LPSTMT lpstmt, SQLUSMALLINT fOption, SQLULEN vParam);
void TraceGetStmtOption(LPSTMT lpstmt, SQLUSMALLINT fOption, SQLPOINTER pvParam);
void TraceGetConnectOption(LPDBC lpdbc, SQLUSMALLINT fOption, SQLPOINTER pvParam);

// The statement option an ODBC 3 statement attribute names (the row array size is the rowset
// size); false for a number no option has.
bool StmtOptionOfAttribute(SQLINTEGER fAttribute, SQLUSMALLINT* pfOption);

// SQLSetConnectOption's work: the value is remembered; every option is accepted.
SQLRETURN SetConnectOption(LPDBC lpdbc, SQLUSMALLINT fOption, SQLULEN vParam);
// SQLGetConnectOption's work: 32-bit numbers; SQL_CURRENT_QUALIFIER as text of at most
// SQL_MAX_OPTION_STRING_LENGTH bytes.
SQLRETURN GetConnectOption(LPDBC lpdbc, SQLUSMALLINT fOption, SQLPOINTER pvParam);
// SQLSetStmtOption's work.
SQLRETURN SetStmtOption(LPSTMT lpstmt, SQLUSMALLINT fOption, SQLULEN vParam);
// SQLGetStmtOption's work: SQLULEN or SQLUINTEGER by the option.
SQLRETURN GetStmtOption(LPSTMT lpstmt, SQLUSMALLINT fOption, SQLPOINTER pvParam);

#endif
