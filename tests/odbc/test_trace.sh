#!/usr/bin/env bash
# The driver's trace through isql: a clean session at level 1 writes nothing; QUELMINT_TRACE_FILE,
# or the TraceFile and TraceLevel keys of a data source or of the driver's section, send the whole trace to a file of mode 0600 and
# nothing to standard error; the password is in no line.
source "$(dirname "$0")/lib.sh"

msqladmin create tracedb >/dev/null
add_dsn tracedb
session() {
    isql -v -b "$@" <<'SQL' 2>&1
create table t (id int, name char(10))
insert into t values (1, 'one')
select id, name from t
SQL
}
no_trace_lines() { ! grep -E '^[!>+o< ] \[mSQL 2\.x\]' <<<"$1" >/dev/null; }

out=$(QUELMINT_TRACE=1 session tracedb)
expect_contains "$out" "| 1          | one       |"
no_trace_lines "$out" || fail "a clean session at level 1 traced:
$out"

file="$ODBC_TMP/trace.log"
out=$(QUELMINT_TRACE=2 QUELMINT_TRACE_FILE="$file" session tracedb joe s3cretpw)
expect_contains "$out" "| 1          | one       |"
no_trace_lines "$out" || fail "the trace went to standard error as well:
$out"
[ "$(stat -c %a "$file")" = 600 ] || fail "trace file mode $(stat -c %a "$file")"
trace=$(cat "$file")
expect_contains "$trace" "+ [mSQL 2.x][SQLExecute] sending \"select id, name from t\""
expect_contains "$trace" "Attribute    = SQL_ATTR_APP_ROW_DESC (10010)"
expect_contains "$trace" "< [mSQL 2.x][SQLDisconnect] SQL_SUCCESS"
if grep -F s3cretpw "$file" >/dev/null; then fail "the password is in the trace"; fi
if grep -vE '^([!>+o< ] \[mSQL 2\.x\]|$)' "$file" >/dev/null; then fail "a line of the trace file is not whole"; fi

# The data source's keys, with no environment setting: the trace goes to the file they name.
keyfile="$ODBC_TMP/keys.log"
printf '[tracekeys]\nDriver = mSQL\nDatabase = tracedb\nTraceLevel = 2\nTraceFile = %s\n\n' "$keyfile" >> "$ODBCINI"
out=$(session tracekeys)
expect_contains "$out" "| 1          | one       |"
no_trace_lines "$out" || fail "the keys' trace went to standard error:
$out"
expect_contains "$(cat "$keyfile")" "< [mSQL 2.x][SQLDisconnect] SQL_SUCCESS"

# The driver's section in odbcinst.ini, for a data source without the keys.
instfile="$ODBC_TMP/driver.log"
printf 'TraceLevel = 2\nTraceFile = %s\n' "$instfile" >> "$ODBC_TMP/odbcinst.ini"
out=$(session tracedb)
no_trace_lines "$out" || fail "the driver section's trace went to standard error:
$out"
expect_contains "$(cat "$instfile")" "< [mSQL 2.x][SQLDisconnect] SQL_SUCCESS"
echo "trace: ok"
