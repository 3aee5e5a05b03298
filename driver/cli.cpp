// Entry points of the later call-level interface. SQLAllocHandle and SQLFreeHandle are exported:
// unixODBC takes a driver with SQLAllocHandle for one of ODBC 3 and then hands it wide C types
// (SQL_C_WCHAR), the date and time types of ODBC 3 and the row array attributes as the application gave
// them, instead of narrowing them itself. The others are built for programs linked with the
// driver; the driver manager keeps reaching their work through the ODBC 2 functions. Without
// SQLSetEnvAttr it also keeps the driver's ODBC 2 diagnostics and maps their SQLSTATEs.
#include "driver/connect.h"
#include "driver/statements.h"

// The descriptor handle type. The driver has no descriptors: nothing creates one.
struct tagDESC {
    short DummyEntry;
};

// Each function writes the trace lines of the ODBC 2 function whose work it shares, and calls that
// function's worker.
SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle, SQLHANDLE* OutputHandle) {
    switch (HandleType) {
    case SQL_HANDLE_ENV:
        LogEntry(' ', "[SQLAllocEnv] phenv = $%08lX", (unsigned long)OutputHandle);
        if (!OutputHandle) return InvalidHandle("[SQLAllocEnv] NULL == phenv");
        return AllocEnvironment(OutputHandle);
    case SQL_HANDLE_DBC: {
        LPENV lpenv = static_cast<LPENV>(InputHandle);
        TraceAllocConnect(lpenv, OutputHandle);
        if (!IsEnv(lpenv)) return InvalidHandle("[SQLAllocConnect] NULL == lpenv");
        return AllocConnection(lpenv, OutputHandle);
    }
    case SQL_HANDLE_STMT: {
        LPDBC lpdbc = static_cast<LPDBC>(InputHandle);
        LogEntry(' ', "[SQLAllocStmt] lpdbc = $%08lX", (unsigned long)lpdbc);
        if (!IsDbc(lpdbc)) return InvalidHandle("[SQLAllocStmt] NULL == lpdbc");
        ConnectionLock lock(lpdbc);
        return AllocStatement(lpdbc, OutputHandle);
    }
    default:
        return SQL_ERROR;
    }
}

// SQL_CLOSE's work on a statement, or SQL_DROP's.
static SQLRETURN FreeStatementHandle(SQLHSTMT hstmt, SQLUSMALLINT fOption) {
    LPSTMT lpstmt = static_cast<LPSTMT>(hstmt);
    TraceFreeStmt(lpstmt, fOption);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLFreeStmt] NULL == lpstmt");
    // SQL_DROP frees the record, not the connection whose lock is held.
    ConnectionLock lock(lpstmt);
    return FreeStatement(lpstmt, fOption);
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle) {
    switch (HandleType) {
    case SQL_HANDLE_ENV: {
        LPENV lpenv = static_cast<LPENV>(Handle);
        LogEntry(' ', "[SQLFreeEnv] lpenv = $%08lX", (unsigned long)lpenv);
        if (!IsEnv(lpenv)) return InvalidHandle("[SQLFreeEnv] NULL == lpenv");
        return FreeEnvironment(lpenv);
    }
    case SQL_HANDLE_DBC: {
        LPDBC lpdbc = static_cast<LPDBC>(Handle);
        LogEntry(' ', "[SQLFreeConnect] lpdbc = $%08lX", (unsigned long)lpdbc);
        if (!IsDbc(lpdbc)) return InvalidHandle("[SQLFreeConnect] NULL == lpdbc / *lpdbc");
        return FreeConnection(lpdbc);
    }
    case SQL_HANDLE_STMT:
        return FreeStatementHandle(Handle, SQL_DROP);
    default:
        return SQL_ERROR;
    }
}

// Where there is no ODBC 2 work to share, the functions below fail (SQL_ERROR) rather than report a
// success that did nothing.

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType) {
    const SQLUSMALLINT fType = static_cast<SQLUSMALLINT>(CompletionType);
    LPENV lpenv = HandleType == SQL_HANDLE_ENV ? static_cast<LPENV>(Handle) : nullptr;
    LPDBC lpdbc = HandleType == SQL_HANDLE_DBC ? static_cast<LPDBC>(Handle) : nullptr;
    if (!lpenv && !lpdbc) return SQL_ERROR;
    TraceTransact(lpenv, lpdbc, fType);
    if (lpdbc ? !IsDbc(lpdbc) : !IsEnv(lpenv))
        return InvalidHandle("[SQLTransact] one handle must be specified");
    ConnectionLock lock(lpdbc);
    return EndTransaction(lpdbc ? lpdbc->pSqlEnv : lpenv, lpdbc, fType);
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT StatementHandle) {
    return FreeStatementHandle(StatementHandle, SQL_CLOSE);
}

