"""pyodbc through unixODBC, on both backends: forward-only results read as they are fetched. Another
cursor of the same connection runs statements and commits between two fetches of an open result,
which still gives every row left; a result closed midway lets its table go; values keep their
types; the row count of a SELECT is not known before its rows are fetched."""
import unittest

import odbcenv  # sets up the private configuration; must come before pyodbc is used

import pyodbc

TARGETS = odbcenv.backends("stream")
ROWS = 500


class StreamTest(unittest.TestCase):
    def open(self, connection_string, autocommit=True):
        """A connection with table s of ROWS rows (id, name, price, note: NULL on every seventh)."""
        cn = pyodbc.connect(connection_string, autocommit=True)
        self.addCleanup(cn.close)
        cur = cn.cursor()
        for table in ("s", "s2"):
            try:
                cur.execute("drop table " + table)
            except pyodbc.Error:
                pass
        cur.execute("create table s (id int, name char(12), price real, note char(8))")
        cur.executemany("insert into s values (?, ?, ?, ?)",
                        [(i, "n%d" % i, i / 10, None if i % 7 == 0 else "x") for i in range(1, ROWS + 1)])
        cn.autocommit = autocommit
        return cn

    def expect_rows(self, rows, first):
        self.assertEqual([r.id for r in rows], list(range(first, first + len(rows))))
        for r in rows:
            self.assertEqual((r.name, r.price, r.note), ("n%d" % r.id, r.id / 10, None if r.id % 7 == 0 else "x"))

    def test_other_cursor_runs_and_commits_between_fetches(self):
        for label, connection_string in TARGETS:
            with self.subTest(backend=label):
                cn = self.open(connection_string, autocommit=False)
                reader, other = cn.cursor(), cn.cursor()
                other.execute("insert into s values (?, ?, ?, ?)", ROWS + 1, "n%d" % (ROWS + 1), (ROWS + 1) / 10, "x")
                reader.execute("select id, name, price, note from s order by id")
                head = [reader.fetchone() for _ in range(10)]
                self.expect_rows(head, 1)
                self.assertEqual(other.execute("select count(*) from s").fetchone()[0], ROWS + 1)
                cn.commit()
                other.execute("create table s2 (a int)")
                other.execute("insert into s2 values (1)")
                cn.rollback()
                self.expect_rows(head[-1:], 10)  # the current row is still there
                rest = reader.fetchall()
                self.expect_rows(rest, 11)
                self.assertEqual(len(rest), ROWS + 1 - 10)
                self.assertIsNone(reader.fetchone())
                # The insert was committed, the table made after the commit was rolled back.
                self.assertEqual(other.execute("select count(*) from s").fetchone()[0], ROWS + 1)
                with self.assertRaises(pyodbc.Error):
                    other.execute("select a from s2")

    def test_result_closed_midway_lets_its_table_go(self):
        for label, connection_string in TARGETS:
            with self.subTest(backend=label):
                cn = self.open(connection_string)
                reader = cn.cursor()
                reader.execute("select id from s")
                self.assertIsNotNone(reader.fetchone())
                reader.close()
                cur = cn.cursor()
                cur.execute("drop table s")
                with self.assertRaises(pyodbc.Error):
                    cur.execute("select id from s")

    def test_row_count_and_types(self):
        for label, connection_string in TARGETS:
            with self.subTest(backend=label):
                cn = self.open(connection_string)
                cur = cn.cursor()
                cur.execute("select id, name, price, note from s where id <= 30 order by id")
                if label == "embedded":
                    self.assertEqual(cur.rowcount, -1)  # not known before the rows are read
                rows = cur.fetchall()
                self.expect_rows(rows, 1)
                self.assertEqual(len(rows), 30)
                self.assertIsInstance(rows[0].id, int)
                self.assertIsInstance(rows[0].price, float)
                self.assertEqual(cur.execute("update s set note = 'y' where id <= 3").rowcount, 3)
                # The same statement run again before its last row gives its rows from the start.
                cur.execute("select id from s order by id")
                cur.fetchone()
                cur.execute("select id from s order by id")
                self.assertEqual([r.id for r in cur.fetchmany(3)], [1, 2, 3])


if __name__ == "__main__":
    unittest.main()
