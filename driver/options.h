// The workers behind the option and attribute entry points (options.cpp, attributes.cpp): what the
// ODBC 2 option calls and the ODBC 3 attribute calls share.
#ifndef QUELMINT_OPTIONS_H
#define QUELMINT_OPTIONS_H

#include "driver/driver.h"

// How a value was looked up: known, known but not supported by the driver, or not an option at all.
enum class OptionAnswer { Known, NotSupported, Unknown };

// The constant texts a statement option is set with, so that each entry point names itself.
struct OptionMessages {
    const char* fn;           // the function name of the exit line
    const char* rowsetZero;   // "S1009": a rowset size of 0
    const char* outOfRange;   // "S1092": no such option
    const char* changed;      // "01S02": another value was put in its place
    const char* notSupported; // "S1C00": a value the driver cannot work with
};

// Remembers a connection option (every option is accepted; the unknown ones are not kept). The
// transaction mode goes to the client library (SetTransactionOption), which may refuse it: then the
// diagnostic is recorded, named after SQLSetConnectAttr when fAttr, else SQLSetConnectOption.
SQLRETURN SetConnectOptionValue(LPDBC lpdbc, SQLUSMALLINT fOption, SQLULEN vParam, bool fAttr);
// The value of a numeric connection option.
OptionAnswer GetConnectOptionValue(LPDBC lpdbc, SQLUSMALLINT fOption, SQLULEN* pValue);
// Sets a statement option on a tested, locked statement; records and traces its own diagnostic.
SQLRETURN SetStmtOptionValue(LPSTMT lpstmt, SQLUSMALLINT fOption, SQLULEN vParam, const OptionMessages& msgs);
// The value of a statement option, and whether it is reported as SQLULEN (*pfWide) or SQLUINTEGER.
OptionAnswer GetStmtOptionValue(LPSTMT lpstmt, SQLUSMALLINT fOption, SQLULEN* pValue, bool* pfWide);

// The attribute calls' work on a tested, locked statement or connection (attributes.cpp): the ODBC 3
// attributes, and the options under their ODBC 3 numbers. Each records and traces its own diagnostic.
SQLRETURN SetStmtAttribute(LPSTMT lpstmt, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER StringLength);
SQLRETURN GetStmtAttribute(LPSTMT lpstmt, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER BufferLength,
                           SQLINTEGER* StringLength);
// Every connection attribute is accepted; the known ones are remembered.
SQLRETURN SetConnectAttribute(LPDBC lpdbc, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER StringLength);
// Numbers as SQLUINTEGER; SQL_ATTR_CURRENT_CATALOG as text cut to BufferLength bytes ("01004").
SQLRETURN GetConnectAttribute(LPDBC lpdbc, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER BufferLength,
                              SQLINTEGER* StringLength);

#endif
