"""pyodbc through unixODBC against the server's company: PgBouncer in transaction pooling (16 clients
on 4 server connections, every answer checked; connects one after another), PgBouncer in session
pooling, and a read-only client on the synchronous standby. scripts/pgcluster starts them all and
writes their ports; a missing one fails the test."""
import os
import subprocess
import sys
import threading
import time
import unittest

import odbcenv  # sets up the private configuration; must come before pyodbc is used

import pyodbc

NEEDED = ("QUELMINT_PG_HOST", "QUELMINT_PG_PORT", "QUELMINT_PG_USER", "QUELMINT_PG_PASSWORD",
          "QUELMINT_PG_STANDBY_PORT", "QUELMINT_PGBOUNCER_SESSION_PORT", "QUELMINT_PGBOUNCER_TRANSACTION_PORT")
missing = [name for name in NEEDED if not os.environ.get(name)]
if missing:
    print("FAIL: no server company named (start it with scripts/pgcluster start): missing " + ", ".join(missing))
    sys.exit(1)

IP = os.environ["QUELMINT_PG_HOST"]
USER = os.environ["QUELMINT_PG_USER"]
os.environ["PGPASSWORD"] = os.environ["QUELMINT_PG_PASSWORD"]
DB = "pool%d" % os.getpid()
odbcenv.msqladmin("-h", "%s:%s" % (IP, os.environ["QUELMINT_PG_PORT"]), "-u", USER, "create", DB)


def connection_string(port_variable, extra=""):
    return "DRIVER={mSQL};DSN=%s@%s:%s;UID=%s%s" % (DB, IP, os.environ[port_variable], USER, extra)


PRIMARY = connection_string("QUELMINT_PG_PORT")
TRANSACTION_POOL = connection_string("QUELMINT_PGBOUNCER_TRANSACTION_PORT", ";PoolMode=transaction")
SESSION_POOL = connection_string("QUELMINT_PGBOUNCER_SESSION_PORT")
STANDBY = connection_string("QUELMINT_PG_STANDBY_PORT")


def setUpModule():
    cn = pyodbc.connect(PRIMARY, autocommit=True)
    cn.cursor().execute("create table acct (id int not null, owner int, val int, note char(20))")
    cn.cursor().execute("create unique index acct_id on acct (id)")
    cn.close()


