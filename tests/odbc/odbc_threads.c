/* Threads calling the driver at once through the driver manager, as applications do: each thread
 * inserts its own rows with parameters and reads each back by a select with parameters, then checks
 * that every row it wrote is there exactly once. Two modes: every thread with its own connection,
 * and every thread with its own statement on one shared connection. Some selects go through a view,
 * so the process-wide view list is read from every thread too.
 *
 * Usage: odbc_threads CONNECTION-STRING THREADS ROWS
 * Exit status 0 when every check held; the first failure is printed with its diagnostic. */
#include <sql.h>
#include <sqlext.h>

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* connectionString;
static int rowsPerThread;
static SQLHENV henv;
static SQLHDBC sharedDbc; /* the connection of the shared mode; NULL in the own-connection mode */

static pthread_mutex_t failMutex = PTHREAD_MUTEX_INITIALIZER;
static int failures;

/* Prints what failed with the handle's first diagnostic and counts it. */
static void report(const char* what, SQLSMALLINT type, SQLHANDLE h, int thread) {
    SQLCHAR state[6] = "", msg[512] = "";
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (h) SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len);
    pthread_mutex_lock(&failMutex);
    fprintf(stderr, "thread %d: %s failed: [%s] %s\n", thread, what, state, msg);
    failures++;
    pthread_mutex_unlock(&failMutex);
}

#define CHECK(rc, what, type, h)                                                                             \
    do {                                                                                                     \
        if (!SQL_SUCCEEDED(rc)) {                                                                            \
            report(what, type, h, id);                                                                       \
            goto done;                                                                                       \
        }                                                                                                    \
    } while (0)

#define EXPECT(cond, ...)                                                                                    \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            pthread_mutex_lock(&failMutex);                                                                  \
            fprintf(stderr, "thread %d: ", id);                                                              \
            fprintf(stderr, __VA_ARGS__);                                                                    \
            fputc('\n', stderr);                                                                             \
            failures++;                                                                                      \
            pthread_mutex_unlock(&failMutex);                                                                \
            goto done;                                                                                       \
        }                                                                                                    \
    } while (0)

/* One thread's work: rows (id, n, 'row id.n') inserted one by one, each read back at once through a
 * select with parameters (every second one through the view), then the thread's whole set checked. */
static void* work(void* arg) {
    int id = (int)(long)arg;
    SQLHDBC hdbc = sharedDbc;
    SQLHSTMT ins = NULL, sel = NULL, all = NULL;
    SQLRETURN rc;
    SQLINTEGER pid = id, pn = 0;
    char value[64], got[64];
    SQLLEN cbValue = SQL_NTS, cbGot = 0, cbInt = 0;
    char* seen = calloc((size_t)rowsPerThread, 1);

    if (!hdbc) {
        rc = SQLAllocHandle(SQL_HANDLE_DBC, henv, &hdbc);
        CHECK(rc, "SQLAllocHandle(DBC)", SQL_HANDLE_ENV, henv);
        rc = SQLDriverConnect(hdbc, NULL, (SQLCHAR*)connectionString, SQL_NTS, NULL, 0, NULL,
                              SQL_DRIVER_NOPROMPT);
        CHECK(rc, "SQLDriverConnect", SQL_HANDLE_DBC, hdbc);
    }
    rc = SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &ins);
    CHECK(rc, "SQLAllocHandle(STMT)", SQL_HANDLE_DBC, hdbc);
    rc = SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &sel);
    CHECK(rc, "SQLAllocHandle(STMT)", SQL_HANDLE_DBC, hdbc);
    rc = SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &all);
    CHECK(rc, "SQLAllocHandle(STMT)", SQL_HANDLE_DBC, hdbc);

    rc = SQLPrepare(ins, (SQLCHAR*)"insert into threadrows (id, n, v) values (?, ?, ?)", SQL_NTS);
    CHECK(rc, "SQLPrepare(insert)", SQL_HANDLE_STMT, ins);
    SQLBindParameter(ins, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &pid, 0, NULL);
    SQLBindParameter(ins, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &pn, 0, NULL);
    rc =
        SQLBindParameter(ins, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 40, 0, value, sizeof value, &cbValue);
    CHECK(rc, "SQLBindParameter", SQL_HANDLE_STMT, ins);

    for (int n = 0; n < rowsPerThread; n++) {
        pn = n;
        snprintf(value, sizeof value, "row %d.%d", id, n);
        rc = SQLExecute(ins);
        CHECK(rc, "SQLExecute(insert)", SQL_HANDLE_STMT, ins);

        const char* select = n % 2 ? "select v from threadview where id = ? and n = ?"
                                   : "select v from threadrows where id = ? and n = ?";
        rc = SQLPrepare(sel, (SQLCHAR*)select, SQL_NTS);
        CHECK(rc, "SQLPrepare(select)", SQL_HANDLE_STMT, sel);
        SQLBindParameter(sel, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &pid, 0, NULL);
        SQLBindParameter(sel, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &pn, 0, NULL);
        rc = SQLExecute(sel);
        CHECK(rc, "SQLExecute(select)", SQL_HANDLE_STMT, sel);
        rc = SQLFetch(sel);
        EXPECT(rc == SQL_SUCCESS, "select of row %d.%d found no row (rc %d)", id, n, (int)rc);
        rc = SQLGetData(sel, 1, SQL_C_CHAR, got, sizeof got, &cbGot);
        CHECK(rc, "SQLGetData", SQL_HANDLE_STMT, sel);
        EXPECT(strcmp(got, value) == 0, "select of row %d.%d returned '%s'", id, n, got);
        EXPECT(SQLFetch(sel) == SQL_NO_DATA, "select of row %d.%d returned more than one row", id, n);
        SQLFreeStmt(sel, SQL_CLOSE);
    }

    /* Every row of this thread, once each, and no other thread's. */
    rc = SQLPrepare(all, (SQLCHAR*)"select id, n from threadrows where id = ?", SQL_NTS);
    CHECK(rc, "SQLPrepare(all)", SQL_HANDLE_STMT, all);
    SQLBindParameter(all, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &pid, 0, NULL);
    rc = SQLExecute(all);
    CHECK(rc, "SQLExecute(all)", SQL_HANDLE_STMT, all);
    while ((rc = SQLFetch(all)) == SQL_SUCCESS) {
        SQLINTEGER rid = -1, rn = -1;
        SQLGetData(all, 1, SQL_C_SLONG, &rid, 0, &cbInt);
        SQLGetData(all, 2, SQL_C_SLONG, &rn, 0, &cbInt);
        EXPECT(rid == id, "a row of thread %d in thread %d's select", (int)rid, id);
        EXPECT(rn >= 0 && rn < rowsPerThread && !seen[rn], "row %d.%d is doubled or unknown", id, (int)rn);
        seen[rn] = 1;
    }
    EXPECT(rc == SQL_NO_DATA, "SQLFetch(all) ended with %d", (int)rc);
    for (int n = 0; n < rowsPerThread; n++)
        EXPECT(seen[n], "row %d.%d is lost", id, n);

