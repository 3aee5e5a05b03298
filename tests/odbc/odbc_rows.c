/* Writes reach exactly the row and the database they name. Positioned deletes and updates ("where
 * current of") change the fetched row alone, or nothing: long values, quotes, identical rows, rows
 * alike only in the columns read, a cursor name set by the application, a cursor on no row. Views
 * belong to the database they were made in: a view made on one connection never touches the
 * statements of a connection to another database, names match whole, the statement's WHERE is
 * kept, and failures say their cause.
 *
 * Usage: odbc_rows CONNECTION-STRING-A CONNECTION-STRING-B, two databases on one server (or both
 * embedded), each empty. Exit status 0 when every check held. */
#include "odbc_check.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static SQLHENV henv;

/* Runs sql on a statement of its own; a failure is counted. */
static void run(SQLHDBC dbc, const char* sql) {
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
    SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)sql, SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) {
        char state[6];
        stateOf(h, state);
        fprintf(stderr, "%s: %d %s\n", sql, rc, state);
        failures++;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

/* Runs sql expecting a failure; returns its SQLSTATE (static). */
static const char* refused(SQLHDBC dbc, const char* sql) {
    static char state[6];
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
    SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)sql, SQL_NTS);
    stateOf(h, state);
    if (SQL_SUCCEEDED(rc)) strcpy(state, "ok");
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return state;
}

/* The number of rows sql (a select) returns; -1 when it fails. */
static long rowsOf(SQLHDBC dbc, const char* sql) {
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
    long n = -1;
    if (SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)sql, SQL_NTS)))
        for (n = 0; SQLFetch(h) == SQL_SUCCESS; n++) {
        }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return n;
}

/* The first column of the first row of sql as text into out (empty when none). */
static void valueOf(SQLHDBC dbc, const char* sql, char* out, SQLLEN cb) {
    SQLHSTMT h;
    SQLLEN ind = 0;
    out[0] = 0;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
    if (SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)sql, SQL_NTS)) && SQLFetch(h) == SQL_SUCCESS)
        SQLGetData(h, 1, SQL_C_CHAR, out, cb, &ind);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

/* Executes sql on h; returns the return code, the row count in *count and the SQLSTATE in state. */
static SQLRETURN execCount(SQLHSTMT h, const char* sql, SQLLEN* count, char* state) {
    SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)sql, SQL_NTS);
    stateOf(h, state);
    *count = -1;
    if (SQL_SUCCEEDED(rc)) SQLRowCount(h, count);
    SQLFreeStmt(h, SQL_CLOSE);
    return rc;
}

/* A table of three rows whose 500-character notes differ and whose status is the same. The
 * condition the cursor name holds is whole (far longer than 1022 bytes), the delete takes one row. */
