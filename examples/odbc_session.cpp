// A short session through the unixODBC driver manager, as any ODBC application would run it:
// tables created and filled with parameters, a query, a view, a positioned update through the
// cursor name, the table list, and an error as a user sees it.
//
// Usage: odbc_session "CONNECTION STRING"   (for instance "DSN=shop")
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Walks through one ODBC connection from start to end, printing each step. The two handles here
// are shared: main fills them, and NewStatement needs hdbc connected before any helper can run
// SQL. Run executes a statement without showing a result, Query prints its rows through PrintRows,
// and both free their own statement. Where main needs a statement for longer, it allocates and
// frees it itself. Most calls pass through Check, which ends the process on failure, so later
// steps can rely on earlier ones.
SQLHENV henv = SQL_NULL_HENV;
SQLHDBC hdbc = SQL_NULL_HDBC;

// Prints the diagnostics of a handle the way an application shows them to its user.
void PrintDiagnostics(SQLSMALLINT type, SQLHANDLE handle) {
    // An SQLSTATE has five characters; the sixth byte holds the terminator.
    SQLCHAR state[6];
    SQLCHAR message[512];
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    for (SQLSMALLINT i = 1; SQLGetDiagRec(type, handle, i, state, &native, message, sizeof message, &len) == SQL_SUCCESS; i++)
        std::printf("    error %s: %s\n", state, message);
}

// Stops the session when rc is a failure the demo does not expect.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what) {
    // Success with a warning passes as well. SQL_NO_DATA does not, so a checked SQLFetch that
    // finds no row stops the program.
    if (SQL_SUCCEEDED(rc)) return;
    std::printf("%s failed:\n", what);
    PrintDiagnostics(type, handle);
    std::exit(1);
}

// The caller owns the handle and must free it. A failed allocation leaves no statement to ask, so
// its diagnostics come from the connection.
SQLHSTMT NewStatement() {
    SQLHSTMT hstmt = SQL_NULL_HSTMT;
    Check(SQLAllocHandle(SQL_HANDLE_STMT, hdbc, &hstmt), SQL_HANDLE_DBC, hdbc, "SQLAllocHandle");
    return hstmt;
}

// Uses a statement of its own, so it can run while another statement's cursor is open, as the
// positioned update and delete below require.
void Run(const char* sql) {
    SQLHSTMT hstmt = NewStatement();
    std::printf("  %s\n", sql);
    Check(SQLExecDirect(hstmt, (SQLCHAR*)sql, SQL_NTS), SQL_HANDLE_STMT, hstmt, sql);
    SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
}

// Prints every row of the statement's result as a small table.
void PrintRows(SQLHSTMT hstmt) {
    SQLSMALLINT columns = 0;
    SQLNumResultCols(hstmt, &columns);
    std::string line = "   ";
    // Result columns count from 1; ODBC keeps column 0 for bookmarks.
    for (SQLUSMALLINT c = 1; c <= columns; c++) {
        SQLCHAR name[64];
        SQLSMALLINT len = 0, type = 0, scale = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(hstmt, c, name, sizeof name, &len, &type, &size, &scale, &nullable);
        char cell[80];
        std::snprintf(cell, sizeof cell, " %-14s", (char*)name);
        line += cell;
    }
    std::printf("%s\n", line.c_str());
    while (SQL_SUCCEEDED(SQLFetch(hstmt))) {
        line = "   ";
        for (SQLUSMALLINT c = 1; c <= columns; c++) {
            char value[256];
            SQLLEN ind = 0;
            // Asking for SQL_C_CHAR has numbers, dates and money delivered as text, so one buffer
            // serves every type. A longer value is cut to 255 characters.
            SQLGetData(hstmt, c, SQL_C_CHAR, value, sizeof value, &ind);
            char cell[300];
            // A null leaves the buffer unfilled, so the indicator must be looked at before value.
            // The width pads short values but does not cut long ones.
            std::snprintf(cell, sizeof cell, " %-14s", ind == SQL_NULL_DATA ? "NULL" : value);
            line += cell;
        }
        std::printf("%s\n", line.c_str());
    }
}