SQLRETURN SQL_API SQLBindParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber, SQLSMALLINT ValueType,
                               SQLSMALLINT ParameterType, SQLULEN LengthPrecision, SQLSMALLINT ParameterScale,
                               SQLPOINTER ParameterValue, SQLLEN* StrLen_or_Ind) {
    LPSTMT lpstmt = static_cast<LPSTMT>(StatementHandle);
    TraceSetParam(lpstmt, ParameterNumber, ValueType, ParameterType, LengthPrecision, ParameterScale,
                  ParameterValue, StrLen_or_Ind);
    if (!IsStmt(lpstmt)) return InvalidHandle("[SQLSetParam] NULL == lpstmt");
    ConnectionLock lock(lpstmt);
    return SetParam(lpstmt, ParameterNumber, ValueType, ParameterType, LengthPrecision, ParameterScale,
                    ParameterValue, StrLen_or_Ind);
}

// The one diagnostic a handle holds is its record 1.
SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                SQLCHAR* Sqlstate, SQLINTEGER* NativeError, SQLCHAR* MessageText,
                                SQLSMALLINT BufferLength, SQLSMALLINT* TextLength) {
    if (RecNumber < 1) return SQL_ERROR;
    if (RecNumber > 1) return SQL_NO_DATA_FOUND;
    LPENV lpenv = HandleType == SQL_HANDLE_ENV ? static_cast<LPENV>(Handle) : nullptr;
    LPDBC lpdbc = HandleType == SQL_HANDLE_DBC ? static_cast<LPDBC>(Handle) : nullptr;
    LPSTMT lpstmt = HandleType == SQL_HANDLE_STMT ? static_cast<LPSTMT>(Handle) : nullptr;
    if (!lpenv && !lpdbc && !lpstmt) return SQL_ERROR;
    TraceError(lpenv, lpdbc, lpstmt, Sqlstate, NativeError, MessageText, BufferLength, TextLength);
    ConnectionLock lock(IsStmt(lpstmt) ? lpstmt->pSqlDbc : (IsDbc(lpdbc) ? lpdbc : nullptr));
    return ReportError(lpenv, lpdbc, lpstmt, Sqlstate, NativeError, MessageText, BufferLength, TextLength);
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLSMALLINT,
                                  SQLSMALLINT*) {
    return SQL_ERROR;
}

// The driver behaves as an ODBC 2 driver whatever version the application states, and always
// terminates its texts.
SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                SQLINTEGER) {
    if (!IsEnv(EnvironmentHandle)) return SQL_INVALID_HANDLE;
    if (Attribute == SQL_ATTR_ODBC_VERSION) return SQL_SUCCESS;
    if (Attribute == SQL_ATTR_OUTPUT_NTS && reinterpret_cast<std::uintptr_t>(Value) == SQL_TRUE)
        return SQL_SUCCESS;
    return SQL_ERROR;
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER,
                                SQLINTEGER*) {
    if (!IsEnv(EnvironmentHandle)) return SQL_INVALID_HANDLE;
    if (!Value) return SQL_ERROR;
    if (Attribute == SQL_ATTR_ODBC_VERSION) {
        *static_cast<SQLINTEGER*>(Value) = SQL_OV_ODBC2;
        return SQL_SUCCESS;
    }
    if (Attribute == SQL_ATTR_OUTPUT_NTS) {
        *static_cast<SQLINTEGER*>(Value) = SQL_TRUE;
        return SQL_SUCCESS;
    }
    return SQL_ERROR;
}

// No descriptors.
SQLRETURN SQL_API SQLSetDescRec(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLLEN, SQLSMALLINT,
                                SQLSMALLINT, SQLPOINTER, SQLLEN*, SQLLEN*) {
    return SQL_ERROR;
}
SQLRETURN SQL_API SQLSetDescField(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER) {
    return SQL_ERROR;
}
SQLRETURN SQL_API SQLGetDescRec(SQLHDESC, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*,
                                SQLSMALLINT*, SQLLEN*, SQLSMALLINT*, SQLSMALLINT*, SQLSMALLINT*) {
    return SQL_ERROR;
}
SQLRETURN SQLGetDescField(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER*) {
    return SQL_ERROR;
}
SQLRETURN SQL_API SQLCopyDesc(SQLHDESC, SQLHDESC) {
    return SQL_ERROR;
}

// Calls of an older draft of the interface with no counterpart here.
SQLRETURN SQL_API SQLServerInfo(SQLHSTMT, SQLCHAR*, SQLSMALLINT) {
    return SQL_ERROR;
}
SQLRETURN SQL_API SQLReleaseEnv(SQLHENV) {
    return SQL_ERROR;
}
SQLRETURN SQL_API SQLLanguages(SQLHSTMT) {
    return SQL_ERROR;
}
SQLRETURN SQL_API SQLGetCol(SQLHSTMT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER*, SQLINTEGER*) {
    return SQL_ERROR;
}