static void longRowsDeleteOne(SQLHDBC dbc, const char* fill, const char* what) {
    static char sql[16384], name[8192], note[1024];
    run(dbc, "delete from pd");
    for (int i = 0; i < 3; i++) {
        char value[600];
        int n = 0;
        while (n < 500) n += snprintf(value + n, sizeof value - n, "%s", fill);
        value[500] = 0;
        value[0] = (char)('a' + i); /* the notes differ in their first character only */
        /* Quotes and backslashes are written escaped into the literal. */
        int k = snprintf(sql, sizeof sql, "insert into pd values ('");
        for (const char* p = value; *p; p++) {
            if (*p == '\'' || *p == '\\') sql[k++] = '\\';
            sql[k++] = *p;
        }
        snprintf(sql + k, sizeof sql - k, "', 1)");
        run(dbc, sql);
    }
    SQLHSTMT sel, del;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &sel);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &del);
    SQLRETURN rc = SQLExecDirect(sel, (SQLCHAR*)"select note, status from pd", SQL_NTS);
    EXPECT(rc == SQL_SUCCESS && SQLFetch(sel) == SQL_SUCCESS, "%s: select and fetch", what);
    SQLLEN ind = 0;
    SQLGetData(sel, 1, SQL_C_CHAR, note, sizeof note, &ind);
    SQLSMALLINT cbName = 0;
    rc = SQLGetCursorName(sel, (SQLCHAR*)name, sizeof name, &cbName);
    EXPECT(rc == SQL_SUCCESS && cbName > 1022 && (size_t)cbName == strlen(name), "%s: cursor name whole: %d %d", what,
           rc, (int)cbName);
    char small[100], state[6];
    SQLSMALLINT cbSmall = 0;
    rc = SQLGetCursorName(sel, (SQLCHAR*)small, sizeof small, &cbSmall);
    stateOf(sel, state);
    EXPECT(rc == SQL_SUCCESS_WITH_INFO && strcmp(state, "01004") == 0 && cbSmall == cbName && strlen(small) == 99,
           "%s: a short buffer: %d %s %d", what, rc, state, (int)cbSmall);
    snprintf(sql, sizeof sql, "delete from pd where current of %s", name);
    SQLLEN count = -1;
    rc = execCount(del, sql, &count, state);
    EXPECT(rc == SQL_SUCCESS && count == 1, "%s: positioned delete: %d %s, %ld rows", what, rc, state, (long)count);
    EXPECT(rowsOf(dbc, "select status from pd") == 2, "%s: two rows left", what);
    /* The row gone is the one fetched. */
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
    SQLExecDirect(h, (SQLCHAR*)"select note from pd", SQL_NTS);
    char left[1024];
    while (SQLFetch(h) == SQL_SUCCESS) {
        SQLGetData(h, 1, SQL_C_CHAR, left, sizeof left, &ind);
        EXPECT(strcmp(left, note) != 0, "%s: the fetched row is still there", what);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    /* Run again, the row is no longer there: nothing changes, and the warning says so. */
    rc = execCount(del, sql, &count, state);
    EXPECT(rc == SQL_SUCCESS_WITH_INFO && strcmp(state, "01001") == 0 && count == 0,
           "%s: the same delete again: %d %s %ld", what, rc, state, (long)count);
    EXPECT(rowsOf(dbc, "select status from pd") == 2, "%s: still two rows", what);
    SQLFreeHandle(SQL_HANDLE_STMT, sel);
    SQLFreeHandle(SQL_HANDLE_STMT, del);
}

/* Rows that cannot be told apart: the update changes one of them. Rows alike only in the columns the
 * cursor read: refused, nothing changed. */
static void identicalRows(SQLHDBC dbc) {
    run(dbc, "create table dup (a int, b char(10))");
    run(dbc, "insert into dup values (1, 'x')");
    run(dbc, "insert into dup values (1, 'x')");
    run(dbc, "insert into dup values (2, 'y')");
    SQLHSTMT sel, upd;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &sel);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &upd);
    char name[256], sql[512], state[6];
    SQLSMALLINT cb;
    SQLLEN count;
    SQLExecDirect(sel, (SQLCHAR*)"select a, b from dup where a = 1", SQL_NTS);
    SQLFetch(sel);
    SQLGetCursorName(sel, (SQLCHAR*)name, sizeof name, &cb);
    snprintf(sql, sizeof sql, "update dup set b = 'z' where current of %s", name);
    SQLRETURN rc = execCount(upd, sql, &count, state);
    EXPECT(rc == SQL_SUCCESS && count == 1, "update of one of two identical rows: %d %s %ld", rc, state, (long)count);
    EXPECT(rowsOf(dbc, "select a from dup where b = 'z'") == 1 && rowsOf(dbc, "select a from dup where b = 'x'") == 1,
           "exactly one of the identical rows changed");
    SQLFreeStmt(sel, SQL_CLOSE);

    /* Alike in a, different in b: the cursor read only a. */
    SQLExecDirect(sel, (SQLCHAR*)"select a from dup where a = 1", SQL_NTS);
    SQLFetch(sel);
    SQLGetCursorName(sel, (SQLCHAR*)name, sizeof name, &cb);
    snprintf(sql, sizeof sql, "delete from dup where current of %s", name);
    rc = execCount(upd, sql, &count, state);
    EXPECT(rc == SQL_ERROR && strcmp(state, "21000") == 0, "rows alike in the columns read: %d %s", rc, state);
    EXPECT(rowsOf(dbc, "select a from dup") == 3, "nothing deleted");
    SQLFreeHandle(SQL_HANDLE_STMT, sel);
    SQLFreeHandle(SQL_HANDLE_STMT, upd);
}

