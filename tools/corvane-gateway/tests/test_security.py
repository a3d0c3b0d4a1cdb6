"""What keeps the gateway safe to leave running: loopback unless told
otherwise, an allow-list checked at accept, a connection limit, an idle
timeout, and a clean stop on SIGTERM and SIGINT that leaves the modules'
settings as the clients wrote them."""

import errno
import os
import signal
import socket
import subprocess
import time
import unittest

from gateway_support import (CHANNEL_REGISTERS, PYMODBUS_MISSING, SLOW, Client, GatewayTest, Raw,
                             read_back, wait_for)


def listening_addresses(gw):
    """(address, port) of every TCP socket the gateway listens on."""
    pid = gw.process.pid
    inodes = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[8:-1])
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            next(f)
            for row in f:
                fields = row.split()
                if fields[3] == "0A" and fields[9] in inodes:
                    address, port = fields[1].split(":")
                    if len(address) == 8:
                        address = socket.inet_ntop(socket.AF_INET, bytes.fromhex(address)[::-1])
                    else:
                        address = "v6:" + address
                    found.append((address, int(port, 16)))
    return found


def other_addresses():
    """This host's IPv4 addresses off the loopback network."""
    try:
        out = subprocess.run(["ip", "-4", "-o", "addr", "show"], capture_output=True, text=True,
                             timeout=10).stdout
    except OSError:
        return []
    found = []
    for line in out.splitlines():
        words = line.split()
        if "inet" in words:
            address = words[words.index("inet") + 1].split("/")[0]
            if not address.startswith("127."):
                found.append(address)
    return found


