#!/usr/bin/env python3
"""The door against the real host: the stock Renegade 1.25 for DOS under dosemu2 (the field kit
beside the project, ../shared/field), started per caller by talmo-gate, and a telnet caller on
the gate's port who applies as a NEW user and runs the door from Renegade's Main Menu.

    real_host_test.py --source DIR --bin DIR CASE

CASE is `accept` (the application, then the DOOR.SYS door: accepted, the new level shown by
Renegade before log-off and kept in USERS.DAT after it; then the DORINFO1.DEF door finds the
same account already validated), `hangup` (the caller hangs up at the door's first question:
the door ends, the node ends, the record is unchanged) or `multinode-off` (MultiNode off in
RENEGADE.DAT: the door asks nothing, the caller hears only that the validator is not available,
SYSOP.LOG says why, the record keeps its level).

Exit 0 when the case passes, 1 when it fails (the whole transcript is printed), 77 when it
cannot run here (no kit, not root, no talmo-gate); the reason is printed either way.
"""
import argparse
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77
NOBODY = 65534
# Generous: the CPU is emulated and the machine is shared.
EXPECT_SECONDS = 120

ANSI = re.compile(r'\x1b\[[0-9;?]*[A-Za-z]|\x1b[()][0-9A-Za-z]|\x1b[^\[()]')
IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
ECHO, SGA = 1, 3


class Failure(Exception):
    pass


def skip(reason):
    print(f'SKIP: {reason}')
    sys.exit(SKIP)


class Caller:
    """A telnet caller: answers the gate's negotiation the way a plain BBS terminal does, and
    the BBS's cursor-position query as an 80x25 ANSI terminal; keeps what it saw."""

    def __init__(self, port):
        self.sock = socket.create_connection(('127.0.0.1', port), timeout=10)
        self.sock.setblocking(False)
        self.text = ''  # everything received, telnet and ANSI removed, CP437 decoded
        self.seen = 0  # where the next expect starts looking
        self.transcript = []  # ('<', text) received, ('>', text) sent
        self.closed = False
        self._pending = b''
        self._escape = ''  # the start of an escape sequence that the next bytes complete

    def _negotiate(self, data):
        out, plain, i = bytearray(), bytearray(), 0
        data = self._pending + data
        self._pending = b''
        while i < len(data):
            b = data[i]
            if b != IAC:
                plain.append(b)
                i += 1
                continue
            if i + 1 >= len(data):
                self._pending = data[i:]
                break
            cmd = data[i + 1]
            if cmd == IAC:
                plain.append(IAC)
                i += 2
            elif cmd in (DO, DONT, WILL, WONT):
                if i + 2 >= len(data):
                    self._pending = data[i:]
                    break
                opt = data[i + 2]
                if cmd == DO:
                    out += bytes([IAC, WONT, opt])
                elif cmd == WILL:
                    out += bytes([IAC, DO if opt in (ECHO, SGA) else DONT, opt])
                i += 3
            elif cmd == SB:
                end = data.find(bytes([IAC, SE]), i)
                if end < 0:
                    self._pending = data[i:]
                    break
                i = end + 2
            else:
                i += 2
        if out:
            self.sock.sendall(bytes(out))
        return bytes(plain)

    def pump(self, wait):
        if self.closed:
            return
        r, _, _ = select.select([self.sock], [], [], wait)
        if not r:
            return
        try:
            data = self.sock.recv(65536)
        except (ConnectionResetError, BlockingIOError):
            data = b'' if not isinstance(sys.exc_info()[1], BlockingIOError) else None
        if data is None:
            return
        if not data:
            self.closed = True
            self.transcript.append(('<', '[connection closed by the gate]'))
            return
        plain = self._negotiate(data)
        if b'\x1b[6n' in plain:
            self.sock.sendall(b'\x1b[25;80R')
        text = self._escape + plain.decode('cp437')
        # An escape sequence split between two reads is removed once it is whole.
        last = text.rfind('\x1b')
        self._escape = ''
        if last >= 0 and not ANSI.match(text, last):
            text, self._escape = text[:last], text[last:]
        text = ANSI.sub('', text)
        self.transcript.append(('<', text))
        self.text += text.replace('\r', '')

    def expect(self, wanted, seconds=EXPECT_SECONDS):
        """Waits until wanted (a text or a compiled pattern) appears after the last match."""
        end = time.monotonic() + seconds
        while True:
            rest = self.text[self.seen:]
            if isinstance(wanted, str):
                at = rest.find(wanted)
                found = (at, at + len(wanted)) if at >= 0 else None
            else:
                m = wanted.search(rest)
                found = m.span() if m else None
            if found:
                self.seen += found[1]
                return rest[found[0]:found[1]]
            if self.closed:
                raise Failure(f'line closed while waiting for {wanted!r}')
            if time.monotonic() > end:
                raise Failure(f'no {wanted!r} within {seconds} s')
            self.pump(0.2)

    def send(self, text):
        self.transcript.append(('>', text))
        self.sock.sendall(text.encode('cp437'))
        # A person types one answer at a time; the BBS reads a key at a time.
        self.pump(0.3)

    def answer(self, prompt, reply):
        self.expect(prompt)
        self.send(reply)

    def wait_closed(self, seconds):
        end = time.monotonic() + seconds
        while not self.closed and time.monotonic() < end:
            self.pump(0.2)
        return self.closed

    def hang_up(self):
        self.transcript.append(('>', '[caller hangs up]'))
        self.sock.close()
        self.closed = True

    def dump(self):
        lines = []
        for way, text in self.transcript:
            lines.append(way + ' ' + text.replace('\r\n', '\n').replace('\r', '\n'))
        return '\n'.join(lines)


