"""Stopping a statement through pyodbc and unixODBC: a query timeout (pyodbc's `timeout`, the
statement option SQL_QUERY_TIMEOUT) ends a long statement with HYT00 (the driver's S1T00), a cancel
from another thread with HY008 (S1008); the connection then goes on working. On the embedded engine,
and on the PostgreSQL server when one is named in QUELMINT_PG_HOST."""
import faulthandler
import os
import threading
import time
import unittest

import odbcenv  # sets up the private configuration; must come before pyodbc is used

import pyodbc

# A statement that is never stopped would hang the run: end it with a trace instead.
faulthandler.dump_traceback_later(240, exit=True)

# Four copies of 200 rows joined on a condition no row meets: well over a minute of work on either
# backend, and no row to hold.
SLOW = ("select a.x from spin a, spin b, spin c, spin d "
        "where a.x < b.x and b.x < c.x and c.x < d.x and d.x < a.x")


def connection_strings():
    odbcenv.msqladmin("create", "stopdb")
    odbcenv.add_dsn("stopdb")
    yield "embedded", "DSN=stopdb"
    if os.environ.get("QUELMINT_PG_HOST"):
        host = "%s:%s" % (os.environ["QUELMINT_PG_HOST"], os.environ["QUELMINT_PG_PORT"])
        user = os.environ["QUELMINT_PG_USER"]
        db = "stop%d" % os.getpid()
        os.environ["PGPASSWORD"] = os.environ["QUELMINT_PG_PASSWORD"]
        odbcenv.msqladmin("-h", host, "-u", user, "create", db)
        yield "server", "DRIVER={mSQL};DSN=%s@%s;UID=%s" % (db, host, user)


class StopTest(unittest.TestCase):
    def setUp(self):
        self.targets = list(connection_strings.cache)

    def prepare(self, cs):
        cn = pyodbc.connect(cs, autocommit=True)
        cur = cn.cursor()
        cur.execute("create table spin (x int)")
        cur.executemany("insert into spin values (?)", [(i,) for i in range(200)])
        return cn

    def test_timeout_and_cancel(self):
        for label, cs in self.targets:
            with self.subTest(backend=label):
                cn = self.prepare(cs)
                try:
                    cur = cn.cursor()
                    stopper = threading.Timer(1.0, cur.cancel)
                    stopper.start()
                    started = time.monotonic()
                    with self.assertRaises(pyodbc.Error) as caught:
                        cur.execute(SLOW)
                    stopper.join()
                    self.assertIn("HY008", str(caught.exception))
                    self.assertLess(time.monotonic() - started, 30)
                    cur.execute("insert into spin values (?)", 1000)
                    self.assertEqual(1000, cur.execute("select x from spin where x = 1000").fetchone()[0])
                    cn.timeout = 1
                    cur = cn.cursor()
                    started = time.monotonic()
                    with self.assertRaises(pyodbc.Error) as caught:
                        cur.execute(SLOW)
                    self.assertIn("HYT00", str(caught.exception))
                    self.assertLess(time.monotonic() - started, 30)
                    # The same statement handle and connection go on.
                    self.assertEqual(201, len(cur.execute("select x from spin").fetchall()))

                    # A time limit that is not reached changes nothing.
                    cn.timeout = 60
                    self.assertEqual(201, len(cn.cursor().execute("select x from spin").fetchall()))
                finally:
                    cn.cursor().execute("drop table spin")
                    cn.close()


connection_strings.cache = list(connection_strings())

if __name__ == "__main__":
    unittest.main()