/* "current of NAME" with the name an application gave: that statement's current row. */
static void namedCursor(SQLHDBC dbc) {
    run(dbc, "create table named (id int, v char(10))");
    run(dbc, "insert into named values (1, 'one')");
    run(dbc, "insert into named values (2, 'two')");
    run(dbc, "insert into named values (3, 'three')");
    SQLHSTMT sel, upd, other;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &sel);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &upd);
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other);
    char state[6], buf[64];
    SQLLEN count, ind;
    SQLSMALLINT cb;
    EXPECT(SQLSetCursorName(sel, (SQLCHAR*)"C1", SQL_NTS) == SQL_SUCCESS, "SQLSetCursorName");
    SQLRETURN rc = SQLSetCursorName(other, (SQLCHAR*)"c1", SQL_NTS);
    stateOf(other, state);
    EXPECT(rc == SQL_ERROR && strcmp(state, "3C000") == 0, "a name another statement holds: %d %s", rc, state);
    rc = execCount(upd, "update named set v = 'x' where current of C1", &count, state);
    EXPECT(rc == SQL_ERROR && strcmp(state, "24000") == 0, "a cursor on no row: %d %s", rc, state);
    SQLExecDirect(sel, (SQLCHAR*)"select id, v from named order by id", SQL_NTS);
    SQLFetch(sel);
    SQLFetch(sel); /* on id 2 */
    /* After a fetch the cursor name reads as the row's condition, as it always has; the name set
     * still names the cursor. */
    rc = SQLGetCursorName(sel, (SQLCHAR*)buf, sizeof buf, &cb);
    EXPECT(rc == SQL_SUCCESS && strcmp(buf, "id = 2 AND v >= 'two' AND v <= 'two'") == 0, "the name after a fetch: '%s'",
           buf);
    rc = execCount(upd, "update named set v = 'changed' where current of C1", &count, state);
    EXPECT(rc == SQL_SUCCESS && count == 1, "update where current of C1: %d %s %ld", rc, state, (long)count);
    valueOf(dbc, "select id from named where v = 'changed'", buf, sizeof buf);
    EXPECT(strcmp(buf, "2") == 0 && rowsOf(dbc, "select id from named where v = 'changed'") == 1,
           "the row changed is the current one: %s", buf);
    SQLFetch(sel); /* on id 3 */
    rc = execCount(upd, "delete from named where current of c1", &count, state);
    EXPECT(rc == SQL_SUCCESS && count == 1, "delete where current of c1: %d %s %ld", rc, state, (long)count);
    EXPECT(rowsOf(dbc, "select id from named where id = 3") == 0 && rowsOf(dbc, "select id from named") == 2,
           "row 3 alone deleted");
    EXPECT(SQLFetch(sel) == SQL_NO_DATA, "end of the rows");
    rc = execCount(upd, "delete from named where current of C1", &count, state);
    EXPECT(rc == SQL_ERROR && strcmp(state, "24000") == 0, "past the end: %d %s", rc, state);
    rc = execCount(upd, "delete from named where current of nosuch", &count, state);
    EXPECT(rc == SQL_ERROR && strcmp(state, "34000") == 0, "an unknown cursor: %d %s", rc, state);
    EXPECT(rowsOf(dbc, "select id from named") == 2, "nothing more deleted");
    (void)ind;
    SQLFreeHandle(SQL_HANDLE_STMT, sel);
    SQLFreeHandle(SQL_HANDLE_STMT, upd);
    SQLFreeHandle(SQL_HANDLE_STMT, other);
}

/* The tables a connection lists as views. */
static int listsView(SQLHDBC dbc, const char* view) {
    SQLHSTMT h;
    char name[128];
    SQLLEN ind;
    int found = 0;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h);
    SQLTables(h, NULL, 0, NULL, 0, NULL, 0, (SQLCHAR*)"VIEW", SQL_NTS);
    while (SQLFetch(h) == SQL_SUCCESS) {
        SQLGetData(h, 3, SQL_C_CHAR, name, sizeof name, &ind);
        found |= strcmp(name, view) == 0;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return found;
}

