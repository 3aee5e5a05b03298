"""Qt's SQL module (QODBC, through PyQt5) over unixODBC: Qt drives the driver through its wide calls
and the attribute calls. Creating a table, inserting with bound values, selecting forward only and
through a QSqlQueryModel, which asks for a static cursor and jumps to count the rows."""
import os
import sys
import unittest

import odbcenv  # sets up the private configuration; must come before Qt loads unixODBC

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
try:
    from PyQt5.QtCore import QCoreApplication
    from PyQt5.QtSql import QSqlDatabase, QSqlQuery, QSqlQueryModel
except ImportError:
    print("skipped: PyQt5.QtSql (python3-pyqt5.qtsql) is not installed")
    sys.exit(77)

APP = QCoreApplication([])
if "QODBC" not in QSqlDatabase.drivers():
    print("skipped: Qt's ODBC driver (libqt5sql5-odbc) is not installed")
    sys.exit(77)

odbcenv.msqladmin("create", "qtshop")
odbcenv.add_dsn("qtshop")

ROWS = [(1, "Ann"), (2, "J\u00f6rg"), (3, "\u65e5\u672c"), (4, "x\U0001F600y"), (5, "O'Brien")]


class QtSqlTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.db = QSqlDatabase.addDatabase("QODBC")
        cls.db.setDatabaseName("DRIVER={mSQL};DSN=qtshop")
        if not cls.db.open():
            raise AssertionError(cls.db.lastError().text())
        query = QSqlQuery(cls.db)
        if not query.exec_("create table people (id int, name char(20))"):
            raise AssertionError(query.lastError().text())
        query.prepare("insert into people values (?, ?)")
        for row_id, name in ROWS:
            query.addBindValue(row_id)
            query.addBindValue(name)
            if not query.exec_():
                raise AssertionError(query.lastError().text())

    def exec_ok(self, query, *args):
        self.assertTrue(query.exec_(*args), query.lastError().text())

    def test_forward_only_select_with_a_bound_value(self):
        query = QSqlQuery(self.db)
        query.setForwardOnly(True)
        query.prepare("select id, name from people where id > ? order by id")
        query.addBindValue(3)
        self.exec_ok(query)
        got = []
        while query.next():
            got.append((query.value(0), query.value(1)))
        self.assertEqual([4, 5], [row_id for row_id, _ in got])
        self.assertEqual("O'Brien", got[1][1])

    def test_bound_text_is_stored_as_given(self):
        query = QSqlQuery(self.db)
        query.setForwardOnly(True)
        for row_id, name in ROWS:
            query.prepare("select id from people where name = ?")
            query.addBindValue(name)
            self.exec_ok(query)
            self.assertTrue(query.next(), name)
            self.assertEqual(row_id, query.value(0))
            self.assertFalse(query.next())

    def test_model_counts_and_reads_rows(self):
        model = QSqlQueryModel()
        model.setQuery("select id, name from people order by id", self.db)
        self.assertEqual("", model.lastError().text())
        self.assertEqual(len(ROWS), model.rowCount())
        self.assertEqual(["id", "name"], [model.headerData(c, 1) for c in range(2)])
        self.assertEqual([r[0] for r in ROWS], [model.data(model.index(r, 0)) for r in range(len(ROWS))])
        # Every name reads back as stored, whatever its characters.
        self.assertEqual([r[1] for r in ROWS], [model.data(model.index(r, 1)) for r in range(len(ROWS))])


if __name__ == "__main__":
    unittest.main(verbosity=2)
