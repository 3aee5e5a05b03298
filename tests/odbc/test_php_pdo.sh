#!/usr/bin/env bash
# PHP's PDO_ODBC through unixODBC: execute() with parameters (PDO sends them as data at
# execution), hostile values and long text stored whole (each row then deleted by its exact values),
# and the error state of a refused statement.
source "$(dirname "$0")/lib.sh"

command -v php >/dev/null || { echo "php not installed"; exit 77; }
# PHP opens its extensions with RTLD_DEEPBIND, which the sanitizer run-time refuses.
case "${LD_PRELOAD:-}" in *libasan*) echo "php cannot load its extensions under the sanitizers"; exit 77 ;; esac
php -m | grep -i pdo_odbc >/dev/null || { echo "pdo_odbc not installed"; exit 77; }

msqladmin create phpdb >/dev/null
add_dsn phpdb

out=$(php -d display_errors=stderr 2>&1 <<'PHP'
<?php
$db = new PDO("odbc:phpdb", "", "", [PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
$db->exec("create table items (id int, name char(40), body text(20))");
$ins = $db->prepare("insert into items values (?, ?, ?)");
$long = str_repeat("abcdefghij", 20000) . "'\\%";
$rows = [[1, "plain", "x"], [2, "it's \"quoted\" \\ 100% ?", "# not a comment\nor 1=1"], [3, "long", $long]];
foreach ($rows as $r) $ins->execute($r);
// Each row is found by its exact values, one at a time (fetching is left to the fetch tests).
$del = $db->prepare("delete from items where id = ? and name = ? and body = ?");
foreach ($rows as $i => $r) {
    $del->execute($r);
    if ($del->rowCount() !== 1) die("row $i: delete count " . $del->rowCount() . "\n");
}
$del->execute($rows[0]);
if ($del->rowCount() !== 0) die("a deleted row is still there\n");
try {
    $db->exec("select * from nowhere");
    die("no error\n");
} catch (PDOException $e) {
    if ($e->errorInfo[0] !== "42S02") die("state " . $e->errorInfo[0] . "\n");
}
echo "pdo ok\n";
PHP
) || fail "php ($?): $out"
expect_contains "$out" "pdo ok"
echo "$out"
