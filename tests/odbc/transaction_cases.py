"""Transactions and arrays of parameters through pyodbc and unixODBC, the same cases on each backend:
test_pyodbc_transactions.py runs them on the embedded engine, test_server_transactions.py on a
PostgreSQL server. A subclass sets CONNECTION_STRING."""
import os
import signal
import subprocess
import sys
import textwrap

import odbcenv  # sets up the private configuration; must come before pyodbc is used

import pyodbc


class TransactionCases(odbcenv.TableTest):
    SCHEMA = (
        "create table people (id int not null, name char(20))",
        "create unique index pid on people (id)",
    )

    def count(self):
        """The rows another connection, in auto-commit mode, sees."""
        other = pyodbc.connect(self.CONNECTION_STRING, autocommit=True)
        try:
            return other.cursor().execute("select count(*) from people").fetchone()[0]
        finally:
            other.close()

    def test_with_connect_rolls_back_and_keeps_the_application_exception(self):
        with self.assertRaises(ZeroDivisionError):
            with pyodbc.connect(self.CONNECTION_STRING) as cn:
                cn.cursor().execute("insert into people values (1, 'ann')")
                cn.cursor().execute("insert into people values (2, 'bob')")
                1 / 0
        self.assertEqual(0, self.count())
        with pyodbc.connect(self.CONNECTION_STRING) as cn:
            cn.cursor().execute("insert into people values (3, 'cy')")
        self.assertEqual(1, self.count())

    def test_uncommitted_rows_are_private_and_gone_after_rollback(self):
        self.cur.execute("insert into people values (1, 'ann')")
        self.assertEqual(1, self.cur.execute("select count(*) from people").fetchone()[0])
        self.assertEqual(0, self.count())
        self.cn.rollback()
        self.assertEqual(0, self.cur.execute("select count(*) from people").fetchone()[0])
        self.cur.execute("insert into people values (2, 'bob')")
        self.cn.commit()
        self.assertEqual(1, self.count())
        # A failing statement undoes itself alone: the transaction goes on.
        self.cur.execute("insert into people values (3, 'cy')")
        with self.assertRaises(pyodbc.IntegrityError):
            self.cur.execute("insert into people values (3, 'dup')")
        self.cur.execute("insert into people values (4, 'dee')")
        self.cn.commit()
        self.assertEqual(3, self.count())

    def test_a_failing_first_statement_leaves_the_transaction_usable(self):
        # The first statement of a transaction fails (a duplicate, then a wrong table, then a
        # syntax error): each time the statements after it run in the transaction, and the
        # commit keeps them; a rollback after such a start undoes what followed.
        self.cur.execute("insert into people values (1, 'ann')")
        self.cn.commit()
        for bad in ("insert into people values (1, 'dup')", "select id from nosuch", "selec id from people"):
            with self.assertRaises(pyodbc.Error):
                self.cur.execute(bad)
            self.cur.execute("insert into people values (2, 'bob')")
            self.assertEqual(2, self.cur.execute("select count(*) from people").fetchone()[0])
            self.assertEqual(1, self.count())
            self.cn.rollback()
            self.assertEqual(1, self.count())
        with self.assertRaises(pyodbc.IntegrityError):
            self.cur.execute("insert into people values (1, 'dup')")
        self.cur.execute("update people set name = 'anna' where id = 1")
        self.cur.execute("insert into people values (3, 'cy')")
        self.cn.commit()
        rows = self.cur.execute("select id, name from people order by id").fetchall()
        self.assertEqual([(1, "anna"), (3, "cy")], [tuple(r) for r in rows])
        # A transaction that ends before any statement ran.
        self.cn.commit()
        self.cn.rollback()
        self.assertEqual(2, self.count())

    def test_rollback_in_autocommit_succeeds_and_undoes_nothing(self):
        cn = pyodbc.connect(self.CONNECTION_STRING, autocommit=True)
        cn.cursor().execute("insert into people values (1, 'ann')")
        cn.rollback()
        cn.commit()
        self.assertEqual(1, self.count())
        # Switching auto-commit on commits the transaction that is open.
        cn.autocommit = False
        cn.cursor().execute("insert into people values (2, 'bob')")
        self.assertEqual(1, self.count())
        cn.autocommit = True
        self.assertEqual(2, self.count())
        cn.close()

    def test_rolled_back_schema_change_leaves_the_catalog_as_it_was(self):
        self.cur.execute("create table extra (n int)")
        self.cur.execute("insert into extra values (1)")
        self.assertEqual(1, self.cur.execute("select count(*) from extra").fetchone()[0])
        self.cur.execute("drop table people")
        self.cn.rollback()
        with self.assertRaises(pyodbc.Error) as caught:
            self.cur.execute("select n from extra")
        self.assertIn("Unknown table", str(caught.exception))
        self.cur.execute("insert into people values (1, 'ann')")
        self.cur.execute("create table extra (n int, m char(4))")
        self.cur.execute("insert into extra values (1, 'x')")
        self.cn.rollback()
        self.assertEqual(0, self.count())

    def test_information_and_isolation(self):
        self.assertEqual(pyodbc.SQL_TC_ALL if hasattr(pyodbc, "SQL_TC_ALL") else 2,
                         self.cn.getinfo(pyodbc.SQL_TXN_CAPABLE))
        self.assertEqual(self.DEFAULT_ISOLATION, self.cn.getinfo(pyodbc.SQL_DEFAULT_TXN_ISOLATION))
        self.assertEqual(self.ISOLATION_OPTIONS, self.cn.getinfo(pyodbc.SQL_TXN_ISOLATION_OPTION))
        # A snapshot: rows another connection commits stay unseen until this transaction ends.
        self.cn.set_attr(pyodbc.SQL_ATTR_TXN_ISOLATION, pyodbc.SQL_TXN_SERIALIZABLE)
        self.assertEqual(0, self.cur.execute("select count(*) from people").fetchone()[0])
        other = pyodbc.connect(self.CONNECTION_STRING, autocommit=True)
        other.cursor().execute("insert into people values (1, 'ann')")
        self.assertEqual(0, self.cur.execute("select count(*) from people").fetchone()[0])
        self.cn.commit()
        self.assertEqual(1, self.cur.execute("select count(*) from people").fetchone()[0])
        other.close()

    def test_disconnect_with_an_open_transaction_is_refused(self):
        # pyodbc rolls back before it disconnects; the driver's own answer is checked in C
        # (odbc_transact.c). Here: closing after a change leaves nothing behind.
        cn = pyodbc.connect(self.CONNECTION_STRING)
        cn.cursor().execute("insert into people values (1, 'ann')")
        cn.close()
        self.assertEqual(0, self.count())

    def test_kill_in_the_middle_of_a_transaction_loses_only_the_uncommitted_rows(self):
        script = textwrap.dedent("""
            import sys, time
            sys.path.insert(0, %r)
            import pyodbc
            cn = pyodbc.connect(%r)
            cur = cn.cursor()
            for i in range(5):
                cur.execute("insert into people values (?, 'kept')", i)
            cn.commit()
            for i in range(5, 12):
                cur.execute("insert into people values (?, 'lost')", i)
            print("ready", flush=True)
            time.sleep(60)
        """ % (os.path.dirname(os.path.abspath(__file__)), self.CONNECTION_STRING))
        child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True,
                                 env=os.environ)
        try:
            self.assertEqual("ready", child.stdout.readline().strip())
            os.kill(child.pid, signal.SIGKILL)
        finally:
            child.wait()
            child.stdout.close()
        self.assertEqual(-signal.SIGKILL, child.returncode)
        rows = self.cur.execute("select id, name from people order by id").fetchall()
        self.assertEqual([(i, "kept") for i in range(5)], [tuple(r) for r in rows])
        # The rows the dead transaction wrote can be written again at once.
        self.cur.execute("insert into people values (5, 'again')")
        self.cn.commit()

    def test_fast_executemany_stores_every_row_and_reports_a_failing_one(self):
        self.cur.fast_executemany = True
        rows = [(i, "name%d" % i) for i in range(60)]
        self.cur.executemany("insert into people values (?, ?)", rows)
        self.cn.commit()
        self.assertEqual(60, self.count())
        got = self.cur.execute("select id, name from people order by id").fetchall()
        self.assertEqual(rows, [tuple(r) for r in got])
        # A duplicate in the middle: the application hears of it, the other rows are stored.
        cn = pyodbc.connect(self.CONNECTION_STRING, autocommit=True)
        cur = cn.cursor()
        cur.fast_executemany = True
        with self.assertRaises(pyodbc.IntegrityError):
            cur.executemany("insert into people values (?, ?)", [(100, "a"), (5, "dup"), (101, "b")])
        self.assertEqual(62, self.count())
        cn.close()
