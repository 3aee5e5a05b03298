#!/usr/bin/env bash
# isql connects through unixODBC to a database made with msqladmin; a data source naming a missing
# database fails with the driver's message.
source "$(dirname "$0")/lib.sh"

msqladmin create shop >/dev/null
add_dsn shop
add_dsn nosuchdb

out=$(echo "" | isql -v -b shop 2>&1) || fail "isql could not connect: $out"

out=$(echo "" | isql -v -b nosuchdb 2>&1) && fail "connecting to a missing database succeeded: $out"
expect_contains "$out" "[08004]"
expect_contains "$out" "[mSQL 2.x][SQLConnect] can't connect to database (Unknown database \"nosuchdb\" (not in the data directory"

# A connection string without any odbc.ini entry.
out=$(echo "" | isql -v -b -k "DRIVER={mSQL};DSN=shop" 2>&1) || fail "connection string refused: $out"
echo "isql connect: ok"
