// Entry points of the later call-level interface. Built but not exported: the driver manager
// reaches the driver through its ODBC 2 functions only.
#include "driver/driver.h"

// The descriptor handle type. The driver has no descriptors: nothing creates one.
struct tagDESC {
    short DummyEntry;
};

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle, SQLHANDLE* OutputHandle) {
    switch (HandleType) {
    case SQL_HANDLE_ENV:
        return SQLAllocEnv(OutputHandle);
    case SQL_HANDLE_DBC:
        return SQLAllocConnect(InputHandle, OutputHandle);
    case SQL_HANDLE_STMT:
        return SQLAllocStmt(InputHandle, OutputHandle);
    default:
        return SQL_ERROR;
    }
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle) {
    switch (HandleType) {
    case SQL_HANDLE_ENV:
        return SQLFreeEnv(Handle);
    case SQL_HANDLE_DBC:
        return SQLFreeConnect(Handle);
    case SQL_HANDLE_STMT:
        return SQLFreeStmt(Handle, SQL_DROP);
    default:
        return SQL_ERROR;
    }
}

// The functions below pass their call on to the ODBC 2 function that does the same work; where
// there is none, they fail (SQL_ERROR) rather than report a success that did nothing.

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType) {
    const SQLUSMALLINT fType = static_cast<SQLUSMALLINT>(CompletionType);
    if (HandleType == SQL_HANDLE_ENV) return SQLTransact(Handle, nullptr, fType);
    if (HandleType == SQL_HANDLE_DBC) return SQLTransact(nullptr, Handle, fType);
    return SQL_ERROR;
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT StatementHandle) {
    return SQLFreeStmt(StatementHandle, SQL_CLOSE);
}

SQLRETURN SQL_API SQLBindParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber, SQLSMALLINT ValueType,
                               SQLSMALLINT ParameterType, SQLULEN LengthPrecision, SQLSMALLINT ParameterScale,
                               SQLPOINTER ParameterValue, SQLLEN* StrLen_or_Ind) {
    return SQLSetParam(StatementHandle, ParameterNumber, ValueType, ParameterType, LengthPrecision,
                       ParameterScale, ParameterValue, StrLen_or_Ind);
}

// The one diagnostic a handle holds is its record 1.
SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                SQLCHAR* Sqlstate, SQLINTEGER* NativeError, SQLCHAR* MessageText,
                                SQLSMALLINT BufferLength, SQLSMALLINT* TextLength) {
    if (RecNumber < 1) return SQL_ERROR;
    if (RecNumber > 1) return SQL_NO_DATA_FOUND;
    switch (HandleType) {
    case SQL_HANDLE_ENV:
        return SQLError(Handle, nullptr, nullptr, Sqlstate, NativeError, MessageText, BufferLength,
                        TextLength);
    case SQL_HANDLE_DBC:
        return SQLError(nullptr, Handle, nullptr, Sqlstate, NativeError, MessageText, BufferLength,
                        TextLength);
    case SQL_HANDLE_STMT:
        return SQLError(nullptr, nullptr, Handle, Sqlstate, NativeError, MessageText, BufferLength,
                        TextLength);
    default:
        return SQL_ERROR;
    }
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
