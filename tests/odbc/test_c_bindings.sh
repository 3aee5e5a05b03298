#!/usr/bin/env bash
# A C program's binding orders through unixODBC (see odbc_bindings.c).
. "$(dirname "$0")/lib.sh"

msqladmin create cbind >/dev/null
add_dsn cbind
"$QUELMINT_BIN/odbc_bindings" "DSN=cbind" || fail "the binding checks failed"
