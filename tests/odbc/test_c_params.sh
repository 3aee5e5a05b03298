#!/usr/bin/env bash
# Hostile values bound by a C program with SQLBindParameter and SQLSetParam, through unixODBC (see
# odbc_params.c).
. "$(dirname "$0")/lib.sh"

msqladmin create cparams >/dev/null
add_dsn cparams
"$QUELMINT_BIN/odbc_params" "DSN=cparams" || fail "the parameter checks failed"
