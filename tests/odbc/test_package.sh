# The Debian package: built by cpack from this build, its contents inspected, installed with apt,
# the driver reached through the system's own unixODBC configuration (registered by the package's
# maintainer scripts), then removed and purged, each time leaving no registration behind.
# Needs root, and a build without the sanitizers (their run-time would have to be preloaded into
# isql); it skips otherwise, and when a quelmint package is installed already.
set -euo pipefail
# (Pipelines into grep read all their input: with pipefail, grep -q could stop the writer with
# SIGPIPE and fail the pipeline.)

: "${QUELMINT_DRIVER:?path of libquelmint.so}"
: "${QUELMINT_BIN:?build directory}"

skip() {
    echo "skipped: $*"
    exit 0
}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ "$(id -u)" = 0 ] || skip "installing a package needs root"
ldd "$QUELMINT_DRIVER" 2>/dev/null | grep libasan >/dev/null && skip "sanitizer build"
command -v cpack >/dev/null || skip "no cpack"
command -v apt-get >/dev/null || skip "no apt-get"
[ -f "$QUELMINT_BIN/CPackConfig.cmake" ] || skip "no CPack configuration in $QUELMINT_BIN"

# One run at a time on a machine: the package and /etc/odbcinst.ini are shared by all.
exec 9>/tmp/quelmint-package-test.lock
flock 9
if dpkg-query -W -f='${Status}' quelmint 2>/dev/null | grep "install ok installed" >/dev/null; then
    skip "a quelmint package is installed already; the test leaves it alone"
fi

TMP=$(mktemp -d)
cleanup() {
    if dpkg-query -W -f='${Status}' quelmint 2>/dev/null | grep "installed" >/dev/null; then
        apt-get purge -y -qq -o DPkg::Lock::Timeout=300 quelmint >/dev/null 2>&1 || true
    fi
    rm -rf "$TMP"
}
trap cleanup EXIT

# Nothing private: the system's odbcinst.ini and a fresh home with the default data directory.
unset ODBCSYSINI ODBCINSTINI ODBCINI QUELMINT_DATA_DIR XDG_DATA_HOME
export HOME="$TMP/home"
mkdir -p "$HOME"
export DEBIAN_FRONTEND=noninteractive

echo "== cpack"
cpack -G DEB -B "$TMP/pkg" --config "$QUELMINT_BIN/CPackConfig.cmake" >/dev/null
deb=$(ls "$TMP"/pkg/quelmint_*.deb)

echo "== contents"
contents=$(dpkg-deb -c "$deb")
libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
for want in "./usr/bin/msql" "./usr/bin/msqladmin" "./usr/bin/msqldump" ".$libdir/odbc/libquelmint.so" \
    "./usr/share/quelmint/odbcinst.ini.template" "./usr/share/doc/quelmint/README.md"; do
    grep -q " $want\$" <<<"$contents" || fail "$want not in the package:
$contents"
done
depends=$(dpkg-deb -f "$deb" Depends)
for want in unixodbc odbcinst libsqlite3-0 libpq5; do
    grep -Eq "(^|, )$want( |,|\$)" <<<"$depends" || fail "the package does not depend on $want: $depends"
done
for script in postinst prerm postrm; do
    dpkg-deb -I "$deb" "$script" | grep odbcinst >/dev/null || fail "$script does not call odbcinst"
done

# registered: true when odbcinst.ini has an [mSQL] driver.
registered() { odbcinst -q -d | grep -x '\[mSQL\]' >/dev/null; }
registered && fail "an mSQL driver is registered before the package is installed"

install_package() {
    apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=300 "$deb" >/dev/null
    registered || fail "odbcinst -q -d does not list mSQL after installing"
    odbcinst -q -d -n mSQL | grep "^Driver *= *$libdir/odbc/libquelmint.so" >/dev/null ||
        fail "the registration names another file: $(odbcinst -q -d -n mSQL)"
}

echo "== install"
install_package

echo "== a session through the registered driver"
/usr/bin/msqladmin create shop >/dev/null
[ -n "$(ls -A "$HOME/.local/share/quelmint")" ] || fail "the data directory is not ~/.local/share/quelmint"
/usr/bin/msqladmin list | grep -x shop >/dev/null || fail "msqladmin list does not show shop"
out=$(isql -b -k "DRIVER={mSQL};DSN=shop" <<'SQL' 2>&1
create table item (id int, name char(20))
insert into item values (1, 'hammer')
insert into item values (2, 'nail')
select name from item where id = 2
SQL
) || fail "isql through the registered driver failed:
$out"
grep -q "nail" <<<"$out" || fail "the select did not answer nail:
$out"
grep -q "hammer" <<<"$out" && fail "the select answered a row it should not:
$out"

echo "== remove"
apt-get remove -y -qq -o DPkg::Lock::Timeout=300 quelmint >/dev/null
registered && fail "mSQL is still registered after removing the package"
[ ! -e "$libdir/odbc/libquelmint.so" ] || fail "the driver is still installed after removing the package"

echo "== install again, then purge"
install_package
apt-get purge -y -qq -o DPkg::Lock::Timeout=300 quelmint >/dev/null
registered && fail "mSQL is still registered after purging the package"
[ ! -e /usr/bin/msql ] || fail "msql is still installed after purging the package"
echo "ok"
