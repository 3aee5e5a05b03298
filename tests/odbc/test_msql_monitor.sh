#!/usr/bin/env bash
# The msql monitor reads a script from standard input: statements ending in ";" or "\g", results as
# a table with the row count, errors as mSQL words them, and a failing exit status after an error.
source "$(dirname "$0")/lib.sh"

msqladmin create mon >/dev/null
out=$("$QUELMINT_BIN/msql" mon 2>&1 <<'SQL'
create table t (a int, b char(10));
insert into t values (1, 'x; y');
insert into t values (2, NULL)\g
select * from t;
select * from nope;
SQL
) && fail "the monitor reported success after an error: $out"
expect_contains "$out" "Query OK.  1 row(s) modified or retrieved."
expect_contains "$out" " | 1 | x; y |"
expect_contains "$out" " | 2 | NULL |"
expect_contains "$out" "Query OK.  2 row(s) modified or retrieved."
expect_contains "$out" "ERROR : Unknown table \"nope\""
[ "$(msqladmin list)" = "mon" ] || fail "msqladmin list: $(msqladmin list)"
echo "monitor: ok"