void Query(const char* sql) {
    SQLHSTMT hstmt = NewStatement();
    std::printf("  %s\n", sql);
    Check(SQLExecDirect(hstmt, (SQLCHAR*)sql, SQL_NTS), SQL_HANDLE_STMT, hstmt, sql);
    // The rows must be read before the handle is freed, since freeing it discards the result.
    PrintRows(hstmt);
    SQLFreeHandle(SQL_HANDLE_STMT, hstmt);
}

} // namespace

int main(int argc, char** argv) {
    const char* connection = argc > 1 ? argv[1] : "DSN=shop";
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv);
    // The ODBC version has to be set before a connection handle is allocated from the environment;
    // the driver manager refuses the allocation otherwise.
    SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    SQLAllocHandle(SQL_HANDLE_DBC, henv, &hdbc);

    std::printf("== Connecting with \"%s\"\n", connection);
    SQLCHAR out[256];
    SQLSMALLINT outLen = 0;
    // No window and no prompt: the connection string alone must supply what the driver needs.
    Check(SQLDriverConnect(hdbc, nullptr, (SQLCHAR*)connection, SQL_NTS, out, sizeof out, &outLen, SQL_DRIVER_NOPROMPT),
          SQL_HANDLE_DBC, hdbc, "SQLDriverConnect");
    // Starting out empty keeps the line below printable when a driver does not answer one of these
    // questions.
    char dbms[64] = "", version[64] = "", driver[64] = "";
    SQLGetInfo(hdbc, SQL_DBMS_NAME, dbms, sizeof dbms, nullptr);
    SQLGetInfo(hdbc, SQL_DRIVER_NAME, driver, sizeof driver, nullptr);
    SQLGetInfo(hdbc, SQL_DRIVER_VER, version, sizeof version, nullptr);
    std::printf("  connected to %s through %s %s\n", dbms, driver, version);

    std::printf("\n== Creating a table and filling it with parameters\n");
    Run("create table staff (id int not null, name char(30), salary money, hired date)");
    SQLHSTMT ins = NewStatement();
    const char* insert = "insert into staff (id, name, salary, hired) values (?, ?, ?, ?)";
    std::printf("  %s\n", insert);
    Check(SQLPrepare(ins, (SQLCHAR*)insert, SQL_NTS), SQL_HANDLE_STMT, ins, "SQLPrepare");
    SQLINTEGER id = 0;
    char name[31] = "";
    double salary = 0;
    SQL_DATE_STRUCT hired = {};
    // Tells the driver to find the length by the terminator, so it need not change with each name.
    SQLLEN nameLen = SQL_NTS;
    // Binding stores the addresses, not the values: SQLExecute reads the variables each time, so
    // they must live until the last execution.
    SQLBindParameter(ins, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr);
    // The column size 30 matches char(30); the buffer has one byte more for the terminator.
    SQLBindParameter(ins, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 30, 0, name, sizeof name, &nameLen);
    SQLBindParameter(ins, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &salary, 0, nullptr);
    SQLBindParameter(ins, 4, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, 0, &hired, 0, nullptr);
    // The apostrophe in the second name needs no doubling, because it travels as a parameter and
    // not as SQL text. The last date is a real leap day.
    const struct {
        int id;
        const char* name;
        double salary;
        SQL_DATE_STRUCT hired;
    } people[] = {{1, "Ann Smith", 4200.50, {1997, 1, 5}},
                  {2, "Bob O'Brien", 3900, {2001, 6, 30}},
                  {3, "Cecilia Jones", 5100.25, {2012, 2, 29}}};
    // Copying into the bound variables is all that changes between rows; the statement is prepared
    // once and executed three times.
    for (const auto& p : people) {
        id = p.id;
        std::snprintf(name, sizeof name, "%s", p.name);
        salary = p.salary;
        hired = p.hired;
        Check(SQLExecute(ins), SQL_HANDLE_STMT, ins, "SQLExecute");
        std::printf("    row %d: %s\n", p.id, p.name);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, ins);

    std::printf("\n== A query\n");
    Query("select id, name, salary, hired from staff order by salary desc");

    std::printf("\n== A view, defined in the driver and queried like a table\n");
    Run("create view wellpaid as select * from staff where salary > 4000");
    // With the rows above, 4200.50 and 5100.25 pass the view's condition and 3900 does not.
    Query("select name, salary from wellpaid");

    std::printf("\n== A positioned update through the cursor name, on a view of the whole table\n");
    Run("create view team as select * from staff");
    SQLHSTMT cur = NewStatement();
    std::printf("  select id, name from team   (fetch one row)\n");
    Check(SQLExecDirect(cur, (SQLCHAR*)"select id, name from team", SQL_NTS), SQL_HANDLE_STMT, cur, "select");
    // The cursor must stand on a row before its name is asked for, since the name is used to point
    // at that row.
    Check(SQLFetch(cur), SQL_HANDLE_STMT, cur, "SQLFetch");
    SQLCHAR cursor[512];
    SQLSMALLINT cursorLen = 0;
    Check(SQLGetCursorName(cur, cursor, sizeof cursor, &cursorLen), SQL_HANDLE_STMT, cur, "SQLGetCursorName");
    std::printf("  the cursor name names the current row: %s\n", (char*)cursor);
    // The cursor name is part of the SQL text and not a value, so it is joined in rather than
    // bound as a parameter.
    std::string update = std::string("update team set salary = 4500.00 where current of ") + (char*)cursor;
    Run(update.c_str());
    std::printf("  next row, then a positioned delete of it\n");
    Check(SQLFetch(cur), SQL_HANDLE_STMT, cur, "SQLFetch");
    // The name is read again after the fetch so that the delete refers to the second row and not
    // to the one just updated.
    Check(SQLGetCursorName(cur, cursor, sizeof cursor, &cursorLen), SQL_HANDLE_STMT, cur, "SQLGetCursorName");
    std::string remove = std::string("delete from team where current of ") + (char*)cursor;
    Run(remove.c_str());
    SQLFreeHandle(SQL_HANDLE_STMT, cur);
    // Reads the table itself to show that changes made through the view reached it: two rows
    // remain, one of them with 4500.00.
    Query("select id, name, salary from staff order by id");

    std::printf("\n== The table list (SQLTables)\n");
    SQLHSTMT tables = NewStatement();
    // The pattern % matches every table name; the null arguments leave catalog, schema and table
    // type unrestricted.
    Check(SQLTables(tables, nullptr, 0, nullptr, 0, (SQLCHAR*)"%", SQL_NTS, nullptr, 0), SQL_HANDLE_STMT, tables,
          "SQLTables");
    PrintRows(tables);
    SQLFreeHandle(SQL_HANDLE_STMT, tables);

    std::printf("\n== An error, as a user sees it\n");
    SQLHSTMT bad = NewStatement();
    std::printf("  select * from nosuchtable\n");
    // Failure is the expected outcome, so Check, which would end the program, is not used. The
    // diagnostics belong to the statement and must be read before it is freed.
    if (!SQL_SUCCEEDED(SQLExecDirect(bad, (SQLCHAR*)"select * from nosuchtable", SQL_NTS)))
        PrintDiagnostics(SQL_HANDLE_STMT, bad);
    SQLFreeHandle(SQL_HANDLE_STMT, bad);
    Run("drop view wellpaid");
    Run("drop view team");

    // The order matters: a connection must be closed before its handle is freed, and the
    // environment can go only after its connections.
    SQLDisconnect(hdbc);
    SQLFreeHandle(SQL_HANDLE_DBC, hdbc);
    SQLFreeHandle(SQL_HANDLE_ENV, henv);
    std::printf("\n== Disconnected\n");
    return 0;
}