def apply_as_new_user(caller, name, phone):
    """Renegade 1.25's stock new-user application, as it asks it, up to the Main Menu."""
    # (what Renegade shows, what the caller types); None: only wait for the text.
    steps = [
        ('Login:', 'NEW\r'),
        ("names if you don't want to use one.", name + '\r'),
        ('Enter your real first & last name:', name + '\r'),
        ('Select (1-3):', '1'),  # United States
        ('Enter your street address:', '123 Elm Street\r'),
        ('Enter only your city:', 'Springfield\r'),
        ('Enter your state abbreviation:', 'IL\r'),
        ('Enter your zipcode', '627041234\r'),
        ('Enter your phone number:', phone + '\r'),
        ('Enter your date of birth', '03151980\r'),
        ('(M)ale or (F)emale?', 'F'),
        ('REAL & CORRECT?', 'Y\r'),
        ('Do you run a Telnet BBS?', 'none\r'),
        ('did you hear about this BBS?', 'a friend\r'),
        ('Password:', 'SECRET1\r'),
        ('verification:', None),
        ('Password:', 'SECRET1\r'),
        ('Enter your answer:', 'blue\r'),
        ('Select (1-5):', '2'),  # ANSI
        ('auto-detected in the future?', 'N'),
        ('Enable ANSI colors?', 'Y'),
        ('columns wide', '\r'),
        ('rows tall', '\r'),
        ('Clear screen before each message read?', 'Y'),
        ('Pause after each screen?', 'N'),
        # The summary of the answers; "!" saves them.
        ('Selection (', '!'),
        # The application letter to the SysOp, in the full-screen editor: "/" then "S" saves it.
        ('(Mode: INS)', 'Hello\r/'),
        ('Full screen editor', 'S'),
        ('Add a tagline', 'N'),
        ('PAUSE', '\r'),
        ('add a quote?', 'N'),
        ('PAUSE', '\r'),
        ('Main Menu', None),
    ]
    for shown, typed in steps:
        caller.expect(shown)
        if typed is not None:
            caller.send(typed)


def security_shown(caller):
    """Renegade's account information (Main Menu key Y): the security level it holds now."""
    caller.expect(re.compile(r'\n: ?$'))
    caller.send('Y')
    # The blank after the number: a number cut between two reads is not yet the whole of it.
    level = int(caller.expect(re.compile(r'Security : *\d+ ')).split(':')[1])
    caller.answer('PAUSE', '\r')
    caller.expect('Main Menu')
    return level


