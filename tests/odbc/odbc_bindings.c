/* A C program through the driver manager in the orders C programs use: column bindings made before
 * the first execution (even before anything is prepared) or after one serve every later execution
 * until SQLBindCol or SQLFreeStmt(SQL_UNBIND) changes them; a bound value cut at fetch time gives
 * 01004 with the full length; any positive buffer length is taken for a character column. Also: a
 * positioned delete of a row with a NULL column, conversions that fail, dates and bound columns of
 * every type read forward-only as through a static cursor, a NULL buffer that unbinds a column, and
 * texts cut by SQLGetCursorName and SQLDriverConnect.
 *
 * Usage: odbc_bindings CONNECTION-STRING. Exit status 0 when every check held. */
#include "odbc_check.h"

#include <stdio.h>
#include <string.h>

static SQLRETURN run(SQLHSTMT h, const char* sql) {
    SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)sql, SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) {
        char state[6];
        stateOf(h, state);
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

    /* A statement just allocated, nothing prepared: bind, then SQLExecDirect. */
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    id = -1;
    cbId = 0;
    rc = SQLBindCol(h, 1, SQL_C_SLONG, &id, 0, &cbId);
    EXPECT(rc == SQL_SUCCESS, "SQLBindCol on a new statement: %d", rc);
    rc = SQLExecDirect(h, (SQLCHAR*)"select id from bound where id = 2", SQL_NTS);
    EXPECT(rc == SQL_SUCCESS && SQLFetch(h) == SQL_SUCCESS, "SQLExecDirect and fetch after binding first");
    EXPECT(id == 2 && cbId == sizeof id, "bound before SQLExecDirect: %d (%ld)", (int)id, (long)cbId);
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
    stateOf(h, state);
    EXPECT(rc == SQL_SUCCESS_WITH_INFO && strcmp(state, "01004") == 0, "cut fetch: %d %s", rc, state);
    EXPECT(strcmp(name, "sec") == 0 && cbName == 6, "cut name: '%s' (%ld)", name, (long)cbName);
    EXPECT(strcmp(note, "a lon") == 0 && cbNote == 21, "cut note: '%s' (%ld)", note, (long)cbNote);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

/* A positioned delete through the statement's cursor name removes only the fetched row, also when
 * another row is equal in every column but one that is NULL in the fetched row. */
static void positionedDeleteOfARowWithNull(SQLHDBC hdbc) {
    SQLHSTMT sel, del;
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &sel);
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &del);
    run(sel, "create table pos (id int, note char(10))");
    run(sel, "insert into pos values (1, NULL)");
    run(sel, "insert into pos values (1, 'kept')");
    run(sel, "create view posview as select * from pos");
    SQLRETURN rc = SQLExecDirect(sel, (SQLCHAR*)"select id, note from posview", SQL_NTS);
    EXPECT(rc == SQL_SUCCESS, "select from the view: %d", rc);
    char note[16], cursor[300], sql[400];
    SQLLEN cbNote = 0;
    SQLSMALLINT cbCursor = 0;
    int found = 0;
    while (!found && SQLFetch(sel) == SQL_SUCCESS) {
        SQLGetData(sel, 2, SQL_C_CHAR, note, sizeof note, &cbNote);
        found = cbNote == SQL_NULL_DATA;
    }
    EXPECT(found, "the row with the NULL note");
    rc = SQLGetCursorName(sel, (SQLCHAR*)cursor, sizeof cursor, &cbCursor);
    EXPECT(rc == SQL_SUCCESS && strcmp(cursor, "id = 1 AND note = NULL") == 0, "cursor name: '%s'", cursor);
    /* A short buffer: the start, terminated, the whole length and 01004. */
    char small[5];
    char state[6];
    rc = SQLGetCursorName(sel, (SQLCHAR*)small, sizeof small, &cbCursor);
    stateOf(sel, state);
    EXPECT(rc == SQL_SUCCESS_WITH_INFO && strcmp(state, "01004") == 0 && strcmp(small, "id =") == 0 &&
               cbCursor == (SQLSMALLINT)strlen(cursor),
           "cut cursor name: %d %s '%s' %d", rc, state, small, (int)cbCursor);
    SQLFreeStmt(sel, SQL_CLOSE);
    snprintf(sql, sizeof sql, "delete from posview where current of %s", cursor);
    rc = SQLExecDirect(del, (SQLCHAR*)sql, SQL_NTS);
    EXPECT(SQL_SUCCEEDED(rc), "positioned delete: %d", rc);
    SQLLEN count = -1;
    SQLRowCount(del, &count);
    EXPECT(count == 1, "positioned delete removed %ld rows", (long)count);
    SQLFreeStmt(del, SQL_CLOSE);
    rc = SQLExecDirect(sel, (SQLCHAR*)"select note from pos", SQL_NTS);
    EXPECT(SQLFetch(sel) == SQL_SUCCESS, "the other row is left");
    SQLGetData(sel, 1, SQL_C_CHAR, note, sizeof note, &cbNote);
    EXPECT(strcmp(note, "kept") == 0 && SQLFetch(sel) == SQL_NO_DATA, "left: '%s'", note);
    SQLFreeStmt(sel, SQL_CLOSE);
    run(sel, "drop view posview");
    SQLFreeHandle(SQL_HANDLE_STMT, del);
    SQLFreeHandle(SQL_HANDLE_STMT, sel);
}

