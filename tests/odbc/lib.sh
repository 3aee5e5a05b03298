# Shared set-up of the end-to-end tests: a private unixODBC configuration naming the built driver,
# and a private data directory. Sourced by the test_*.sh scripts; expects QUELMINT_DRIVER and
# QUELMINT_BIN (set by ctest).
set -euo pipefail

: "${QUELMINT_DRIVER:?path of libquelmint.so}"
: "${QUELMINT_BIN:?build directory}"

ODBC_TMP=$(mktemp -d)
trap 'rm -rf "$ODBC_TMP"' EXIT
export ODBCSYSINI="$ODBC_TMP"
export ODBCINSTINI=odbcinst.ini
export ODBCINI="$ODBC_TMP/odbc.ini"
export QUELMINT_DATA_DIR="$ODBC_TMP/data"
mkdir -p "$QUELMINT_DATA_DIR"

cat > "$ODBC_TMP/odbcinst.ini" <<INI
[mSQL]
Description = mSQL 2.x driver
Driver = $QUELMINT_DRIVER
INI
: > "$ODBCINI"

# A driver built with the sanitizers needs their run-time loaded first into programs that are not.
# (grep reads all of ldd's output: with pipefail, grep -q could stop ldd with SIGPIPE and fail the test.)
if ldd "$QUELMINT_DRIVER" 2>/dev/null | grep libasan >/dev/null; then
    LD_PRELOAD="$(gcc -print-file-name=libasan.so):$(gcc -print-file-name=libubsan.so)"
    export LD_PRELOAD
    export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
fi

# add_dsn NAME [DATABASE]: an odbc.ini section NAME using the driver.
add_dsn() {
    printf '[%s]\nDriver = mSQL\nDescription = test data source\n\n' "$1" >> "$ODBCINI"
}

msqladmin() { "$QUELMINT_BIN/msqladmin" "$@"; }

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# expect_contains TEXT WANT: fails unless TEXT contains WANT.
expect_contains() {
    case "$1" in
    *"$2"*) ;;
    *) fail "expected to find: $2
in:
$1" ;;
    esac
}
