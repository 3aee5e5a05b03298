#!/usr/bin/env bash
# Writes reach exactly the row and the database they name, on the embedded engine (odbc_rows.c).
. "$(dirname "$0")/lib.sh"

msqladmin create rowsa >/dev/null
msqladmin create rowsb >/dev/null
"$QUELMINT_BIN/odbc_rows" "DRIVER={mSQL};DSN=rowsa" "DRIVER={mSQL};DSN=rowsb" || fail "the row and view checks failed"
