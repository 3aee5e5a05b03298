"""The tools against the PostgreSQL server path: -P takes the password from a pipe (no terminal) and at
a terminal's prompt without showing it, with PGPASSWORD still working and a wrong password refused;
msqldump moves a database holding every type from the embedded engine to the server and back, each
copy's rows read through the driver exactly equal to the original's. Fails when no server is named
in QUELMINT_PG_HOST."""
import datetime
import os
import pty
import select
import subprocess
import sys
import time
import unittest

import odbcenv  # sets up the private configuration; must come before pyodbc is used

import pyodbc

if not os.environ.get("QUELMINT_PG_HOST"):
    print("no PostgreSQL server named in QUELMINT_PG_HOST (run under scripts/pgcluster run)", file=sys.stderr)
    sys.exit(1)

BIN = odbcenv.BIN
HOST = "%s:%s" % (os.environ["QUELMINT_PG_HOST"], os.environ["QUELMINT_PG_PORT"])
USER = os.environ["QUELMINT_PG_USER"]
PASSWORD = os.environ["QUELMINT_PG_PASSWORD"]
TAG = os.getpid()

# No password from libpq's own means unless a test gives one.
os.environ.pop("PGPASSWORD", None)
os.environ["PGPASSFILE"] = os.path.join(odbcenv.ROOT, "no-pgpass")


def tool(name, *args, stdin=b"", env=None):
    """Runs a tool without a controlling terminal (so -P reads standard input); its result."""
    return subprocess.run([os.path.join(BIN, name), *args], input=stdin, capture_output=True,
                          env=env, start_new_session=True)


def server(name, *args, stdin=b""):
    """Runs a tool on the server with -P, the password first on its standard input."""
    result = tool(name, "-h", HOST, "-u", USER, "-P", *args, stdin=PASSWORD.encode() + b"\n" + stdin)
    if result.returncode != 0:
        raise AssertionError("%s %s failed: %s%s" % (name, args, result.stdout.decode(errors="replace"),
                                                     result.stderr.decode(errors="replace")))
    return result.stdout


class PasswordTest(unittest.TestCase):
    def test_password_from_a_pipe_and_from_the_environment(self):
        db = "pw%d" % TAG
        self.assertIn(b'Database "%s" created.' % db.encode(), server("msqladmin", "create", db))
        self.assertIn(db.encode(), server("msqladmin", "list").split())
        # The monitor reads its script after the password line.
        out = server("msql", db, stdin=b"create table t (i int);\ninsert into t values (5);\nselect i from t;\n")
        self.assertIn(b" | 5 |", out)
        # PGPASSWORD keeps working without -P.
        listed = tool("msqladmin", "-h", HOST, "-u", USER, "list", env=dict(os.environ, PGPASSWORD=PASSWORD))
        self.assertEqual(0, listed.returncode, listed.stderr)
        self.assertIn(db.encode(), listed.stdout.split())

    def test_wrong_or_missing_password_is_refused(self):
        for args, stdin in ((["-P"], b"wrong\n"), ([], b"")):
            result = tool("msqladmin", "-h", HOST, "-u", USER, *args, "list", stdin=stdin)
            self.assertEqual(1, result.returncode, result.stdout)
            self.assertIn(b"Access to database denied", result.stderr)
            self.assertNotIn(b"wrong", result.stderr)
        # -P with the input at its end gives no password rather than an empty one silently.
        result = tool("msqladmin", "-h", HOST, "-u", USER, "-P", "list")
        self.assertEqual(2, result.returncode)
        self.assertIn(b"no password given", result.stderr)

    def test_password_at_a_terminal_prompt_is_not_shown(self):
        db = "pt%d" % TAG
        server("msqladmin", "create", db)
        pid, fd = pty.fork()
        if pid == 0:
            os.execv(os.path.join(BIN, "msql"), ["msql", "-h", HOST, "-u", USER, "-P", db])
        out = b""

        def read_until(want, limit=15.0):
            nonlocal out
            deadline = time.time() + limit
            while want not in out and time.time() < deadline:
                if select.select([fd], [], [], 0.3)[0]:
                    try:
                        chunk = os.read(fd, 4096)
                    except OSError:
                        return
                    if not chunk:
                        return
                    out += chunk

        read_until(b"Password for %s: " % USER.encode())
        os.write(fd, PASSWORD.encode() + b"\r")
        read_until(b"mSQL > ")
        os.write(fd, b"\\d\r")
        read_until(b"| Table |")
        os.write(fd, b"\\q\r")
        read_until(b"Bye!")
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        text = out.decode(errors="replace")
        self.assertEqual(0, os.waitstatus_to_exitcode(status), text)
        self.assertIn("Welcome to the mSQL monitor", text)
        self.assertIn("| Table |", text)
        self.assertFalse(PASSWORD in text, "the password typed at the prompt was shown")


