"""pyodbc through unixODBC and pgpool-II in front of the private primary and its synchronous standby
(both started by scripts/pgcluster): selects of a session that writes nothing are balanced to the
standby; a read right after a write in the same session sees the write; a table made in one
statement is usable in the next.

The driver runs with PoolMode=transaction, as docs/server.md advises behind pgpool-II. The test
starts pgpool-II itself (streaming-replication mode, all reads weighted to the standby,
disable_load_balance_on_write = always) on 127.0.0.1 and a free port, in a directory of its own, and
stops it at the end. pgpool's per-node statement log tells which server ran each statement."""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import odbcenv  # sets up the private configuration; must come before pyodbc is used

import pyodbc

NEEDED = ("QUELMINT_PG_HOST", "QUELMINT_PG_PORT", "QUELMINT_PG_USER", "QUELMINT_PG_PASSWORD",
          "QUELMINT_PG_ADMIN", "QUELMINT_PG_STANDBY_PORT")
missing = [name for name in NEEDED if not os.environ.get(name)]
if missing:
    print("FAIL: no primary and standby named (start them with scripts/pgcluster start): missing " + ", ".join(missing))
    sys.exit(1)
PGPOOL = shutil.which("pgpool") or "/usr/sbin/pgpool"
if not os.access(PGPOOL, os.X_OK):
    print("FAIL: pgpool-II is not installed (scripts/deps-extra installs Debian's pgpool2)")
    sys.exit(1)

IP = os.environ["QUELMINT_PG_HOST"]
USER = os.environ["QUELMINT_PG_USER"]
PASSWORD = os.environ["QUELMINT_PG_PASSWORD"]
os.environ["PGPASSWORD"] = PASSWORD
DB = "pgpool%d" % os.getpid()
odbcenv.msqladmin("-h", "%s:%s" % (IP, os.environ["QUELMINT_PG_PORT"]), "-u", USER, "create", DB)
PRIMARY = "DRIVER={mSQL};DSN=%s@%s:%s;UID=%s" % (DB, IP, os.environ["QUELMINT_PG_PORT"], USER)
STANDBY = "DRIVER={mSQL};DSN=%s@%s:%s;UID=%s" % (DB, IP, os.environ["QUELMINT_PG_STANDBY_PORT"], USER)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Pgpool:
    """A pgpool-II of this test's own, in a temporary directory."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="pgpool-", dir=odbcenv.ROOT)
        self.port = free_port()
        self.log = os.path.join(self.dir, "pgpool.log")
        self.conf = os.path.join(self.dir, "pgpool.conf")
        settings = {
            "backend_clustering_mode": "'streaming_replication'",
            "listen_addresses": "'127.0.0.1'", "port": self.port,
            "unix_socket_directories": "'%s'" % self.dir,
            "pcp_listen_addresses": "''", "pcp_port": free_port(), "pcp_socket_dir": "'%s'" % self.dir,
            "wd_ipc_socket_dir": "'%s'" % self.dir, "pid_file_name": "'%s/pgpool.pid'" % self.dir,
            "logdir": "'%s'" % self.dir, "memqcache_oiddir": "'%s/oiddir'" % self.dir,
            "backend_hostname0": "'%s'" % IP, "backend_port0": os.environ["QUELMINT_PG_PORT"],
            "backend_weight0": 0, "backend_flag0": "'DISALLOW_TO_FAILOVER'",
            "backend_hostname1": "'%s'" % IP, "backend_port1": os.environ["QUELMINT_PG_STANDBY_PORT"],
            "backend_weight1": 1, "backend_flag1": "'DISALLOW_TO_FAILOVER'",
            # The password pgpool answers the servers' SCRAM challenge with, for both servers.
            "enable_pool_hba": "off", "pool_passwd": "'pool_passwd'",
            "num_init_children": 8, "max_pool": 2,
            "load_balance_mode": "on", "disable_load_balance_on_write": "'always'",
            "sr_check_period": 0, "sr_check_user": "'%s'" % os.environ["QUELMINT_PG_ADMIN"],
            "health_check_period": 0, "failover_on_backend_error": "off", "use_watchdog": "off",
            "log_per_node_statement": "on",
        }
        with open(self.conf, "w") as f:
            f.writelines("%s = %s\n" % item for item in settings.items())
        with open(os.path.join(self.dir, "pool_passwd"), "w") as f:
            f.write("%s:TEXT%s\n" % (USER, PASSWORD))
        os.chmod(os.path.join(self.dir, "pool_passwd"), 0o600)
        open(os.path.join(self.dir, "pcp.conf"), "w").close()
        with open(self.log, "w") as log:
            self.process = subprocess.Popen([PGPOOL, "-n", "-f", self.conf, "-F", os.path.join(self.dir, "pcp.conf")],
                                            stdout=log, stderr=subprocess.STDOUT, env=odbcenv.system_env())
        # PoolMode=transaction: statements unnamed, parsed with each run. pgpool sends the run of a
        # statement prepared by name to the server that prepared it, so a catalog lookup prepared
        # before the session's first write would go on reading the standby after it.
        self.connection_string = "DRIVER={mSQL};DSN=%s@127.0.0.1:%d;UID=%s;PoolMode=transaction" % (
            DB, self.port, USER)
        deadline = time.monotonic() + 60
        while True:
            try:
                pyodbc.connect(self.connection_string).close()
                return
            except pyodbc.Error as e:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    self.stop()
                    raise RuntimeError("pgpool-II did not start: %s\n%s" % (e, self.log_text()))
                time.sleep(0.2)

    def log_text(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def nodes_that_ran(self, pattern):
        """The backend node ids pgpool logged running a statement (an Execute message of the
        extended protocol, or a simple query) that matches pattern, in order."""
        found = re.findall(r"DB node id: (\d+) backend pid: \d+ statement: (?:Execute: )?(.*)", self.log_text())
        return [int(node) for node, text in found if re.search(pattern, text)]

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGINT)  # fast shutdown: pgpool ends its children
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


POOL = None


def wait_for_standby(table, rows):
    """Waits until the standby has replayed the primary's log as far as `rows` rows of `table`.
    Synchronous commit waits for the standby's disk, not for it to apply the log, and a new
    session's reads go to the standby until its first write. Until the standby has replayed the
    database's catalog, a connection to it is refused (it would have to make the catalog)."""
    deadline = time.monotonic() + 30
    while True:
        try:
            standby = pyodbc.connect(STANDBY, autocommit=True)
            try:
                if standby.cursor().execute("select count(*) from %s" % table).fetchone()[0] == rows:
                    return
            finally:
                standby.close()
        except pyodbc.Error:
            pass
        if time.monotonic() > deadline:
            raise RuntimeError("the standby did not replay %s" % table)
        time.sleep(0.1)


