"""The engine's safety through pyodbc and unixODBC: database files private to their owner in a data
directory made beforehand under umask 022; a statement waiting for another process's write lock on
the embedded engine ended by a query timeout (HYT00) or a cancel (HY008); a data directory that
cannot be written opened read-only (as an unprivileged user when the test runs as root, whom file
modes do not bind); and only the dialect's functions, refused alike on both backends (the server's
when one is named in QUELMINT_PG_HOST)."""
import faulthandler
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

os.umask(0o022)

import odbcenv  # sets up the private configuration; must come before pyodbc is used

import pyodbc

# A statement that is never stopped would hang the run: end it with a trace instead.
faulthandler.dump_traceback_later(240, exit=True)

PYTHON = "/usr/bin/python3"


def mode_of(path):
    return stat.S_IMODE(os.stat(path).st_mode)


class FileModeTest(unittest.TestCase):
    def test_database_files_are_private_in_a_directory_made_beforehand(self):
        os.chmod(odbcenv.DATA, 0o755)
        odbcenv.msqladmin("create", "modedb")
        odbcenv.add_dsn("modedb")
        cn = pyodbc.connect("DSN=modedb", autocommit=True)
        try:
            cn.cursor().execute("create table t (n int)")
            cn.cursor().execute("insert into t values (1)")
            path = os.path.join(odbcenv.DATA, "modedb.db")
            # The journals are there while the connection is open.
            for name in (path, path + "-wal", path + "-shm"):
                self.assertEqual(0o600, mode_of(name), name)
            self.assertEqual(0o755, mode_of(odbcenv.DATA))
        finally:
            cn.close()