done:
    if (all) SQLFreeHandle(SQL_HANDLE_STMT, all);
    if (sel) SQLFreeHandle(SQL_HANDLE_STMT, sel);
    if (ins) SQLFreeHandle(SQL_HANDLE_STMT, ins);
    if (hdbc && hdbc != sharedDbc) {
        SQLDisconnect(hdbc);
        SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
    }
    free(seen);
    return NULL;
}

/* Runs count threads, ids starting at firstId; the number of failures they reported. */
static int runThreads(int count, int firstId) {
    pthread_t* threads = calloc((size_t)count, sizeof *threads);
    for (int i = 0; i < count; i++)
        pthread_create(&threads[i], NULL, work, (void*)(long)(firstId + i));
    for (int i = 0; i < count; i++)
        pthread_join(threads[i], NULL);
    free(threads);
    return failures;
}

/* Runs one statement on a connection of its own; 0 when it succeeded. */
static int runOnce(SQLHDBC hdbc, const char* sql) {
    SQLHSTMT h;
    SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &h);
    SQLRETURN rc = SQLExecDirect(h, (SQLCHAR*)sql, SQL_NTS);
    int id = 0;
    if (!SQL_SUCCEEDED(rc)) report(sql, SQL_HANDLE_STMT, h, id);
    SQLFreeHandle(SQL_HANDLE_STMT, h);
    return SQL_SUCCEEDED(rc) ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s CONNECTION-STRING THREADS ROWS\n", argv[0]);
        return 2;
    }
    connectionString = argv[1];
    int threads = atoi(argv[2]);
    rowsPerThread = atoi(argv[3]);

    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv);
    SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLHDBC hdbc;
    SQLAllocHandle(SQL_HANDLE_DBC, henv, &hdbc);
    SQLRETURN rc =
        SQLDriverConnect(hdbc, NULL, (SQLCHAR*)connectionString, SQL_NTS, NULL, 0, NULL, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        report("SQLDriverConnect", SQL_HANDLE_DBC, hdbc, 0);
        return 1;
    }
    if (runOnce(hdbc, "create table threadrows (id int, n int, v char(40))") ||
        runOnce(hdbc, "create view threadview as select * from threadrows"))
        return 1;

    printf("%d threads, each with its own connection\n", threads);
    if (runThreads(threads, 0)) return 1;
    printf("%d threads sharing one connection, each with its own statement\n", threads);
    sharedDbc = hdbc;
    if (runThreads(threads, threads)) return 1;

    runOnce(hdbc, "drop view threadview");
    SQLDisconnect(hdbc);
    SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
    SQLFreeHandle(SQL_HANDLE_ENV, henv);
    printf("ok\n");
    return failures ? 1 : 0;
}
