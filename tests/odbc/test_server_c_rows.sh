#!/usr/bin/env bash
# Writes reach exactly the row and the database they name, on a PostgreSQL server (odbc_rows.c).
# Fails when no server is named in QUELMINT_PG_HOST.
. "$(dirname "$0")/lib.sh"
[ -n "${QUELMINT_PG_HOST:-}" ] || { echo "no PostgreSQL server named in QUELMINT_PG_HOST (run under scripts/pgcluster run)" >&2; exit 1; }

host="$QUELMINT_PG_HOST:$QUELMINT_PG_PORT"
user="$QUELMINT_PG_USER"
export PGPASSWORD="$QUELMINT_PG_PASSWORD"
a="ra$(($$ % 100000))"
b="rb$(($$ % 100000))"
msqladmin -h "$host" -u "$user" create "$a" >/dev/null
msqladmin -h "$host" -u "$user" create "$b" >/dev/null
"$QUELMINT_BIN/odbc_rows" "DRIVER={mSQL};DSN=$a@$host;UID=$user" "DRIVER={mSQL};DSN=$b@$host;UID=$user" ||
    fail "the row and view checks failed"
