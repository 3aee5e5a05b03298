"""The setup dialog as a person uses it: msqlsetup in a terminal (a pseudo-terminal here) makes a new
data source, and the driver then connects to the database and as the user the dialog wrote; the
section name alone is the target only where the section has no keys; no password is written."""
import os
import pty
import select
import time
import unittest

import odbcenv  # sets up the private configuration; must come before pyodbc is used

import pyodbc

MSQLSETUP = os.path.join(odbcenv.BIN, "msqlsetup")
ODBCINI = os.environ["ODBCINI"]


def run_dialog(section, keys):
    """Runs msqlsetup on SECTION in a pseudo-terminal, types KEYS (bytes, one chunk at a time) and
    returns its exit status and everything it printed."""
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm"
        os.execv(MSQLSETUP, ["msqlsetup", "-f", ODBCINI, section])  # as a shell starts it from PATH
    out = b""
    deadline = time.time() + 60

    def read_some():
        nonlocal out
        ready, _, _ = select.select([fd], [], [], 0.5)
        if not ready:
            return True
        try:
            data = os.read(fd, 4096)
        except OSError:
            return False
        out += data
        return bool(data)

    # Typing starts once the dialog is drawn: the terminal's mode change may drop earlier input.
    while b"Esc: Cancel" not in out and time.time() < deadline and read_some():
        pass
    for chunk in keys:
        time.sleep(0.2)
        os.write(fd, chunk)
    while time.time() < deadline and read_some():
        pass
    _, status = os.waitpid(pid, 0)
    return os.waitstatus_to_exitcode(status), out.decode("utf-8", "replace")


def section_text(name):
    lines, inside = [], False
    with open(ODBCINI) as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                inside = line == "[%s]" % name
            elif inside and line:
                lines.append(line)
    return lines


class SetupDialogTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        odbcenv.msqladmin("create", "shopdb")
        cn = pyodbc.connect("DRIVER={mSQL};DSN=shopdb", autocommit=True)
        cn.cursor().execute("create table goods (id int, name char(20))")
        cn.cursor().execute("insert into goods values (7, 'lamp')")
        cn.close()

    def test_new_data_source_connects(self):
        # User, Tab, Database, Enter (the default button, Okay).
        status, out = run_dialog("mine", [b"joe", b"\t", b"shopdb", b"\r"])
        self.assertEqual(status, 0, out)
        self.assertIn("wrote [mine]", out)
        self.assertIn("dsn = joe.shopdb", out)
        self.assertEqual(section_text("mine"), ["Driver = mSQL", "dsn = joe.shopdb"])
        cn = pyodbc.connect("DSN=mine")
        self.assertEqual(cn.cursor().execute("select id, name from goods").fetchall()[0][1], "lamp")
        self.assertEqual(cn.getinfo(pyodbc.SQL_USER_NAME), "joe")
        self.assertEqual(cn.getinfo(pyodbc.SQL_DATABASE_NAME), "shopdb")
        cn.close()

    def test_keys_of_a_hand_written_section(self):
        with open(ODBCINI, "a") as f:
            f.write("\n[byhand]\nDriver = mSQL\nDatabase = shopdb\nUser = ann\n")
        cn = pyodbc.connect("DSN=byhand")
        self.assertEqual(cn.cursor().execute("select id from goods").fetchone()[0], 7)
        self.assertEqual(cn.getinfo(pyodbc.SQL_USER_NAME), "ann")
        cn.close()

    def test_section_name_is_the_target_without_keys(self):
        odbcenv.add_dsn("shopdb")
        cn = pyodbc.connect("DSN=shopdb")
        self.assertEqual(cn.cursor().execute("select count(*) from goods").fetchone()[0], 1)
        cn.close()

    def test_password_is_not_written(self):
        before = open(ODBCINI).read()
        status, out = run_dialog("secretive", [b"joe/hunter2", b"\t", b"shopdb", b"\r"])
        self.assertEqual(status, 1, out)
        self.assertIn("password", out)
        self.assertNotIn("hunter2", open(ODBCINI).read())
        self.assertEqual(open(ODBCINI).read(), before)


if __name__ == "__main__":
    unittest.main()
