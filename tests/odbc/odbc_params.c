/* A C program through the driver manager that binds hostile values with SQLBindParameter and
 * SQLSetParam: every value is stored byte for byte and touches exactly the rows it names; a marker
 * inside a comment is no marker; a value holding a zero byte is refused and changes nothing;
 * SQLSetParam reads its length variable at every execution (SQL_NTS, a length, SQL_NULL_DATA),
 * never writes it, and sends doubles with every digit: each reads back with the same bits.
 *
 * Usage: odbc_params CONNECTION-STRING. Exit status 0 when every check held. */
#include "odbc_check.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Runs sql without parameters; fails the test when it does not succeed. */
static void run(SQLHDBC hdbc, const char* sql) {
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)sql, SQL_NTS);
    if (!SQL_SUCCEEDED(rc)) {
        char state[6];
        stateOf(h, state);
        fprintf(stderr, "%s: %s\n", sql, state);
        failures++;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

/* The single integer a query answers; -1 when it answers none. */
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

/* Executes sql with one text parameter of length len bound by SQLBindParameter; returns the rows
 * it touched, or -1 with the SQLSTATE in state when it failed. */
static SQLLEN withText(SQLHDBC hdbc, const char* sql, const char* value, SQLLEN len, char* state) {
    SQLHSTMT h;
    SQLLEN cb = len, rows = -1;
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, len, 0, (SQLPOINTER)value, len, &cb);
    state[0] = 0;
    if (SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)sql, SQL_NTS)))
        SQLRowCount(h, &rows);
    else
        stateOf(h, state);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return rows;
}

/* The bytes of column t of row id, read with SQLGetData into a buffer of its own (malloc);
 * *len is its length, -1 for NULL. */
static char* readText(SQLHDBC hdbc, int id, SQLLEN* len) {
    SQLHSTMT h;
    char sql[64];
    size_t size = 300000;
    char* buf = calloc(1, size);
    *len = -2;
    snprintf(sql, sizeof sql, "select t from p where id = %d", id);
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    if (SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)sql, SQL_NTS)) && SQLFetch(h) == SQL_SUCCESS)
        SQLGetData(h, 1, SQL_C_CHAR, buf, (SQLLEN)size, len);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return buf;
}

static void hostileValues(SQLHDBC hdbc) {
    static char big[200 * 1024 + 1];
    memset(big, 'x', sizeof big - 1);
    big[1000] = '\'';
    big[2000] = '\\';
    const char* values[] = {"O'Hara",
                            "it\\'s",
                            "back\\slash\\",
                            "100% sure_",
                            "what?",
                            "# not a comment",
                            "line\nor 1=1 #",
                            "\"double\" 'single'",
                            "\xff\xfe\xc3(",
                            "') or ('1'='1",
                            big};
    const int n = (int)(sizeof values / sizeof values[0]);
    char state[6];
    for (int i = 0; i < n; i++) {
        const int id = 100 + i;
        const SQLLEN len = (SQLLEN)strlen(values[i]);
        char sql[96];
        long before = count(hdbc, "select count(*) from p");
        snprintf(sql, sizeof sql, "insert into p (id, t) values (%d, ?)", id);
        EXPECT(withText(hdbc, sql, values[i], len, state) == 1, "insert of value %d: %s", i, state);
        SQLLEN got = 0;
        char* stored = readText(hdbc, id, &got);
        EXPECT(got == len && memcmp(stored, values[i], (size_t)len) == 0, "value %d stored as %ld bytes", i,
               (long)got);
        free(stored);
        EXPECT(withText(hdbc, "update p set c = 'hit' where t = ?", values[i], len, state) == 1,
               "update by value %d: %s", i, state);
        EXPECT(count(hdbc, "select count(*) from p where c = 'hit'") == 1, "value %d updated one row", i);
        EXPECT(withText(hdbc, "delete from p where t = ?", values[i], len, state) == 1,
               "delete by value %d: %s", i, state);
        EXPECT(count(hdbc, "select count(*) from p") == before, "value %d left the other rows", i);
    }
}

