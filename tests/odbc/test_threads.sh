#!/usr/bin/env bash
# Eight threads through unixODBC with the driver manager's serialisation off (Threading = 0), first
# each with its own connection, then sharing one connection with a statement each: every thread finds
# each row it wrote exactly once and every select returns its own row.
. "$(dirname "$0")/lib.sh"

printf 'Threading = 0\n' >> "$ODBCSYSINI/odbcinst.ini"
msqladmin create threads >/dev/null
add_dsn threads

if ldd "$QUELMINT_DRIVER" 2>/dev/null | grep libtsan >/dev/null; then
    export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
fi
"$QUELMINT_BIN/odbc_threads" "DSN=threads" 8 40 || fail "the thread test failed"