def run_clients(connect, clients, rounds, base):
    """clients threads, each on a connection of its own, write rows of their own and check every
    answer against what they wrote. Returns (errors, wrong answers), each a list of texts."""
    errors, wrong = [], []
    lock = threading.Lock()

    def client(c):
        try:
            cn = pyodbc.connect(connect, autocommit=True)
        except pyodbc.Error as e:
            with lock:
                errors.append("connect: %s" % e)
            return
        cur = cn.cursor()
        owner = base + c
        for k in range(rounds):
            rid = owner * 1000 + k
            try:
                cur.execute("insert into acct (id, owner, val, note) values (?, ?, ?, ?)", rid, owner, k, "c%d" % c)
                got = [tuple(r) for r in cur.execute("select val, note from acct where id = ?", rid).fetchall()]
                checks = [(got, [(k, "c%d" % c)])]
                changed = cur.execute("update acct set val = val + ? where id = ? and owner = ?", 100, rid, owner).rowcount
                checks.append((changed, 1))
                checks.append((cur.execute("select val from acct where id = ?", rid).fetchone()[0], k + 100))
                checks.append((cur.execute("select count(*) from acct where owner = ?", owner).fetchone()[0], k + 1))
                for have, want in checks:
                    if have != want:
                        with lock:
                            wrong.append("client %d round %d: %r, not %r" % (c, k, have, want))
            except pyodbc.Error as e:
                with lock:
                    errors.append("client %d round %d: %s" % (c, k, e))
        cn.close()

    threads = [threading.Thread(target=client, args=(c,)) for c in range(clients)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return errors, wrong


class TransactionPoolingTest(unittest.TestCase):
    def test_sixteen_clients_on_four_server_connections(self):
        errors, wrong = run_clients(TRANSACTION_POOL, clients=16, rounds=25, base=100)
        self.assertEqual([], errors[:5])
        self.assertEqual([], wrong[:5])
        cn = pyodbc.connect(PRIMARY, autocommit=True)
        self.assertEqual(16 * 25, cn.cursor().execute(
            "select count(*) from acct where owner >= 100 and owner < 116 and val >= 100").fetchone()[0])
        cn.close()

    def test_connects_one_after_another(self):
        for i in range(30):
            cn = pyodbc.connect(TRANSACTION_POOL, autocommit=True)
            cur = cn.cursor()
            cur.execute("insert into acct (id, owner, val) values (?, ?, ?)", 900000 + i, 900, i)
            self.assertEqual(i + 1, cur.execute("select count(*) from acct where owner = 900").fetchone()[0])
            self.assertEqual(["acct"], [t.table_name for t in cur.tables(tableType="TABLE") if t.table_name == "acct"])
            cn.close()

    def test_a_time_limit_stays_with_its_statement(self):
        cn = pyodbc.connect(TRANSACTION_POOL, autocommit=True)
        cur = cn.cursor()
        cur.execute("create table big (n int)")
        for i in range(200):
            cur.execute("insert into big values (?)", i)
        cn.timeout = 1
        cur = cn.cursor()
        with self.assertRaises(pyodbc.Error) as caught:
            cur.execute("select count(*) from big a, big b, big c, big d where a.n + b.n + c.n + d.n < 0")
        self.assertEqual("HYT00", caught.exception.args[0])
        self.assertEqual(200, cur.execute("select count(*) from big").fetchone()[0])
        cn.close()
        # No server connection of the pool keeps the limit for the next client.
        for _ in range(4):
            shown = subprocess.run(["psql", "-h", IP, "-p", os.environ["QUELMINT_PGBOUNCER_TRANSACTION_PORT"],
                                    "-U", USER, "-d", DB, "-Atc", "SHOW statement_timeout"],
                                   capture_output=True, text=True, check=True,
                                   stdin=subprocess.DEVNULL, timeout=60, env=odbcenv.system_env()).stdout.strip()
            self.assertEqual("0", shown)

    def test_a_schema_change_by_another_client(self):
        a = pyodbc.connect(TRANSACTION_POOL, autocommit=True)
        b = pyodbc.connect(TRANSACTION_POOL, autocommit=True)
        a.cursor().execute("create table sc (n int)")
        a.cursor().execute("insert into sc values (1)")
        self.assertEqual([(1,)], [tuple(r) for r in a.cursor().execute("select n from sc").fetchall()])
        b.cursor().execute("drop table sc")
        b.cursor().execute("create table sc (m int, n char(5))")
        b.cursor().execute("insert into sc values (2, 'x')")
        self.assertEqual([("x",)], [tuple(r) for r in a.cursor().execute("select n from sc").fetchall()])
        self.assertEqual([(2, "x")], [tuple(r) for r in a.cursor().execute("select * from sc").fetchall()])
        a.close()
        b.close()

    def test_an_unknown_pool_mode_is_refused(self):
        with self.assertRaises(pyodbc.Error) as caught:
            pyodbc.connect(TRANSACTION_POOL.replace("PoolMode=transaction", "PoolMode=statement"))
        self.assertIn("Unknown pool mode", str(caught.exception))


class SessionPoolingTest(unittest.TestCase):
    def test_clients_and_connects_in_turn(self):
        errors, wrong = run_clients(SESSION_POOL, clients=4, rounds=15, base=200)
        self.assertEqual([], errors[:5])
        self.assertEqual([], wrong[:5])
        for i in range(10):
            cn = pyodbc.connect(SESSION_POOL, autocommit=True)
            self.assertEqual(15, cn.cursor().execute("select count(*) from acct where owner = 201").fetchone()[0])
            cn.close()


class StandbyTest(unittest.TestCase):
    def test_reads_and_catalog_calls_work_and_a_write_says_read_only(self):
        cn = pyodbc.connect(PRIMARY, autocommit=True)
        cn.cursor().execute("insert into acct (id, owner, val, note) values (?, ?, ?, ?)", 777001, 777, 5, "standby")
        cn.close()
        sb = pyodbc.connect(STANDBY, autocommit=True)
        cur = sb.cursor()
        # Synchronous commit waits for the standby's disk; applying may lag a moment behind.
        deadline = time.time() + 10
        while not cur.execute("select note from acct where id = 777001").fetchall() and time.time() < deadline:
            time.sleep(0.05)
        self.assertEqual([(5, "standby")], [tuple(r) for r in cur.execute(
            "select val, note from acct where owner = ? order by id", 777).fetchall()])
        self.assertIn("acct", [t.table_name for t in cur.tables()])
        self.assertEqual(["id", "owner", "val", "note"], [c.column_name for c in cur.columns(table="acct")])
        self.assertIn("acct_id", [s.index_name for s in cur.statistics("acct") if s.index_name])
        for write in ("insert into acct (id, owner) values (1, 1)", "update acct set val = 1 where id = 777001",
                      "delete from acct where id = 777001", "create table nope (a int)"):
            with self.assertRaises(pyodbc.Error) as caught:
                cur.execute(write)
            self.assertEqual("25006", caught.exception.args[0], "%s: %s" % (write, caught.exception))
        self.assertEqual(1, cur.execute("select count(*) from acct where id = 777001").fetchone()[0])
        sb.close()


if __name__ == "__main__":
    unittest.main()  # the database stays: PgBouncer holds sessions on it, and the cluster goes at the end
