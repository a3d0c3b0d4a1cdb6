"""corvane-gateway for its tests: the daemon in front of simulated lines
(corvane-sim on real pseudo-terminals), real Modbus TCP clients, and a raw
socket client for what no well-behaved client sends.

Environment: CORVANE_GATEWAY, CORVANE_SIM and CORVANE_CLI name the built
executables; CORVANE_SANITIZERS is set when they run under sanitizers."""

import errno
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "python", "tests"))

from sim_support import Simulator  # noqa: E402

try:
    import serial_asyncio  # noqa: F401
except ImportError:
    # Debian's pymodbus 3.0 imports its serial client's dependency (package
    # python3-serial-asyncio, not pulled in) even for TCP, which never uses it.
    import types
    sys.modules["serial_asyncio"] = types.SimpleNamespace(create_serial_connection=None)
try:
    from pymodbus.client import ModbusTcpClient
    from pymodbus.pdu import ExceptionResponse
    PYMODBUS_MISSING = None
except ImportError as error:  # the test skips, with the reason
    ModbusTcpClient = ExceptionResponse = None
    PYMODBUS_MISSING = "pymodbus is not installed for %s (%s)" % (sys.executable, error)

MBPOLL = shutil.which("mbpoll")
SANITIZED = bool(os.environ.get("CORVANE_SANITIZERS"))
# Sanitized programs start and stop slower; bounds only, never targets.
SLOW = 3 if SANITIZED else 1

# Modbus exception codes the gateway answers with.
ILLEGAL_FUNCTION, ILLEGAL_ADDRESS, ILLEGAL_VALUE, DEVICE_FAILURE = 0x01, 0x02, 0x03, 0x04
PATH_UNAVAILABLE, TARGET_FAILED = 0x0A, 0x0B

# The per-channel holding registers: first address, name in the simulator's
# log, highest value. Intensity and current have an all-channel command.
CHANNEL_REGISTERS = [
    (0, "intensity", 255),
    (10, "current", 65535),
    (20, "trigger delay", 65535),
    (30, "strobe duration", 65535),
    (40, "mode", 4),
]
ALL_CHANNEL_COMMANDS = {0: "set all intensities", 10: "set all currents"}
SWITCH_WORDS = ["off", "on", "strobe"]


