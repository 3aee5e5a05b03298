"""pyodbc through unixODBC, on both backends: what ODBC 3 applications take for granted. The key,
foreign key and procedure lists answer (empty, with ODBC's columns) through the wide calls; dates
read as text come in ODBC's form and ODBC's form is taken as a date in a literal and in a string
parameter; a text column declared with the type name alone holds long values."""
import ctypes
import datetime
import unittest

import odbcenv  # sets up the private configuration; must come before pyodbc is used

import pyodbc

TARGETS = odbcenv.backends("odbc3")


class Odbc3Test(unittest.TestCase):
    def open(self, connection_string):
        """A cursor on a new connection, without the tables of an earlier run."""
        cn = pyodbc.connect(connection_string, autocommit=True)
        self.addCleanup(cn.close)
        cur = cn.cursor()
        for table in ("t3", "d3"):
            try:
                cur.execute("drop table " + table)
            except pyodbc.Error:
                pass
        return cur

    def test_key_and_procedure_lists_are_empty_sets_of_odbc_columns(self):
        want = {
            "primaryKeys": ["table_cat", "table_schem", "table_name", "column_name", "key_seq", "pk_name"],
            "foreignKeys": ["pktable_cat", "pktable_schem", "pktable_name", "pkcolumn_name", "fktable_cat",
                            "fktable_schem", "fktable_name", "fkcolumn_name", "key_seq", "update_rule",
                            "delete_rule", "fk_name", "pk_name", "deferrability"],
            "procedures": ["procedure_cat", "procedure_schem", "procedure_name", "num_input_params",
                           "num_output_params", "num_result_sets", "remarks", "procedure_type"],
            "procedureColumns": ["procedure_cat", "procedure_schem", "procedure_name", "column_name",
                                 "column_type", "data_type", "type_name", "column_size", "buffer_length",
                                 "decimal_digits", "num_prec_radix", "nullable", "remarks", "column_def",
                                 "sql_data_type", "sql_datetime_sub", "char_octet_length",
                                 "ordinal_position", "is_nullable"],
        }
        for label, connection_string in TARGETS:
            with self.subTest(backend=label):
                cur = self.open(connection_string)
                cur.execute("create table t3 (id int, name char(10))")
                calls = {
                    "primaryKeys": lambda: cur.primaryKeys("t3"),
                    "foreignKeys": lambda: cur.foreignKeys(table="t3"),
                    "procedures": lambda: cur.procedures(),
                    "procedureColumns": lambda: cur.procedureColumns(),
                }
                for name, call in calls.items():
                    rows = call().fetchall()
                    self.assertEqual([], rows, name)
                    self.assertEqual(want[name], [d[0].lower() for d in cur.description], name)

    def test_dates_as_text_are_odbc_text_and_odbc_text_is_a_date(self):
        for label, connection_string in TARGETS:
            with self.subTest(backend=label):
                cur = self.open(connection_string)
                cur.execute("create table d3 (id int, born date, at time, note char(12))")
                cur.execute("insert into d3 values (1, '1999-12-31', '23:59:59', '31-Dec-1999')")
                cur.execute("insert into d3 values (2, ?, ?, ?)", "2000-02-29", "00:00:01", "1999-12-31")
                cur.execute("insert into d3 values (3, '05-Jan-1997', '10:30:00', 'x')")
                cur.execute("insert into d3 values (4, ?, NULL, NULL)", datetime.date(1, 1, 1))
                rows = cur.execute("select id, born, at from d3 order by id").fetchall()
                self.assertEqual([(1, datetime.date(1999, 12, 31), datetime.time(23, 59, 59)),
                                  (2, datetime.date(2000, 2, 29), datetime.time(0, 0, 1)),
                                  (3, datetime.date(1997, 1, 5), datetime.time(10, 30)),
                                  (4, datetime.date(1, 1, 1), None)], [tuple(r) for r in rows])
                # A date column's size is that of ODBC's text of a date.
                self.assertEqual(10, cur.description[1][3])
                # Read as text (SQL_C_CHAR and SQL_C_WCHAR, which pyodbc does not ask for): ODBC's form;
                # a char column holding mSQL's date text keeps it.
                self.assertEqual([("1999-12-31", "23:59:59", "31-Dec-1999"), ("2000-02-29", "00:00:01", "1999-12-31"),
                                  ("1997-01-05", "10:30:00", "x"), ("0001-01-01", None, None)],
                                 CallLevel(connection_string).text_rows("select born, at, note from d3 order by id"))
                # ODBC's form in a condition, as a literal and as a string parameter.
                self.assertEqual(2, cur.execute("select id from d3 where born = '2000-02-29'").fetchval())
                self.assertEqual(1, cur.execute("select id from d3 where born = ?", "1999-12-31").fetchval())
                self.assertEqual(1, cur.execute("update d3 set born = ? where born = '1997-01-05'",
                                                "1997-01-06").rowcount)
                for bad in ("1999-02-29", "1999-12-32", "99-12-31"):
                    with self.assertRaises(pyodbc.DataError, msg=bad) as caught:
                        cur.execute("insert into d3 (id, born) values (9, ?)", bad)
                    self.assertIn("22008", str(caught.exception))

    def test_text_declared_without_a_length_holds_long_values(self):
        for label, connection_string in TARGETS:
            with self.subTest(backend=label):
                cur = self.open(connection_string)
                type_names = {row.data_type: row.type_name for row in cur.getTypeInfo()}
                # The type names of the driver's own list make columns as written.
                cur.execute("create table t3 (a %s, b %s, c %s, d %s)" % (
                    type_names[pyodbc.SQL_LONGVARCHAR], type_names[pyodbc.SQL_CHAR],
                    type_names[pyodbc.SQL_INTEGER], type_names.get(pyodbc.SQL_TYPE_DATE, type_names.get(9))))
                values = ["", "short", "x" * 255, "y" * 256, "\u00e9" * 5000, "z" * 100000]
                for i, value in enumerate(values):
                    cur.execute("insert into t3 values (?, 'c', ?, '2001-01-01')", value, i)
                got = cur.execute("select c, a, b, d from t3 order by c").fetchall()
                self.assertEqual([(i, v, "c", datetime.date(2001, 1, 1)) for i, v in enumerate(values)],
                                 [tuple(r) for r in got])
                with self.assertRaises(pyodbc.Error):
                    cur.execute("insert into t3 (b) values ('cc')")


