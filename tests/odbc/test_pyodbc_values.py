"""pyodbc through unixODBC: what hostile values, comments and view names can do to a statement
(nothing but be stored), data at execution of long values, and the error classes pyodbc raises for
the SQLSTATEs the driver reports."""
import unittest

import odbcenv  # sets up the private configuration; must come before pyodbc is used

import pyodbc

odbcenv.msqladmin("create", "pyvalues")
odbcenv.add_dsn("pyvalues")
CONNECTION_STRING = "DRIVER={mSQL};DSN=pyvalues"

HOSTILE = [
    "it's", "'", "''", 'say "hi"', "back\\slash\\", "\\'", "100%", "%s %d %g %?", "what?", "? ?",
    "# not a comment", "line1\nline2", "\nor 1=1 #", "x' or '1'='1", "'; delete from hostile; #",
    "\u00e9 \u00fc \u65e5\u672c", "vt", "select * from vt",
]
INVALID_UTF8 = [b"\xff\xfe", b"a\xc3", b"\x80'\x80"]


class HostileValuesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cn = pyodbc.connect(CONNECTION_STRING)
        cur = cn.cursor()
        cur.execute("create table hostile (id int, c char(60), t text(20))")
        cur.execute("create table vb (id int, c char(60))")
        cn.commit()
        cn.close()

    def setUp(self):
        self.cn = pyodbc.connect(CONNECTION_STRING)
        # The stored bytes, one character per byte, whatever they are.
        self.cn.setdecoding(pyodbc.SQL_CHAR, encoding="latin-1")
        self.cur = self.cn.cursor()
        self.cur.execute("delete from hostile")
        self.cur.executemany("insert into hostile values (?, ?, ?)",
                             [(1, "a", "a"), (2, "", ""), (3, "keep", "keep")])

    def tearDown(self):
        self.cn.close()

    def rows(self):
        return [(r[0], r[1].encode("latin-1") if r[1] is not None else None,
                 r[2].encode("latin-1") if r[2] is not None else None)
                for r in self.cur.execute("select id, c, t from hostile order by id").fetchall()]

    BASE = [(1, b"a", b"a"), (2, b"", b""), (3, b"keep", b"keep")]

    def check_round_trip(self, value, stored):
        self.cur.execute("insert into hostile values (10, ?, ?)", value, value)
        self.assertEqual(1, self.cur.rowcount)
        self.assertEqual(self.BASE + [(10, stored, stored)], self.rows())
        self.cur.execute("update hostile set t = ? where c = ?", "changed", value)
        self.assertEqual(1, self.cur.rowcount)
        self.assertEqual(self.BASE + [(10, stored, b"changed")], self.rows())
        self.cur.execute("delete from hostile where c = ?", value)
        self.assertEqual(1, self.cur.rowcount)
        self.assertEqual(self.BASE, self.rows())

    def test_hostile_text_is_stored_as_given_and_touches_only_its_row(self):
        for value in HOSTILE:
            with self.subTest(value=value):
                self.check_round_trip(value, value.encode("utf-8"))

    def test_invalid_utf8_bytes_are_stored_as_given(self):
        for value in INVALID_UTF8:
            with self.subTest(value=value):
                self.check_round_trip(value, value)

    def test_zero_bytes_are_refused_and_change_nothing(self):
        for value in ["\0secret", "a\0zzz", b"a\0zzz"]:
            with self.subTest(value=value):
                with self.assertRaises(pyodbc.DataError) as caught:
                    self.cur.execute("update hostile set t = 'x' where c = ?", value)
                self.assertIn("zero byte", caught.exception.args[1])
                with self.assertRaises(pyodbc.DataError):
                    self.cur.execute("delete from hostile where c = ?", value)
                self.assertEqual(self.BASE, self.rows())

    def test_long_values_go_whole(self):
        value = "".join(chr(ord("a") + i % 26) for i in range(200 * 1024 - 3)) + "'\\%"
        self.cur.execute("insert into hostile values (11, 'long', ?)", value)
        self.assertEqual(value, self.cur.execute("select t from hostile where id = 11").fetchval())
        self.cur.execute("delete from hostile where t = ?", value)
        self.assertEqual(1, self.cur.rowcount)
        self.assertEqual(self.BASE, self.rows())

    def test_comments_hold_no_markers_and_no_literals(self):
        with self.assertRaises(pyodbc.ProgrammingError):  # no marker to take the value
            self.cur.execute("delete from hostile where id = 1 # reason: ?", "\nor 1=1 #")
        self.cur.execute("delete from hostile where id = 1 # reason: ?")
        self.assertEqual(1, self.cur.rowcount)
        self.cur.execute("update hostile set c = 'MixedCase' where id = 2")
        self.assertEqual(2, self.cur.execute("select id from hostile where c = 'MixedCase' # it's").fetchval())
        self.cur.execute("update hostile set t = ? # it's ?\nwhere id = ? # and ?", "a?b", 3)
        self.assertEqual([(2, b"MixedCase", b""), (3, b"keep", b"a?b")], self.rows())

    def test_view_names_match_only_where_tables_are_named(self):
        self.cur.execute("delete from vb")
        self.cur.execute("create view vt as select * from vb")
        try:
            self.cur.execute("insert into hostile values (12, 'see vt here', ?)", "vt")
            self.cur.execute("insert into vt values (1, 'see vt here')")
            self.assertEqual([(12, b"see vt here", b"vt")], self.rows()[3:])
            self.assertEqual("see vt here", self.cur.execute("select c from vb").fetchval())
            self.cur.execute("update vt set c = ? where id = 1", "from vt")
            self.assertEqual("from vt", self.cur.execute("select c from vt").fetchval())
        finally:
            self.cur.execute("drop view vt")


