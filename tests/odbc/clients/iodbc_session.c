/* A session through the iODBC driver manager with the narrow ODBC calls: connect to a data source
 * name, create a table, insert with a parameter, select and fetch, disconnect. Prints what it sees;
 * exits 1 at the first failure, after the diagnostics.
 *
 * Usage: iodbc_session DSN
 *
 * Built with the standard ODBC headers and linked with iODBC's library (libiodbc.so.2). */
#include <sql.h>
#include <sqlext.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static SQLHENV env = SQL_NULL_HENV;
static SQLHDBC dbc = SQL_NULL_HDBC;
static SQLHSTMT stmt = SQL_NULL_HSTMT;

static void Check(SQLRETURN rc, const char* what) {
    SQLCHAR state[6], text[300];
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (SQL_SUCCEEDED(rc)) return;
    printf("%s failed (%d)\n", what, (int)rc);
    while (SQL_SUCCEEDED(SQLError(env, dbc, stmt, state, &native, text, sizeof text, &len)))
        printf("  %s: %s\n", state, text);
    exit(1);
}

static void Run(const char* sql) {
    Check(SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS), sql);
    SQLFreeStmt(stmt, SQL_CLOSE);
}

int main(int argc, char** argv) {
    char name[32], text[64];
    SQLLEN nameLen = 0, idLen = 0, cb = SQL_NTS;
    SQLINTEGER id = 0;
    SQLSMALLINT len = 0;
    SQLRETURN rc;
    int rows = 0;
    if (argc != 2) {
        fprintf(stderr, "usage: iodbc_session DSN\n");
        return 2;
    }
    Check(SQLAllocEnv(&env), "SQLAllocEnv");
    Check(SQLAllocConnect(env, &dbc), "SQLAllocConnect");
    Check(SQLConnect(dbc, (SQLCHAR*)argv[1], SQL_NTS, (SQLCHAR*)"joe", SQL_NTS, (SQLCHAR*)"", SQL_NTS),
          "SQLConnect");
    Check(SQLGetInfo(dbc, SQL_DBMS_NAME, text, sizeof text, &len), "SQLGetInfo");
    printf("connected to %s\n", text);
    Check(SQLAllocStmt(dbc, &stmt), "SQLAllocStmt");

    Run("create table pet (id int, name char(20))");
    Check(SQLPrepare(stmt, (SQLCHAR*)"insert into pet values (?, ?)", SQL_NTS), "SQLPrepare");
    Check(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, NULL),
          "bind id");
    Check(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 20, 0, name, sizeof name, &cb),
          "bind name");
    const char* names[] = {"Rex", "O'Malley", "Tibbles"};
    for (int i = 0; i < 3; i++) {
        id = i + 1;
        strcpy(name, names[i]);
        Check(SQLExecute(stmt), "SQLExecute");
    }
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);

    Check(SQLExecDirect(stmt, (SQLCHAR*)"select id, name from pet where id > 1 order by id", SQL_NTS),
          "select");
    Check(SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &idLen), "SQLBindCol");
    while ((rc = SQLFetch(stmt)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
        Check(SQLGetData(stmt, 2, SQL_C_CHAR, name, sizeof name, &nameLen), "SQLGetData");
        printf("row: %d %s\n", (int)id, name);
        rows++;
    }
    if (rc != SQL_NO_DATA) Check(rc, "SQLFetch");
    printf("%d rows\n", rows);
    SQLFreeStmt(stmt, SQL_DROP);
    stmt = SQL_NULL_HSTMT;
    Check(SQLDisconnect(dbc), "SQLDisconnect");
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
    printf("disconnected\n");
    return 0;
}