/* A value that does not convert fails for that call: 22005 into a number (which the driver manager
 * gives an ODBC 3 application as 22018), 22008 into a date, 07006 for a date into a number; the
 * buffer keeps what it held. */
static void conversionsThatFail(SQLHDBC hdbc) {
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    run(h, "create table conv (c char(10), d date)");
    run(h, "insert into conv values ('abc', '05-Jan-1997')");
    SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)"select c, d from conv", SQL_NTS);
    EXPECT(rc == SQL_SUCCESS && SQLFetch(h) == SQL_SUCCESS, "select conv");
    SQLINTEGER n = 42;
    SQLDOUBLE x = 4.5;
    DATE_STRUCT date = {9, 9, 9};
    SQLLEN cb = 0;
    char state[6];
    struct {
        SQLUSMALLINT icol;
        SQLSMALLINT fCType;
        void* buffer;
        const char* state;
    } cases[] = {
        {1, SQL_C_SLONG, &n, "22018"},
        {1, SQL_C_DOUBLE, &x, "22018"},
        {1, SQL_C_TYPE_DATE, &date, "22008"},
        {2, SQL_C_SLONG, &n, "07006"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
        rc = SQLGetData(h, cases[i].icol, cases[i].fCType, cases[i].buffer, 0, &cb);
        stateOf(h, state);
        EXPECT(rc == SQL_ERROR && strcmp(state, cases[i].state) == 0, "conversion %d: %d %s", (int)i, rc,
               state);
    }
    EXPECT(n == 42 && x == 4.5 && date.year == 9, "buffers changed");
    rc = SQLGetData(h, 2, SQL_C_TYPE_DATE, &date, 0, &cb);
    EXPECT(rc == SQL_SUCCESS && date.year == 1997 && date.month == 1 && date.day == 5, "a real date: %d", rc);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

/* A date column read forward-only (its values handed over typed) gives what a static cursor (its
 * values read from their text) gives, as a date, a timestamp and text, NULL included. */
static void datesReadTypedAsFromText(SQLHDBC hdbc) {
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    run(h, "create table days (id int, d date)");
    const char* days[] = {"01-Jan-0001", "31-Dec-1969", "01-Jan-1970", "29-Feb-2000", "31-Dec-9999"};
    char sql[96];
    for (int i = 0; i < 5; i++) {
        snprintf(sql, sizeof sql, "insert into days values (%d, '%s')", i, days[i]);
        run(h, sql);
    }
    run(h, "insert into days values (5, NULL)");
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    struct {
        DATE_STRUCT date;
        TIMESTAMP_STRUCT ts;
        char text[16];
        SQLLEN cb[3];
    } got[2][6];
    memset(got, 0x5a, sizeof got);
    for (int pass = 0; pass < 2; pass++) {
        SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
        if (pass == 1) SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0);
        SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)"select d from days order by id", SQL_NTS);
        EXPECT(rc == SQL_SUCCESS, "select days (%s): %d", pass ? "static" : "forward-only", rc);
        for (int r = 0; r < 6 && SQLFetch(h) == SQL_SUCCESS; r++) {
            SQLGetData(h, 1, SQL_C_TYPE_DATE, &got[pass][r].date, 0, &got[pass][r].cb[0]);
            SQLGetData(h, 1, SQL_C_TYPE_TIMESTAMP, &got[pass][r].ts, 0, &got[pass][r].cb[1]);
            SQLGetData(h, 1, SQL_C_CHAR, got[pass][r].text, sizeof got[pass][r].text, &got[pass][r].cb[2]);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
    for (int r = 0; r < 6; r++) {
        EXPECT(memcmp(&got[0][r].date, &got[1][r].date, sizeof got[0][r].date) == 0 &&
                   memcmp(&got[0][r].ts, &got[1][r].ts, sizeof got[0][r].ts) == 0 &&
                   memcmp(got[0][r].cb, got[1][r].cb, sizeof got[0][r].cb) == 0 &&
                   (r == 5 || strcmp(got[0][r].text, got[1][r].text) == 0),
               "row %d: forward-only %s, static %s", r, got[0][r].text, got[1][r].text);
    }
    EXPECT(strcmp(got[0][0].text, "0001-01-01") == 0 && strcmp(got[0][1].text, "1969-12-31") == 0 &&
               strcmp(got[0][4].text, "9999-12-31") == 0,
           "dates as text: %s %s %s", got[0][0].text, got[0][1].text, got[0][4].text);
    EXPECT(got[0][3].ts.year == 2000 && got[0][3].ts.month == 2 && got[0][3].ts.day == 29 &&
               got[0][3].ts.hour == 0 &&
               got[0][3].ts.fraction == 0 && got[0][3].cb[1] == (SQLLEN)sizeof(TIMESTAMP_STRUCT),
           "a date as a timestamp: %d-%d-%d", got[0][3].ts.year, got[0][3].ts.month, got[0][3].ts.day);
    EXPECT(got[0][5].cb[0] == SQL_NULL_DATA && got[0][5].cb[2] == SQL_NULL_DATA, "NULL date");
}

