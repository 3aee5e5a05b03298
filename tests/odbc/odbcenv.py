"""Private unixODBC configuration for the end-to-end tests written in Python.

Must be imported before pyodbc: unixODBC reads ODBCSYSINI and ODBCINI when it is first used.
Expects QUELMINT_DRIVER (the driver library) and QUELMINT_BIN (the build directory), set by ctest.
"""
import atexit
import os
import shutil
import subprocess
import tempfile

DRIVER = os.environ["QUELMINT_DRIVER"]
BIN = os.environ["QUELMINT_BIN"]

ROOT = tempfile.mkdtemp(prefix="quelmint-odbc-")
atexit.register(shutil.rmtree, ROOT, True)
DATA = os.path.join(ROOT, "data")
os.makedirs(DATA)
os.environ["ODBCSYSINI"] = ROOT
os.environ["ODBCINSTINI"] = "odbcinst.ini"
os.environ["ODBCINI"] = os.path.join(ROOT, "odbc.ini")
os.environ["QUELMINT_DATA_DIR"] = DATA

with open(os.path.join(ROOT, "odbcinst.ini"), "w") as f:
    f.write("[mSQL]\nDescription = mSQL 2.x driver\nDriver = %s\n" % DRIVER)
open(os.environ["ODBCINI"], "w").close()


def add_dsn(name):
    """An odbc.ini section NAME that uses the driver."""
    with open(os.environ["ODBCINI"], "a") as f:
        f.write("[%s]\nDriver = mSQL\n\n" % name)


def msqladmin(*args):
    subprocess.run([os.path.join(BIN, "msqladmin"), *args], check=True, stdout=subprocess.DEVNULL)
