"""pyodbc through the unixODBC driver manager: connecting, parameters of every kind, reading values
back with their Python types, long text, the catalog, views, and errors."""
import datetime
import unittest

import odbcenv  # sets up the private configuration; must come before pyodbc is used

import pyodbc

odbcenv.msqladmin("create", "pyshop")
odbcenv.add_dsn("pyshop")
CONNECTION_STRING = "DRIVER={mSQL};DSN=pyshop"


class PyodbcTest(odbcenv.TableTest):
    CONNECTION_STRING = CONNECTION_STRING
    SCHEMA = (
        "create table people (id int not null, name char(40), score real, born date, "
        "note text(30), at time, big uint, pay money)",
        "create table notes (id int, body text(100))",
    )

    def test_connect_with_a_data_source_name(self):
        cn = pyodbc.connect("DSN=pyshop")
        self.assertEqual("mSQL", cn.getinfo(pyodbc.SQL_DBMS_NAME))
        self.assertEqual("pyshop", cn.getinfo(pyodbc.SQL_DATABASE_NAME))
        cn.close()

    def test_parameters_of_every_kind_round_trip(self):
        insert = "insert into people (id, name, score, born, note, at, big, pay) values (?, ?, ?, ?, ?, ?, ?, ?)"
        rows = [
            (1, "Ann", 2.5, datetime.date(1997, 1, 5), "first", datetime.time(10, 30, 0), 3000000000, 12.5),
            (2, "J\u00f6rg O'Brien \\", -0.1, datetime.date(2024, 2, 29), None, datetime.time(23, 59, 59), 0, -30.04),
            (3, None, None, None, None, None, None, None),
        ]
        # The same prepared statement executed twice in a row, then executemany.
        self.cur.execute(insert, *rows[0])
        self.cur.execute(insert, *rows[1])
        self.cur.executemany(insert, [rows[2]])
        self.cn.commit()
        # Text parameters went out as UTF-16 (pyodbc's default); the driver stores UTF-8, which
        # pyodbc reads back whole once told so (unixODBC's own widening counts bytes as characters).
        self.cn.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8")

        self.cur.execute("select id, name, score, born, note, at, big, pay from people order by id")
        got = [tuple(r) for r in self.cur.fetchall()]
        self.assertEqual(rows, got)
        self.assertIsInstance(got[0][0], int)
        self.assertIsInstance(got[0][2], float)
        self.assertIsInstance(got[0][3], datetime.date)
        self.assertIsInstance(got[0][5], datetime.time)

    def test_utf8_in_both_directions(self):
        self.cn.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8")
        self.cn.setencoding(encoding="utf-8")
        self.cur.execute("insert into people (id, name) values (?, ?)", 7, "\u00e5\u00e4\u00f6 \u20ac")
        self.assertEqual("\u00e5\u00e4\u00f6 \u20ac", self.cur.execute("select name from people where id = 7").fetchval())

    def test_long_text_arrives_whole(self):
        value = "".join(chr(ord("a") + i % 26) for i in range(10000))
        self.cur.execute("delete from notes")
        self.cur.execute("insert into notes values (1, '%s')" % value)
        self.assertEqual(value, self.cur.execute("select body from notes").fetchval())

    def test_rowcount_nextset_and_commit(self):
        self.cur.executemany("insert into people (id) values (?)", [(10,), (11,), (12,)])
        self.cur.execute("update people set name = 'x' where id >= 11")
        self.assertEqual(2, self.cur.rowcount)
        self.cur.execute("select id from people")
        self.assertEqual(3, len(self.cur.fetchall()))
        self.assertFalse(self.cur.nextset())
        self.cn.commit()
        self.cur.execute("delete from people where id = 10")
        self.assertEqual(1, self.cur.rowcount)

    def test_catalog(self):
        tables = {t.table_name: t.table_type for t in self.cur.tables()}
        self.assertEqual("TABLE", tables["people"])
        columns = [(c.column_name, c.type_name) for c in self.cur.columns(table="people")]
        self.assertEqual(("id", "int"), columns[0])
        self.assertEqual(("born", "date"), columns[3])
        self.assertEqual(8, len(columns))

    def test_statistics_and_type_info(self):
        self.cur.execute("create unique index people_id on people (id)")
        self.cur.execute("create index people_name on people (name, born)")
        try:
            indexes = [(r.index_name, r.non_unique, r.ordinal_position, r.column_name)
                       for r in self.cur.statistics("people") if r.index_name]
            self.assertEqual([("people_id", 0, 1, "id"), ("people_name", 1, 1, "name"), ("people_name", 1, 2, "born")],
                             indexes)
        finally:
            self.cur.execute("drop index people_id from people")
            self.cur.execute("drop index people_name from people")
        types = {r.type_name: r.data_type for r in self.cur.getTypeInfo()}
        self.assertEqual({"char", "text", "int", "uint", "real", "money", "date", "time"}, set(types))
        self.assertEqual(4, types["int"])
        self.assertEqual(["date"], [r.type_name for r in self.cur.getTypeInfo(pyodbc.SQL_TYPE_DATE)])

    def test_view_and_positioned_update(self):
        self.cur.executemany("insert into people (id, name) values (?, ?)", [(20, "Eve"), (21, "Max")])
        self.cur.execute("create view pyview as select * from people")
        try:
            self.assertIn("pyview", [t.table_name for t in self.cur.tables(tableType="VIEW")])
            self.assertEqual(2, len(self.cur.execute("select id, name from pyview").fetchall()))
            # pyodbc does not hand out the cursor name; an application writes the same condition.
            self.cur.execute("update pyview set name = 'Maxine' where current of id = 21 AND name >= 'Max' "
                             "AND name <= 'Max'")
            self.assertEqual("Maxine", self.cur.execute("select name from people where id = 21").fetchval())
        finally:
            self.cur.execute("drop view pyview")

    def test_errors_carry_state_and_message(self):
        with self.assertRaises(pyodbc.Error) as caught:
            self.cur.execute("select * from nosuch")
        state, message = caught.exception.args
        self.assertEqual("42S02", state)
        self.assertIn("[mSQL 2.x][SQLExecute] cannot execute (Unknown table \"nosuch\")", message)
        with self.assertRaises(pyodbc.Error) as caught:
            pyodbc.connect("DRIVER={mSQL};DSN=nosuchdb")
        self.assertEqual("08004", caught.exception.args[0])


if __name__ == "__main__":
    unittest.main(verbosity=2)
