// Transactions (transact.cpp): the connection's auto-commit and isolation given to the client
// library, and what SQLDisconnect and SQLGetInfo ask of them.
#ifndef QUELMINT_TRANSACT_H
#define QUELMINT_TRANSACT_H

#include "driver/handles.h"

// Gives the connection's SQL_AUTOCOMMIT and SQL_TXN_ISOLATION to the client library once per link,
// before the first statement (and whenever they change): true when done or not connected; false
// with the client library's error text pending.
bool SyncTransactionMode(LPDBC lpdbc);
// SQL_AUTOCOMMIT or SQL_TXN_ISOLATION set by SQLSetConnectOption (fAttr false) or SQLSetConnectAttr:
// remembered, and given to the client library at once when connected (switching auto-commit on
// commits the open transaction). An isolation level the database lacks is replaced by the weakest
// stronger one it gives ("01S02"); none can be set while a transaction is open ("S1011").
SQLRETURN SetTransactionOption(LPDBC lpdbc, SQLUSMALLINT fOption, SQLULEN vParam, bool fAttr);
// SQL_ATTR_RESET_CONNECTION (a driver manager's pool taking the connection back): rolls back an
// open transaction and returns to auto-commit and the database's isolation.
void ResetConnectionForReuse(LPDBC lpdbc);
// True while the connection has a transaction open (SQLDisconnect then answers "25000").
bool TransactionOpen(LPDBC lpdbc);
// SQLDisconnect closed the link: its transaction mode goes with it.
void ForgetTransactionLink(LPDBC lpdbc);
// SQLGetInfo's SQL_DEFAULT_TXN_ISOLATION and SQL_TXN_ISOLATION_OPTION for the connected database;
// value for any other item.
SQLUINTEGER TransactionInfo(LPDBC lpdbc, SQLUSMALLINT fInfoType, SQLUINTEGER value);

#endif
