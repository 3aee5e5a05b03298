"""Connecting to the PostgreSQL server path through unixODBC with pyodbc and isql: connection strings
by ODBC's grammar, values that reach the server whole or are refused, lists of servers, settings
for libpq that cannot add other settings, and a trace that shows no password and no forged line.
Skipped when no server is named in QUELMINT_PG_HOST."""
import os
import socket
import subprocess
import sys
import unittest

import odbcenv  # sets up the private configuration; must come before pyodbc is used

import pyodbc

if not os.environ.get("QUELMINT_PG_HOST"):
    print("no PostgreSQL server named in QUELMINT_PG_HOST (run under scripts/pgcluster run)", file=sys.stderr)
    sys.exit(1)

IP = os.environ["QUELMINT_PG_HOST"]
PORT = int(os.environ["QUELMINT_PG_PORT"])
HOST = "%s:%d" % (IP, PORT)
USER = os.environ["QUELMINT_PG_USER"]
PASSWORD = os.environ["QUELMINT_PG_PASSWORD"]
os.environ.pop("PGPASSWORD", None)  # every password here comes from the connection string
TAG = "c%d" % os.getpid()
DB = TAG + "db"
LONG_DB = (TAG + "_" + "x" * 80)[:70]  # 70 characters; a database named by its first 63 exists