class CallLevel:
    """The ODBC calls pyodbc makes no use of, through unixODBC's library, on a new connection to the
    database of a pyodbc connection."""
    odbc = ctypes.CDLL("libodbc.so.2")
    H, P, LEN = ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ssize_t
    for name, args in {"SQLAllocHandle": [ctypes.c_short, H, P], "SQLSetEnvAttr": [H, ctypes.c_int, P, ctypes.c_int],
                       "SQLDriverConnect": [H, P, ctypes.c_char_p, ctypes.c_short, P, ctypes.c_short, P,
                                            ctypes.c_ushort],
                       "SQLExecDirect": [H, ctypes.c_char_p, ctypes.c_int], "SQLNumResultCols": [H, P],
                       "SQLFetch": [H], "SQLGetData": [H, ctypes.c_ushort, ctypes.c_short, P, LEN, P],
                       "SQLGetFunctions": [H, ctypes.c_ushort, P], "SQLDisconnect": [H],
                       "SQLFreeHandle": [ctypes.c_short, H]}.items():
        getattr(odbc, name).argtypes = args
        getattr(odbc, name).restype = ctypes.c_short

    def __init__(self, connection_string):
        self.connection_string = connection_string

    def connect(self):
        odbc = self.odbc
        env, dbc = ctypes.c_void_p(), ctypes.c_void_p()
        assert odbc.SQLAllocHandle(1, None, ctypes.byref(env)) == 0
        assert odbc.SQLSetEnvAttr(env, 200, ctypes.c_void_p(3), 0) == 0
        assert odbc.SQLAllocHandle(2, env, ctypes.byref(dbc)) == 0
        cs = self.connection_string.encode()
        rc = odbc.SQLDriverConnect(dbc, None, cs, len(cs), None, 0, None, 0)
        assert rc in (0, 1), rc
        return env, dbc

    def close(self, env, dbc):
        self.odbc.SQLDisconnect(dbc)
        self.odbc.SQLFreeHandle(2, dbc)
        self.odbc.SQLFreeHandle(1, env)

    def text_rows(self, sql):
        """The rows of sql, each value read as SQL_C_CHAR and again as SQL_C_WCHAR (both must agree)."""
        odbc = self.odbc
        env, dbc = self.connect()
        stmt = ctypes.c_void_p()
        assert odbc.SQLAllocHandle(3, dbc, ctypes.byref(stmt)) == 0
        assert odbc.SQLExecDirect(stmt, sql.encode(), len(sql)) == 0
        columns = ctypes.c_short()
        odbc.SQLNumResultCols(stmt, ctypes.byref(columns))
        rows = []
        while odbc.SQLFetch(stmt) == 0:
            row = []
            for i in range(1, columns.value + 1):
                buf = ctypes.create_string_buffer(64)
                cb = ctypes.c_ssize_t()
                assert odbc.SQLGetData(stmt, i, 1, buf, 64, ctypes.byref(cb)) == 0  # SQL_C_CHAR
                char = None if cb.value == -1 else buf.value.decode()
                wbuf = ctypes.create_string_buffer(128)
                assert odbc.SQLGetData(stmt, i, -8, wbuf, 128, ctypes.byref(cb)) == 0  # SQL_C_WCHAR
                wide = None if cb.value == -1 else wbuf.raw[:cb.value].decode("utf-16-le")
                assert char == wide, (char, wide)
                row.append(char)
            rows.append(tuple(row))
        odbc.SQLFreeHandle(3, stmt)
        self.close(env, dbc)
        return rows


class GetFunctionsTest(unittest.TestCase):
    """unixODBC's SQLGetFunctions answers for the catalog functions from the driver."""

    def test_catalog_functions_are_there(self):
        odbc = CallLevel.odbc
        level = CallLevel(TARGETS[0][1])
        env, dbc = level.connect()
        functions = {"SQLColumnPrivileges": 56, "SQLForeignKeys": 60, "SQLPrimaryKeys": 65,
                     "SQLProcedureColumns": 66, "SQLProcedures": 67, "SQLTablePrivileges": 70}
        for name, number in functions.items():
            exists = ctypes.c_ushort(0)
            self.assertEqual(0, odbc.SQLGetFunctions(dbc, number, ctypes.byref(exists)))
            self.assertEqual(1, exists.value, name)
        level.close(env, dbc)


if __name__ == "__main__":
    unittest.main(verbosity=2)
