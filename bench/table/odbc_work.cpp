// The work done through the driver manager, the same calls whichever driver the connection string
// names: fetches in three styles, inserts in three modes, connects.
#include "table.h"

#include <algorithm>
#include <cstring>

namespace table {

// When a constructor throws, the destructor doesn't run, so a failed connect has to release both
// handles here itself.
Odbc::Odbc(const std::string& connect) {
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) throw Failure("no environment");
    // The ODBC version must be declared before a connection handle is allocated from the
    // environment; otherwise the driver manager refuses the allocation with a sequence error.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    Check(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_), SQL_HANDLE_ENV, env_, "SQLAllocHandle(DBC)");
    SQLCHAR out[1024];
    SQLSMALLINT outLen = 0;
    SQLRETURN rc = SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, out, sizeof out, &outLen,
                                    SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        // Check is given dbc_ to report on, so it has to run while that handle still exists. The
        // catch then frees the connection before the environment that owns it and passes the same
        // exception on.
        try {
            Check(rc, SQL_HANDLE_DBC, dbc_, "SQLDriverConnect");
        } catch (...) {
            SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
            SQLFreeHandle(SQL_HANDLE_ENV, env_);
            throw;
        }
    }
}

// The order is fixed by ODBC: a connection must be disconnected before its handle is freed, and
// the environment can go only once it has no connections left.
Odbc::~Odbc() {
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
}

namespace {

// A statement handle freed when the work ends, whether it ended well or threw.
struct Stmt {
    SQLHSTMT h = SQL_NULL_HSTMT;
    explicit Stmt(Odbc& c) {
        // If this throws, no handle was allocated and ~Stmt doesn't run, so nothing is left to
        // free.
        Check(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc(), &h), SQL_HANDLE_DBC, c.dbc(), "SQLAllocHandle(STMT)");
    }
    ~Stmt() { SQLFreeHandle(SQL_HANDLE_STMT, h); }
    void Ok(SQLRETURN rc, const char* what) const { Check(rc, SQL_HANDLE_STMT, h, what); }
};

void NotNull(SQLLEN indicator) {
    if (indicator == SQL_NULL_DATA) throw Failure("wrong value: NULL read", true);
}

} // namespace

