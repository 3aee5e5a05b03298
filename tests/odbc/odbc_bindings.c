/* A C program through the driver manager in the orders C programs use: column bindings made before
 * the first execution or after one serve every later execution until SQLBindCol or
 * SQLFreeStmt(SQL_UNBIND) changes them; a bound value cut at fetch time gives 01004 with the full
 * length; any positive buffer length is taken for a character column.
 *
 * Usage: odbc_bindings CONNECTION-STRING. Exit status 0 when every check held. */
#include <sql.h>
#include <sqlext.h>

#include <stdio.h>
#include <string.h>

static int failures;

static void diag(SQLHSTMT h, char* state) {
    SQLCHAR msg[256];
    SQLINTEGER native;
    SQLSMALLINT len;
    state[0] = 0;
    SQLGetDiagRec(SQL_HANDLE_STMT, h, 1, (SQLCHAR*)state, &native, msg, sizeof msg, &len);
}

#define EXPECT(cond, ...)                                                                                    \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            fprintf(stderr, "line %d: ", __LINE__);                                                          \
            fprintf(stderr, __VA_ARGS__);                                                                    \
            fputc('\n', stderr);                                                                             \
            failures++;                                                                                      \
        }                                                                                                    \
    } while (0)

static SQLRETURN run(SQLHSTMT h, const char* sql) {
    SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)sql, SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) {
        char state[6];
        diag(h, state);
        fprintf(stderr, "%s: %s\n", sql, state);
        failures++;
    }
    SQLFreeStmt(h, SQL_CLOSE);
    return rc;
}

/* Prepare, bind the columns, execute, fetch: then execute again with another parameter and fetch
 * into the same buffers. */
static void bindBeforeExecute(SQLHDBC hdbc) {
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    SQLINTEGER key = 1, id = -1;
    char name[21] = "untouched";
    SQLLEN cbId = 0, cbName = 0;
    SQLRETURN rc = SQLPrepare(h, (SQLCHAR*)"select id, name from bound where id = ?", SQL_NTS);
    EXPECT(rc == SQL_SUCCESS, "SQLPrepare: %d", rc);
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, NULL);
    rc = SQLBindCol(h, 1, SQL_C_SLONG, &id, 0, &cbId);
    EXPECT(rc == SQL_SUCCESS, "SQLBindCol(1) before execution: %d", rc);
    rc = SQLBindCol(h, 2, SQL_C_CHAR, name, sizeof name, &cbName);
    EXPECT(rc == SQL_SUCCESS, "SQLBindCol(2) before execution: %d", rc);
    for (key = 1; key <= 2; key++) {
        rc = SQLExecute(h);
        EXPECT(rc == SQL_SUCCESS, "SQLExecute %d: %d", (int)key, rc);
        rc = SQLFetch(h);
        EXPECT(rc == SQL_SUCCESS, "SQLFetch %d: %d", (int)key, rc);
        EXPECT(id == key, "bound id after execution %d: %d", (int)key, (int)id);
        EXPECT(strcmp(name, key == 1 ? "first" : "second") == 0 && cbName == (SQLLEN)strlen(name),
               "bound name after execution %d: '%s' (%ld)", (int)key, name, (long)cbName);
        EXPECT(SQLFetch(h) == SQL_NO_DATA, "one row only");
        SQLFreeStmt(h, SQL_CLOSE);
    }
    /* SQLExecDirect keeps them too, until SQL_UNBIND. */
    rc = SQLExecDirect(h, (SQLCHAR*)"select id, name from bound where id = 3", SQL_NTS);
    EXPECT(rc == SQL_SUCCESS && SQLFetch(h) == SQL_SUCCESS, "SQLExecDirect and fetch");
    EXPECT(id == 3 && strcmp(name, "third") == 0, "bound values after SQLExecDirect: %d '%s'", (int)id, name);
    SQLFreeStmt(h, SQL_CLOSE);
    SQLFreeStmt(h, SQL_UNBIND);
    id = -1;
    rc = SQLExecDirect(h, (SQLCHAR*)"select id, name from bound where id = 1", SQL_NTS);
    EXPECT(rc == SQL_SUCCESS && SQLFetch(h) == SQL_SUCCESS, "fetch after SQL_UNBIND");
    EXPECT(id == -1, "SQL_UNBIND forgot the binding: %d", (int)id);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

/* A buffer shorter than the column is taken; the fetch cuts, warns 01004 and gives the full length. */
static void truncationOnFetch(SQLHDBC hdbc) {
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    char name[4] = "xxx", note[6] = "xxxxx";
    SQLLEN cbName = 0, cbNote = 0;
    char state[6];
    SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)"select name, note from bound where id = 2", SQL_NTS);
    EXPECT(rc == SQL_SUCCESS, "select: %d", rc);
    rc = SQLBindCol(h, 1, SQL_C_CHAR, name, sizeof name, &cbName);
    EXPECT(rc == SQL_SUCCESS, "SQLBindCol with 4 bytes on char(20): %d", rc);
    rc = SQLBindCol(h, 2, SQL_C_CHAR, note, sizeof note, &cbNote);
    EXPECT(rc == SQL_SUCCESS, "SQLBindCol with 6 bytes on text(40): %d", rc);
    rc = SQLFetch(h);
    diag(h, state);
    EXPECT(rc == SQL_SUCCESS_WITH_INFO && strcmp(state, "01004") == 0, "cut fetch: %d %s", rc, state);
    EXPECT(strcmp(name, "sec") == 0 && cbName == 6, "cut name: '%s' (%ld)", name, (long)cbName);
    EXPECT(strcmp(note, "a lon") == 0 && cbNote == 21, "cut note: '%s' (%ld)", note, (long)cbNote);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    SQLHENV henv;
    SQLHDBC hdbc;
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv);
    SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, henv, &hdbc);
    if (!SQL_SUCCEEDED(
            SQLDriverConnect(hdbc, NULL, (SQLCHAR*)argv[1], SQL_NTS, NULL, 0, NULL, SQL_DRIVER_NOPROMPT))) {
        fprintf(stderr, "cannot connect\n");
        return 1;
    }
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    run(h, "create table bound (id int, name char(20), note text(40))");
    run(h, "insert into bound values (1, 'first', 'short')");
    run(h, "insert into bound values (2, 'second', 'a longer note of text')");
    run(h, "insert into bound values (3, 'third', NULL)");
    SQLFreeHandle(SQL_HANDLE_STMT, h);

    bindBeforeExecute(hdbc);
    truncationOnFetch(hdbc);

    SQLDisconnect(hdbc);
    SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
    SQLFreeHandle(SQL_HANDLE_ENV, henv);
    if (!failures) printf("ok\n");
    return failures ? 1 : 0;
}
