"""Failover through unixODBC with pyodbc, on a primary and synchronous standby of the test's own
(scripts/pgcluster), so that no other test's server is touched: writers insert and remember each
row the driver acknowledged, the primary stops at once (immediate), the standby is promoted, and a
writer reconnecting finds every acknowledged row there and writes on.

Writers and the reconnecting client use one unchanged connection string whose host list names both
servers: the driver asks libpq for the one that takes writes."""
import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import odbcenv  # sets up the private configuration; must come before pyodbc is used

import pyodbc

if not os.environ.get("QUELMINT_SOURCE"):
    print("FAIL: QUELMINT_SOURCE (the source tree, for scripts/pgcluster) is not set")
    sys.exit(1)
PGCLUSTER = os.path.join(os.environ["QUELMINT_SOURCE"], "scripts", "pgcluster")


def read_env(path):
    values = {}
    with open(path) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            values[key] = value
    return values


class FailoverTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quelmint-failover-")
        self.addCleanup(subprocess.run, ["bash", PGCLUSTER, "stop", self.dir], env=odbcenv.system_env())
        subprocess.run(["bash", PGCLUSTER, "start", "--alone", self.dir], check=True, timeout=300, env=odbcenv.system_env())
        subprocess.run(["bash", PGCLUSTER, "standby", self.dir], check=True, timeout=300, env=odbcenv.system_env())
        self.env = read_env(os.path.join(self.dir, "env"))
        os.environ["PGPASSWORD"] = self.env["QUELMINT_PG_PASSWORD"]

    def connection_string(self):
        host = self.env["QUELMINT_PG_HOST"]
        return "DRIVER={mSQL};DSN=fo@%s:%s,%s:%s;UID=%s" % (host, self.env["QUELMINT_PG_PORT"], host,
                                                            self.env["QUELMINT_PG_STANDBY_PORT"],
                                                            self.env["QUELMINT_PG_USER"])

    def test_every_acknowledged_row_survives_a_promotion(self):
        primary = self.connection_string()
        odbcenv.msqladmin("-h", "%s:%s" % (self.env["QUELMINT_PG_HOST"], self.env["QUELMINT_PG_PORT"]),
                          "-u", self.env["QUELMINT_PG_USER"], "create", "fo")
        cn = pyodbc.connect(primary, autocommit=True)
        cn.cursor().execute("create table w (id int not null, writer int)")
        cn.close()

        acknowledged = []
        lock = threading.Lock()
        stop = threading.Event()

        def writer(n):
            cn = pyodbc.connect(primary, autocommit=True)
            cur = cn.cursor()
            i = 0
            while not stop.is_set():
                rid = n * 1000000 + i
                i += 1
                try:
                    cur.execute("insert into w values (?, ?)", rid, n)
                except pyodbc.Error:
                    return  # the server went away: what was acknowledged is counted
                with lock:
                    acknowledged.append(rid)

        threads = [threading.Thread(target=writer, args=(n,)) for n in range(4)]
        for t in threads:
            t.start()
        deadline = time.time() + 20
        while len(acknowledged) < 400 and time.time() < deadline:
            time.sleep(0.02)
        subprocess.run(["bash", PGCLUSTER, "crash", self.dir], check=True, timeout=300, env=odbcenv.system_env())
        stop.set()
        for t in threads:
            t.join()
        self.assertGreaterEqual(len(acknowledged), 400)
        subprocess.run(["bash", PGCLUSTER, "promote", self.dir], check=True, timeout=300, env=odbcenv.system_env())

        cn = pyodbc.connect(self.connection_string(), autocommit=True)  # the same string as before
        cur = cn.cursor()
        there = {r[0] for r in cur.execute("select id from w").fetchall()}
        self.assertEqual([], sorted(set(acknowledged) - there)[:10])
        cur.execute("insert into w values (?, ?)", -1, -1)
        self.assertEqual(1, cur.execute("select count(*) from w where id = -1").fetchone()[0])
        cn.close()


if __name__ == "__main__":
    unittest.main()