# Every type, with the values that test a dump's literals: the ends of the ranges, NULLs, empty text,
# quotes, backslashes, the dialect's escape letters, comment and statement marks, text beyond ASCII.
SCHEMA = ("create table every (i int not null, u uint, c char(40), t text(10), r real, m money, "
          "d date, tm time)")
ROWS = [
    (1, 0, "plain", "short", 0.1, "0.00", datetime.date(1997, 1, 5), datetime.time(0, 0, 0)),
    (-2147483648, 4294967295, "O'Hara \\ 'quoted' \\'", "it's \\n not a newline, \\\\ two",
     -1.25e-7, "-30.04", datetime.date(2000, 2, 29), datetime.time(23, 59, 59)),
    (2147483647, 7, "J\u00f6rg Gr\u00fc\u00dfe \u65e5\u672c", "line1\nline2\ttab\rcr\bbs # no comment; \\g",
     1e20, "1000000.99", datetime.date(1900, 1, 1), datetime.time(12, 30, 1)),
    (4, None, None, None, None, None, None, None),
    (5, 1, "", "", 3.141592653589793, "-0.01", datetime.date(2099, 12, 31), datetime.time(1, 2, 3)),
    (6, 2, "'", "\\", -0.0, "5.10", None, datetime.time(9, 0, 0)),
]


def rows_of(connection_string):
    cn = pyodbc.connect(connection_string)
    got = [tuple(r) for r in cn.cursor().execute("select i, u, c, t, r, m, d, tm from every order by i")]
    cn.close()
    return got


class DumpRoundTripTest(unittest.TestCase):
    def test_every_type_embedded_to_server_and_back(self):
        source, target = "src%d" % TAG, "back%d" % TAG
        on_server = "dump%d" % TAG
        odbcenv.msqladmin("create", source)
        cn = pyodbc.connect("DRIVER={mSQL};DSN=%s" % source)
        cur = cn.cursor()
        cur.execute(SCHEMA)
        cur.execute("create unique index everyi on every (i)")
        cur.execute("create index everyct on every (c, t)")
        for row in ROWS:
            cur.execute("insert into every values (?, ?, ?, ?, ?, ?, ?, ?)", *row)
        cn.commit()
        cn.close()
        original = rows_of("DRIVER={mSQL};DSN=%s" % source)
        self.assertEqual([row[2:4] for row in sorted(ROWS)], [row[2:4] for row in original])

        dump = subprocess.run([os.path.join(BIN, "msqldump"), source], check=True, capture_output=True).stdout
        server("msqladmin", "create", on_server)
        server("msql", on_server, stdin=dump)
        self.assertEqual(original, rows_of("DRIVER={mSQL};DSN=%s@%s;UID=%s;PWD=%s" % (on_server, HOST, USER, PASSWORD)))

        dump_back = server("msqldump", on_server)
        self.assertEqual(dump.replace(source.encode(), on_server.encode()), dump_back)
        odbcenv.msqladmin("create", target)
        loaded = subprocess.run([os.path.join(BIN, "msql"), target], input=dump_back, capture_output=True)
        self.assertEqual(0, loaded.returncode, loaded.stderr)
        self.assertEqual(original, rows_of("DRIVER={mSQL};DSN=%s" % target))

        # The indexes came along: the unique one refuses a duplicate.
        shape = subprocess.run([os.path.join(BIN, "msql"), target], input=b"\\d every\n",
                               capture_output=True).stdout.decode()
        self.assertIn(" | everyi  | Y      | i      |", shape)
        self.assertIn(" | everyct | N      | c, t   |", shape)

    def test_a_table_larger_than_a_page(self):
        # The rows are read in pages, on each backend: none is lost or repeated at a page's end.
        source, on_server, target = "big%d" % TAG, "bigpg%d" % TAG, "bigback%d" % TAG
        odbcenv.msqladmin("create", source)
        odbcenv.msqladmin("create", target)
        server("msqladmin", "create", on_server)
        script = "create table big (n int, s char(10));\n" + "".join(
            "insert into big values (%d, 'v%d');\n" % (n, n) for n in range(2500))
        script += "delete from big where n = 999;\n"
        subprocess.run([os.path.join(BIN, "msql"), source], input=script.encode(), check=True,
                       stdout=subprocess.DEVNULL)
        dump = subprocess.run([os.path.join(BIN, "msqldump"), source, "big"], check=True,
                              capture_output=True).stdout
        self.assertEqual(2499, dump.count(b"insert into big values"))
        server("msql", on_server, stdin=dump)
        dump_back = server("msqldump", on_server, "big")
        self.assertEqual(dump.replace(source.encode(), on_server.encode()), dump_back)
        subprocess.run([os.path.join(BIN, "msql"), target], input=dump_back, check=True, stdout=subprocess.DEVNULL)
        cn = pyodbc.connect("DRIVER={mSQL};DSN=%s" % target)
        got = [tuple(r) for r in cn.cursor().execute("select n, s from big order by n")]
        cn.close()
        self.assertEqual([(n, "v%d" % n) for n in range(2500) if n != 999], got)

if __name__ == "__main__":
    unittest.main()
