"""pyodbc through unixODBC: a rollback with nothing to undo succeeds (clients that roll back before
closing, as pools and Node's odbc do, can close); one after a change undoes it, schema changes
included, and a commit keeps what came before it."""
import unittest

import odbcenv  # sets up the private configuration; must come before pyodbc is used

import pyodbc

odbcenv.msqladmin("create", "rollbackdb")
odbcenv.add_dsn("rollbackdb")
CONNECTION_STRING = "DSN=rollbackdb"


class RollbackTest(unittest.TestCase):
    def test_rollback_undoes_what_the_last_commit_did_not_keep(self):
        cn = pyodbc.connect(CONNECTION_STRING)
        cur = cn.cursor()
        cn.rollback()  # nothing done yet
        cur.execute("create table r (id int)")
        cn.rollback()
        with self.assertRaises(pyodbc.Error):
            cur.execute("select id from r")
        cur.execute("create table r (id int)")
        cn.commit()
        cn.rollback()
        cur.execute("insert into r values (1)")
        cn.commit()
        cur.execute("insert into r values (2)")
        cur.execute("delete from r where id = 1")
        cn.rollback()
        self.assertEqual([1], [row[0] for row in cur.execute("select id from r").fetchall()])
        cn.close()


if __name__ == "__main__":
    unittest.main()