class LockHolder:
    """Another process holding the write lock of a database (BEGIN IMMEDIATE in Python's sqlite3
    module) until release(), or 60 seconds at most."""

    SCRIPT = ("import sqlite3, sys, signal\n"
              "signal.alarm(60)\n"
              "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
              "c.execute('begin immediate')\n"
              "print('locked', flush=True)\n"
              "sys.stdin.read()\n")

    def __init__(self, path):
        self.proc = subprocess.Popen([PYTHON, "-c", self.SCRIPT, path], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        if self.proc.stdout.readline().strip() != "locked":
            raise RuntimeError("the lock holder did not start")

    def release(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=30)
        self.proc.stdout.close()


class LockWaitTest(unittest.TestCase):
    def test_timeout_and_cancel_end_a_wait_for_another_process_lock(self):
        odbcenv.msqladmin("create", "lockdb")
        odbcenv.add_dsn("lockdb")
        cn = pyodbc.connect("DSN=lockdb", autocommit=True)
        cn.cursor().execute("create table t (n int)")
        holder = LockHolder(os.path.join(odbcenv.DATA, "lockdb.db"))
        try:
            cn.timeout = 1
            started = time.monotonic()
            with self.assertRaises(pyodbc.Error) as caught:
                cn.cursor().execute("insert into t values (1)")
            took = time.monotonic() - started
            self.assertIn("HYT00", str(caught.exception))
            self.assertIn("another connection holds the database", str(caught.exception))
            self.assertGreater(took, 0.9)
            self.assertLess(took, 3)

            cn.timeout = 0
            cur = cn.cursor()
            stopper = threading.Timer(1.0, cur.cancel)
            stopper.start()
            started = time.monotonic()
            with self.assertRaises(pyodbc.Error) as caught:
                cur.execute("insert into t values (2)")
            took = time.monotonic() - started
            stopper.join()
            self.assertIn("HY008", str(caught.exception))
            self.assertLess(took, 3)
        finally:
            holder.release()
        # Nothing was left half done, and the connection goes on.
        cn.cursor().execute("insert into t values (3)")
        self.assertEqual([(3,)], [tuple(r) for r in cn.cursor().execute("select n from t").fetchall()])
        cn.close()


# Run by an unprivileged user: reads and writes on a read-only data directory, answered as JSON.
READ_ONLY_CHILD = r"""
import json, pyodbc
cn = pyodbc.connect("DSN=rodb", autocommit=True)
out = {"rows": [tuple(r) for r in cn.cursor().execute("select n from t").fetchall()]}
for sql in ("insert into t values (2)", "create table u (n int)"):
    try:
        cn.cursor().execute(sql)
        out[sql] = "ok"
    except pyodbc.Error as e:
        out[sql] = str(e)
out["after"] = [tuple(r) for r in cn.cursor().execute("select n from t").fetchall()]
print(json.dumps(out))
"""


class ReadOnlyTest(unittest.TestCase):
    def test_a_read_only_data_directory_is_read_and_writes_say_why(self):
        # A configuration of its own that the unprivileged user can read.
        root = tempfile.mkdtemp(prefix="quelmint-ro-")
        self.addCleanup(shutil.rmtree, root, True)
        data = os.path.join(root, "data")
        os.makedirs(data)
        with open(os.path.join(root, "odbcinst.ini"), "w") as f:
            f.write("[mSQL]\nDriver = %s\n" % odbcenv.DRIVER)
        with open(os.path.join(root, "odbc.ini"), "w") as f:
            f.write("[rodb]\nDriver = mSQL\n")
        env = dict(os.environ, ODBCSYSINI=root, ODBCINSTINI="odbcinst.ini",
                   ODBCINI=os.path.join(root, "odbc.ini"), QUELMINT_DATA_DIR=data, HOME=root)
        subprocess.run([os.path.join(odbcenv.BIN, "msqladmin"), "create", "rodb"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        # The rows are written through this process's driver, pointed at that directory for now.
        odbcenv.add_dsn("rodb")
        os.environ["QUELMINT_DATA_DIR"] = data
        try:
            cn = pyodbc.connect("DSN=rodb", autocommit=True)
            cn.cursor().execute("create table t (n int)")
            cn.cursor().execute("insert into t values (1)")
            cn.close()
        finally:
            os.environ["QUELMINT_DATA_DIR"] = odbcenv.DATA
        command = [PYTHON, "-c", READ_ONLY_CHILD]
        os.chmod(root, 0o755)
        if os.geteuid() == 0:
            subprocess.run(["chown", "-R", "65534:65534", data], check=True)
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        os.chmod(data, 0o555)
        self.addCleanup(os.chmod, data, 0o700)
        child = subprocess.run(command, env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(0, child.returncode, child.stderr)
        out = json.loads(child.stdout)
        self.assertEqual([[1]], out["rows"])
        for sql in ("insert into t values (2)", "create table u (n int)"):
            self.assertIn("42000", out[sql])
            self.assertIn('Database is read-only: its directory "%s" is not writable' % data, out[sql])
        self.assertEqual([[1]], out["after"])


def connection_strings():
    odbcenv.msqladmin("create", "fndb")
    odbcenv.add_dsn("fndb")
    yield "embedded", "DSN=fndb"
    if not os.environ.get("QUELMINT_PG_HOST"):
        raise RuntimeError("no PostgreSQL server named in QUELMINT_PG_HOST (run under scripts/pgcluster run)")
    host = "%s:%s" % (os.environ["QUELMINT_PG_HOST"], os.environ["QUELMINT_PG_PORT"])
    user = os.environ["QUELMINT_PG_USER"]
    db = "fn%d" % os.getpid()
    os.environ["PGPASSWORD"] = os.environ["QUELMINT_PG_PASSWORD"]
    odbcenv.msqladmin("-h", host, "-u", user, "create", db)
    yield "server", "DRIVER={mSQL};DSN=%s@%s;UID=%s" % (db, host, user)


class FunctionTest(unittest.TestCase):
    def test_only_the_dialects_functions_on_both_backends(self):
        answers = {}
        for label, cs in connection_strings():
            cn = pyodbc.connect(cs, autocommit=True)
            cur = cn.cursor()
            cur.execute("create table t (name char(10))")
            cur.execute("insert into t values ('ann')")
            got = [tuple(cur.execute("select upper(name), length(name) from t").fetchone()),
                   tuple(cur.execute("select count(*), max(name) from t").fetchone())]
            for sql in ("select sqlite_version()", "select version()", "select pg_sleep(0)",
                        "select name from t where pg_sleep(0) is not null"):
                try:
                    cur.execute(sql)
                    got.append(("ran", sql))
                except pyodbc.Error as e:
                    got.append((e.args[0], e.args[1][e.args[1].index("[SQLExecute]"):]))
            answers[label] = got
            cn.close()
        self.assertEqual([("ANN", 3), (1, "ann")], answers["embedded"][:2])
        for (state, text), name in zip(answers["embedded"][2:], ("sqlite_version", "version", "pg_sleep",
                                                                 "pg_sleep")):
            self.assertEqual("42000", state)
            self.assertIn('(Unknown function "%s")' % name, text)
        for label, got in answers.items():
            self.assertEqual(answers["embedded"], got, label)


if __name__ == "__main__":
    unittest.main()