// With tolerate set, the result of the statement is dropped, but a failure to allocate the handle
// still throws. Otherwise the SQL text itself serves as the label of the error.
void Odbc::Run(const std::string& sql, bool tolerate) {
    Stmt s(*this);
    SQLRETURN rc = SQLExecDirect(s.h, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (!tolerate) s.Ok(rc, sql.c_str());
}

long Odbc::Count(const std::string& table) {
    Stmt s(*this);
    // The table name is joined into the text because a parameter marker can stand for a value but
    // not for an identifier.
    std::string sql = "select count(*) from " + table;
    s.Ok(SQLExecDirect(s.h, (SQLCHAR*)sql.c_str(), SQL_NTS), sql.c_str());
    SQLINTEGER n = -1;
    SQLLEN ind = 0;
    s.Ok(SQLFetch(s.h), "SQLFetch(count)");
    s.Ok(SQLGetData(s.h, 1, SQL_C_SLONG, &n, 0, &ind), "SQLGetData(count)");
    return n;
}

// The time covers execution, binding, fetching and the per-row check.Add, plus the array
// allocation in the RowArray style. Allocating the statement and the closing check.Finish fall
// outside it.
Times FetchOdbc(Odbc& c, const std::string& select, long rows, FetchStyle style) {
    Stmt s(c);
    RowCheck check(rows);
    Stopwatch watch;
    if (style == FetchStyle::RowArray) {
        // Column-wise arrays of kRowArray rows, filled by each SQLFetch.
        std::vector<SQLINTEGER> id(kRowArray);
        // Each name has a fixed slot of 24 bytes, terminator included, so the name of row 2 starts
        // at byte 48.
        std::vector<char> name(kRowArray * 24);
        std::vector<double> price(kRowArray);
        std::vector<SQL_DATE_STRUCT> born(kRowArray);
        // One block of kRowArray indicators per column, laid end to end: column col (from 0) of
        // row k is at col * kRowArray + k.
        std::vector<SQLLEN> ind(4 * kRowArray);
        std::vector<SQLUSMALLINT> status(kRowArray);
        SQLULEN fetched = 0;
        s.Ok(SQLSetStmtAttr(s.h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(kRowArray)), 0),
             "SQL_ATTR_ROW_ARRAY_SIZE");
        // The driver writes the number of rows in each block here. Were kRowArray 100, a result of
        // 250 rows would give 100, 100 and 50, and the loop below must not read past that into
        // rows left from the block before.
        s.Ok(SQLSetStmtAttr(s.h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), "SQL_ATTR_ROWS_FETCHED_PTR");
        s.Ok(SQLSetStmtAttr(s.h, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), "SQL_ATTR_ROW_STATUS_PTR");
        s.Ok(SQLExecDirect(s.h, (SQLCHAR*)select.c_str(), SQL_NTS), "SQLExecDirect");
        s.Ok(SQLBindCol(s.h, 1, SQL_C_SLONG, id.data(), 0, &ind[0]), "SQLBindCol(1)");
        s.Ok(SQLBindCol(s.h, 2, SQL_C_CHAR, name.data(), 24, &ind[kRowArray]), "SQLBindCol(2)");
        s.Ok(SQLBindCol(s.h, 3, SQL_C_DOUBLE, price.data(), 0, &ind[2 * kRowArray]), "SQLBindCol(3)");
        s.Ok(SQLBindCol(s.h, 4, SQL_C_TYPE_DATE, born.data(), 0, &ind[3 * kRowArray]), "SQLBindCol(4)");
        SQLRETURN rc;
        while (SQL_SUCCEEDED(rc = SQLFetch(s.h))) {
            for (SQLULEN k = 0; k < fetched; k++) {
                // SQLFetch can succeed for the block as a whole while a single row in it failed,
                // so each row's own status is tested before its values are used.
                if (status[k] != SQL_ROW_SUCCESS && status[k] != SQL_ROW_SUCCESS_WITH_INFO)
                    throw Failure("row status " + std::to_string(status[k]), true);
                // A NULL leaves the data buffer untouched, so without this test a value from an
                // earlier block could pass for this row's.
                for (int col = 0; col < 4; col++)
                    NotNull(ind[col * kRowArray + k]);
                const SQL_DATE_STRUCT& d = born[k];
                check.Add(id[k], &name[k * 24], ind[kRowArray + k], price[k], d.year, d.month, d.day);
            }
        }
        // The loop ends on the end of the data as well as on an error; only SQL_NO_DATA is the
        // normal way out.
        if (rc != SQL_NO_DATA) s.Ok(rc, "SQLFetch");
    } else {
        SQLINTEGER id = 0;
        char name[24];
        double price = 0;
        SQL_DATE_STRUCT born{};
        SQLLEN ind[4] = {0, 0, 0, 0};
        s.Ok(SQLExecDirect(s.h, (SQLCHAR*)select.c_str(), SQL_NTS), "SQLExecDirect");
        const bool bound = style == FetchStyle::Bound;
        // Bound columns are filled by SQLFetch itself, so one binding serves every row; the
        // variables must keep their addresses until the loop ends.
        if (bound) {
            s.Ok(SQLBindCol(s.h, 1, SQL_C_SLONG, &id, 0, &ind[0]), "SQLBindCol(1)");
            s.Ok(SQLBindCol(s.h, 2, SQL_C_CHAR, name, sizeof name, &ind[1]), "SQLBindCol(2)");
            s.Ok(SQLBindCol(s.h, 3, SQL_C_DOUBLE, &price, 0, &ind[2]), "SQLBindCol(3)");
            s.Ok(SQLBindCol(s.h, 4, SQL_C_TYPE_DATE, &born, 0, &ind[3]), "SQLBindCol(4)");
        }
        SQLRETURN rc;
        while (SQL_SUCCEEDED(rc = SQLFetch(s.h))) {
            if (!bound) {
                // Columns are read in ascending order, since a driver need not support SQLGetData
                // in any other.
                s.Ok(SQLGetData(s.h, 1, SQL_C_SLONG, &id, 0, &ind[0]), "SQLGetData(1)");
                s.Ok(SQLGetData(s.h, 2, SQL_C_CHAR, name, sizeof name, &ind[1]), "SQLGetData(2)");
                s.Ok(SQLGetData(s.h, 3, SQL_C_DOUBLE, &price, 0, &ind[2]), "SQLGetData(3)");
                s.Ok(SQLGetData(s.h, 4, SQL_C_TYPE_DATE, &born, 0, &ind[3]), "SQLGetData(4)");
            }
            for (SQLLEN i : ind)
                NotNull(i);
            check.Add(id, name, ind[1], price, born.year, born.month, born.day);
        }
        if (rc != SQL_NO_DATA) s.Ok(rc, "SQLFetch");
    }
    Times t = watch.Elapsed();
    check.Finish();
    return t;
}

namespace {

// One row of a parameter array bound row-wise, each value with its length beside it.
struct ParamRow {
    SQLINTEGER id;
    SQLLEN idLen;
    char name[24];
    SQLLEN nameLen;
    double price;
    SQLLEN priceLen;
    SQL_DATE_STRUCT born;
    SQLLEN bornLen;
};

void Fill(long i, ParamRow* p) {
    Row r;
    MakeRow(i, &r);
    p->id = r.id;
    // Only kNameLength bytes are copied, with no terminator added; nameLen tells the driver where
    // the name ends.
    std::memcpy(p->name, r.name, kNameLength);
    p->price = r.price;
    p->born.year = static_cast<SQLSMALLINT>(r.year);
    p->born.month = static_cast<SQLUSMALLINT>(r.month);
    p->born.day = static_cast<SQLUSMALLINT>(r.day);
    // For fixed-size types the driver looks here only for special values such as SQL_NULL_DATA, so
    // zero simply means that a value is present.
    p->idLen = p->priceLen = p->bornLen = 0;
    p->nameLen = kNameLength;
}

} // namespace

