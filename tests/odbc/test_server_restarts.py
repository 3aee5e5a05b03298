"""pyodbc through unixODBC while the server's own settings change under it: a role that may not
connect to the `postgres` database, a server restart under a connected client (08S01, then a new
connection works), and unixODBC's connection pool after a restart. Restarts the private server and
changes its grants, so it runs alone (RUN_SERIAL); a server not named fails the test."""
import os
import subprocess
import sys
import unittest

import odbcenv  # sets up the private configuration; must come before pyodbc is used

NEEDED = ("QUELMINT_PG_HOST", "QUELMINT_PG_PORT", "QUELMINT_PG_USER", "QUELMINT_PG_PASSWORD", "QUELMINT_PG_SOCKET",
          "QUELMINT_PG_ADMIN", "QUELMINT_PG_DIR", "QUELMINT_SOURCE")
missing = [name for name in NEEDED if not os.environ.get(name)]
if missing:
    print("FAIL: no private server named (start it with scripts/pgcluster start): missing " + ", ".join(missing))
    sys.exit(1)

# unixODBC's pool: on for the driver before the driver manager is first used.
with open(os.path.join(odbcenv.ROOT, "odbcinst.ini"), "w") as f:
    f.write("[ODBC]\nPooling = Yes\n\n[mSQL]\nDescription = mSQL 2.x driver\nDriver = %s\nCPTimeout = 600\n"
            % odbcenv.DRIVER)

import pyodbc  # noqa: E402

HOST = "%s:%s" % (os.environ["QUELMINT_PG_HOST"], os.environ["QUELMINT_PG_PORT"])
USER = os.environ["QUELMINT_PG_USER"]
os.environ["PGPASSWORD"] = os.environ["QUELMINT_PG_PASSWORD"]
DB = "rs%d" % os.getpid()
CONNECTION_STRING = "DRIVER={mSQL};DSN=%s@%s;UID=%s" % (DB, HOST, USER)


def admin(*statements, database="postgres"):
    args = ["psql", "-h", os.environ["QUELMINT_PG_SOCKET"], "-p", os.environ["QUELMINT_PG_PORT"],
            "-U", os.environ["QUELMINT_PG_ADMIN"], "-d", database, "-q", "-v", "ON_ERROR_STOP=1"]
    for s in statements:
        args += ["-c", s]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=120,
                   env=odbcenv.system_env(PGPASSWORD=""))


def restart_server():
    subprocess.run(["bash", os.path.join(os.environ["QUELMINT_SOURCE"], "scripts", "pgcluster"), "restart",
                    os.environ["QUELMINT_PG_DIR"]], check=True, timeout=300, env=odbcenv.system_env())


def setUpModule():
    # The database stays: the pool holds sessions on it until the process ends, and the cluster
    # goes at the end of the run.
    odbcenv.msqladmin("-h", HOST, "-u", USER, "create", DB)
    cn = pyodbc.connect(CONNECTION_STRING, autocommit=True)
    cn.cursor().execute("create table emp (id int not null, name char(20))")
    cn.cursor().execute("insert into emp values (1, 'ada')")
    cn.close()


class RoleTest(unittest.TestCase):
    def test_a_role_without_connect_on_postgres_connects(self):
        admin("REVOKE CONNECT ON DATABASE postgres FROM PUBLIC",
              "GRANT CONNECT ON DATABASE postgres TO " + USER,
              "CREATE ROLE narrow LOGIN PASSWORD 'Narrow-Pw1'")
        try:
            admin("GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA public TO narrow", database=DB)
            cn = pyodbc.connect("DRIVER={mSQL};DSN=%s@%s;UID=narrow;PWD=Narrow-Pw1" % (DB, HOST), autocommit=True)
            self.assertEqual([(1, "ada")], [tuple(r) for r in cn.cursor().execute("select id, name from emp").fetchall()])
            cn.close()
        finally:
            admin("REASSIGN OWNED BY narrow TO " + os.environ["QUELMINT_PG_ADMIN"], "DROP OWNED BY narrow", database=DB)
            admin("GRANT CONNECT ON DATABASE postgres TO PUBLIC", "DROP ROLE narrow")


class RestartTest(unittest.TestCase):
    # The pool holds what a closed connection leaves; these connections are kept out of it.
    def test_a_restart_under_a_connected_client(self):
        cn = pyodbc.connect(CONNECTION_STRING, autocommit=True)
        self.assertEqual(1, cn.cursor().execute("select id from emp").fetchone()[0])
        restart_server()
        with self.assertRaises(pyodbc.Error) as caught:
            cn.cursor().execute("select id from emp").fetchall()
        self.assertEqual("08S01", caught.exception.args[0], str(caught.exception))
        self.assertNotIn("Unknown table", str(caught.exception))
        # The catalog calls say so too, and the next connection works.
        with self.assertRaises(pyodbc.Error) as caught:
            cn.cursor().columns(table="emp").fetchall()
        self.assertEqual("08S01", caught.exception.args[0], str(caught.exception))
        again = pyodbc.connect(CONNECTION_STRING, autocommit=True)
        self.assertEqual(1, again.cursor().execute("select id from emp").fetchone()[0])
        again.close()

    def test_the_driver_managers_pool_heals_after_a_restart(self):
        held = [pyodbc.connect(CONNECTION_STRING, autocommit=True) for _ in range(4)]
        for cn in held:
            self.assertEqual(1, cn.cursor().execute("select id from emp").fetchone()[0])
        for cn in held:
            cn.close()  # back to the pool, each with its server session
        restart_server()
        failures = []
        for i in range(12):
            try:
                cn = pyodbc.connect(CONNECTION_STRING, autocommit=True)
                self.assertEqual(1, cn.cursor().execute("select id from emp").fetchone()[0])
                cn.close()
            except pyodbc.Error as e:
                failures.append("%d: %s" % (i, e))
        # The pool asks each connection whether it is dead before handing it out.
        self.assertEqual([], failures)


if __name__ == "__main__":
    unittest.main()