def door_start(caller, key):
    """Runs a door command of the Main Menu up to the door's first question."""
    caller.expect(re.compile(r'\n: ?$'))
    caller.send(key)
    caller.answer('[1] ANSI Color', '1')
    caller.answer('PAUSE', '\r')


def record_of(bbs, name):
    """The USERS.DAT record of that handle (562-byte records, name string[36] at 0)."""
    data = open(os.path.join(bbs, 'home/dosc/RENEGADE/DATA/USERS.DAT'), 'rb').read()
    for at in range(0, len(data) - 561, 562):
        rec = data[at:at + 562]
        if rec[1:1 + rec[0]].decode('cp437') == name:
            return rec
    raise Failure(f'no record {name!r} in USERS.DAT')


def processes_under(path):
    """Pids with an argument that is path or lies under it (observed, never signalled)."""
    pids = []
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            args = open(f'/proc/{pid}/cmdline', 'rb').read().decode(errors='replace').split('\0')
        except OSError:
            continue
        if any(arg == path or arg.startswith(path + '/') for arg in args):
            pids.append(int(pid))
    return pids


def wait_until(check, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(0.2)
    return check()


class RealHost:
    """A fresh BBS home, the door's directory and the gate, all in one temporary directory."""

    def __init__(self, kit, bin_dir, log, multi_node=True):
        self.log = log
        self.multi_node = multi_node
        # Short: the DOS command line of the door batch holds these paths (at most 126 bytes).
        self.root = tempfile.mkdtemp(prefix='trh', dir='/tmp')
        os.chmod(self.root, 0o755)
        self.kit = os.path.join(self.root, 'kit')
        # The kit as shipped is read-only: the test works on a copy of it.
        shutil.copytree(kit, self.kit)
        for name in ('talmo', 'talmo-gate'):
            shutil.copy2(os.path.join(bin_dir, name), os.path.join(self.root, name))
            os.chmod(os.path.join(self.root, name), 0o755)
        self.talmo = os.path.join(self.root, 'talmo')
        self.gate = os.path.join(self.root, 'talmo-gate')
        self.field = os.path.join(self.root, 'field')
        self.bbs = os.path.join(self.root, 'bbs')
        self.drive_c = os.path.join(self.bbs, 'home/dosc')
        self.proc = None
        self.callers = []  # every call of the run, for the transcript of a failure
        self.gate_log = os.path.join(self.root, 'gate.log')

    def run(self, what, command, **kw):
        started = time.monotonic()
        out = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, **kw)
        self.log.append(f'$ {" ".join(command)}  ({time.monotonic() - started:.1f} s)\n{out.stdout}')
        if out.returncode != 0:
            raise Failure(f'{what} failed with exit code {out.returncode}')

    def lay_out(self):
        self.run('install.sh', [os.path.join(self.kit, 'install.sh'), self.field])
        env = dict(os.environ, TALMO_FIELD_DIR=self.field)
        self.run('make-bbs.sh', [os.path.join(self.kit, 'make-bbs.sh'), self.bbs], env=env)
        rg = os.path.join(self.drive_c, 'RENEGADE')
        # Main Menu R writes DOOR.SYS (make-bbs.sh made it a DG command); L is made a DD command,
        # which writes DORINFO1.DEF.
        self.run('menu-door.py', ['python3', os.path.join(self.kit, 'menu-door.py'),
                                  os.path.join(rg, 'DATA/MENUS.DAT'), '--menu', '6', '--key', 'L',
                                  '--type', 'DD', '--batch', 'DOORS\\DOORDD.BAT', '--title', 'Door 2'])
        # MultiNode: the stock file has it on already; it is set here so that the test does not
        # rest on that (and cleared for the case that the door refuses to work without it).
        with open(os.path.join(rg, 'RENEGADE.DAT'), 'r+b') as f:
            f.seek(1798)
            f.write(b'\x01' if self.multi_node else b'\x00')
        conf = os.path.join(self.root, 'g')
        # COM1 on the pty the gate names for the node.
        rc = os.path.join(self.bbs, 'home/.dosemu/dosemurc')
        text = open(rc).read()
        text = re.sub(r'^\$_com1 = .*$', '$_com1 = strcat("pts ", $TALMO_GATE_COM1)', text, flags=re.M)
        open(rc, 'w').write(text)
        door = '@echo off\r\nunix {gate} door --config {conf} --node %1 -- {talmo} {drop}\r\n'
        for batch, drop in (('DOOR.BAT', '/SC:\\RENEGADE\\TEMP%1\\'),
                            ('DOORDD.BAT', '/R1C:\\RENEGADE\\TEMP%1\\')):
            line = door.format(gate=self.gate, conf=conf, talmo=self.talmo, drop=drop)
            if len(line.split('\r\n')[1]) > 126:
                raise Failure(f'door batch line too long for DOS: {line!r}')
            with open(os.path.join(rg, 'DOORS', batch), 'w', newline='') as f:
                f.write(line)
            os.chown(os.path.join(rg, 'DOORS', batch), NOBODY, NOBODY)
        # The door's own directory: TALMO.CFG (Renegade's directory, pass level B, visiting
        # Sysops to B, no visiting-SysOp question), and BBSBASE.DAT when it writes one.
        self.door_dir = os.path.join(self.root, 'door')
        os.mkdir(self.door_dir)
        with open(os.path.join(self.door_dir, 'TALMO.CFG'), 'w', newline='') as f:
            f.write('C:\\RENEGADE\\\r\nB\r\nB\r\nN\r\n')
        for path in (self.door_dir, os.path.join(self.door_dir, 'TALMO.CFG')):
            os.chown(path, NOBODY, NOBODY)
        with open(conf, 'w') as f:
            # A free port, which the gate's first line names.
            f.write('listen = 127.0.0.1:0\n'
                    'nodes = 1\n'
                    f'run-dir = {self.bbs}/run\n'
                    f'node-command = {self.kit}/run-dosemu.sh {self.bbs} -t -E "C:\\RGCOM.BAT -B38400 -Q"\n'
                    f'node-env = TALMO_UNIX_EXEC={self.gate}\n'
                    'node-env = TALMO_DOOR_ENV=TALMO_GATE_COM1={com1} TALMO_GATE_NODE={node}\n'
                    f'door-env = TALMO_DRIVE_C={self.drive_c}\n'
                    f'door-dir = {self.door_dir}\n')
        os.chmod(conf, 0o644)

    def start_gate(self):
        self.gate_out = open(self.gate_log, 'wb')
        self.proc = subprocess.Popen([self.gate, '--config', os.path.join(self.root, 'g')],
                                     cwd='/', stdin=subprocess.DEVNULL,
                                     stdout=self.gate_out, stderr=subprocess.STDOUT)

        # A connection would be a caller: the gate's own line tells that it listens.
        def listening():
            return b'listening on' in open(self.gate_log, 'rb').read() or self.proc.poll() is not None

        if not wait_until(listening, 20) or self.proc.poll() is not None:
            raise Failure('the gate did not start listening')
        line = re.search(rb'listening on 127\.0\.0\.1:(\d+)', open(self.gate_log, 'rb').read())
        if not line:
            raise Failure('the gate did not say where it listens')
        self.port = int(line.group(1))

    def node_processes(self):
        """The processes of this home but the gate: the node (dosemu2, DOS, a door)."""
        return [pid for pid in processes_under(self.root) if pid != self.proc.pid]

    def call(self):
        self.callers.append(Caller(self.port))
        return self.callers[-1]

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        # Whatever of this home still runs belongs to this test.
        for pid in processes_under(self.root):
            try:
                os.kill(pid, 9)
            except OSError:
                pass

    def files_log(self):
        out = []
        for name in (self.gate_log, os.path.join(self.bbs, 'home/.dosemu/boot.log'),
                     os.path.join(self.drive_c, 'RENEGADE/LOGS/SYSOP.LOG')):
            try:
                text = open(name, 'rb').read().decode('cp437')
            except OSError:
                continue
            out.append(f'=== {name} (last 6000 characters)\n{text[-6000:]}')
        return '\n'.join(out)

    def sysop_log(self):
        path = os.path.join(self.drive_c, 'RENEGADE/LOGS')
        for name in os.listdir(path):
            if name.lower() == 'sysop.log':
                return open(os.path.join(path, name), 'rb').read().decode('cp437')
        return ''


