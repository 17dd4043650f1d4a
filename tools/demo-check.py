#!/usr/bin/env python3
"""Plays the caller of both demos, as a person would, and checks what they report.

The local demo runs on a pseudo-terminal whose keys are typed here; the telnet demo is reached
over a TCP connection to 127.0.0.1, and its caller is a visiting SysOp who enters a BBS, on a
terminal that reads UTF-8 (it answers the door's question as one does). The telnet demo runs on
a pseudo-terminal too, which is the SysOp's watch window: the interview must show there, and F2
must switch its status line. Each
run must end with the applicant raised to the level the answers earn, the verdict in SYSOP.LOG
and, for the visiting SysOp, the saved BBS-list entry in the print-out. The telnet demo listens on DEMO_PORT, or else on a port that
is free. Usage: demo-check.py [BIN_DIR]
"""
import os
import pty
import re
import select
import signal
import socket
import subprocess
import sys
import threading
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEMO = os.path.join(TOP, "tools", "demo.sh")
DEADLINE = 30.0

# What the door asks and the key the caller answers with.
PASSWORD_AND_COUNTRY = [("PAUSE", b"\r"), ("use this on the BBS? [Y/N]", b"y"),
                        ("within the USA? [Y/N]", b"y")]
LOCAL_ANSWERS = ([("Press Enter to start the door", b"\r"), ("[C] Direct Video Color", b"c")] +
                 PASSWORD_AND_COUNTRY + [("Visiting SysOp? [Y/N]", b"n"), ("PAUSE", b" ")])
TELNET_ANSWERS = (PASSWORD_AND_COUNTRY +
                  [("Visiting SysOp? [Y/N]", b"y"), ("Name of BBS [40]", b"Harbor Lights BBS\r"),
                   ("BBS Number [12]", b"5125550147"), ("BBS Software [8]", b"renegade\r"),
                   ("Max. Baud rate [5]", b"33600\r"),
                   ("Special Features of your BBS [75]", b"door games and echomail\r"),
                   ("Choice [1-5, A=Abort, S=Save]", b"s"), ("PAUSE", b" ")])
# What each print-out must say, the fields in plain words.
COMMON = [r"Password changed +yes", r"Note +\(empty\) +Validated by TALMO\."]
LOCAL_EXPECTED = COMMON + [r"Security level +20 +50", r"Download level +20 +40",
                           r"Access letters +none +A ",
                           r"None: the caller did not say they are a visiting SysOp",
                           r"User was validated to \^4Regular User \^3status\."]
TELNET_EXPECTED = COMMON + [r"Security level +20 +80", r"Download level +20 +70",
                            r"1\. Harbor Lights BBS", r"Software: RENEGADE",
                            r"User was validated to \^4Visiting SysOp \^3status\."]


class Reader:
    """Collects what a descriptor or socket sends, and waits for texts in it."""

    def __init__(self, read):
        self.read = read
        self.seen = b""
        self.cursor = 0
        self.ended = False

    def wait_for(self, text, source):
        """Waits for the text after the last one found. Blanks are left out on both sides: the
        local console moves the cursor over cells that are blank already instead of writing
        them."""
        wanted = squeezed(text)
        end = time.monotonic() + DEADLINE
        while wanted not in squeezed(text_of(self.seen))[self.cursor:] and time.monotonic() < end:
            if not self.pump(source, end):
                break
        at = squeezed(text_of(self.seen)).find(wanted, self.cursor)
        if at < 0:
            return False
        self.cursor = at + len(wanted)
        return True

    def pump(self, source, end):
        ready, _, _ = select.select([source], [], [], max(0.0, end - time.monotonic()))
        if not ready:
            return False
        try:
            data = self.read()
        except OSError:
            data = b""
        if not data:
            self.ended = True
            return False
        self.seen += data
        return True

    def drain(self, source):
        end = time.monotonic() + DEADLINE
        while not self.ended and time.monotonic() < end:
            self.pump(source, end)


def text_of(raw):
    """The text a person reads: the bytes as UTF-8, without escape sequences."""
    text = raw.decode("utf-8", "replace")
    return re.sub(r"\x1b(\[[0-9;?]*[A-Za-z]|\([A-Z0-9])", "", text)


def squeezed(text):
    return re.sub(r"\s+", "", text)


def check_report(name, report, expected):
    missing = [pattern for pattern in expected if not re.search(pattern, report)]
    if missing:
        print(f"demo-check: {name} demo did not report {missing}\n{report}", file=sys.stderr)
        return False
    print(f"demo-check: {name} demo validated its applicant")
    return True


