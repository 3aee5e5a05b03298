#!/usr/bin/env bash
# The demo's ODBC application end to end: parameters, a query, views, a positioned update through
# the cursor name, the table list and an error, all through the driver manager.
source "$(dirname "$0")/lib.sh"

msqladmin create shop >/dev/null
add_dsn shop
out=$("$QUELMINT_BIN/odbc_session" "DSN=shop" 2>&1) || fail "the session failed: $out"
expect_contains "$out" "connected to mSQL"
expect_contains "$out" "3              Cecilia Jones  5100.25        2012-02-29"
expect_contains "$out" "2              Bob O'Brien    3900.00        2001-06-30"
expect_contains "$out" "the cursor name names the current row: id = 1 AND name >= 'Ann Smith' AND name <= 'Ann Smith'"
expect_contains "$out" "1              Ann Smith      4500.00"
expect_contains "$out" "delete from team where current of id = 2 AND name >= 'Bob O\\'Brien' AND name <= 'Bob O\\'Brien'"
after_delete=$(printf '%s\n' "$out" | sed -n '/then a positioned delete/,/== The table list/p')
expect_contains "$after_delete" "3              Cecilia Jones  5100.25"
case "$after_delete" in *"Bob O'Brien    3900.00"*) fail "the positioned delete left the row: $after_delete" ;; esac
expect_contains "$out" "NULL           NULL           team           VIEW"
expect_contains "$out" "error 42S02: [mSQL 2.x][SQLExecute] cannot execute (Unknown table \"nosuchtable\")"
expect_contains "$out" "== Disconnected"
echo "session: ok"
