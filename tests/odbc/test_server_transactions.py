"""Transactions and arrays of parameters on the PostgreSQL server path through pyodbc
(transaction_cases.py), and its isolation levels. Fails when no server is named in QUELMINT_PG_HOST."""
import os
import sys
import unittest

import odbcenv  # sets up the private configuration; must come before pyodbc is used

import pyodbc

from transaction_cases import TransactionCases

if not os.environ.get("QUELMINT_PG_HOST"):
    sys.exit("no PostgreSQL server named in QUELMINT_PG_HOST (run under scripts/pgcluster run)")

HOST = "%s:%s" % (os.environ["QUELMINT_PG_HOST"], os.environ["QUELMINT_PG_PORT"])
USER = os.environ["QUELMINT_PG_USER"]
DB = "tx%d" % os.getpid()
os.environ["PGPASSWORD"] = os.environ["QUELMINT_PG_PASSWORD"]
odbcenv.msqladmin("-h", HOST, "-u", USER, "create", DB)


class ServerTransactionTest(TransactionCases):
    CONNECTION_STRING = "DRIVER={mSQL};DSN=%s@%s;UID=%s" % (DB, HOST, USER)
    DEFAULT_ISOLATION = pyodbc.SQL_TXN_READ_COMMITTED
    ISOLATION_OPTIONS = (pyodbc.SQL_TXN_READ_COMMITTED | pyodbc.SQL_TXN_REPEATABLE_READ |
                         pyodbc.SQL_TXN_SERIALIZABLE)

    def test_read_committed_sees_what_others_commit(self):
        self.assertEqual(0, self.cur.execute("select count(*) from people").fetchone()[0])
        other = pyodbc.connect(self.CONNECTION_STRING, autocommit=True)
        other.cursor().execute("insert into people values (1, 'ann')")
        self.assertEqual(1, self.cur.execute("select count(*) from people").fetchone()[0])
        self.cn.commit()
        # Read uncommitted is given as read committed; no level changes inside a transaction.
        self.cn.set_attr(pyodbc.SQL_ATTR_TXN_ISOLATION, pyodbc.SQL_TXN_READ_UNCOMMITTED)
        self.cur.execute("select count(*) from people").fetchone()
        with self.assertRaises(pyodbc.Error):
            self.cn.set_attr(pyodbc.SQL_ATTR_TXN_ISOLATION, pyodbc.SQL_TXN_REPEATABLE_READ)
        other.close()

    def test_a_schema_change_by_another_client_inside_a_transaction(self):
        self.cur.execute("insert into people values (1, 'ann')")
        other = pyodbc.connect(self.CONNECTION_STRING, autocommit=True)
        other.cursor().execute("create table side (n int)")
        # The statement translated before the change runs again on the new schema, in the same
        # transaction.
        self.cur.execute("insert into people values (2, 'bob')")
        self.assertEqual(0, self.cur.execute("select count(*) from side").fetchone()[0])
        self.cn.commit()
        self.assertEqual(2, self.count())
        other.cursor().execute("drop table side")
        other.close()


del TransactionCases  # run by its subclass only

if __name__ == "__main__":
    unittest.main()