def answer(reader, source, send, answers, name):
    for question, key in answers:
        if not reader.wait_for(question, source):
            print(f"demo-check: {name} demo never asked {question!r}", file=sys.stderr)
            return False
        send(key)
    return True


def wait_demo(pid, name):
    """The exit code of a demo started by pty.fork, or None when it does not end in time."""
    end = time.monotonic() + DEADLINE
    done, status = os.waitpid(pid, os.WNOHANG)
    while done == 0 and time.monotonic() < end:
        time.sleep(0.1)
        done, status = os.waitpid(pid, os.WNOHANG)
    if done == 0:
        # The child leads its own session (pty.fork): its group holds the door as well.
        os.killpg(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
        print(f"demo-check: the {name} demo did not end", file=sys.stderr)
        return None
    return os.waitstatus_to_exitcode(status)


def local_demo(env):
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(DEMO, [DEMO], env)
    reader = Reader(lambda: os.read(fd, 4096))
    ok = answer(reader, fd, lambda key: os.write(fd, key), LOCAL_ANSWERS, "local")
    reader.drain(fd)
    status = wait_demo(pid, "local")
    return (ok and status == 0 and
            check_report("local", text_of(reader.seen), LOCAL_EXPECTED))


class Collector:
    """Takes everything a descriptor sends, in a thread of its own, so that the watch window is
    read the whole time, as a terminal reads."""

    def __init__(self, fd):
        self.fd = fd
        self.seen = b""
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while True:
            try:
                data = os.read(self.fd, 4096)
            except OSError:
                return
            if not data:
                return
            with self.lock:
                self.seen += data

    def wait_for(self, text):
        wanted = squeezed(text)
        end = time.monotonic() + DEADLINE
        while time.monotonic() < end:
            with self.lock:
                if wanted in squeezed(text_of(self.seen)):
                    return True
            time.sleep(0.05)
        return False


def telnet_demo(env, port):
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(DEMO, [DEMO, "--telnet", str(port)], env)
    sysop = Collector(fd)
    end = time.monotonic() + DEADLINE
    connection = None
    while connection is None and time.monotonic() < end:
        try:
            connection = socket.create_connection(("127.0.0.1", port), timeout=DEADLINE)
        except OSError:
            time.sleep(0.2)
    ok = connection is not None
    if not ok:
        print("demo-check: nothing listened on the telnet port", file=sys.stderr)
    else:
        with connection:
            reader = Reader(lambda: connection.recv(4096))
            ok = answer(reader, connection, connection.sendall, [("[1] ANSI Color", b"1")],
                        "telnet")
            # The door asks where its probe left the cursor: one cell on, as on a UTF-8 terminal.
            end = time.monotonic() + DEADLINE
            while ok and b"\x1b[6n" not in reader.seen and reader.pump(connection, end):
                pass
            if ok and b"\x1b[6n" not in reader.seen:
                print("demo-check: the telnet demo never asked the terminal", file=sys.stderr)
                ok = False
            if ok:
                connection.sendall(b"\x1b[1;2R")
                ok = reader.wait_for("TALMO NEW USER VALIDATOR", connection)
            # The title's block letters and bullets come in UTF-8.
            if ok and "\u250c\u2500\u2500\u2500" not in text_of(reader.seen):
                print("demo-check: the telnet caller got no UTF-8 title", file=sys.stderr)
                ok = False
            # The watch window shows the door, and F2 switches its status line.
            if ok and not sysop.wait_for("[F2] toggle"):
                print("demo-check: the watch window shows no status line", file=sys.stderr)
                ok = False
            if ok:
                os.write(fd, b"\x1bOQ")
                if not sysop.wait_for("[F8] more time"):
                    print("demo-check: F2 in the watch window did nothing", file=sys.stderr)
                    ok = False
            ok = ok and answer(reader, connection, connection.sendall, TELNET_ANSWERS, "telnet")
            if ok and not sysop.wait_for("Processing Carol Nguyen's application"):
                print("demo-check: the watch window did not show the interview", file=sys.stderr)
                ok = False
            reader.drain(connection)
    status = wait_demo(pid, "telnet")
    sysop.thread.join(timeout=DEADLINE)
    with sysop.lock:
        report = text_of(sysop.seen)
    return (ok and status == 0 and
            check_report("telnet", report, TELNET_EXPECTED))


def free_port():
    """A TCP port on 127.0.0.1 that nothing listens on now."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def main():
    env = dict(os.environ, TERM=os.environ.get("TERM", "xterm"))
    if len(sys.argv) > 1:
        env["TALMO_DEMO_BIN"] = os.path.abspath(sys.argv[1])
    port = int(env["DEMO_PORT"]) if env.get("DEMO_PORT") else free_port()
    ok = local_demo(env)
    ok = telnet_demo(env, port) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