/* Bound columns of every type read forward-only (values handed over typed, each straight into its
 * buffer) give what a static cursor (values read from their text) gives: the same bytes in every
 * buffer, the same lengths and the same answer of each fetch, cut texts (01004) and NULLs included. */
static void boundReadTypedAsFromText(SQLHDBC hdbc) {
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    run(h, "create table kinds (id int, n int, r real, c char(6), d date, m money, t text(10))");
    run(h, "insert into kinds values (1, 42, 2.5, 'abc', '31-Dec-1999', 12.34, 'hello')");
    run(h, "insert into kinds values (2, -7, -0.125, 'abcdef', '01-Jan-1970', 0, 'a longer text')");
    run(h, "insert into kinds values (3, NULL, NULL, NULL, NULL, NULL, NULL)");
    run(h, "insert into kinds values (4, 2147483647, 1e10, '', '29-Feb-2000', 5, '')");
    run(h, "insert into kinds values (5, -2147483648, 16777217, 'x', '01-Jan-0001', -1.5, 'exactly 10')");
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    enum { COLUMNS = 18, ROWS = 5 };
    static const struct {
        SQLSMALLINT fCType;
        SQLLEN cbBuffer; /* for the character types; the fixed types take 16 */
    } kBind[COLUMNS] = {
        {SQL_C_SLONG, 0},  {SQL_C_SSHORT, 0},          {SQL_C_DOUBLE, 0}, {SQL_C_CHAR, 16}, /* n */
        {SQL_C_DOUBLE, 0}, {SQL_C_FLOAT, 0},           {SQL_C_SLONG, 0},  {SQL_C_CHAR, 16}, /* r */
        {SQL_C_CHAR, 4},   {SQL_C_CHAR, 16},                                                /* c */
        {SQL_C_TYPE_DATE, 0}, {SQL_C_TYPE_TIMESTAMP, 0}, {SQL_C_CHAR, 16},                  /* d */
        {SQL_C_DOUBLE, 0}, {SQL_C_CHAR, 16},                                                /* m */
        {SQL_C_CHAR, 6},   {SQL_C_CHAR, 16}, {SQL_C_BIT, 0},                                /* t, n */
    };
    const char* select = "select n, n, n, n, r, r, r, r, c, c, d, d, d, m, m, t, t, n from kinds order by id";
    struct {
        unsigned char value[COLUMNS][16];
        SQLLEN cb[COLUMNS];
        SQLRETURN rc;
    } got[2][ROWS];
    memset(got, 0, sizeof got);
    for (int pass = 0; pass < 2; pass++) {
        SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
        if (pass == 1) SQLSetStmtAttr(h, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0);
        SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)select, SQL_NTS);
        EXPECT(rc == SQL_SUCCESS, "select kinds (%s): %d", pass ? "static" : "forward-only", rc);
        unsigned char buffer[COLUMNS][16];
        SQLLEN cb[COLUMNS];
        for (int i = 0; i < COLUMNS; i++)
            SQLBindCol(h, (SQLUSMALLINT)(i + 1), kBind[i].fCType, buffer[i], kBind[i].cbBuffer, &cb[i]);
        for (int r = 0; r < ROWS; r++) {
            memset(buffer, 0x5a, sizeof buffer);
            for (int i = 0; i < COLUMNS; i++)
                cb[i] = 12345;
            got[pass][r].rc = SQLFetch(h);
            memcpy(got[pass][r].value, buffer, sizeof buffer);
            memcpy(got[pass][r].cb, cb, sizeof cb);
        }
        EXPECT(SQLFetch(h) == SQL_NO_DATA, "five rows (%s)", pass ? "static" : "forward-only");
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    }
    for (int r = 0; r < ROWS; r++) {
        EXPECT(got[0][r].rc == got[1][r].rc, "row %d: fetch answers %d forward-only, %d static", r + 1, got[0][r].rc,
               got[1][r].rc);
        for (int i = 0; i < COLUMNS; i++)
            EXPECT(memcmp(got[0][r].value[i], got[1][r].value[i], 16) == 0 && got[0][r].cb[i] == got[1][r].cb[i],
                   "row %d, column %d (C type %d): forward-only gave length %ld, static %ld, or other bytes", r + 1,
                   i + 1, kBind[i].fCType, (long)got[0][r].cb[i], (long)got[1][r].cb[i]);
    }
    /* What they agree on is right: a text cut with its whole length, a date as text, NULLs. */
    EXPECT(got[0][1].rc == SQL_SUCCESS_WITH_INFO && strcmp((char*)got[0][1].value[8], "abc") == 0 &&
               got[0][1].cb[8] == 6,
           "'abcdef' into 4 bytes: '%s' (%ld), fetch %d", (char*)got[0][1].value[8], (long)got[0][1].cb[8], got[0][1].rc);
    EXPECT(got[0][0].rc == SQL_SUCCESS && strcmp((char*)got[0][0].value[12], "1999-12-31") == 0,
           "a date as text: '%s'", (char*)got[0][0].value[12]);
    EXPECT(got[0][4].rc == SQL_SUCCESS_WITH_INFO && strcmp((char*)got[0][4].value[15], "exact") == 0 &&
               got[0][4].cb[15] == 10,
           "'exactly 10' into 6 bytes: '%s' (%ld)", (char*)got[0][4].value[15], (long)got[0][4].cb[15]);
    int nulls = 0;
    for (int i = 0; i < COLUMNS; i++)
        nulls += got[0][2].cb[i] == SQL_NULL_DATA;
    EXPECT(nulls == COLUMNS, "row 3: %d of %d columns NULL", nulls, COLUMNS);
    SQLINTEGER n;
    memcpy(&n, got[0][4].value[0], sizeof n);
    EXPECT(n == -2147483647 - 1, "the smallest int: %d", (int)n);
}

