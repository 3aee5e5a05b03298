/* A C program through the driver manager: SQLDisconnect refuses to end a connection whose
 * transaction is open (25000) and ends it once it is rolled back; arrays of parameters bound
 * row-wise with a bind offset, an operation array, a status array and the processed count, and
 * column-wise through SQLParamOptions, with the row counts of the sets summed; long arrays whose
 * failing sets lie anywhere (the first, in the middle, side by side, the last), in autocommit mode and
 * inside a transaction that is rolled back or committed. A second connection string, when given,
 * runs the long arrays alone (a server behind a transaction-pooling PgBouncer).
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

/* A long array of inserts into t (ids from `base`, column-wise) in which the sets of `bad` repeat
 * the id of an earlier set: those fail with 23000, every other set is stored with its own name,
 * and nothing else. With autocommit off the array stays in the open transaction, which ends
 * with `end` (SQL_COMMIT or SQL_ROLLBACK). */
#define LONG_SETS 700
static void longArray(SQLHDBC hdbc, int base, SQLSMALLINT end) {
    static const int bad[] = {1, 2, 300, 301, 302, 555, LONG_SETS - 1};
    const int nBad = (int)(sizeof bad / sizeof bad[0]);
    static SQLINTEGER ids[LONG_SETS];
    static SQLCHAR names[LONG_SETS][12];
    static SQLLEN nameLen[LONG_SETS];
    SQLUSMALLINT status[LONG_SETS];
    SQLULEN processed = 0;
    int isBad[LONG_SETS] = {0};
    for (int i = 0; i < nBad; i++) isBad[bad[i]] = 1;
    for (int i = 0; i < LONG_SETS; i++) {
        ids[i] = isBad[i] ? base : base + i; /* a bad set repeats the first set's id */
        snprintf((char*)names[i], sizeof names[i], "n%d", i);
        nameLen[i] = SQL_NTS;
    }
    if (end != 0)
        EXPECT(SQL_SUCCEEDED(SQLSetConnectAttr(hdbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0)),
               "autocommit off");
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    SQLSetStmtAttr(h, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)LONG_SETS, 0);
    SQLSetStmtAttr(h, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
    SQLSetStmtAttr(h, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    SQLPrepare(h, (SQLCHAR*)"insert into t values (?, ?)", SQL_NTS);
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, NULL);
    SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 11, 0, names, sizeof names[0], nameLen);
    SQLRETURN rc = SQLExecute(h);
    char state[6];
    stateOf(h, state);
    EXPECT(rc == SQL_ERROR && strcmp(state, "23000") == 0, "long array (base %d): rc %d state %s", base, rc, state);
    EXPECT(processed == LONG_SETS, "long array: processed %lu", (unsigned long)processed);
    int wrong = 0;
    for (int i = 0; i < LONG_SETS; i++)
        if (status[i] != (isBad[i] ? SQL_PARAM_ERROR : SQL_PARAM_SUCCESS)) {
            if (!wrong++) fprintf(stderr, "long array: set %d has status %d\n", i, status[i]);
        }
    EXPECT(wrong == 0, "long array: %d sets with a wrong status", wrong);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    char sql[200];
    snprintf(sql, sizeof sql, "select count(*) from t where id >= %d and id < %d", base, base + LONG_SETS);
    if (end != 0) {
        EXPECT(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, hdbc, end)), "end of the array's transaction");
        EXPECT(SQL_SUCCEEDED(SQLSetConnectAttr(hdbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0)),
               "autocommit on");
    }
    const long want = end == SQL_ROLLBACK ? 0 : LONG_SETS - nBad;
    EXPECT(count(hdbc, sql) == want, "long array: %ld rows stored, not %ld", count(hdbc, sql), want);
    /* Stored rows have their own set's name. */
    for (int i = 0; end != SQL_ROLLBACK && i < LONG_SETS; i += 97) {
        if (isBad[i]) continue;
        char one[200];
        snprintf(one, sizeof one, "select count(*) from t where id = %d and name = 'n%d'", base + i, i);
        EXPECT(count(hdbc, one) == 1, "long array: set %d stored as given", i);
    }
}

int main(int argc, char** argv) {
    if (argc == 3) { /* the long arrays alone, on the second connection */
        SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv);
        SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
        SQLHDBC setup = connect(argv[1]), pooled = connect(argv[2]);
        if (!setup || !pooled) return 1;
        exec(setup, "create table t (id int, name char(11))");
        exec(setup, "create unique index tid on t (id)");
        longArray(pooled, 20000, 0);
        longArray(pooled, 30000, SQL_COMMIT);
        longArray(pooled, 40000, SQL_ROLLBACK);
        SQLDisconnect(pooled);
        SQLDisconnect(setup);
        if (!failures) printf("ok\n");
        return failures ? 1 : 0;
    }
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
    longArray(hdbc, 20000, 0);
    longArray(hdbc, 30000, SQL_COMMIT);
    longArray(hdbc, 40000, SQL_ROLLBACK);
    SQLDisconnect(hdbc);
    SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
    SQLFreeHandle(SQL_HANDLE_ENV, henv);
    if (!failures) printf("ok\n");
    return failures ? 1 : 0;
}