/* Connection A on one database makes a view; connection B on another, with real tables of the
 * view's name and its table's name, is not touched by it. */
static void viewsStayInTheirDatabase(SQLHDBC a, SQLHDBC b) {
    char buf[64];
    run(a, "create table orders (id int, status int)");
    run(a, "insert into orders values (1, 0)");
    run(a, "insert into orders values (2, 1)");
    run(b, "create table orders (id int, status int)");
    run(b, "create table orders_v (id int, status int)");
    run(b, "insert into orders values (1, 0)");
    run(b, "insert into orders values (2, 0)");
    run(b, "insert into orders values (3, 0)");
    run(b, "insert into orders_v values (10, 0)");
    run(a, "create view orders_v as select * from orders");
    EXPECT(listsView(a, "orders_v") && !listsView(b, "orders_v"), "the view is listed on its own database only");

    run(b, "insert into orders_v values (11, 0)");
    EXPECT(rowsOf(b, "select id from orders_v") == 2 && rowsOf(b, "select id from orders") == 3,
           "B's insert went to its own table orders_v");
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_STMT, b, &h);
    SQLLEN count;
    char state[6];
    SQLRETURN rc = execCount(h, "delete from orders_v where id = 2", &count, state);
    EXPECT(rc == SQL_SUCCESS && count == 0, "B's delete on its orders_v, which has no id 2: %d %ld", rc, (long)count);
    EXPECT(rowsOf(b, "select id from orders") == 3, "B's orders untouched");
    SQLFreeHandle(SQL_HANDLE_STMT, h);

    /* The statement's WHERE is kept, beside the view's own. */
    EXPECT(rowsOf(a, "select * from orders_v where id = 2") == 1, "select * from the view where id = 2");
    valueOf(a, "select id from orders_v where id = 2", buf, sizeof buf);
    EXPECT(strcmp(buf, "2") == 0, "the row with id 2: '%s'", buf);
    run(a, "create view open_orders as select id, status from orders where status = 0");
    EXPECT(rowsOf(a, "select id from open_orders") == 1 && rowsOf(a, "select * from open_orders where id = 2") == 0 &&
               rowsOf(a, "select * from open_orders where id = 1") == 1,
           "both conditions hold");
    /* A change through a view reaches the view's rows only. */
    SQLAllocHandle(SQL_HANDLE_STMT, a, &h);
    rc = execCount(h, "update open_orders set status = 5", &count, state);
    EXPECT(rc == SQL_SUCCESS && count == 1, "update through the view: %d %s %ld", rc, state, (long)count);
    SQLFreeHandle(SQL_HANDLE_STMT, h);

    /* Errors by cause. */
    const char* s = refused(b, "create view orders_v as select * from orders");
    EXPECT(strcmp(s, "42S01") == 0, "a view named as a table: %s", s);
    s = refused(a, "create view orders_v as select * from orders");
    EXPECT(strcmp(s, "42S01") == 0, "the view again: %s", s);
    s = refused(a, "drop view nosuch");
    EXPECT(strcmp(s, "42S02") == 0, "drop of no view: %s", s);
    s = refused(b, "drop view orders_v");
    EXPECT(strcmp(s, "42S02") == 0, "drop of A's view from B: %s", s);

    /* Whole names only. */
    run(a, "create view vt as select * from orders");
    run(a, "create view v as select id from orders");
    run(a, "create view abc as select * from orders");
    run(a, "create view ab as select * from orders");
    s = refused(a, "drop view b");
    EXPECT(strcmp(s, "42S02") == 0, "drop view b with ab and abc: %s", s);
    EXPECT(rowsOf(a, "select * from ab") == 2 && rowsOf(a, "select * from abc") == 2 &&
               rowsOf(a, "select * from v") == 2 && rowsOf(a, "select * from vt") == 2,
           "ab, abc, v and vt are all there");

    /* A positioned delete through a view, with the cursor's name. */
    SQLHSTMT sel, del;
    SQLAllocHandle(SQL_HANDLE_STMT, a, &sel);
    SQLAllocHandle(SQL_HANDLE_STMT, a, &del);
    SQLSetCursorName(sel, (SQLCHAR*)"through_view", SQL_NTS);
    SQLExecDirect(sel, (SQLCHAR*)"select * from vt where id = 1", SQL_NTS);
    EXPECT(SQLFetch(sel) == SQL_SUCCESS, "fetch from the view");
    rc = execCount(del, "delete from vt where current of through_view", &count, state);
    EXPECT(rc == SQL_SUCCESS && count == 1, "positioned delete through a view: %d %s %ld", rc, state, (long)count);
    EXPECT(rowsOf(a, "select id from orders") == 1, "one order left");
    SQLFreeHandle(SQL_HANDLE_STMT, sel);
    SQLFreeHandle(SQL_HANDLE_STMT, del);

    const char* views[] = {"orders_v", "open_orders", "vt", "v", "abc", "ab"};
    for (size_t i = 0; i < sizeof views / sizeof *views; i++) {
        char sql[64];
        snprintf(sql, sizeof sql, "drop view %s", views[i]);
        run(a, sql);
    }
}

