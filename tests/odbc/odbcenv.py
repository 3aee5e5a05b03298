"""Private unixODBC configuration for the end-to-end tests written in Python.

Must be imported before pyodbc: unixODBC reads ODBCSYSINI and ODBCINI when it is first used.
Expects QUELMINT_DRIVER (the driver library) and QUELMINT_BIN (the build directory), set by ctest.
"""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

DRIVER = os.environ["QUELMINT_DRIVER"]
BIN = os.environ["QUELMINT_BIN"]


def _preload_sanitizers():
    """A driver built with the sanitizers needs their run-time loaded first: start this script again
    with it preloaded."""
    linked = subprocess.run(["ldd", DRIVER], capture_output=True, text=True).stdout
    if "libasan" not in linked or "libasan" in os.environ.get("LD_PRELOAD", ""):
        return
    libs = [subprocess.run(["gcc", "-print-file-name=" + name], capture_output=True, text=True).stdout.strip()
            for name in ("libasan.so", "libubsan.so")]
    env = dict(os.environ, LD_PRELOAD=":".join(libs), ASAN_OPTIONS="detect_leaks=0:abort_on_error=1",
               UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1")
    os.execve(sys.executable, [sys.executable] + sys.argv, env)


_preload_sanitizers()

ROOT = tempfile.mkdtemp(prefix="quelmint-odbc-")
atexit.register(shutil.rmtree, ROOT, True)
DATA = os.path.join(ROOT, "data")
os.makedirs(DATA)
os.environ["ODBCSYSINI"] = ROOT
os.environ["ODBCINSTINI"] = "odbcinst.ini"
os.environ["ODBCINI"] = os.path.join(ROOT, "odbc.ini")
os.environ["QUELMINT_DATA_DIR"] = DATA

with open(os.path.join(ROOT, "odbcinst.ini"), "w") as f:
    f.write("[mSQL]\nDescription = mSQL 2.x driver\nDriver = %s\n" % DRIVER)
open(os.environ["ODBCINI"], "w").close()


def system_env(**extra):
    """The environment for the system's own programs (psql, pg_ctl, scripts/pgcluster): without the
    sanitizers' run-time, which a sanitizer build preloads for this process and ours only."""
    env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS")}
    env.update(extra)
    return env


def add_dsn(name):
    """An odbc.ini section NAME that uses the driver."""
    with open(os.environ["ODBCINI"], "a") as f:
        f.write("[%s]\nDriver = mSQL\n\n" % name)


def msqladmin(*args):
    subprocess.run([os.path.join(BIN, "msqladmin"), *args], check=True, stdout=subprocess.DEVNULL)


class TableTest(unittest.TestCase):
    """A pyodbc test on a fresh connection per test (self.cn, self.cur): the statements of SCHEMA run
    once for the class, on CONNECTION_STRING, and the table CLEARED is emptied before each test."""

    CONNECTION_STRING = None
    SCHEMA = ()
    CLEARED = "people"

    @classmethod
    def setUpClass(cls):
        import pyodbc
        cn = pyodbc.connect(cls.CONNECTION_STRING)
        for statement in cls.SCHEMA:
            cn.cursor().execute(statement)
        cn.commit()
        cn.close()

    def setUp(self):
        import pyodbc
        self.cn = pyodbc.connect(self.CONNECTION_STRING)
        self.cur = self.cn.cursor()
        self.cur.execute("delete from " + self.CLEARED)
        self.cn.commit()

    def tearDown(self):
        self.cn.close()


def backends(name):
    """(label, connection string) of a new database NAME on each backend: the embedded engine and
    the PostgreSQL server named in QUELMINT_PG_HOST (scripts/test starts one; without one the test
    fails, never skips the server)."""
    msqladmin("create", name)
    add_dsn(name)
    targets = [("embedded", "DRIVER={mSQL};DSN=%s" % name)]
    if not os.environ.get("QUELMINT_PG_HOST"):
        raise RuntimeError("no PostgreSQL server named in QUELMINT_PG_HOST (run under scripts/pgcluster run)")
    host = "%s:%s" % (os.environ["QUELMINT_PG_HOST"], os.environ["QUELMINT_PG_PORT"])
    user = os.environ["QUELMINT_PG_USER"]
    db = "%s%d" % (name, os.getpid())
    os.environ["PGPASSWORD"] = os.environ["QUELMINT_PG_PASSWORD"]
    msqladmin("-h", host, "-u", user, "create", db)
    targets.append(("server", "DRIVER={mSQL};DSN=%s@%s;UID=%s" % (db, host, user)))
    return targets