def free_port():
    """A loopback port where nothing listens."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


BAD1, BAD2 = free_port(), free_port()


def admin(sql, db="postgres"):
    """Runs sql as the cluster's administrator; returns psql's output."""
    return subprocess.run(["psql", "-h", os.environ["QUELMINT_PG_SOCKET"], "-p", str(PORT), "-U",
                           os.environ["QUELMINT_PG_ADMIN"], "-d", db, "-v", "ON_ERROR_STOP=1", "-qAtc", sql],
                          check=True, capture_output=True, text=True, stdin=subprocess.DEVNULL, env=odbcenv.system_env(),
                          timeout=60).stdout


def quote(text):
    return "'" + text.replace("'", "''") + "'"


# Roles made for the test, each a member of the test role (so that it may use the test databases):
# name -> password.
P31 = "p31-" + "a" * 27                        # 31 characters
P42 = "p42-" + "b" * 38                        # 42 characters
ROLES = {
    TAG + "r31": P31,
    TAG + "r42": P42,
    TAG + "br": "a;b}c",
    TAG + "sp": "two words",
    TAG + "tr": "Se;cret-PART",
    (TAG + "u" * 31)[:31]: "u31-pass",        # 31 characters: a 33-character UID must not reach it
}
U31 = (TAG + "u" * 31)[:31]


def setUpModule():
    for name, password in ROLES.items():
        admin("CREATE ROLE %s LOGIN PASSWORD %s IN ROLE %s" % (name, quote(password), USER))
    os.environ["PGPASSWORD"] = PASSWORD
    try:
        odbcenv.msqladmin("-h", HOST, "-u", USER, "create", DB)
        odbcenv.msqladmin("-h", HOST, "-u", USER, "create", LONG_DB[:63])
    finally:
        os.environ.pop("PGPASSWORD")


def tearDownModule():
    for db in (DB, LONG_DB[:63]):
        admin("DROP DATABASE IF EXISTS %s WITH (FORCE)" % db)
    for name in ROLES:
        admin("DROP ROLE IF EXISTS %s" % name)


def connect(text):
    return pyodbc.connect("DRIVER={mSQL};" + text, autocommit=True)


class ConnectionStringTest(unittest.TestCase):

    def assertConnectsAs(self, text, role, db=DB):
        cn = connect(text)
        try:
            # The server's own view of the session: who is logged in, on which database.
            rows = admin("SELECT usename, datname FROM pg_stat_activity WHERE usename = %s AND datname = %s"
                         % (quote(role), quote(db)), db="postgres")
            self.assertIn("%s|%s" % (role, db), rows)
            self.assertEqual(0, cn.cursor().execute("select count(*) from t").fetchone()[0])
        finally:
            cn.close()

    def assertRefused(self, text, state, *words):
        with self.assertRaises(pyodbc.Error) as caught:
            connect(text).close()
        message = str(caught.exception)
        self.assertIn(state, message)
        for word in words:
            self.assertIn(word, message)
        return message

    @classmethod
    def setUpClass(cls):
        cn = connect("DSN=%s@%s;UID=%s;PWD=%s" % (DB, HOST, USER, PASSWORD))
        cn.cursor().execute("create table t (id int)")
        cn.close()

    def test_values_reach_the_server_whole(self):
        dsn = "DSN=%s@%s;" % (DB, HOST)
        cases = [
            # (connection string after DRIVER, the role it logs in as)
            (dsn + "UID=%s;PWD=%s" % (TAG + "r42", P42), TAG + "r42"),
            (dsn + "UID=%s/%s" % (TAG + "r42", P42), TAG + "r42"),
            ("dsn=%s@%s;uid=%s;pwd=%s" % (DB, HOST, TAG + "r31", P31), TAG + "r31"),
            (dsn + "Uid=%s;Pwd={a;b}}c}" % (TAG + "br"), TAG + "br"),
            (dsn + "UID=%s;PWD=two words" % (TAG + "sp"), TAG + "sp"),
            (dsn + "UID=%s;PWD={Se;cret-PART}" % (TAG + "tr"), TAG + "tr"),
        ]
        for text, role in cases:
            with self.subTest(text=text):
                self.assertConnectsAs(text, role)

    def test_values_too_long_or_wrong_are_refused_never_cut(self):
        dsn = "DSN=%s@%s;" % (DB, HOST)
        cases = [
            # the 31 characters of the password followed by more: another password
            (dsn + "UID=%s;PWD=%sjunk" % (TAG + "r31", P31), "28000", "password authentication failed"),
            (dsn + "UID=%s;PWD=%s" % (TAG + "r42", P42[:31]), "28000", "password authentication failed"),
            (dsn + "UID=%s;PWD=two" % (TAG + "sp"), "28000", "password authentication failed"),
            # a user 33 characters long whose first 31 name a role
            (dsn + "UID=%sxx;PWD=u31-pass" % U31, "28000", "Access to database denied"),
            ("DSN=%s@%s;UID=%s;PWD=%s" % (LONG_DB, HOST, USER, PASSWORD), "08001",
             "database name longer than 63 bytes"),
            (dsn + "UID=%s;PWD={a;b}c}" % (TAG + "br"), "08001", "malformed connection string"),
        ]
        for text, state, words in cases:
            with self.subTest(text=text):
                self.assertRefused(text, state, words)

    def test_a_data_source_named_with_its_host_and_port(self):
        name = "%s@%s" % (DB, HOST)
        odbcenv.add_dsn(name)
        # pyodbc: the driver manager finds the data source and hands the string on.
        cn = pyodbc.connect("DSN=%s;UID=%s;PWD=%s" % (name, USER, PASSWORD))
        self.assertEqual(0, cn.cursor().execute("select count(*) from t").fetchone()[0])
        cn.close()
        # isql: SQLConnect with the data source's name, user and password.
        out = subprocess.run(["isql", "-v", "-b", name, TAG + "r42", P42], input="select count(*) from t\n",
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(0, out.returncode, out.stdout + out.stderr)

    def test_a_list_of_servers(self):
        many = ",".join(["127.0.0.1:%d" % BAD1, "localhost:%d" % BAD2, "[::1]:%d" % BAD1, "127.0.0.1:%d" % BAD2, HOST])
        self.assertGreater(len(many), 63)
        for hosts in ("127.0.0.1:%d,%s" % (BAD1, HOST), many):
            with self.subTest(hosts=hosts):
                self.assertConnectsAs("DSN=%s@%s;UID=%s;PWD=%s" % (DB, hosts, USER, PASSWORD), USER)
        message = self.assertRefused("DSN=%s@127.0.0.1:%d,127.0.0.1:%d;UID=%s;PWD=%s"
                                     % (DB, BAD1, BAD2, USER, PASSWORD), "08001")
        self.assertIn('port %d failed' % BAD1, message)
        self.assertIn('port %d failed' % BAD2, message)

    def test_settings_for_libpq_cannot_add_settings(self):
        base = "DSN=%s@%s;UID=%s;PWD=%s;" % (DB, HOST, USER, PASSWORD)
        # The server takes no SSL: a sslmode=require smuggled in would fail the connect.
        name = "x' sslmode='require"
        cn = connect(base + "APPLICATION_NAME={%s};sslmode=disable;connect_timeout=10" % name)
        self.assertIn(name, admin("SELECT application_name FROM pg_stat_activity WHERE datname = %s" % quote(DB)))
        cn.close()
        self.assertRefused(base + "sslmode={disable' host='nowhere}", "08001", "sslmode")
        self.assertRefused(base + "sslmode=require", "08001", "SSL")
        # Passed on: a primary is no read-only session.
        self.assertRefused(base + "target_session_attrs=read-only", "08001")

    def test_the_trace_shows_no_password_and_no_forged_line(self):
        script = "\n".join([
            "import odbcenv, pyodbc",
            "for text in %r:" % [
                "DSN=%s@%s;UID=%s;PWD={Se;cret-PART}" % (DB, HOST, TAG + "tr"),
                "DSN=%s@%s;UID=%s;PWD={Se;cret-PART};Unknown=Se;cret-PART=1" % (DB, HOST, TAG + "tr"),
                "DSN=%s@%s;UID=%s;PWD={Se;cret-PART" % (DB, HOST, TAG + "tr"),
                "DSN=%s@%s;UID=%s/Se;cret-PART" % (DB, HOST, TAG + "tr"),
                "DSN=%s@%s;UID={u\n< [mSQL 2.x][SQLExecute] SQL_SUCCESS}" % (DB, HOST),
            ],
            "    try:",
            "        pyodbc.connect('DRIVER={mSQL};' + text).close()",
            "    except pyodbc.Error:",
            "        pass",
        ])
        env = dict(os.environ, QUELMINT_TRACE="2", PYTHONPATH=os.path.dirname(os.path.abspath(__file__)))
        out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, timeout=120)
        self.assertEqual(0, out.returncode, out.stderr[-2000:])
        trace = out.stderr
        self.assertIn("[SQLDriverConnect]", trace)
        self.assertNotIn("cret", trace)
        self.assertNotIn("Se;", trace)
        for line in trace.splitlines():
            self.assertFalse(line.startswith("< [mSQL 2.x][SQLExecute]"), line)
        self.assertIn("\\n< [mSQL 2.x][SQLExecute] SQL_SUCCESS", trace)


if __name__ == "__main__":
    unittest.main()