def log_off(caller, host):
    """Main Menu G: Renegade hangs up and quits, which ends the node; then USERS.DAT is as
    Renegade left it."""
    caller.expect(re.compile(r'\n: ?$'))
    caller.send('G')
    caller.answer('log off', 'Y')
    if not caller.wait_closed(60):
        raise Failure('Renegade did not hang up after the log-off')
    if not wait_until(lambda: not host.node_processes(), 60):
        raise Failure('the node did not end after the log-off')


def case_accept(host, times):
    caller = host.call()
    t = time.monotonic()
    apply_as_new_user(caller, 'Carol Nguyen', '2176345789')
    times.append(('application, Login: to Main Menu', time.monotonic() - t))
    if security_shown(caller) != 25:
        raise Failure('a new caller is not at the stock new-user level 25')
    t = time.monotonic()
    door_start(caller, 'R')
    caller.answer('use this on the BBS? [Y/N]: ', 'Y')
    password = caller.expect(re.compile(r'NEW password \[[0-9A-Z]{5}\]'))[-6:-1]
    caller.answer('within the USA? [Y/N]: ', 'Y')
    caller.expect('Application accepted! Security level upgraded to Validated User status.')
    caller.answer('PAUSE', ' ')
    caller.expect('Returning to A Renegade BBS...')
    caller.expect('Main Menu')
    times.append(('DOOR.SYS door, R to Main Menu', time.monotonic() - t))
    # The node re-reads the record at once: Renegade itself shows the new level.
    shown = security_shown(caller)
    if shown != 50:
        raise Failure(f'Renegade shows security {shown} after the door, not 50')
    # The DORINFO1.DEF door finds the same caller (upper-case names), now validated.
    door_start(caller, 'L')
    caller.expect('Your account is already validated!')
    caller.answer('PAUSE', ' ')
    caller.expect('Main Menu')
    log_off(caller, host)
    rec = record_of(host.bbs, 'CAROL NGUYEN')
    if (rec[406], rec[407]) != (50, 50):
        raise Failure(f'USERS.DAT keeps security {rec[406]}/{rec[407]} after log-off, not 50/50')
    stored = int.from_bytes(rec[478:482], 'little')
    if stored != zlib.crc32(password.encode()):
        raise Failure(f'USERS.DAT does not keep the password {password} the caller took')
    log = host.sysop_log()
    for line in ('User was validated to ^4Validated User ^3status.',
                 'Node 1 asked to re-read the caller',
                 'already has security level 50'):
        if line not in log:
            raise Failure(f'SYSOP.LOG lacks {line!r}')


