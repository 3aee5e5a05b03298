// The facts about ODBC's own SQL types and C types, in two tables: how a parameter's SQL type is
// written into statement text, the C type SQL_C_DEFAULT stands for, the size of a C type and the
// conversion it asks of a column's text. (The facts about mSQL's column types are in types.h.)
#ifndef QUELMINT_ODBCTYPES_H
#define QUELMINT_ODBCTYPES_H

#include <sql.h>
#include <sqlext.h>

// A C type number older applications pass for character data; read everywhere as SQL_C_CHAR.
enum : SQLSMALLINT { C_CHAR_ALIAS = 16 };

// True for SQL types whose values mSQL takes as quoted literals (text, binary, dates and times).
bool IsQuotedSqlType(SQLSMALLINT fSqlType);
// True for the SQL types of numbers (SQL_BIT is not one).
bool IsNumericSqlType(SQLSMALLINT fSqlType);
// The C type SQL_C_DEFAULT stands for with a parameter of SQL type fSqlType (SQL_C_CHAR for a
// type not in the table).
SQLSMALLINT DefaultCTypeOfSqlType(SQLSMALLINT fSqlType);
// The ODBC 2 code of an SQL type: the ODBC 3 codes of date, time and timestamp give SQL_DATE,
// SQL_TIME and SQL_TIMESTAMP; every other code is its own.
SQLSMALLINT Odbc2Type(SQLSMALLINT fSqlType);

// The conversion a C type asks of a column's text.
enum class CKind {
    Unsupported,
    Char,
    WChar,
    Binary,
    Long,
    Float,
    Double,
    Date,
    Time,
    Timestamp,
    Int8,
    UInt8,
    Int16,
    UInt16,
    Int32,
    UInt32,
    Int64,
    UInt64,
    Bit
};
// The conversion of C type fCType; CKind::Unsupported for a C type the driver cannot deliver
// (SQL_C_DEFAULT included: resolve it first).
CKind KindOfCType(SQLSMALLINT fCType);
// True for the character C types: SQL_C_CHAR, its alias and SQL_C_WCHAR.
bool IsCharCType(SQLSMALLINT fCType);
// The buffer length a C type of fixed size needs; -1 for a C type SQLGetData cannot deliver and for
// the character types. SQL_C_BINARY has no fixed size and answers 0: the application's length is used.
SQLLEN FixedCTypeLength(SQLSMALLINT fCType);

#endif