def wait_for(condition, seconds, step=0.02):
    """condition()'s first true value within `seconds`, else None."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


class Sim(Simulator):
    """A simulated line whose -v log is the witness of what reached the modules."""

    def __init__(self, directory, name, modules="3,10", options=()):
        self.name = name
        super().__init__(os.path.join(directory, name), modules, options,
                         os.path.join(directory, "%s-%d.log" % (name, time.monotonic_ns())))

    def mark(self):
        return len(self.requests())

    def commands(self, since=0):
        """What the modules were told to do after mark `since` (reads, pings
        and the background poll left out), e.g. "module 3: set CH0 intensity 5"."""
        found = []
        for line in self.requests()[since:]:
            text = line.split("  ", 1)[-1].strip()
            what = text.split(": ", 1)[-1]
            if not what.startswith(("read ", "ping")):
                found.append(text)
        return found

    def settle(self):
        settle(self)

    def kill(self):
        """Gone at once, as a crashed program or a pulled adapter; its link
        goes as udev would remove it."""
        self.process.kill()
        self.process.wait(5)
        try:
            os.unlink(self.link)
        except FileNotFoundError:
            pass
        self.stop()


def settle(*sims):
    """Returns once the simulators' logs hold every exchange their modules
    have answered so far. A simulator writes a request's line just after its
    reply, and a line carries one exchange at a time, so only the last one
    answered can be missing: one request more than now (the gateway's poll
    and pings keep coming) means that it is in."""
    seen = [len(s.requests()) for s in sims]
    if not wait_for(lambda: all(len(s.requests()) > n for s, n in zip(sims, seen)), 10 * SLOW):
        raise AssertionError("no request reaches %s: is the gateway polling?"
                             % ", ".join(s.name for s in sims))


SERVING = re.compile(r"^corvane-gateway: serving (\S+) on \[?([0-9a-f.:]+?)\]?:(\d+)$")
HTTP_ON = re.compile(r"^corvane-gateway: http on (https?://\S+?)( \(.*\))?$")


class Gateway:
    """corvane-gateway with one --line per entry of `lines`, each (port,
    [options]); a line without --listen gets a free loopback port unless
    `default_listen`. Waits for every line's "serving" message. Without
    --http in `extra` the HTTP listener is off (so that gateways run side by
    side); self.http is its URL once it listens."""

    def __init__(self, lines, default_listen=False, extra=(), wait=True, env=None):
        if not any(arg == "--http" or arg.startswith("--http=") for arg in extra):
            extra = ["--http", "off", *extra]
        argv = [os.environ["CORVANE_GATEWAY"], *extra]
        for port, options in lines:
            argv += ["--line", port, *options]
            if "--listen" not in options and not default_listen:
                argv += ["--listen", "127.0.0.1:0"]
        self.argv = argv
        self.messages = []
        self._lock = threading.Lock()
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True, errors="replace",
                                        env=env)
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        self.endpoints = {}  # port -> (address, bound TCP port)
        self.http = None
        if wait and not wait_for(lambda: len(self.endpoints) == len(lines)
                                 or self.process.poll() is not None, 60 * SLOW):
            self.kill()
            raise AssertionError("gateway did not serve every line: %s\n%s"
                                 % (argv, self.stderr()))
        if wait and self.process.poll() is not None:
            raise AssertionError("gateway ended with %s: %s\n%s"
                                 % (self.process.returncode, argv, self.stderr()))

    def _read(self):
        for line in self.process.stderr:
            line = line.rstrip("\n")
            with self._lock:
                self.messages.append(line)
                m = SERVING.match(line)
                if m:
                    self.endpoints[m.group(1)] = (m.group(2), int(m.group(3)))
                m = HTTP_ON.match(line)
                if m:
                    self.http = m.group(1)

    def stderr(self):
        with self._lock:
            return "\n".join(self.messages)

    def port(self, line_port):
        """The TCP port serving `line_port` (as given to --line: the message
        names the port without its @BAUD)."""
        with self._lock:
            for name, (_address, port) in self.endpoints.items():
                if name == line_port.split("@")[0]:
                    return port
        raise KeyError("no line %s in %s" % (line_port, self.endpoints))

    def stop(self, sig=signal.SIGTERM):
        """Sends `sig`; the exit status once it has ended."""
        if self.process.poll() is None:
            self.process.send_signal(sig)
            try:
                self.process.wait(20 * SLOW)
            except subprocess.TimeoutExpired:
                self.kill()
                raise AssertionError("gateway did not stop on signal %d:\n%s" % (sig, self.stderr()))
        self._reader.join(5)
        return self.process.returncode

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
        self._reader.join(5)
        if not self._reader.is_alive():
            self.process.stderr.close()

    # ---- what the kernel says about the process ----
    def fd_count(self):
        return len(os.listdir("/proc/%d/fd" % self.process.pid))

    def rss_kb(self):
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise AssertionError("no VmRSS")

    def holds(self, clients):
        """(accepted, others): how many of `clients` (connected sockets of
        this process) the gateway has accepted and holds the other end of,
        established, and how many sockets it has besides those and its
        listeners. Each socket is looked up by its addresses: /proc/net/tcp,
        walked a page per read, lists a socket twice or misses it when other
        sockets come and go meanwhile."""
        inodes = set()
        for fd in os.listdir("/proc/%d/fd" % self.process.pid):
            try:
                target = os.readlink("/proc/%d/fd/%s" % (self.process.pid, fd))
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(int(target[8:-1]))
        with self._lock:
            listening = list(self.endpoints.values())
        listeners = {found[1] for found in map(tcp_socket, listening) if found}
        accepted = set()
        for c in clients:
            try:
                ends = c.getpeername()[:2], c.getsockname()[:2]
            except OSError:  # reset by the gateway: not held
                continue
            found = tcp_socket(*ends)
            if found and found[0] == TCP_ESTABLISHED and found[1] in inodes:
                accepted.add(found[1])
        return len(accepted), len(inodes - accepted - listeners)


# sock_diag (linux/sock_diag.h, linux/inet_diag.h): asked for one socket.
NETLINK_SOCK_DIAG, SOCK_DIAG_BY_FAMILY, NLMSG_ERROR, NLM_F_REQUEST = 4, 20, 2, 1
TCP_ESTABLISHED = 1


def tcp_socket(local, remote=None):
    """(state, inode) of the TCP socket on this machine whose own address is
    `local` and whose peer is `remote`, (host, port) pairs; without `remote`
    (or when no connection has these addresses) the listener on `local`.
    None when there is neither. The inode is 0 while a connection waits in
    its listener's queue."""
    family = socket.AF_INET6 if ":" in local[0] else socket.AF_INET
    if remote is None:
        remote = ("::" if family == socket.AF_INET6 else "0.0.0.0", 0)
    sockid = struct.pack(">HH16s16s", local[1], remote[1],
                         socket.inet_pton(family, local[0]), socket.inet_pton(family, remote[0]))
    request = struct.pack("=BBBBI", family, socket.IPPROTO_TCP, 0, 0, 0xFFFFFFFF) + sockid + \
        struct.pack("=III", 0, 0xFFFFFFFF, 0xFFFFFFFF)  # any interface, no cookie
    with socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, NETLINK_SOCK_DIAG) as nl:
        nl.settimeout(5)
        nl.send(struct.pack("=IHHII", 16 + len(request), SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST, 1, 0)
                + request)
        answer = nl.recv(65536)
    kind = struct.unpack_from("=H", answer, 4)[0]
    if kind == NLMSG_ERROR:
        error = -struct.unpack_from("=i", answer, 16)[0]
        if error == errno.ENOENT:
            return None
        raise OSError(error, "sock_diag: %s" % os.strerror(error))
    state = answer[17]
    inode = struct.unpack_from("=I", answer, 16 + 68)[0]
    return state, inode


