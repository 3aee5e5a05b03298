"""pyodbc through unixODBC: a rollback with nothing to undo succeeds (clients that roll back before
closing, as pools and Node's odbc do, can close); one after a change fails with 58004, and a commit
ends the change."""
import unittest

import odbcenv  # sets up the private configuration; must come before pyodbc is used

import pyodbc

odbcenv.msqladmin("create", "rollbackdb")
odbcenv.add_dsn("rollbackdb")
CONNECTION_STRING = "DSN=rollbackdb"


class RollbackTest(unittest.TestCase):
    def test_rollback_succeeds_until_something_changes(self):
        cn = pyodbc.connect(CONNECTION_STRING)
        cur = cn.cursor()
        cn.rollback()  # nothing done yet
        cur.execute("create table r (id int)")
        with self.assertRaises(pyodbc.Error) as caught:
            cn.rollback()
        self.assertIn("58004", str(caught.exception))
        cn.commit()
        cn.rollback()
        # Selects, and changes that touch no row, change nothing.
        cur.execute("select id from r").fetchall()
        cur.execute("delete from r where id = 7")
        cn.rollback()
        cur.execute("insert into r values (1)")
        with self.assertRaises(pyodbc.Error):
            cn.rollback()
        cn.commit()
        cn.rollback()
        cn.close()


if __name__ == "__main__":
    unittest.main()
