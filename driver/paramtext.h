// Turning parameter values into statement text (paramtext.cpp), for SQLExecute.
#ifndef QUELMINT_PARAMTEXT_H
#define QUELMINT_PARAMTEXT_H

#include "driver/driver.h"

struct TextSink;

enum SubstituteResult { SUBST_OK, SUBST_NOT_A_NUMBER, SUBST_UNSUPPORTED, SUBST_ZERO_BYTE, SUBST_BAD_LENGTH };

// True for a length that asks for the value at execution (SQL_DATA_AT_EXEC, SQL_LEN_DATA_AT_EXEC(n)).
bool IsAtExecLength(SQLLEN ind);

// Puts the prepared text with every slot replaced: a doubled percent sign becomes one, a bound slot
// its parameter's current value, an unbound one a question mark between its delimiters. The n-th
// slot takes parameter n, bound or not. The text between slots is copied from the lower-cased copy
// when SQLPrepare made one; the values that go in bare are then lower-cased as they are put.
// SUBST_OK, or what stopped it (the sink then holds a part of the text).
SubstituteResult SubstituteParameters(TextSink& out, const LPSTMT lpstmt);

#endif