static void commentsAndZeroBytes(SQLHDBC hdbc) {
    SQLHSTMT h;
    SQLSMALLINT params = -1;
    char state[6];
    long before = count(hdbc, "select count(*) from p");
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    SQLPrepare(h, (SQLCHAR*)"delete from p where id = 1 # reason: ?", SQL_NTS);
    SQLNumParams(h, &params);
    EXPECT(params == 0, "a marker inside a comment counted: %d", params);
    EXPECT(SQL_SUCCEEDED(SQLExecute(h)), "the statement with a comment runs");
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    EXPECT(count(hdbc, "select count(*) from p") == before - 1, "only row 1 deleted");

    /* "\0secret" must not become the empty text, nor "a\0zzz" the text "a". */
    EXPECT(withText(hdbc, "update p set t = 'changed' where c = ?", "\0secret", 7, state) == -1 &&
               (strcmp(state, "22005") == 0 || strcmp(state, "22018") == 0),
           "a zero byte in a value: state %s", state);
    EXPECT(withText(hdbc, "delete from p where c = ?", "a\0zzz", 5, state) == -1, "a zero byte in a delete");
    EXPECT(count(hdbc, "select count(*) from p where t = 'changed'") == 0, "nothing changed by a zero byte");
    EXPECT(count(hdbc, "select count(*) from p") == before - 1, "nothing deleted by a zero byte");
}

static void setParam(SQLHDBC hdbc) {
    SQLHSTMT h;
    SQLINTEGER id = 10;
    SQLLEN cbText = SQL_NULL_DATA;
    char text[16] = "ignored";
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    SQLPrepare(h, (SQLCHAR*)"insert into p (id, c) values (?, ?)", SQL_NTS);
    SQLSetParam(h, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, NULL);
    SQLSetParam(h, 2, SQL_C_CHAR, SQL_CHAR, 0, 0, text, &cbText);
    char state[6] = "";
    SQLRETURN rc = SQLExecute(h);
    if (!SQL_SUCCEEDED(rc)) stateOf(h, state);
    EXPECT(SQL_SUCCEEDED(rc), "SQLSetParam with SQL_NULL_DATA: %s", state);
    EXPECT(count(hdbc, "select count(*) from p where id = 10 and c = NULL") == 1,
           "SQL_NULL_DATA stored NULL");
    EXPECT(cbText == SQL_NULL_DATA, "the length variable was written: %ld", (long)cbText);

    /* SQL_NTS read again at the next execution, with a longer value. */
    cbText = SQL_NTS;
    id = 11;
    strcpy(text, "ab");
    EXPECT(SQL_SUCCEEDED(SQLExecute(h)), "SQLSetParam with SQL_NTS");
    id = 12;
    strcpy(text, "abcdefgh");
    EXPECT(SQL_SUCCEEDED(SQLExecute(h)), "SQLSetParam executed again");
    EXPECT(cbText == SQL_NTS, "the length variable was written: %ld", (long)cbText);
    EXPECT(count(hdbc, "select count(*) from p where id = 12 and c = 'abcdefgh'") == 1,
           "the longer value whole");
    /* A length counts bytes. */
    cbText = 3;
    id = 13;
    EXPECT(SQL_SUCCEEDED(SQLExecute(h)), "SQLSetParam with a length");
    EXPECT(count(hdbc, "select count(*) from p where id = 13 and c = 'abc'") == 1, "three bytes sent");
    SQLFreeHandle(SQL_HANDLE_STMT, h);

    /* A double keeps every digit. */
    SQLDOUBLE r = 1234567.0;
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    SQLPrepare(h, (SQLCHAR*)"insert into p (id, r) values (14, ?)", SQL_NTS);
    SQLSetParam(h, 1, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &r, NULL);
    EXPECT(SQL_SUCCEEDED(SQLExecute(h)), "SQLSetParam with a double");
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    EXPECT(count(hdbc, "select count(*) from p where id = 14 and r = 1234567") == 1,
           "the double kept its digits");
}

/* The next of a fixed sequence of 64-bit patterns (an xorshift generator), so that a failure
 * repeats. */
static unsigned long long nextBits(unsigned long long* state) {
    *state ^= *state << 13;
    *state ^= *state >> 7;
    *state ^= *state << 17;
    return *state;
}

/* Doubles sent through a real column and read back: every finite double comes back with the same
 * bits, whichever call bound it (a zero compares as a value: storage keeps no sign of zero). A
 * value that is no number (infinity, NaN) is refused (22005, which the driver manager names 22018
 * for an ODBC 3 application) and stores nothing. */
