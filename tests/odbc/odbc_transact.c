/* A C program through the driver manager: SQLDisconnect refuses to end a connection whose
 * transaction is open (25000) and ends it once it is rolled back; arrays of parameters bound
 * row-wise with a bind offset, an operation array, a status array and the processed count, and
 * column-wise through SQLParamOptions, with the row counts of the sets summed.
 *
 * Usage: odbc_transact CONNECTION-STRING. Exit status 0 when every check held. */
#include "odbc_check.h"

#include <stdio.h>
#include <string.h>

static SQLHENV henv;

static SQLHDBC connect(const char* cs) {
    SQLHDBC hdbc;
    SQLAllocHandle(SQL_HANDLE_DBC, henv, &hdbc);
    if (!SQL_SUCCEEDED(SQLDriverConnect(hdbc, NULL, (SQLCHAR*)cs, SQL_NTS, NULL, 0, NULL, SQL_DRIVER_NOPROMPT))) {
        fprintf(stderr, "cannot connect\n");
        return NULL;
    }
    return hdbc;
}

static SQLRETURN exec(SQLHDBC hdbc, const char* sql) {
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)sql, SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return rc;
}

static long count(SQLHDBC hdbc, const char* sql) {
    SQLHSTMT h;
    SQLINTEGER n = -1;
    SQLLEN cb = 0;
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    if (SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)sql, SQL_NTS)) && SQLFetch(h) == SQL_SUCCESS)
        SQLGetData(h, 1, SQL_C_SLONG, &n, 0, &cb);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return n;
}

static void disconnectWithOpenTransaction(const char* cs) {
    SQLHDBC hdbc = connect(cs);
    if (!hdbc) return failures++, (void)0;
    EXPECT(SQL_SUCCEEDED(SQLSetConnectAttr(hdbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0)),
           "autocommit off");
    EXPECT(SQL_SUCCEEDED(exec(hdbc, "insert into t values (1, 'open')")), "insert");
    EXPECT(SQLDisconnect(hdbc) == SQL_ERROR, "disconnect with a transaction open must fail");
    char state[6] = "";
    SQLCHAR msg[256];
    SQLINTEGER native;
    SQLSMALLINT len;
    SQLGetDiagRec(SQL_HANDLE_DBC, hdbc, 1, (SQLCHAR*)state, &native, msg, sizeof msg, &len);
    EXPECT(strcmp(state, "25000") == 0, "disconnect: state %s", state);
    EXPECT(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, hdbc, SQL_ROLLBACK)), "rollback");
    EXPECT(SQL_SUCCEEDED(SQLDisconnect(hdbc)), "disconnect after the rollback");
    SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
}

struct Row {
    SQLINTEGER id;
    SQLLEN idInd;
    SQLCHAR name[12];
    SQLLEN nameInd;
};

static void rowWise(SQLHDBC hdbc) {
    struct Row rows[10];
    for (int i = 0; i < 10; i++) {
        rows[i].id = 10 + i;
        rows[i].idInd = 0;
        snprintf((char*)rows[i].name, sizeof rows[i].name, "row%d", i);
        rows[i].nameInd = SQL_NTS;
    }
    rows[2].id = 10;                 /* a duplicate of the first set: the unique index refuses it */
    rows[7].nameInd = SQL_NULL_DATA; /* second execution, its third set: NULL */
    SQLUSMALLINT status[5], operation[5] = {SQL_PARAM_PROCEED, SQL_PARAM_PROCEED, SQL_PARAM_PROCEED,
                                            SQL_PARAM_IGNORE, SQL_PARAM_PROCEED};
    SQLULEN processed = 99, offset = 0;
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    SQLSetStmtAttr(h, SQL_ATTR_PARAM_BIND_TYPE, (SQLPOINTER)sizeof(struct Row), 0);
    SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)5, 0);
    SQLSetStmtAttr(h, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
    SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    SQLSetStmtAttr(h, SQL_ATTR_PARAM_OPERATION_PTR, operation, 0);
    SQLSetStmtAttr(h, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0);
    SQLPrepare(h, (SQLCHAR*)"insert into t values (?, ?)", SQL_NTS);
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &rows[0].id, 0, &rows[0].idInd);
    SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 11, 0, rows[0].name, sizeof rows[0].name,
                     &rows[0].nameInd);
    SQLRETURN rc = SQLExecute(h);
    char state[6];
    stateOf(h, state);
    EXPECT(rc == SQL_ERROR && strcmp(state, "23000") == 0, "a failing set: rc %d state %s", rc, state);
    EXPECT(processed == 4, "processed %lu", (unsigned long)processed);
    const SQLUSMALLINT want[5] = {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED,
                                  SQL_PARAM_SUCCESS};
    for (int i = 0; i < 5; i++)
        EXPECT(status[i] == want[i], "set %d: status %d, not %d", i, status[i], want[i]);
    EXPECT(count(hdbc, "select count(*) from t where id >= 10") == 3, "three rows stored");
    EXPECT(count(hdbc, "select count(*) from t where id = 13") == 0, "the ignored set is not stored");

    /* The same bindings moved to the second half of the array by the offset. */
    offset = 5 * sizeof(struct Row);
    SQLSetStmtAttr(h, SQL_ATTR_PARAM_OPERATION_PTR, NULL, 0);
    rc = SQLExecute(h);
    EXPECT(rc == SQL_SUCCESS, "second half: rc %d", rc);
    EXPECT(processed == 5, "processed %lu", (unsigned long)processed);
    for (int i = 0; i < 5; i++) EXPECT(status[i] == SQL_PARAM_SUCCESS, "set %d: status %d", i, status[i]);
    SQLLEN n = -1;
    SQLRowCount(h, &n);
    EXPECT(n == 5, "row count %ld", (long)n);
    EXPECT(count(hdbc, "select count(*) from t where id >= 15 and id <= 19") == 5, "five more rows");
    EXPECT(count(hdbc, "select count(*) from t where id = 17 and name is null") == 1, "a NULL set");
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

static void columnWise(SQLHDBC hdbc) {
    SQLINTEGER ids[4] = {10, 11, 999, 15};
    SQLCHAR names[4][8] = {"a", "b", "c", "d"};
    SQLLEN nameLen[4] = {SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS};
    SQLULEN row = 0;
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    EXPECT(SQLParamOptions(h, 4, &row) == SQL_SUCCESS, "SQLParamOptions");
    SQLPrepare(h, (SQLCHAR*)"update t set name = ? where id = ?", SQL_NTS);
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 7, 0, names, sizeof names[0], nameLen);
    SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, NULL);
    EXPECT(SQLExecute(h) == SQL_SUCCESS, "column-wise update");
    SQLLEN n = -1;
    SQLRowCount(h, &n);
    EXPECT(n == 3, "summed row count %ld", (long)n);
    EXPECT(row == 4, "rows processed %lu", (unsigned long)row);
    EXPECT(count(hdbc, "select count(*) from t where name = 'd' and id = 15") == 1, "the fourth set");
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv);
    SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLHDBC hdbc = connect(argv[1]);
    if (!hdbc) return 1;
    exec(hdbc, "create table t (id int, name char(11))");
    exec(hdbc, "create unique index tid on t (id)");
    disconnectWithOpenTransaction(argv[1]);
    EXPECT(count(hdbc, "select count(*) from t") == 0, "the open transaction left nothing");
    rowWise(hdbc);
    columnWise(hdbc);
    SQLDisconnect(hdbc);
    SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
    SQLFreeHandle(SQL_HANDLE_ENV, henv);
    if (!failures) printf("ok\n");
    return failures ? 1 : 0;
}