def setUpModule():
    global POOL
    cn = pyodbc.connect(PRIMARY, autocommit=True)
    cn.cursor().execute("create table pp_read (id int not null, name char(20))")
    cn.cursor().executemany("insert into pp_read values (?, ?)", [(i, "r%d" % i) for i in range(10)])
    cn.close()
    wait_for_standby("pp_read", 10)
    POOL = Pgpool()


def tearDownModule():
    if POOL:
        POOL.stop()


class PgpoolTest(unittest.TestCase):
    def test_selects_of_a_reading_session_run_on_the_standby(self):
        cn = pyodbc.connect(POOL.connection_string, autocommit=True)
        cur = cn.cursor()
        for i in range(10):
            self.assertEqual([(i, "r%d" % i)],
                             [tuple(r) for r in cur.execute("select id, name from pp_read where id = ?", i)])
        self.assertEqual(10, cur.execute("select count(*) from pp_read").fetchone()[0])
        cn.close()
        nodes = POOL.nodes_that_ran(r'FROM "pp_read"')
        self.assertGreaterEqual(len(nodes), 11, POOL.log_text()[-3000:])
        self.assertEqual({1}, set(nodes), "selects of a session without writes ran on the primary")

    def test_a_read_right_after_a_write_sees_the_write(self):
        cn = pyodbc.connect(POOL.connection_string, autocommit=True)
        cn.cursor().execute("create table pp_rw (id int not null, n int)")
        cn.close()
        wait_for_standby("pp_rw", 0)
        for autocommit in (True, False):
            with self.subTest(autocommit=autocommit):
                cn = pyodbc.connect(POOL.connection_string, autocommit=autocommit)
                cur = cn.cursor()
                # The session's reads start before its first write, as an application's do.
                self.assertEqual(0, cur.execute("select count(*) from pp_rw where id = ?", -1).fetchone()[0])
                self.assertEqual(None, cur.execute("select n from pp_rw where id = ?", -1).fetchone())
                stale = []
                for i in range(40):
                    row = 1000 * autocommit + i
                    cur.execute("insert into pp_rw values (?, 0)", row)
                    if cur.execute("select count(*) from pp_rw where id = ?", row).fetchone()[0] != 1:
                        stale.append("insert %d" % row)
                    cur.execute("update pp_rw set n = ? where id = ?", i + 1, row)
                    if [tuple(r) for r in cur.execute("select n from pp_rw where id = ?", row)] != [(i + 1,)]:
                        stale.append("update %d" % row)
                    cn.commit()
                self.assertEqual([], stale)
                cn.close()

    def test_a_table_made_in_one_statement_is_usable_in_the_next(self):
        for i in range(5):
            # A new session each time: its first statement makes the table.
            cn = pyodbc.connect(POOL.connection_string, autocommit=True)
            cur = cn.cursor()
            cur.execute("create table pp_new%d (id int, name char(10))" % i)
            self.assertEqual(["id", "name"], [c.column_name for c in cur.columns(table="pp_new%d" % i)])
            cur.execute("insert into pp_new%d values (?, ?)" % i, i, "n%d" % i)
            self.assertEqual([(i, "n%d" % i)], [tuple(r) for r in cur.execute("select id, name from pp_new%d" % i)])
            cur.execute("create index pp_new%d_id on pp_new%d (id)" % (i, i))
            cur.execute("drop table pp_new%d" % i)
            with self.assertRaises(pyodbc.Error) as caught:
                cur.execute("select id from pp_new%d" % i)
            self.assertIn("Unknown table", str(caught.exception))
            cn.close()


if __name__ == "__main__":
    unittest.main()
