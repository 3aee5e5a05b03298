// Transactions: mSQL has none; COMMIT succeeds without a server request and ROLLBACK is refused.
#include "driver/driver.h"

SQLRETURN SQL_API SQLTransact(SQLHENV, SQLHDBC, SQLUSMALLINT) { return SQL_ERROR; }
