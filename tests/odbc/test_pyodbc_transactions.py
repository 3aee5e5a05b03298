"""Transactions and arrays of parameters on the embedded engine through pyodbc (transaction_cases.py)."""
import unittest

import odbcenv  # sets up the private configuration; must come before pyodbc is used

import pyodbc

from transaction_cases import TransactionCases

odbcenv.msqladmin("create", "txndb")
odbcenv.add_dsn("txndb")


class EmbeddedTransactionTest(TransactionCases):
    CONNECTION_STRING = "DSN=txndb"
    DEFAULT_ISOLATION = pyodbc.SQL_TXN_SERIALIZABLE
    ISOLATION_OPTIONS = pyodbc.SQL_TXN_SERIALIZABLE


del TransactionCases  # run by its subclass only

if __name__ == "__main__":
    unittest.main()
