"""pyodbc through unixODBC without setdecoding or setencoding: statement text, parameters and error
messages carry any text, as pyodbc sends and reads them through the driver's wide calls."""
import unittest

import odbcenv  # sets up the private configuration; must come before pyodbc is used

import pyodbc

odbcenv.msqladmin("create", "unishop")
odbcenv.add_dsn("unishop")
CONNECTION_STRING = "DRIVER={mSQL};DSN=unishop"

VALUES = ["J\u00f6rg", "\u65e5\u672c", "x\U0001F600y", "\u00e9\u20ac" * 2000]


class UnicodeTest(odbcenv.TableTest):
    CONNECTION_STRING = CONNECTION_STRING
    SCHEMA = (
        "create table people (id int, name text(10))",
    )

    def count(self, sql, *params):
        return self.cur.execute(sql, *params).fetchone()[0]

    def test_text_in_statements_and_parameters_is_stored_the_same(self):
        # Each value once in the statement text and once as a parameter: both reach the server as
        # the same UTF-8, so each matches the other in a condition written either way.
        for i, value in enumerate(VALUES):
            self.cur.execute("insert into people values (%d, '%s')" % (2 * i, value))
            self.cur.execute("insert into people values (?, ?)", 2 * i + 1, value)
        for i, value in enumerate(VALUES):
            self.assertEqual([2 * i, 2 * i + 1], [r[0] for r in self.cur.execute(
                "select id from people where name = ? order by id", value).fetchall()])
            self.assertEqual([2 * i, 2 * i + 1], [r[0] for r in self.cur.execute(
                "select id from people where name = '%s' order by id" % value).fetchall()])
        # A value that differs in one character past the first byte of a character matches nothing.
        self.assertEqual(0, self.count("select count(*) from people where name = ?", "J\u00f5rg"))

    def test_values_read_back_with_the_default_decoding_are_the_values_sent(self):
        # pyodbc reads text columns as SQL_C_WCHAR: every value comes back whole, however long,
        # with no stray characters at its end.
        for i, value in enumerate(VALUES):
            self.cur.execute("insert into people values (?, ?)", i, value)
        self.assertEqual(VALUES, [r[0] for r in self.cur.execute("select name from people order by id")])
        self.assertEqual(VALUES[0], self.count("select name from people where id = 0"))

    def test_values_read_back_with_a_narrow_buffer_are_the_utf8_sent(self):
        self.cur.execute("insert into people values (1, ?)", VALUES[2])
        self.cur.execute("select name from people")
        # Read as SQL_C_CHAR bytes (pyodbc's "raw" view of the column): exactly the UTF-8 of the value.
        self.cn.setdecoding(pyodbc.SQL_CHAR, encoding="latin1")
        self.assertEqual(VALUES[2].encode("utf-8"), self.cur.fetchone()[0].encode("latin1"))

    def test_error_messages_keep_their_characters(self):
        with self.assertRaises(pyodbc.ProgrammingError) as raised:
            self.cur.execute("select * from people where \u00e4\u00f6 = 1")
        self.assertIn('near "\u00e4")', str(raised.exception))
        self.assertEqual("42000", raised.exception.args[0])  # the driver's 37000 as ODBC 3 names it

    def test_catalog_and_description_names(self):
        self.cur.execute("select id, name from people")
        self.assertEqual(["id", "name"], [d[0] for d in self.cur.description])
        self.assertIn("people", [r.table_name for r in self.cur.tables()])
        self.assertEqual(["id", "name"], [r.column_name for r in self.cur.columns(table="people")])
        self.assertEqual("unishop", self.cn.getinfo(pyodbc.SQL_DATABASE_NAME))


if __name__ == "__main__":
    unittest.main(verbosity=2)
