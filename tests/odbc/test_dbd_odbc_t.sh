#!/usr/bin/env bash
# DBD::ODBC's own test files (clients/dbd-odbc-t, from its 1.61 distribution) run with prove against
# the driver, on the embedded engine and on the PostgreSQL server named in QUELMINT_PG_*. Each file
# runs alone (one file's BAIL_OUT stops only that file). The files that pass are counted; a file
# listed in clients/dbd-odbc-t/passing.txt for a backend that fails there fails this test, so the
# count can only grow. A file that passes and is not listed yet is named, to be added to the list.
source "$(dirname "$0")/lib.sh"

here=$(cd "$(dirname "$0")" && pwd)
tdir=$here/clients/dbd-odbc-t
[ -n "${QUELMINT_PG_HOST:-}" ] || fail "no PostgreSQL server named in QUELMINT_PG_HOST (run under scripts/pgcluster run)"
command -v prove >/dev/null || fail "prove not installed (scripts/deps)"

msqladmin create dbdt >/dev/null
add_dsn dbdt
server_db="dbdt$$"
PGPASSWORD=$QUELMINT_PG_PASSWORD msqladmin -h "$QUELMINT_PG_HOST:$QUELMINT_PG_PORT" -u "$QUELMINT_PG_USER" \
    create "$server_db" >/dev/null

# run_backend LABEL DBI_DSN USER PASSWORD: prove on every file; prints "LABEL FILE" for each that passes.
run_backend() {
    local label=$1 file name log
    for file in "$tdir"/*.t; do
        name=$(basename "$file")
        log="$ODBC_TMP/$label-$name.log"
        # The files connect with DBI->connect() and no arguments: DBI reads the data source and the
        # login from DBI_DSN, DBI_USER and DBI_PASS.
        if (cd "$ODBC_TMP" && DBI_DSN=$2 DBI_USER=$3 DBI_PASS=$4 timeout 300 prove -I "$tdir" "$file") \
            >"$log" 2>&1; then
            echo "$label $name"
        fi
    done
}

{
    run_backend embedded "dbi:ODBC:DSN=dbdt" "" ""
    run_backend server "dbi:ODBC:DRIVER={mSQL};DSN=$server_db@$QUELMINT_PG_HOST:$QUELMINT_PG_PORT" \
        "$QUELMINT_PG_USER" "$QUELMINT_PG_PASSWORD"
} >"$ODBC_TMP/passed"

total=$(find "$tdir" -name '*.t' | wc -l)
status=0
for label in embedded server; do
    skipped=$(grep -l '\.\. skipped:' "$ODBC_TMP/$label"-*.log | wc -l)
    echo "DBD::ODBC t/ on the $label backend: $(grep -c "^$label " "$ODBC_TMP/passed") of $total files pass" \
        "($skipped of them skip all their cases: written for another database)"
done
while read -r label name; do
    [ -z "$label" ] || [ "${label:0:1}" = "#" ] && continue
    if ! grep -qx "$label $name" "$ODBC_TMP/passed"; then
        echo "FAIL: $name passed before on the $label backend and fails now:" >&2
        cat "$ODBC_TMP/$label-$name.log" >&2
        status=1
    fi
done <"$tdir/passing.txt"
while read -r label name; do
    grep -qx "$label $name" "$tdir/passing.txt" ||
        echo "now passing, add to clients/dbd-odbc-t/passing.txt: $label $name"
done <"$ODBC_TMP/passed"
exit $status
