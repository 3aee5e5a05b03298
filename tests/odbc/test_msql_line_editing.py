"""The msql monitor at a terminal: a line is edited as it is typed (an earlier line recalled with
the up arrow, its end erased and typed again), and the lines typed are kept in ~/.msql_history for
the next session, readable by their owner only; letters beyond ASCII are stored and shown whole, in
table borders measured in characters. Runs the monitor on a pseudo-terminal."""
import os
import pty
import select
import shutil
import stat
import subprocess
import sys
import tempfile
import time

BIN = os.environ["QUELMINT_BIN"]
ROOT = tempfile.mkdtemp(prefix="quelmint-monitor-")


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def session(env, keys):
    """Runs `msql edit` on a pseudo-terminal, typing each entry of keys once the monitor waits for
    input; returns everything the monitor wrote."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(os.path.join(BIN, "msql"), ["msql", "edit"], env)
    out = b""

    def read_until_quiet(limit=10.0):
        nonlocal out
        deadline = time.time() + limit
        while time.time() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.3)
            if not ready:
                if out.rstrip().endswith((b">", b"->")):
                    return
                continue
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                return
            if not chunk:
                return
            out += chunk

    read_until_quiet()
    for key in keys:
        os.write(fd, key)
        read_until_quiet()
    deadline = time.time() + 10
    while time.time() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            break
        read_until_quiet(0.5)
    else:
        os.kill(pid, 9)
        fail("the monitor did not end:\n" + out.decode(errors="replace"))
    os.close(fd)
    if os.waitstatus_to_exitcode(status) != 0:
        fail("the monitor failed:\n" + out.decode(errors="replace"))
    return out.decode(errors="replace")


def main():
    home = os.path.join(ROOT, "home")
    data = os.path.join(ROOT, "data")
    os.makedirs(home)
    os.makedirs(data)
    env = dict(os.environ, HOME=home, QUELMINT_DATA_DIR=data, TERM="xterm")
    subprocess.run([os.path.join(BIN, "msqladmin"), "create", "edit"], env=env, check=True,
                   stdout=subprocess.DEVNULL)

    up, erase = b"\x1b[A", b"\x7f"
    out = session(env, [
        b"create table t (i int)\r",
        b";\r",
        b"insert into t values (7);\r",
        up + erase * 3 + b"8);\r",   # the insert again, its value changed to 8
        b"select i from t;\r",
        b"\\q\r",
    ])
    if "Welcome to the mSQL monitor" not in out:
        fail("no welcome at a terminal:\n" + out)
    for row in (" | 7 |", " | 8 |"):
        if row not in out:
            fail("the select did not show%s; the edited line did not run:\n%s" % (row, out))

    history = os.path.join(home, ".msql_history")
    if not os.path.exists(history):
        fail("no ~/.msql_history after the session")
    mode = stat.S_IMODE(os.stat(history).st_mode)
    if mode & 0o077:
        fail("~/.msql_history is readable by others: %o" % mode)
    saved = open(history, encoding="utf-8", errors="replace").read()
    for line in ("insert into t values (7);", "insert into t values (8);"):
        if line.replace(" ", "\\040") not in saved and line not in saved:
            fail("the history lacks %r:\n%s" % (line, saved))

    # The next session recalls the lines of the one before: the last is \q, the one before the select.
    out = session(env, [up + up + b"\r", b"\\q\r"])
    if "ERROR" in out or " | 8 |" not in out:
        fail("the recalled line did not run:\n" + out)

    # Text beyond ASCII typed at the terminal, under a UTF-8 locale and under the C locale (which
    # names no character set: the monitor reads UTF-8 there too). Columns are as wide as their text
    # on the screen: 4 for "Jörg" (5 bytes) and for the two wide characters of "日本" (6 bytes).
    for locale_env in ({"LC_ALL": "C.UTF-8"}, {"LC_ALL": "C"}):
        subprocess.run([os.path.join(BIN, "msqladmin"), "drop", "edit"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run([os.path.join(BIN, "msqladmin"), "create", "edit"], env=env, check=True,
                       stdout=subprocess.DEVNULL)
        out = session(dict(env, **locale_env), [
            b"create table p (name char(10));\r",
            "insert into p values ('Jörg');\r".encode(),
            "insert into p values ('日本');\r".encode(),
            b"select name from p;\r",
            b"\\q\r",
        ])
        lines = [line.rstrip("\r") for line in out.split("\n")]
        want = [" +------+", " | name |", " +------+", " | Jörg |", " | 日本 |", " +------+"]
        at = next((i for i, line in enumerate(lines) if line == " | name |"), None)
        if at is None or lines[at - 1:at + 5] != want:
            fail("%s: the select did not show Jörg and 日本 in aligned borders:\n%s" % (locale_env, out))
        if "ERROR" in out:
            fail("%s: an error:\n%s" % (locale_env, out))
    print("line editing: ok")


try:
    main()
finally:
    shutil.rmtree(ROOT, True)
