#!/usr/bin/env bash
# The driver under iODBC, the other driver manager: a session of narrow calls (connect, create,
# insert with parameters, select and fetch, disconnect) from a C program linked with libiodbc,
# which finds the driver through its own odbc.ini and odbcinst.ini.
source "$(dirname "$0")/lib.sh"

client="$QUELMINT_BIN/iodbc_session"
if [ ! -x "$client" ]; then
    echo "skipped: iODBC's library (Debian's libiodbc2) is not installed"
    exit 0
fi

msqladmin create zoo >/dev/null
# iODBC reads the files named by ODBCINI and ODBCINSTINI (full paths), and takes a driver's path.
export ODBCINSTINI="$ODBC_TMP/odbcinst.ini"
cat > "$ODBCINI" <<INI
[ODBC Data Sources]
zoo = mSQL

[zoo]
Driver = $QUELMINT_DRIVER
INI
# The data source name is the database itself for the driver.
out=$("$client" zoo 2>&1) || fail "the iODBC session failed:
$out"
ldd "$client" | grep libiodbc >/dev/null || fail "the client is not linked with iODBC"
expect_contains "$out" "connected to mSQL"
expect_contains "$out" "row: 2 O'Malley"
expect_contains "$out" "row: 3 Tibbles"
expect_contains "$out" "2 rows"
expect_contains "$out" "disconnected"
echo "iodbc: ok"
