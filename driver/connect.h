// The workers behind the entry points of environments, connections and transactions. Each takes a
// tested record whose connection lock (where it has one) the caller holds, and writes the same
// trace lines and diagnostics as the ODBC 2 function of that name.
#ifndef QUELMINT_CONNECT_H
#define QUELMINT_CONNECT_H

#include "driver/driver.h"

// The argument lines SQLAllocConnect and SQLTransact write.
void TraceAllocConnect(LPENV lpenv, SQLHDBC* phdbc);
void TraceTransact(LPENV lpenv, LPDBC lpdbc, SQLUSMALLINT fType);

// SQLAllocEnv's work: a new environment in *phenv (phenv is not NULL).
SQLRETURN AllocEnvironment(SQLHENV* phenv);
// SQLFreeEnv's work: releases lpenv unless connections remain on it.
SQLRETURN FreeEnvironment(LPENV lpenv);
// SQLAllocConnect's work: a new connection on lpenv in *phdbc.
SQLRETURN AllocConnection(LPENV lpenv, SQLHDBC* phdbc);
// SQLFreeConnect's work on a tested connection: refused while connected or while statements
// remain, else the record leaves its environment and is deleted. The one worker that takes the
// connection's lock itself, since it releases the lock before deleting the record that holds it.
SQLRETURN FreeConnection(LPDBC lpdbc);
// SQLConnect's work: data source name [user.]database[@host], user and password.
SQLRETURN ConnectToDataSource(LPDBC lpdbc, const SQLCHAR* szDSN, SQLSMALLINT cbDSN, const SQLCHAR* szUID,
                              SQLSMALLINT cbUID, const SQLCHAR* szAuthStr, SQLSMALLINT cbAuthStr);
// SQLDriverConnect's work: connects with the string's DSN, UID and PWD; the completed string (the one
// given) is cut to cbConnStrOutMax and terminated, its whole length in *pcbConnStrOut.
SQLRETURN ConnectWithString(LPDBC lpdbc, const SQLCHAR* szConnStrIn, SQLSMALLINT cbConnStrIn,
                            SQLCHAR* szConnStrOut, SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut);
// SQLTransact's work on lpenv or, when lpdbc is not NULL, that connection (whose environment lpenv is).
SQLRETURN EndTransaction(LPENV lpenv, LPDBC lpdbc, SQLUSMALLINT fType);

#endif