def port_free(port):
    s = socket.socket()
    try:
        s.bind(("0.0.0.0", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


def served(port, unit=3):
    """True when a fresh connection gets an answer to a read."""
    with Raw(port, timeout=5) as r:
        return r.read(unit, 3, 20, 4) == [10, 10, 10, 10]


def turned_away(port, source=None):
    """True when a fresh connection (from `source`) is refused, or closed
    without an answer."""
    try:
        r = Raw(port, timeout=5, source=source)
    except ConnectionRefusedError:
        return True
    with r:
        try:
            r.send_pdu(3, bytes([3, 0, 20, 0, 1]))
        except OSError:
            return True
        return r.closed_by_peer(5)


def attacker(port, source="127.0.0.2"):
    """A Raw client from another loopback address, as from another machine."""
    return Raw(port, timeout=5, source=source)


class Security(GatewayTest):
    def one_line(self, *options):
        """A gateway on a line with module 3, and its TCP port."""
        sim = self.sim("COM1", "3")
        gw = self.gateway([(sim.link, ["--modules", "3", *options])])
        return gw, gw.port(sim.link)

    def test_default_listen_is_loopback_port_1502(self):
        if not port_free(1502):
            self.skipTest("port 1502 is in use on this machine")
        sim = self.sim("COM1", "3")
        gw = self.gateway([(sim.link, ["--modules", "3"])], default_listen=True)
        self.assertEqual(list(gw.endpoints.values()), [("127.0.0.1", 1502)])
        self.assertEqual(listening_addresses(gw), [("127.0.0.1", 1502)])
        self.assertTrue(served(1502))
        for address in other_addresses():
            with self.subTest(address=address):
                with self.assertRaises(OSError) as caught:
                    socket.create_connection((address, 1502), timeout=5).close()
                self.assertEqual(caught.exception.errno, errno.ECONNREFUSED)
        self.stop_cleanly(gw)

    def test_allow_list_closes_others_at_accept(self):
        cases = [("10.0.0.0/8", False), ("127.0.0.0/8", True), ("10.0.0.0/8,127.0.0.1/32", True),
                 ("192.168.1.0/24,10.1.2.3/32,127.0.0.2/32", False), ("0.0.0.0/0", True),
                 ("::ffff:127.0.0.1", True), ("::ffff:127.0.0.2", False), ("::/0", True),
                 ("::1", False)]
        sims = [self.sim("COM%d" % i, "3") for i in range(len(cases))]
        gw = self.gateway([(s.link, ["--modules", "3", "--allow", allow])
                           for s, (allow, _) in zip(sims, cases)])
        for s, (allow, allowed) in zip(sims, cases):
            with self.subTest(allow=allow):
                port = gw.port(s.link)
                if allowed:
                    self.assertTrue(served(port))
                else:
                    self.assertTrue(turned_away(port))
                    self.assertTrue(served(gw.port(sims[1].link)), "the others still served")
        self.assertTrue(wait_for(lambda: gw.holds([]) == (0, 0), 5 * SLOW), gw.holds([]))
        self.stop_cleanly(gw)

    def test_at_the_limit_a_new_client_takes_the_place_idle_longest(self):
        gw, port = self.one_line("--max-clients", "3")
        # Three places taken from three addresses; the first asks again
        # after the others came, so the second is the one idle longest.
        held = [attacker(port, "127.0.0.%d" % k) for k in (2, 3, 4)]
        for r in held:
            self.addCleanup(r.close)
        sockets = [r.sock for r in held]
        self.assertTrue(wait_for(lambda: gw.holds(sockets) == (3, 0), 5 * SLOW), gw.holds(sockets))
        self.assertEqual(held[0].read(3, 3, 20, 1), [10])

        self.assertTrue(served(port), "a fourth client is served")
        self.assertTrue(held[1].closed_by_peer(5 * SLOW), "the one idle longest gave way:\n" + gw.stderr())
        self.assertFalse(held[0].closed_by_peer(0.2), "the one that asked stays")
        self.assertFalse(held[2].closed_by_peer(0.2), "the one that came later stays")
        self.assertEqual(held[0].read(3, 3, 20, 1), [10])
        self.stop_cleanly(gw)

    @unittest.skipIf(PYMODBUS_MISSING, PYMODBUS_MISSING)
    def test_one_address_cannot_lock_the_others_out(self):
        gw, port = self.one_line()
        # 66 connections from one address, each sending a byte every 0.9 s.
        flood = []
        for _ in range(66):
            try:
                r = attacker(port)
            except OSError:
                continue
            self.addCleanup(r.close)
            flood.append(r.sock)
        # Every connection taken or refused, not some still in the backlog.
        refused = lambda: gw.stderr().count("clients from its address)")  # noqa: E731
        self.assertTrue(wait_for(lambda: refused() >= len(flood) - 8, 10 * SLOW), gw.stderr())
        self.assertEqual(gw.holds(flood)[0], 8, "eight from one address (--max-clients-per-peer)")

        plc = Client(port, timeout=5)
        self.addCleanup(plc.close)
        held_at = []
        started = time.monotonic()
        while time.monotonic() - started < 3:
            for sock in flood:
                try:
                    sock.send(b"\0")
                except OSError:
                    pass
            self.assertEqual(plc.registers(3, 20), [10], "the client on 127.0.0.1 is served")
            held_at.append(gw.holds(flood)[0])
            time.sleep(0.9)
        # Each request must be whole a second after its first byte.
        self.assertEqual(held_at[-1], 0, "dribbling connections closed: %s" % held_at)
        self.assertTrue(served(port))
        self.stop_cleanly(gw)

    @unittest.skipIf(PYMODBUS_MISSING, PYMODBUS_MISSING)
    def test_a_flood_from_many_addresses_gives_way_to_new_clients(self):
        gw, port = self.one_line()
        # 240 silent connections, eight from each of 30 addresses: every
        # place is taken, and the others are turned away.
        flood = []
        for k in range(30):
            for _ in range(8):
                r = attacker(port, "127.0.0.%d" % (10 + k))
                self.addCleanup(r.close)
                flood.append(r.sock)
        self.assertTrue(wait_for(lambda: gw.holds(flood)[0] == 64, 10 * SLOW), gw.holds(flood))
        for attempt in range(3):
            plc = Client(port, timeout=5)
            self.assertEqual(plc.registers(3, 20), [10], "new client %d is served" % attempt)
            plc.close()
        self.stop_cleanly(gw)

    def test_ipv4_clients_of_a_dual_stack_listener_match_ipv4_and_mapped_entries(self):
        for allow in ("127.0.0.1,::1", "::ffff:127.0.0.1,::1", "::ffff:127.0.0.0/127,::1"):
            with self.subTest(allow=allow):
                sim = self.sim("COM%d" % len(allow), "3")
                gw = self.gateway([(sim.link, ["--modules", "3", "--listen", "[::]:0",
                                               "--allow", allow])])
                self.assertEqual(list(gw.endpoints.values())[0][0], "::")
                port = gw.port(sim.link)
                self.assertTrue(served(port), "IPv4 on a [::] listener")
                with Raw(port, host="::1", timeout=5) as six:
                    self.assertEqual(six.read(3, 3, 20, 1), [10], "IPv6")
                self.assertTrue(turned_away(port, source="127.0.0.2"), "127.0.0.2 is not in the list")
                self.stop_cleanly(gw)

    def test_idle_timeout_closes_silent_clients_only(self):
        gw, port = self.one_line("--idle-timeout", "1")
        started = time.monotonic()
        silent, busy, half = self.raw(port), self.raw(port), self.raw(port)
        half.sock.sendall(bytes([0, 1, 0, 0, 0, 6, 3]))  # a request's first bytes, never finished
        closed = {}
        # The busy client asks more often than the timeout all along, also
        # while the others are waited for.
        while len(closed) < 2 and time.monotonic() - started < 10 * SLOW:
            self.assertEqual(busy.read(3, 3, 20, 1), [10], "a client that asks stays")
            for name, r in (("silent", silent), ("half", half)):
                if name not in closed and r.closed_by_peer(0.05):
                    closed[name] = time.monotonic() - started
            time.sleep(0.2)
        self.assertEqual(sorted(closed), ["half", "silent"], "closed: %s" % closed)
        self.assertGreaterEqual(closed["silent"], 0.9, "not before a second of silence")
        for _ in range(5):
            self.assertEqual(busy.read(3, 3, 20, 1), [10])
            time.sleep(0.2)
        self.stop_cleanly(gw)

    def test_signals_stop_cleanly_and_the_modules_keep_what_was_written(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig):
                sim = self.sim("COM%d" % sig, "3,10")
                gw = self.gateway([(sim.link, ["--modules", "3,10"])])
                port = gw.port(sim.link)
                client = self.raw(port)
                expected = {}
                for base, name, top in CHANNEL_REGISTERS:
                    values = [(top - 5 * ch - sig) % (top + 1) for ch in range(4)]
                    for ch, v in enumerate(values):
                        client.write_register(10, base + ch, v)
                    expected[name] = values
                client.call(10, 15, bytes([0, 0, 0, 4, 1, 0b0101]))  # coils 0-3: on off on off
                self.stop_cleanly(gw, sig)
                with self.assertRaises(OSError):
                    socket.create_connection(("127.0.0.1", port), timeout=5).close()
                # The port is let go: a line of its own opens it and reads back.
                for (_base, name, _top), key in zip(CHANNEL_REGISTERS,
                                                    ["intensity", "current", "delay", "duration",
                                                     "mode"]):
                    self.assertEqual(read_back(sim, 10, ["get", key], key), expected[name], name)
                self.assertEqual(read_back(sim, 10, ["status"], "on"), [1, 0, 1, 0])
                self.assertEqual(read_back(sim, 3, ["get", "intensity"], "intensity"), [0] * 4)

    def test_bad_command_lines_fail_without_serving(self):
        sim = self.sim("COM1", "3")
        gw_program = os.environ["CORVANE_GATEWAY"]
        for argv in [[], ["--line"], ["--line", sim.link, "--listen", "127.0.0.1:99999"],
                     ["--line", sim.link, "--allow", "10.0.0.0/33"],
                     ["--line", sim.link, "--modules", "0,40"],
                     ["--line", sim.link + "@1234"], ["--no-such-option"],
                     ["--line", sim.link, "--allow="], ["--line", sim.link, "--allow", ""],
                     ["--line", sim.link, "--max-clients-per-peer", "0"],
                     ["--line", sim.link, "--line", sim.link],
                     ["--line", sim.link, "--line", sim.link + "-2", "--listen", "0.0.0.0:1502",
                      "--line", sim.link + "-3", "--listen", "127.0.0.1:1502"]]:
            with self.subTest(argv=argv):
                out = subprocess.run([gw_program, *argv], capture_output=True, text=True,
                                     timeout=20 * SLOW)
                # 2, a usage error (also: no sanitizer report, which exits 1).
                self.assertEqual(out.returncode, 2, out.stderr)
                self.assertNotIn("serving", out.stderr)
                self.assertTrue(out.stderr.strip(), "it says why")

    def test_a_taken_listen_address_fails_at_once(self):
        good, other = self.sim("COM1", "3"), self.sim("COM2", "3")
        taken = socket.socket()
        self.addCleanup(taken.close)
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        where = "127.0.0.1:%d" % taken.getsockname()[1]
        # Without --modules the first line's scan takes seconds: the
        # listeners are bound before it.
        started = time.monotonic()
        out = subprocess.run([os.environ["CORVANE_GATEWAY"], "--line", good.link,
                              "--listen", "127.0.0.1:0", "--line", other.link, "--listen", where],
                             capture_output=True, text=True, timeout=30 * SLOW)
        self.assertEqual(out.returncode, 1, out.stderr)
        self.assertLess(time.monotonic() - started, 3 * SLOW, "before any line is read")
        self.assertIn(where, out.stderr, "it names the address")
        self.assertNotIn("serving", out.stderr)

if __name__ == "__main__":
    unittest.main()
