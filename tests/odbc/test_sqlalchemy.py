"""SQLAlchemy 1.4 (Core, 2.0-style engine) over pyodbc through unixODBC, on the embedded engine and on
a PostgreSQL server: engine.begin() keeps the block's rows on success; when the block raises, the
application's own exception is the one that propagates and the block's rows and tables are gone;
a connection handed back to SQLAlchemy's pool without a commit comes out of it clean.

No SQLAlchemy dialect speaks this SQL, so the test uses SQLAlchemy's generic dialect with its pyodbc
connector and connects through a creator function, as an application on an unlisted database does."""
import unittest

import odbcenv  # sets up the private configuration; must come before pyodbc is used

import pyodbc
import sqlalchemy
from sqlalchemy import column, insert, table, text
from sqlalchemy.connectors.pyodbc import PyODBCConnector
from sqlalchemy.dialects import registry
from sqlalchemy.engine.default import DefaultDialect


class GenericPyodbcDialect(PyODBCConnector, DefaultDialect):
    """SQLAlchemy's generic SQL compiler over pyodbc: plain INSERT/SELECT text, qmark parameters."""
    name = "generic"
    supports_statement_cache = True


registry.register("generic.pyodbc", __name__, "GenericPyodbcDialect")

TARGETS = odbcenv.backends("sqladb")
people = table("people", column("id"), column("name"))


class AppError(Exception):
    """Raised by the application inside a transaction block."""


class SQLAlchemyTransactionTest(unittest.TestCase):
    def engines(self):
        """(label, engine, raw connection string) on each backend, each with a fresh people table."""
        for label, dsn in TARGETS:
            cn = pyodbc.connect(dsn, autocommit=True)
            if self.has_table(cn, "people"):
                cn.cursor().execute("drop table people")
            cn.cursor().execute("create table people (id int not null, name char(20))")
            cn.cursor().execute("create unique index pid on people (id)")
            cn.close()
            engine = sqlalchemy.create_engine("generic+pyodbc://", creator=lambda dsn=dsn: pyodbc.connect(dsn),
                                              future=True)
            yield label, engine, dsn
            engine.dispose()

    @staticmethod
    def has_table(cn, name):
        return any(row.table_name == name for row in cn.cursor().tables(tableType="TABLE"))

    @staticmethod
    def committed(dsn, sql="select id, name from people order by id"):
        """What another connection, in auto-commit mode, sees."""
        cn = pyodbc.connect(dsn, autocommit=True)
        try:
            return [tuple(row) for row in cn.cursor().execute(sql).fetchall()]
        finally:
            cn.close()

    def test_begin_commits_the_block_on_success(self):
        for label, engine, dsn in self.engines():
            with self.subTest(label):
                with engine.begin() as conn:
                    conn.execute(insert(people), [{"id": 1, "name": "ann"}, {"id": 2, "name": "bob"}])
                    conn.execute(text("update people set name = :n where id = :i"), {"n": "bo", "i": 2})
                    # The block reads its own writes before the commit; others do not see them yet.
                    self.assertEqual([(1, "ann"), (2, "bo")],
                                     [tuple(r) for r in conn.execute(text("select id, name from people order by id"))])
                    self.assertEqual([], self.committed(dsn))
                self.assertEqual([(1, "ann"), (2, "bo")], self.committed(dsn))

    def test_begin_rolls_back_and_the_application_exception_propagates(self):
        for label, engine, dsn in self.engines():
            with self.subTest(label):
                with engine.begin() as conn:
                    conn.execute(insert(people), {"id": 1, "name": "kept"})
                with self.assertRaises(AppError) as caught:
                    with engine.begin() as conn:
                        conn.execute(insert(people), [{"id": 2, "name": "lost"}, {"id": 3, "name": "lost"}])
                        conn.execute(text("delete from people where id = 1"))
                        conn.execute(text("create table scratch (n int)"))
                        conn.execute(text("insert into scratch values (1)"))
                        raise AppError("the application's own failure")
                self.assertEqual("the application's own failure", str(caught.exception))
                self.assertEqual([(1, "kept")], self.committed(dsn))
                cn = pyodbc.connect(dsn, autocommit=True)
                self.assertFalse(self.has_table(cn, "scratch"), "a table made in the rolled-back block is left")
                cn.close()
                # The pooled connection that rolled back serves the next block normally.
                with engine.begin() as conn:
                    conn.execute(insert(people), {"id": 2, "name": "again"})
                self.assertEqual([(1, "kept"), (2, "again")], self.committed(dsn))

    def test_a_failing_statement_in_the_block_propagates_as_itself(self):
        for label, engine, dsn in self.engines():
            with self.subTest(label):
                with self.assertRaises(sqlalchemy.exc.IntegrityError) as caught:
                    with engine.begin() as conn:
                        conn.execute(insert(people), {"id": 1, "name": "first"})
                        conn.execute(insert(people), {"id": 1, "name": "duplicate"})
                self.assertIsInstance(caught.exception.orig, pyodbc.IntegrityError)
                self.assertEqual("23000", caught.exception.orig.args[0])
                self.assertEqual([], self.committed(dsn))

    def test_a_connection_returned_without_commit_comes_back_clean(self):
        for label, engine, dsn in self.engines():
            with self.subTest(label):
                conn = engine.connect()
                conn.execute(insert(people), {"id": 1, "name": "never committed"})
                raw = conn.connection.dbapi_connection
                conn.close()  # the pool resets the connection with a rollback
                self.assertEqual([], self.committed(dsn))
                with engine.connect() as conn:
                    self.assertIs(raw, conn.connection.dbapi_connection, "the pool did not reuse its connection")
                    self.assertEqual(0, conn.execute(text("select count(*) from people")).scalar())
                    conn.execute(insert(people), {"id": 1, "name": "committed"})
                    conn.commit()
                self.assertEqual([(1, "committed")], self.committed(dsn))


if __name__ == "__main__":
    unittest.main()