class ErrorClassTest(unittest.TestCase):
    def setUp(self):
        self.cn = pyodbc.connect(CONNECTION_STRING)
        self.cur = self.cn.cursor()

    def tearDown(self):
        self.cn.close()

    def test_states_give_pyodbc_its_error_classes(self):
        self.cur.execute("create table uniq (id int not null, d date)")
        self.cur.execute("create unique index uniq_id on uniq (id)")
        self.cur.execute("insert into uniq values (1, '05-Jan-1997')")
        cases = [
            ("select from where", pyodbc.ProgrammingError, "42000"),
            ("select * from nosuch", pyodbc.ProgrammingError, "42S02"),
            ("select nosuch from uniq", pyodbc.ProgrammingError, "42S22"),
            ("insert into uniq values (1, '06-Jan-1997')", pyodbc.IntegrityError, "23000"),
            ("insert into uniq values (NULL, '06-Jan-1997')", pyodbc.IntegrityError, "23000"),
            ("insert into uniq values ('text', '06-Jan-1997')", pyodbc.DataError, "22"),
        ]
        for text, kind, state in cases:
            with self.subTest(text=text):
                with self.assertRaises(kind) as caught:
                    self.cur.execute(text)
                self.assertTrue(caught.exception.args[0].startswith(state), caught.exception.args)
                self.assertIn("[SQLExecute] cannot execute (", caught.exception.args[1])
        self.assertEqual(1, self.cur.execute("select id from uniq").fetchval())

    def test_dates_times_and_money_beyond_their_text_forms_are_refused(self):
        self.cur.execute("create table ranges (id int, d date, t time, m money)")
        self.cur.execute("insert into ranges values (1, '05-Jan-1997', '10:00:00', 1.50)")
        cases = [
            ("update ranges set d = d - d + 9223372036854775807", "22008", "Invalid date format"),
            ("update ranges set t = t + 100000", "22008", "Invalid time format"),
            ("update ranges set m = m * 100000000000000000000.0", "22003", 'Value for "m" is out of range'),
        ]
        for text, state, words in cases:
            with self.subTest(text=text):
                with self.assertRaises(pyodbc.DataError) as caught:
                    self.cur.execute(text)
                self.assertTrue(caught.exception.args[0].startswith(state), caught.exception.args)
                self.assertIn(words, caught.exception.args[1])
        self.assertEqual(1, self.cur.execute("select count(*) from ranges where d = '05-Jan-1997' and "
                                             "t = '10:00:00' and m = 1.50").fetchval())


if __name__ == "__main__":
    unittest.main(verbosity=2)