/* An ODBC 2 application reads the states of its own version. */
static void odbc2States(const char* connection) {
    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT h;
    SQLAllocEnv(&env);
    SQLAllocConnect(env, &dbc);
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, NULL, (SQLCHAR*)connection, SQL_NTS, NULL, 0, NULL, SQL_DRIVER_NOPROMPT))) {
        EXPECT(0, "ODBC 2 connect");
        return;
    }
    SQLAllocStmt(dbc, &h);
    SQLCHAR state[6], msg[256];
    SQLINTEGER native;
    SQLSMALLINT len;
    SQLExecDirect(h, (SQLCHAR*)"create view two as select * from pd", SQL_NTS);
    SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)"create view two as select * from pd", SQL_NTS);
    SQLError(env, dbc, h, state, &native, msg, sizeof msg, &len);
    EXPECT(rc == SQL_ERROR && strcmp((char*)state, "S0001") == 0, "ODBC 2: view exists: %s", state);
    SQLExecDirect(h, (SQLCHAR*)"drop view two", SQL_NTS);
    rc = SQLExecDirect(h, (SQLCHAR*)"drop view two", SQL_NTS);
    SQLError(env, dbc, h, state, &native, msg, sizeof msg, &len);
    EXPECT(rc == SQL_ERROR && strcmp((char*)state, "S0002") == 0, "ODBC 2: no such view: %s", state);
    SQLFreeStmt(h, SQL_DROP);
    SQLDisconnect(dbc);
    SQLFreeConnect(dbc);
    SQLFreeEnv(env);
}

static SQLHDBC connectTo(const char* connection) {
    SQLHDBC dbc;
    SQLAllocHandle(SQL_HANDLE_DBC, henv, &dbc);
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, NULL, (SQLCHAR*)connection, SQL_NTS, NULL, 0, NULL, SQL_DRIVER_NOPROMPT))) {
        fprintf(stderr, "cannot connect: %s\n", connection);
        exit(1);
    }
    return dbc;
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv);
    SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLHDBC a = connectTo(argv[1]);
    SQLHDBC b = connectTo(argv[2]);

    run(a, "create table pd (note char(800), status int)");
    longRowsDeleteOne(a, "x", "plain values");
    longRowsDeleteOne(a, "it's a \\ 'quoted' note ", "quotes and backslashes");
    identicalRows(a);
    namedCursor(a);
    viewsStayInTheirDatabase(a, b);
    odbc2States(argv[1]);

    SQLDisconnect(a);
    SQLDisconnect(b);
    SQLFreeHandle(SQL_HANDLE_DBC, a);
    SQLFreeHandle(SQL_HANDLE_DBC, b);
    SQLFreeHandle(SQL_HANDLE_ENV, henv);
    if (!failures) printf("ok\n");
    return failures ? 1 : 0;
}
