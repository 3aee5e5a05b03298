#!/usr/bin/env bash
# Transactions and arrays of parameters from a C program through unixODBC (see odbc_transact.c), on
# the embedded engine and, when one is named in QUELMINT_PG_HOST, on a PostgreSQL server.
. "$(dirname "$0")/lib.sh"

msqladmin create ctransact >/dev/null
add_dsn ctransact
"$QUELMINT_BIN/odbc_transact" "DSN=ctransact" || fail "the checks failed on the embedded engine"
if [ -n "${QUELMINT_PG_HOST:-}" ]; then
    host="$QUELMINT_PG_HOST:$QUELMINT_PG_PORT"
    db="ct$$"
    PGPASSWORD="$QUELMINT_PG_PASSWORD" msqladmin -h "$host" -u "$QUELMINT_PG_USER" create "$db" >/dev/null
    PGPASSWORD="$QUELMINT_PG_PASSWORD" "$QUELMINT_BIN/odbc_transact" \
        "DRIVER={mSQL};DSN=$db@$host;UID=$QUELMINT_PG_USER" || fail "the checks failed on the server"
    # Long arrays through PgBouncer in transaction pooling (4 server connections shared).
    [ -n "${QUELMINT_PGBOUNCER_TRANSACTION_PORT:-}" ] || fail "no PgBouncer in transaction pooling named"
    db="ctp$$"
    PGPASSWORD="$QUELMINT_PG_PASSWORD" msqladmin -h "$host" -u "$QUELMINT_PG_USER" create "$db" >/dev/null
    PGPASSWORD="$QUELMINT_PG_PASSWORD" "$QUELMINT_BIN/odbc_transact" \
        "DRIVER={mSQL};DSN=$db@$host;UID=$QUELMINT_PG_USER" \
        "DRIVER={mSQL};DSN=$db@$QUELMINT_PG_HOST:$QUELMINT_PGBOUNCER_TRANSACTION_PORT;UID=$QUELMINT_PG_USER;PoolMode=transaction" ||
        fail "the checks failed through PgBouncer in transaction pooling"
fi
