"""pyodbc through unixODBC against the PostgreSQL server path: parameters and types, several threads
with connections of their own, a password in the connection string, a wrong password refused, a
connection the server ends. Fails when no server is named in QUELMINT_PG_HOST."""
import datetime
import os
import subprocess
import sys
import threading
import unittest

import odbcenv  # sets up the private configuration; must come before pyodbc is used

import pyodbc

if not os.environ.get("QUELMINT_PG_HOST"):
    print("no PostgreSQL server named in QUELMINT_PG_HOST (run under scripts/pgcluster run)", file=sys.stderr)
    sys.exit(1)

HOST = "%s:%s" % (os.environ["QUELMINT_PG_HOST"], os.environ["QUELMINT_PG_PORT"])
USER = os.environ["QUELMINT_PG_USER"]
DB = "py%d" % os.getpid()
os.environ["PGPASSWORD"] = os.environ["QUELMINT_PG_PASSWORD"]
odbcenv.msqladmin("-h", HOST, "-u", USER, "create", DB)
CONNECTION_STRING = "DRIVER={mSQL};DSN=%s@%s;UID=%s" % (DB, HOST, USER)


class ServerPyodbcTest(odbcenv.TableTest):
    CONNECTION_STRING = CONNECTION_STRING
    SCHEMA = (
        "create table people (id int not null, name char(40), score real, born date, at time, pay money)",
        "create unique index pid on people (id)",
    )

    def test_parameters_round_trip(self):
        self.cur.execute("insert into people values (?, ?, ?, ?, ?, ?)", 1, "O'Hara", 2.5,
                         datetime.date(1997, 1, 5), datetime.time(9, 5, 0), "10.25")
        self.cur.execute("insert into people (id, name) values (?, ?)", 2, None)
        rows = self.cur.execute("select id, name, score, born, at, pay from people order by id").fetchall()
        self.assertEqual((1, "O'Hara", 2.5, datetime.date(1997, 1, 5), datetime.time(9, 5), "10.25"),
                         tuple(rows[0][:5]) + (str(rows[0][5]),))
        self.assertEqual((2, None), (rows[1][0], rows[1][1]))
        self.assertEqual(1, self.cur.execute("select count(*) from people where name like 'O\\'%'").fetchone()[0])

    def test_errors_carry_mSQL_words(self):
        self.cur.execute("insert into people (id) values (1)")
        with self.assertRaises(pyodbc.Error) as caught:
            self.cur.execute("insert into people (id) values (1)")
        self.assertIn("Non unique value for unique index", str(caught.exception))
        with self.assertRaises(pyodbc.Error) as caught:
            self.cur.execute("select * from nowhere")
        self.assertIn('Unknown table "nowhere"', str(caught.exception))

    def test_threads_with_connections_of_their_own(self):
        errors = []

        def work(base):
            try:
                cn = pyodbc.connect(CONNECTION_STRING)
                cur = cn.cursor()
                for i in range(20):
                    cur.execute("insert into people (id, name) values (?, ?)", base + i, "t")
                cn.commit()
                cn.close()
            except pyodbc.Error as e:
                errors.append(e)

        threads = [threading.Thread(target=work, args=(1000 * (t + 1),)) for t in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual([], errors)
        self.assertEqual(160, self.cur.execute("select count(*) from people where name = 't'").fetchone()[0])

    def test_a_wrong_password_is_refused(self):
        saved = os.environ["PGPASSWORD"]
        os.environ["PGPASSWORD"] = "Wr0ngSecret"
        try:
            with self.assertRaises(pyodbc.Error) as caught:
                pyodbc.connect(CONNECTION_STRING)
        finally:
            os.environ["PGPASSWORD"] = saved
        text = str(caught.exception)
        self.assertIn("28000", text)
        self.assertIn("Access to database denied", text)
        self.assertNotIn("Wr0ngSecret", text)

    def test_a_password_in_the_connection_string(self):
        saved = os.environ.pop("PGPASSWORD")
        try:
            password = os.environ["QUELMINT_PG_PASSWORD"]
            cn = pyodbc.connect("DRIVER={mSQL};DSN=%s@%s;UID=%s/%s" % (DB, HOST, USER, password))
            self.assertEqual(0, cn.cursor().execute("select count(*) from people").fetchone()[0])
            cn.close()
            with self.assertRaises(pyodbc.Error) as caught:
                pyodbc.connect("DRIVER={mSQL};DSN=%s@%s;UID=%s/Wr0ngSecret" % (DB, HOST, USER))
            self.assertIn("Access to database denied", str(caught.exception))
            self.assertNotIn("Wr0ngSecret", str(caught.exception))
        finally:
            os.environ["PGPASSWORD"] = saved

    def test_a_connection_the_server_ends_fails_with_08S01(self):
        self.cur.execute("insert into people (id, name) values (7, 'kept')")
        self.cn.commit()
        sql = ("select count(pg_terminate_backend(pid)) from pg_stat_activity "
               "where datname = '%s' and pid <> pg_backend_pid()" % DB)
        # psql runs without the sanitizer run-time this test may have been started with.
        env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "ASAN_OPTIONS")}
        subprocess.run(["psql", "-h", os.environ["QUELMINT_PG_SOCKET"], "-p", os.environ["QUELMINT_PG_PORT"],
                        "-U", os.environ["QUELMINT_PG_ADMIN"], "-d", DB, "-qAtc", sql],
                       check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL, env=env, timeout=60)
        with self.assertRaises(pyodbc.Error) as caught:
            self.cur.execute("select name from people where id = 7").fetchall()
        self.assertIn("08S01", str(caught.exception))
        self.cn.close()
        self.cn = pyodbc.connect(CONNECTION_STRING)
        self.cur = self.cn.cursor()
        self.assertEqual("kept", self.cur.execute("select name from people where id = 7").fetchone()[0])


if __name__ == "__main__":
    unittest.main()
