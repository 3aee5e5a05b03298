#!/usr/bin/env bash
# The msql monitor reads a script from standard input: statements ending in ";" or "\g", results as
# a table with the row count, errors as mSQL words them, and a failing exit status after an error;
# its help and the commands that list the tables and show a table's columns and indexes; and the
# login options that would put a password on the command line refused.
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

# \h and \? print the commands; \d and \dt list the tables; \d TABLE shows the columns and indexes.
out=$("$QUELMINT_BIN/msql" mon 2>&1 <<'SQL'
\h
create table shape (id uint not null, name char(40), note text(200), born date)\g
create unique index byid on shape (id)\g
create index byname on shape (name, born)\g
\?
\d
\dt
\d shape
SQL
) || fail "the monitor failed: $out"
expect_contains "$out" "\d TABLE     show a table's columns and indexes"
[ "$(grep -c '\\h or \\?     show this help' <<<"$out")" = 2 ] || fail "\h and \? do not both print the help:
$out"
tables=" +-------+
 | Table |
 +-------+
 | shape |
 | t     |
 +-------+"
expect_contains "$out" "$tables


$tables"
expect_contains "$out" "Database = mon
Table    = shape

 +-------+------+--------+----------+
 | Field | Type | Length | Not Null |
 +-------+------+--------+----------+
 | id    | uint | 4      | Y        |
 | name  | char | 40     | N        |
 | note  | text | 200    | N        |
 | born  | date | 4      | N        |
 +-------+------+--------+----------+

 +--------+--------+------------+
 | Index  | Unique | Fields     |
 +--------+--------+------------+
 | byid   | Y      | id         |
 | byname | N      | name, born |
 +--------+--------+------------+"

# An unknown table or command is an error, and the statement typed so far is kept.
out=$("$QUELMINT_BIN/msql" mon 2>&1 <<'SQL'
select a from
\d nope
\x
t where a = 1;
SQL
) && fail "the monitor reported success after unknown commands: $out"
expect_contains "$out" "ERROR : Unknown table \"nope\""
expect_contains "$out" "ERROR : Unknown command \x: \h lists the commands"
expect_contains "$out" " | 1 |"

# A password is never taken from the command line: user/password in -u is refused with the ways that
# work; -P without a server (the embedded engine has no passwords) is refused too.
for command in "msql mon" "msqladmin list" "msqldump mon"; do
    read -r tool arg <<<"$command"
    out=$("$QUELMINT_BIN/$tool" -u joe/secret "$arg" 2>&1 </dev/null) && fail "$tool took -u joe/secret"
    expect_contains "$out" "-u takes a user name only"
    expect_contains "$out" "Give -P to be asked for it, or set PGPASSWORD or use ~/.pgpass"
    out=$("$QUELMINT_BIN/$tool" -P "$arg" 2>&1 </dev/null) && fail "$tool took -P without a server"
    expect_contains "$out" "-P needs a server (-h)"
done
echo "monitor: ok"