class ModbusError(Exception):
    """The gateway answered with a Modbus exception."""

    def __init__(self, code):
        super().__init__("Modbus exception 0x%02X" % code)
        self.code = code


class Raw:
    """Modbus TCP by hand over a plain socket: exact requests, exact answers,
    and the malformed ones."""

    def __init__(self, port, host="127.0.0.1", timeout=10, source=None):
        """`source`: the local address to connect from (127.0.0.2, as
        another machine would)."""
        self.sock = socket.create_connection((host, port), timeout=timeout,
                                             source_address=(source, 0) if source else None)
        self.tid = 0

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def send_pdu(self, unit, pdu):
        self.tid = (self.tid + 1) & 0xFFFF
        self.sock.sendall(struct.pack(">HHHB", self.tid, 0, len(pdu) + 1, unit) + pdu)

    def _exactly(self, count):
        data = b""
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise ConnectionError("gateway closed the connection")
            data += chunk
        return data

    def answer(self):
        tid, proto, length, _unit = struct.unpack(">HHHB", self._exactly(7))
        if tid != self.tid or proto != 0 or length < 2:
            raise AssertionError("bad MBAP header: tid %d (sent %d), protocol %d, length %d"
                                 % (tid, self.tid, proto, length))
        return self._exactly(length - 1)

    def call(self, unit, function, body=b""):
        """The answer's data after the function code; ModbusError for an exception."""
        self.send_pdu(unit, bytes([function]) + body)
        pdu = self.answer()
        if pdu[0] == function | 0x80:
            raise ModbusError(pdu[1])
        if pdu[0] != function:
            raise AssertionError("answer to function %d has function %d" % (function, pdu[0]))
        return pdu[1:]

    def read(self, unit, function, address, count=1):
        data = self.call(unit, function, struct.pack(">HH", address, count))
        if function in (1, 2):
            return [(data[1 + i // 8] >> (i % 8)) & 1 for i in range(count)]
        return list(struct.unpack(">%dH" % count, data[1:1 + 2 * count]))

    def write_register(self, unit, address, value):
        self.call(unit, 6, struct.pack(">HH", address, value))

    def exception_of(self, unit, function, body):
        """The exception code a request draws; fails when it succeeds."""
        try:
            self.call(unit, function, body)
        except ModbusError as e:
            return e.code
        raise AssertionError("function %d %s succeeded" % (function, body.hex()))

    def closed_by_peer(self, seconds):
        """True when the gateway closes this connection within `seconds`
        (end of file or reset), without answering anything."""
        self.sock.settimeout(seconds)
        try:
            return self.sock.recv(1) == b""
        except ConnectionResetError:
            return True
        except socket.timeout:
            return False


class Client:
    """pymodbus's TCP client with the checks the tests share: no retries (a
    lost answer shows), ExceptionResponse turned into ModbusError, anything
    else that is not an answer (time-out, closed connection) an AssertionError."""

    def __init__(self, port, timeout=10):
        self.client = ModbusTcpClient("127.0.0.1", port=port, timeout=timeout, retries=0)
        if not self.client.connect():
            raise AssertionError("pymodbus could not connect to port %d" % port)

    def close(self):
        self.client.close()

    @property
    def socket(self):
        """The connection's socket; pymodbus makes a new one if it reconnects."""
        return self.client.socket

    def _check(self, what, response):
        if isinstance(response, ExceptionResponse):
            raise ModbusError(response.exception_code)
        if response is None or response.isError():
            raise AssertionError("%s: no answer (%s)" % (what, response))
        return response

    def registers(self, unit, address, count=1, inputs=False):
        call = self.client.read_input_registers if inputs else self.client.read_holding_registers
        return self._check("read %d+%d" % (address, count),
                           call(address, count, slave=unit)).registers

    def coils(self, unit, address, count=1):
        r = self._check("read coils %d+%d" % (address, count),
                        self.client.read_coils(address, count, slave=unit))
        return [int(b) for b in r.bits[:count]]

    def discrete_inputs(self, unit, address, count=1):
        r = self._check("read discrete inputs %d+%d" % (address, count),
                        self.client.read_discrete_inputs(address, count, slave=unit))
        return [int(b) for b in r.bits[:count]]

    def write(self, unit, address, values):
        """One value: function 6; a list: function 16."""
        if isinstance(values, int):
            r = self.client.write_register(address, values, slave=unit)
        else:
            r = self.client.write_registers(address, list(values), slave=unit)
        self._check("write %d" % address, r)

    def write_coils(self, unit, address, values):
        """One value: function 5; a list: function 15."""
        if isinstance(values, int):
            r = self.client.write_coil(address, bool(values), slave=unit)
        else:
            r = self.client.write_coils(address, [bool(v) for v in values], slave=unit)
        self._check("write coil %d" % address, r)

    def exception_of(self, call, *args):
        try:
            call(*args)
        except ModbusError as e:
            return e.code
        raise AssertionError("%s%s succeeded" % (call.__name__, args))


class GatewayTest(unittest.TestCase):
    """A temporary folder per test and helpers that clean up after it."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="corvane-gateway-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def sim(self, name, modules="3,10", options=()):
        s = Sim(self.dir, name, modules, options)
        self.addCleanup(s.stop)
        return s

    def gateway(self, lines, **kw):
        g = Gateway(lines, **kw)
        self.addCleanup(g.kill)
        return g

    def stop_cleanly(self, gateway, sig=signal.SIGTERM):
        status = gateway.stop(sig)
        self.assertEqual(status, 0, "gateway exit status on signal %d:\n%s"
                         % (sig, gateway.stderr()))

    def raw(self, port, **kw):
        """A Raw client closed after the test."""
        r = Raw(port, **kw)
        self.addCleanup(r.close)
        return r


class SharedLines(unittest.TestCase):
    """Simulators and one gateway (cls.gw) that a class's tests share: its
    setUpClass makes them with _sim and Gateway in cls.dir; they are
    stopped after the last test, the gateway by SIGTERM and cleanly."""

    @classmethod
    def _sim(cls, name, modules, options=()):
        s = Sim(cls.dir, name, modules, options)
        cls.sims.append(s)
        return s

    @classmethod
    def tearDownClass(cls):
        gw = getattr(cls, "gw", None)
        try:
            if gw:
                status = gw.stop()
                assert status == 0, "gateway exit status %s:\n%s" % (status, gw.stderr())
        finally:
            if gw:
                gw.kill()
            for s in cls.sims:
                s.stop()
            shutil.rmtree(cls.dir, True)


def read_back(sim, module, command, key):
    """`corvane --json COMMAND` through a line of its own (after the gateway
    let go of the port): the answer's `key`, e.g. ("get", "intensity")."""
    out = subprocess.run([os.environ["CORVANE_CLI"], "--port", sim.link, "--id", str(module),
                          "--json", *command], capture_output=True, text=True, timeout=30)
    answer = json.loads(out.stdout or "{}")
    if not answer.get("ok"):
        raise AssertionError("corvane %s on %s: %s %s" % (command, sim.link, out.stdout,
                                                          out.stderr))
    return answer[key]


def needs_pymodbus(cls):
    return unittest.skipIf(PYMODBUS_MISSING, PYMODBUS_MISSING)(cls)


def needs_mbpoll(cls):
    return unittest.skipIf(not MBPOLL, "mbpoll is not installed (Debian package mbpoll)")(cls)