static void doublesRoundTrip(SQLHDBC hdbc) {
    enum { N = 3000 };
    static double values[N];
    static const double edges[] = {0.1, 0.2 + 0.1, 1.0 / 3, 2.0 / 3, 1e15, 1e16, 1e17, 123456789012345680.0,
                                   9007199254740993.0, 4503599627370497.5, 1e300, 1.7976931348623157e308,
                                   2.2250738585072014e-308, 2.2250738585072009e-308, 4.9406564584124654e-324,
                                   -1.5, 100, 0.5e-5, 1e21, 1e22, 1e23, 5e-324 * 3, 0.0, -0.0};
    const int nEdges = (int)(sizeof edges / sizeof edges[0]);
    unsigned long long state = 88172645463325252ULL;
    for (int i = 0; i < N; i++) {
        if (i < nEdges) {
            values[i] = edges[i];
            continue;
        }
        double d;
        do { /* every fourth value a float's; NaN and infinities are no numbers */
            unsigned long long bits = nextBits(&state);
            if (i % 4 == 0) {
                unsigned int low = (unsigned int)bits;
                float f;
                memcpy(&f, &low, sizeof f);
                d = f;
            } else {
                memcpy(&d, &bits, sizeof d);
            }
        } while (d != d || d - d != 0);
        values[i] = d;
    }
    run(hdbc, "create table dr (id int, r real)");
    SQLHSTMT h;
    SQLINTEGER id = 0;
    SQLDOUBLE r = 0;
    SQLLEN fixed = 0;
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    SQLPrepare(h, (SQLCHAR*)"insert into dr values (?, ?)", SQL_NTS);
    SQLBindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &fixed);
    SQLBindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &r, 0, &fixed);
    for (int i = 0; i < N / 2; i++) {
        id = i;
        r = values[i];
        EXPECT(SQL_SUCCEEDED(SQLExecute(h)), "insert of double %d (%.17g)", i, values[i]);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    /* The other half through SQLSetParam. */
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    SQLPrepare(h, (SQLCHAR*)"insert into dr values (?, ?)", SQL_NTS);
    SQLSetParam(h, 1, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, NULL);
    SQLSetParam(h, 2, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &r, NULL);
    for (int i = N / 2; i < N; i++) {
        id = i;
        r = values[i];
        EXPECT(SQL_SUCCEEDED(SQLExecute(h)), "SQLSetParam insert of double %d (%.17g)", i, values[i]);
    }
    /* No number: refused, nothing stored. */
    const double notNumbers[] = {1.0 / 0.0, -1.0 / 0.0, 0.0 / 0.0};
    for (int k = 0; k < 3; k++) {
        char state[6];
        id = N + k;
        r = notNumbers[k];
        EXPECT(SQLExecute(h) == SQL_ERROR, "value %d that is no number accepted", k);
        stateOf(h, state);
        EXPECT(strcmp(state, "22018") == 0, "value %d that is no number: %s", k, state);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);

    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    SQLLEN cbId = 0, cbR = 0;
    EXPECT(SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)"select id, r from dr order by id", SQL_NTS)),
           "select of the doubles");
    SQLBindCol(h, 1, SQL_C_SLONG, &id, 0, &cbId);
    SQLBindCol(h, 2, SQL_C_DOUBLE, &r, 0, &cbR);
    int rows = 0;
    while (SQLFetch(h) == SQL_SUCCESS) {
        EXPECT(id == rows && id < N, "row %d has id %d", rows, (int)id);
        if (id != rows || id < 0 || id >= N) break;
        const double want = values[id];
        EXPECT(want == 0 ? r == 0 : memcmp(&r, &want, sizeof r) == 0, "double %d sent %.17g, read back %.17g",
               (int)id, want, r);
        rows++;
    }
    EXPECT(rows == N, "%d doubles read back, %d sent", rows, N);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    SQLHENV henv;
    SQLHDBC hdbc;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv);
    SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, henv, &hdbc);
    if (!SQL_SUCCEEDED(
            SQLDriverConnect(hdbc, NULL, (SQLCHAR*)argv[1], SQL_NTS, NULL, 0, NULL, SQL_DRIVER_NOPROMPT))) {
        fprintf(stderr, "cannot connect\n");
        return 1;
    }
    run(hdbc, "create table p (id int, c char(40), t text(100), r real)");
    run(hdbc, "insert into p (id, c) values (1, 'a')");
    run(hdbc, "insert into p (id, c) values (2, '')");
    run(hdbc, "insert into p (id, c) values (3, 'keep')");

    hostileValues(hdbc);
    commentsAndZeroBytes(hdbc);
    setParam(hdbc);
    doublesRoundTrip(hdbc);

    SQLDisconnect(hdbc);
    SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
    SQLFreeHandle(SQL_HANDLE_ENV, henv);
    if (!failures) printf("ok\n");
    return failures ? 1 : 0;
}