/* SQLBindCol with a NULL buffer unbinds the column, before an execution and after one: a later fetch
 * writes nothing where it was bound. */
static void bindNullBufferUnbinds(SQLHDBC hdbc) {
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    SQLINTEGER id = -1, other = -1;
    char name[21] = "untouched";
    SQLLEN cbName = 0;
    SQLBindCol(h, 1, SQL_C_SLONG, &other, 0, NULL);
    SQLRETURN rc = SQLBindCol(h, 1, SQL_C_SLONG, NULL, 0, NULL);
    EXPECT(rc == SQL_SUCCESS, "SQLBindCol(NULL) before execution: %d", rc);
    rc = SQLExecDirect(h, (SQLCHAR*)"select id, name from bound where id = 1", SQL_NTS);
    SQLBindCol(h, 1, SQL_C_SLONG, &id, 0, NULL);
    SQLBindCol(h, 2, SQL_C_CHAR, name, sizeof name, &cbName);
    rc = SQLBindCol(h, 2, SQL_C_CHAR, NULL, 0, NULL);
    EXPECT(rc == SQL_SUCCESS, "SQLBindCol(NULL) after execution: %d", rc);
    rc = SQLFetch(h);
    EXPECT(rc == SQL_SUCCESS && id == 1, "fetch with column 1 bound: %d, id %d", rc, (int)id);
    EXPECT(other == -1, "the buffer unbound before execution was written: %d", (int)other);
    EXPECT(strcmp(name, "untouched") == 0, "the buffer unbound after execution was written: '%s'", name);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

/* SQLDriverConnect into a short buffer: connected, the string cut and terminated, its whole length
 * and 01004. */
static void driverConnectCut(SQLHENV henv, const char* connectionString) {
    SQLHDBC hdbc;
    SQLAllocHandle(SQL_HANDLE_DBC, henv, &hdbc);
    char out[6];
    SQLSMALLINT cbOut = 0;
    SQLRETURN rc = SQLDriverConnect(hdbc, NULL, (SQLCHAR*)connectionString, SQL_NTS, (SQLCHAR*)out,
                                    sizeof out, &cbOut, SQL_DRIVER_NOPROMPT);
    SQLCHAR state[6] = "", msg[256];
    SQLINTEGER native;
    SQLSMALLINT len;
    SQLGetDiagRec(SQL_HANDLE_DBC, hdbc, 1, state, &native, msg, sizeof msg, &len);
    EXPECT(rc == SQL_SUCCESS_WITH_INFO && strcmp((char*)state, "01004") == 0, "cut connect: %d %s", rc,
           state);
    EXPECT(cbOut == (SQLSMALLINT)strlen(connectionString) && strlen(out) == sizeof out - 1,
           "cut string: '%s' %d", out, (int)cbOut);
    SQLDisconnect(hdbc);
    SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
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
    positionedDeleteOfARowWithNull(hdbc);
    conversionsThatFail(hdbc);
    datesReadTypedAsFromText(hdbc);
    boundReadTypedAsFromText(hdbc);
    bindNullBufferUnbinds(hdbc);
    driverConnectCut(henv, argv[1]);

    SQLDisconnect(hdbc);
    SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
    SQLFreeHandle(SQL_HANDLE_ENV, henv);
    if (!failures) printf("ok\n");
    return failures ? 1 : 0;
}