def case_hangup(host, times):
    caller = host.call()
    apply_as_new_user(caller, 'Dana Park', '3096345789')
    door_start(caller, 'R')
    caller.expect('use this on the BBS? [Y/N]: ')
    if not processes_under(host.talmo):
        raise Failure('the door is not running at its first question')
    t = time.monotonic()
    caller.hang_up()
    if not wait_until(lambda: not processes_under(host.talmo), 60):
        raise Failure('the door did not end after the caller hung up')
    times.append(('hang-up to door ended', time.monotonic() - t))
    if not wait_until(lambda: not host.node_processes(), 90):
        raise Failure('the node did not end after the caller hung up')
    times.append(('hang-up to node ended', time.monotonic() - t))
    if 'User dropped carrier during the interview' not in host.sysop_log():
        raise Failure('SYSOP.LOG does not tell of the lost carrier')
    rec = record_of(host.bbs, 'DANA PARK')
    if rec[406] != 25:
        raise Failure(f'the record changed: security {rec[406]}')
    # The gate lives on and starts a fresh node for the next caller, once it has seen the
    # node end.
    if not wait_until(lambda: b'node 1: ended' in open(host.gate_log, 'rb').read(), 60):
        raise Failure('the gate did not tell that the node ended')
    host.call().expect('Login:')