// Inserts rows 0 to n - 1 through one statement, prepared once and executed per row or per array.
// Preparing, binding, generating the rows and, in OneTransaction mode, the commit are all timed.
Times InsertOdbc(Odbc& c, const std::string& table, long n, InsertMode mode) {
    Stmt s(c);
    const bool arrays = mode == InsertMode::Arrays;
    // The parameters are bound to addresses inside this vector, so it must not be resized after
    // binding.
    std::vector<ParamRow> rows(arrays ? kRowArray : 1);
    std::vector<SQLUSMALLINT> status(rows.size());
    SQLULEN processed = 0;
    Stopwatch watch;
    std::string sql = "insert into " + table + " values (?, ?, ?, ?)";
    s.Ok(SQLPrepare(s.h, (SQLCHAR*)sql.c_str(), SQL_NTS), "SQLPrepare(insert)");
    if (arrays) {
        // Giving the struct size selects row-wise binding: the driver finds set k by adding k *
        // sizeof(ParamRow) to each bound address, values and lengths alike. That is why binding
        // rows[0] below is enough for the whole array.
        s.Ok(SQLSetStmtAttr(s.h, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(ParamRow)), 0),
             "SQL_ATTR_PARAM_BIND_TYPE");
        s.Ok(SQLSetStmtAttr(s.h, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0), "SQL_ATTR_PARAM_STATUS_PTR");
        s.Ok(SQLSetStmtAttr(s.h, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), "SQL_ATTR_PARAMS_PROCESSED_PTR");
    }
    ParamRow& p = rows[0];
    s.Ok(SQLBindParameter(s.h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &p.id, 0, &p.idLen),
         "SQLBindParameter(1)");
    s.Ok(SQLBindParameter(s.h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 20, 0, p.name, sizeof p.name, &p.nameLen),
         "SQLBindParameter(2)");
    s.Ok(SQLBindParameter(s.h, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &p.price, 0, &p.priceLen),
         "SQLBindParameter(3)");
    s.Ok(SQLBindParameter(s.h, 4, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &p.born, 0, &p.bornLen),
         "SQLBindParameter(4)");
    if (mode == InsertMode::OneTransaction)
        Check(SQLSetConnectAttr(c.dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
              SQL_HANDLE_DBC, c.dbc(), "SQL_ATTR_AUTOCOMMIT off");
    for (long done = 0; done < n;) {
        // The last array may be short: were kRowArray 100, n = 250 would give 100, 100 and 50. The
        // set size is therefore sent before each execute, or stale rows would be inserted again.
        const long count = arrays ? std::min<long>(kRowArray, n - done) : 1;
        for (long k = 0; k < count; k++)
            Fill(done + k, &rows[static_cast<std::size_t>(k)]);
        if (arrays)
            s.Ok(SQLSetStmtAttr(s.h, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN(count)), 0),
                 "SQL_ATTR_PARAMSET_SIZE");
        s.Ok(SQLExecute(s.h), "SQLExecute(insert)");
        if (arrays) {
            if (processed != SQLULEN(count)) throw Failure("parameter array: not every set was processed", true);
            // The processed count includes sets that ended in error, so a full count doesn't prove
            // success and each status is read too.
            for (long k = 0; k < count; k++)
                if (status[static_cast<std::size_t>(k)] != SQL_PARAM_SUCCESS &&
                    status[static_cast<std::size_t>(k)] != SQL_PARAM_SUCCESS_WITH_INFO)
                    throw Failure("parameter array: a set failed", true);
        }
        done += count;
    }
    if (mode == InsertMode::OneTransaction) {
        // Committing explicitly gives the commit its own checked result before autocommit returns
        // for later users of the connection.
        Check(SQLEndTran(SQL_HANDLE_DBC, c.dbc(), SQL_COMMIT), SQL_HANDLE_DBC, c.dbc(), "SQLEndTran");
        Check(SQLSetConnectAttr(c.dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0),
              SQL_HANDLE_DBC, c.dbc(), "SQL_ATTR_AUTOCOMMIT on");
    }
    return watch.Elapsed();
}

// Times n rounds of allocating, connecting, disconnecting and freeing, one after another. The
// environment is shared by all rounds and set up before the clock starts.
Times ConnectOdbc(const std::string& connect, int n) {
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) throw Failure("no environment");
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    Stopwatch watch;
    for (int i = 0; i < n; i++) {
        SQLHDBC dbc = SQL_NULL_HDBC;
        SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
        SQLCHAR out[1024];
        SQLSMALLINT outLen = 0;
        SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, out, sizeof out,
                                        &outLen, SQL_DRIVER_NOPROMPT);
        if (!SQL_SUCCEEDED(rc)) {
            // The text is kept in a local string so that both handles can be freed before a new
            // Failure carries it out.
            std::string message;
            try {
                Check(rc, SQL_HANDLE_DBC, dbc, "SQLDriverConnect");
            } catch (const Failure& f) {
                message = f.what();
            }
            SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            SQLFreeHandle(SQL_HANDLE_ENV, env);
            throw Failure(message);
        }
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    Times t = watch.Elapsed();
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return t;
}

} // namespace table
