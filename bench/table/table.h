// odbc_table: the side-by-side table of fetches, inserts, connects and memory (bench/README.md).
// Every piece of work is one "side" of a case: this driver, the peer ODBC driver of the same backend,
// and the floor (the backend's own C API). The pieces shared by the program's files live here.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace table {

// ---- the rows -------------------------------------------------------------------------------------

// Row i (0-based) of every table: (id int, name char(20), price real, born date). The same values are
// generated in SQL when PostgreSQL loads a table (see LoadPostgres), so the formulas must agree.
struct Row {
    int id;
    char name[20]; // "customer " and 7 digits: 16 characters, no terminator
    double price;
    int year, month, day;
};
constexpr int kNameLength = 16;
void MakeRow(long i, Row* r);

// Days since 1970-01-01 of a date: the value this driver's engine stores for a date column.
long DaysFromCivil(int year, int month, int day);

// Checks the rows one fetch read: every id of 1..n exactly once, every value the generator's.
// A difference throws Failure marked wrong.
class RowCheck {
public:
    explicit RowCheck(long rows);
    void Add(long id, const char* name, long nameLength, double price, int year, int month, int day);
    void Finish() const; // every row seen
    long rows() const { return count_; }

private:
    std::vector<unsigned char> seen_;
    long count_ = 0;
};

// Parses "YYYY-MM-DD" (the text form of a date in SQLite's file and in libpq's results).
bool ParseIsoDate(const char* text, int* year, int* month, int* day);

// ---- failures and time ----------------------------------------------------------------------------

// A side that cannot do a piece of work: refused by its driver (the diagnostic is kept), or wrong (a
// value read back differs from what was written: the run's exit status reports it).
struct Failure : std::runtime_error {
    bool wrong;
    explicit Failure(const std::string& what, bool isWrong = false)
        : std::runtime_error(what), wrong(isWrong) {}
};

// Throws Failure with the handle's first diagnostic when rc is not a success.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const char* what);

struct Times {
    double wall = 0, cpu = 0; // seconds by the clock, and of this process's CPU (user and system)
    double server = 0;        // CPU seconds of the local PostgreSQL cluster named by CountServer
};
class Stopwatch {
public:
    Stopwatch();
    Times Elapsed() const;

private:
    double wall0_, cpu0_, server0_;
};

// From now on, stopwatches also count the CPU time of the PostgreSQL cluster whose postmaster has
// this process id (0: no longer): its live processes' and those that ended. The cluster must be local.
void CountServer(int postmaster);

// ---- ODBC work (odbc_work.cpp) --------------------------------------------------------------------

// One connection through the driver manager.
class Odbc {
public:
    explicit Odbc(const std::string& connect); // throws Failure
    ~Odbc();
    Odbc(const Odbc&) = delete;
    Odbc& operator=(const Odbc&) = delete;
    SQLHDBC dbc() const { return dbc_; }
    void Run(const std::string& sql, bool tolerate = false); // SQLExecDirect of one statement
    long Count(const std::string& table);                  // select count(*)

private:
    SQLHENV env_ = SQL_NULL_HENV;
    SQLHDBC dbc_ = SQL_NULL_HDBC;
};

enum class FetchStyle { Bound, RowArray, GetData };
constexpr int kRowArray = 1000; // rows per SQLFetch with a row array, and per parameter array

// Reads every row of `select` (id, name, price, born) in the given style, each value checked.
// Times SQLExecDirect to the last fetch.
Times FetchOdbc(Odbc& c, const std::string& select, long rows, FetchStyle style);

enum class InsertMode {
    Autocommit,     // one SQLExecute a row, each committed on its own
    OneTransaction, // autocommit off, one SQLExecute a row, one SQLEndTran at the end
    Arrays,         // parameter arrays of kRowArray rows bound row-wise, autocommit
};
// Inserts rows [0, n) into table through one prepared INSERT with four bound parameters.
Times InsertOdbc(Odbc& c, const std::string& table, long n, InsertMode mode);

// `n` SQLDriverConnect + SQLDisconnect one after another, each on a fresh connection handle.
Times ConnectOdbc(const std::string& connect, int n);

// ---- the floors (floor_work.cpp) ------------------------------------------------------------------

// SQLite's C API on the SQLite file the SQLite ODBC driver reads (journal_mode=WAL, synchronous=NORMAL).
sqlite3* OpenSqlite(const std::string& path);
void SqliteExec(sqlite3* db, const std::string& sql);
// Steps `select` and reads each value typed: sqlite3_column_int, _text, _double, and the date's text.
Times FetchSqlite(sqlite3* db, const std::string& select, long rows);
// Inserts rows [0, n) with one prepared statement: each row committed on its own, or all in one
// transaction.
Times InsertSqlite(sqlite3* db, const std::string& table, long n, bool oneTransaction);

PGconn* ConnectLibpq(const std::string& conninfo); // throws Failure
void PgExec(PGconn* c, const std::string& sql);
// PQexec of `select`, every value read with PQgetvalue and converted (atoi, strtod, the date parsed).
Times FetchLibpq(PGconn* c, const std::string& select, long rows);
enum class PgInsert {
    EachCommitted, // PQexecPrepared a row, autocommit
    Pipelined,     // pipeline mode, a Sync (one transaction) each kRowArray rows
    Copy,          // COPY ... FROM STDIN, text rows
};
Times InsertLibpq(PGconn* c, const std::string& table, long n, PgInsert how);
Times ConnectLibpq(const std::string& conninfo, int n);

} // namespace table
