#!/usr/bin/env bash
# PHP through unixODBC: the plain odbc extension (parameters, fetching a row by its number, which
# scrolls a static cursor, the row count, the SQLSTATE of a refused statement), and PDO_ODBC with a
# scrollable cursor (last, prior and absolute rows, then every row with fetchAll).
source "$(dirname "$0")/lib.sh"

command -v php >/dev/null || { echo "php not installed"; exit 77; }
# PHP opens its extensions with RTLD_DEEPBIND, which the sanitizer run-time refuses.
case "${LD_PRELOAD:-}" in *libasan*) echo "php cannot load its extensions under the sanitizers"; exit 77 ;; esac
php -m | grep -x odbc >/dev/null || { echo "php odbc not installed"; exit 77; }
php -m | grep -i pdo_odbc >/dev/null || { echo "pdo_odbc not installed"; exit 77; }

msqladmin create phpodbc >/dev/null
add_dsn phpodbc

out=$(php -d display_errors=stderr 2>&1 <<'PHP'
<?php
function check($ok, $what) { if (!$ok) { echo "FAILED: $what\n"; exit(1); } }

$c = odbc_connect("phpodbc", "", "");
check($c !== false, "connect: " . odbc_errormsg());
check(odbc_exec($c, "create table birds (id int, name char(20), seen date)") !== false, "create");
$ins = odbc_prepare($c, "insert into birds values (?, ?, ?)");
foreach ([[1, "robin", "1998-05-13"], [2, "wren", "1998-05-14"], [3, "jay's", "1998-05-15"],
          [4, "owl", "1998-05-16"], [5, "kite", "1998-05-17"]] as $row)
    check(odbc_execute($ins, $row), "insert $row[0]: " . odbc_errormsg($c));

$r = odbc_exec($c, "select id, name, seen from birds order by id");
check(odbc_num_rows($r) === 5, "row count " . odbc_num_rows($r));
check(odbc_fetch_row($r, 4), "fetch row 4");
check(odbc_result($r, "name") === "owl", "row 4 name " . odbc_result($r, "name"));
check(odbc_result($r, "seen") === "1998-05-16", "row 4 date " . odbc_result($r, "seen"));
check(odbc_fetch_row($r, 2) && odbc_result($r, 1) === "2", "back to row 2");
check(odbc_fetch_row($r) && odbc_result($r, 2) === "jay's", "the next row after row 2");
check(!odbc_fetch_row($r, 9), "row 9 does not exist");
$a = odbc_fetch_array($r, 1);
check($a["name"] === "robin", "fetch_array of row 1");

check(@odbc_exec($c, "select * from nowhere") === false, "unknown table refused");
check(in_array(odbc_error($c), ["S0002", "42S02"]), "state " . odbc_error($c));
odbc_close($c);

$db = new PDO("odbc:phpodbc", "", "", [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
$st = $db->prepare("select id, name from birds order by id", [PDO::ATTR_CURSOR => PDO::CURSOR_SCROLL]);
$st->execute();
$last = $st->fetch(PDO::FETCH_NUM, PDO::FETCH_ORI_LAST);
check($last == [5, "kite"], "last row " . json_encode($last));
$prior = $st->fetch(PDO::FETCH_NUM, PDO::FETCH_ORI_PRIOR);
check($prior == [4, "owl"], "prior row " . json_encode($prior));
$abs = $st->fetch(PDO::FETCH_NUM, PDO::FETCH_ORI_ABS, 2);
check($abs == [2, "wren"], "absolute row 2 " . json_encode($abs));
$rel = $st->fetch(PDO::FETCH_NUM, PDO::FETCH_ORI_REL, 2);
check($rel == [4, "owl"], "relative +2 " . json_encode($rel));
$st->execute();
$all = $st->fetchAll(PDO::FETCH_NUM);
check(count($all) === 5 && $all[2] == [3, "jay's"], "fetchAll " . json_encode($all));
echo "php odbc ok\n";
PHP
) || fail "php ($?): $out"
expect_contains "$out" "php odbc ok"
echo "$out"
