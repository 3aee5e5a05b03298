/* What the single-threaded C test programs share: a count of failed checks, EXPECT, which reports a
 * failed check with its line, and the SQLSTATE of a statement's first diagnostic. */
#ifndef QUELMINT_ODBC_CHECK_H
#define QUELMINT_ODBC_CHECK_H

#include <sql.h>
#include <sqlext.h>

#include <stdio.h>

static int failures;

#define EXPECT(cond, ...)                                                                                    \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            fprintf(stderr, "line %d: ", __LINE__);                                                          \
            fprintf(stderr, __VA_ARGS__);                                                                    \
            fputc('\n', stderr);                                                                             \
            failures++;                                                                                      \
        }                                                                                                    \
    } while (0)

/* Copies the SQLSTATE of h's first diagnostic into state (6 bytes); empty when there is none. */
static void stateOf(SQLHSTMT h, char* state) {
    SQLCHAR msg[256];
    SQLINTEGER native;
    SQLSMALLINT len;
    state[0] = 0;
    SQLGetDiagRec(SQL_HANDLE_STMT, h, 1, (SQLCHAR*)state, &native, msg, sizeof msg, &len);
}

#endif
