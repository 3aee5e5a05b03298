"""Qt's SQL module (QODBC, through PyQt5) over unixODBC: Qt drives the driver through its wide calls
and the attribute calls. Creating a table, inserting with bound values, selecting forward only and
through a QSqlQueryModel, which asks for a static cursor and jumps to count the rows; moving a
scrollable query back and forth; editing and deleting rows of a table without a key through a
QSqlTableModel, on both backends."""
import os
import sys
import unittest

import odbcenv  # sets up the private configuration; must come before Qt loads unixODBC

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
try:
    from PyQt5.QtCore import QCoreApplication, QDate
    from PyQt5.QtSql import QSqlDatabase, QSqlQuery, QSqlQueryModel, QSqlTableModel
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



class QtScrollAndEditTest(unittest.TestCase):
    """On each backend: a table qm without a key (mSQL has none to offer), with a date column."""

    ROWS = [(1, "ann", QDate(1999, 12, 31)), (2, "bob", QDate(2000, 2, 29)), (3, "cy", None),
            (4, "ann", QDate(1999, 12, 31))]

    @classmethod
    def setUpClass(cls):
        cls.dbs = []
        for label, connection_string in odbcenv.backends("qtedit"):
            db = QSqlDatabase.addDatabase("QODBC", "edit-" + label)
            db.setDatabaseName(connection_string)
            if not db.open():
                raise AssertionError(label + ": " + db.lastError().text())
            cls.dbs.append((label, db))

    def setUp(self):
        for label, db in self.dbs:
            query = QSqlQuery(db)
            query.exec_("drop table qm")
            self.assertTrue(query.exec_("create table qm (id int, name char(20), born date)"),
                            query.lastError().text())
            query.prepare("insert into qm values (?, ?, ?)")
            for row in self.ROWS:
                for value in row:
                    query.addBindValue(value)
                self.assertTrue(query.exec_(), label + ": " + query.lastError().text())

    def stored(self, db):
        query = QSqlQuery(db)
        query.setForwardOnly(True)
        self.assertTrue(query.exec_("select id, name, born from qm order by id"), query.lastError().text())
        rows = []
        while query.next():
            born = query.value(2)
            rows.append((query.value(0), query.value(1), born.toString("yyyy-MM-dd") if born else None))
        return rows

    def test_scrollable_query_moves_to_the_last_row_and_back(self):
        for label, db in self.dbs:
            with self.subTest(backend=label):
                query = QSqlQuery(db)
                self.assertTrue(query.exec_("select id from qm order by id"), query.lastError().text())
                self.assertTrue(query.last(), query.lastError().text())
                self.assertEqual((3, 4), (query.at(), query.value(0)))
                self.assertTrue(query.previous())
                self.assertEqual((2, 3), (query.at(), query.value(0)))
                self.assertTrue(query.seek(0))
                self.assertEqual((0, 1), (query.at(), query.value(0)))
                self.assertFalse(query.previous())
                self.assertTrue(query.last())
                self.assertEqual(4, query.value(0))
                self.assertEqual(4, query.size() if query.size() >= 0 else query.at() + 1)

    def test_table_model_edits_and_deletes_rows_of_a_table_without_a_key(self):
        for label, db in self.dbs:
            with self.subTest(backend=label):
                model = QSqlTableModel(None, db)
                model.setTable("qm")
                model.setEditStrategy(QSqlTableModel.OnManualSubmit)
                model.setSort(0, 0)
                self.assertTrue(model.select(), model.lastError().text())
                self.assertEqual(4, model.rowCount())
                # Rows 1 and 4 differ only in their id: the update names exactly one of them.
                self.assertTrue(model.setData(model.index(0, 1), "anna"))
                self.assertTrue(model.submitAll(), model.lastError().text())
                self.assertEqual([(1, "anna", "1999-12-31"), (2, "bob", "2000-02-29"), (3, "cy", None),
                                  (4, "ann", "1999-12-31")], self.stored(db))
                # A row with a NULL date, then a date changed through the model.
                self.assertTrue(model.setData(model.index(2, 1), "cyd"))
                self.assertTrue(model.setData(model.index(1, 2), QDate(2001, 3, 1)))
                self.assertTrue(model.submitAll(), model.lastError().text())
                self.assertEqual([(1, "anna", "1999-12-31"), (2, "bob", "2001-03-01"), (3, "cyd", None),
                                  (4, "ann", "1999-12-31")], self.stored(db))
                self.assertTrue(model.removeRows(3, 1))
                self.assertTrue(model.submitAll(), model.lastError().text())
                self.assertEqual([(1, "anna", "1999-12-31"), (2, "bob", "2001-03-01"), (3, "cyd", None)],
                                 self.stored(db))
                self.assertEqual(3, model.rowCount())


if __name__ == "__main__":
    unittest.main(verbosity=2)