def case_multinode_off(host, times):
    caller = host.call()
    apply_as_new_user(caller, 'Ed Lowe', '6186345789')
    caller.expect(re.compile(r'\n: ?$'))
    caller.send('R')
    # Told before any question, and no more: the BBS would undo whatever the door wrote.
    caller.expect('The new-user validator is not available. Please report to SysOp!')
    caller.expect('Main Menu')
    if 'MultiNode' in caller.text or '[Y/N]' in caller.text:
        raise Failure('the caller was asked or told more than that the validator is not there')
    if security_shown(caller) != 25:
        raise Failure('the level changed although MultiNode is off')
    log_off(caller, host)
    if record_of(host.bbs, 'ED LOWE')[406] != 25:
        raise Failure('USERS.DAT changed although MultiNode is off')
    line = ('MultiNode is off in RENEGADE.DAT: Renegade rewrites the account at log-off; turn '
            'MultiNode on')
    if line not in host.sysop_log():
        raise Failure(f'SYSOP.LOG lacks {line!r}')


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    ap.add_argument('--source', required=True, help='the repository (the kit is ../shared/field)')
    ap.add_argument('--bin', required=True, help='directory of this build\'s talmo and talmo-gate')
    ap.add_argument('--transcript', help='also write the callers\' transcripts here on success')
    ap.add_argument('--keep', action='store_true', help='leave the temporary directory')
    ap.add_argument('case', choices=['accept', 'hangup', 'multinode-off'])
    a = ap.parse_args()
    kit = os.path.normpath(os.path.join(a.source, '..', 'shared', 'field'))
    if not os.path.isfile(os.path.join(kit, 'install.sh')):
        skip(f'no field kit at {kit} (the real Renegade under dosemu2)')
    if os.geteuid() != 0:
        skip('the field kit starts Renegade as uid 65534 through setpriv, which needs root')
    for name in ('talmo', 'talmo-gate'):
        if not os.access(os.path.join(a.bin, name), os.X_OK):
            skip(f'no {name} in {a.bin}')
    log, times = [], []
    started = time.monotonic()
    host = RealHost(kit, a.bin, log, multi_node=a.case != 'multinode-off')
    try:
        t = time.monotonic()
        host.lay_out()
        times.append(('install.sh + make-bbs.sh + set-up', time.monotonic() - t))
        host.start_gate()
        cases = {'accept': case_accept, 'hangup': case_hangup,
                 'multinode-off': case_multinode_off}
        cases[a.case](host, times)
    except Failure as failure:
        print(f'FAIL ({a.case}): {failure}')
        print('\n'.join(log))
        for n, call in enumerate(host.callers, 1):
            print(f'=== call {n}: the caller\'s transcript (> sent, < received)')
            print(call.dump())
        host.stop()
        print(host.files_log())
        shutil.rmtree(host.root, ignore_errors=True)
        return 1
    finally:
        if host.proc and host.proc.poll() is None:
            host.stop()
    for what, seconds in times:
        print(f'time: {what}: {seconds:.1f} s')
    print(f'time: whole case: {time.monotonic() - started:.1f} s')
    if a.transcript:
        with open(a.transcript, 'w') as f:
            for n, call in enumerate(host.callers, 1):
                f.write(f'=== call {n}\n{call.dump()}\n')
            f.write(host.files_log())
    print(f'PASS ({a.case})')
    if a.keep:
        print(f'kept: {host.root}')
    else:
        shutil.rmtree(host.root, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
