"""The gateway's Modbus map through real clients (pymodbus and mbpoll) in
front of simulated lines: every row written and read, checked against what
the simulated modules were sent (their -v log), and every exception code
from its real cause."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from gateway_support import (ALL_CHANNEL_COMMANDS, CHANNEL_REGISTERS, DEVICE_FAILURE, ILLEGAL_ADDRESS,
                             ILLEGAL_FUNCTION, ILLEGAL_VALUE, MBPOLL, PATH_UNAVAILABLE, SLOW,
                             SWITCH_WORDS, TARGET_FAILED, Client, Gateway, GatewayTest, Raw, SharedLines, Sim,
                             needs_mbpoll, needs_pymodbus, settle, wait_for)

MANUFACTURING = [4321, 3, 7, 2023, 11, 5, 777]
VERSIONS = [2, 9, 33]


def value_for(unit, channel, top):
    """A value unlike the simulator's defaults and unlike its neighbours'."""
    return top - 3 * channel - unit % 3 if top > 4 else 1 + (channel + unit) % 4


class Lines(SharedLines):
    """One gateway, four lines: A (modules 3, 10) and B (3, 21 at 38400 bit/s)
    serve normally, C is read-only, D's simulator corrupts every answer and
    its configured module 7 is not on the line."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="corvane-gateway-map-")
        cls.sims = []
        try:
            cls.a = cls._sim("A", "3,10", ["--manu-info", ",".join(map(str, MANUFACTURING)),
                                           "--soft-version", "2,9", "--pld-version", "33"])
            cls.b = cls._sim("B", "3,21", ["--speed", "38400"])
            cls.c = cls._sim("C", "3")
            cls.d = cls._sim("D", "3", ["--corrupt", "1"])
            cls.gw = Gateway([(cls.a.link, ["--poll-ms", "200", "--modules", "3,10"]),
                              (cls.b.link + "@38400", ["--poll-ms", "200", "--modules", "3,21"]),
                              (cls.c.link, ["--read-only", "--poll-ms", "200", "--modules", "3"]),
                              (cls.d.link, ["--modules", "3,7"])])
        except BaseException:
            cls.tearDownClass()
            raise

    def setUp(self):
        self.marks = {s.name: s.mark() for s in self.sims}

    def sent(self, sim, settle=True):
        """The commands `sim`'s modules got since this test began."""
        if settle:
            sim.settle()
        return sim.commands(self.marks[sim.name])

    def assertSent(self, sim, expected, what=""):
        if expected:  # as many as expected are enough: one more fails the next check
            wait_for(lambda: len(self.sent(sim, False)) >= len(expected), 10 * SLOW)
        self.assertEqual(self.sent(sim, not expected), expected, what)
        self.marks[sim.name] = sim.mark()

    def wait_for_poll(self, sim, unit):
        """Returns once a poll has read the module's channel status since the
        test's last mark (the second read: the first one's answer is then in)."""
        since = self.marks[sim.name]
        asked = "module %d: read channel status" % unit
        self.assertTrue(wait_for(lambda: sum(asked in r for r in sim.requests()[since:]) >= 2,
                                 10 * SLOW), "no poll of module %d on line %s" % (unit, sim.name))

    def assertNothingSent(self):
        watched = [s for s in self.sims if s is not self.d]
        settle(*watched)
        for s in watched:
            self.assertEqual(self.sent(s, False), [], "line %s" % s.name)


@needs_pymodbus
class TableThroughPymodbus(Lines):
    def setUp(self):
        super().setUp()
        self.A = Client(self.gw.port(self.a.link))
        self.B = Client(self.gw.port(self.b.link))
        self.addCleanup(self.A.close)
        self.addCleanup(self.B.close)

    def test_channel_registers_one_at_a_time(self):
        for base, name, top in CHANNEL_REGISTERS:
            for unit in (3, 10):
                for ch in range(4):
                    with self.subTest(name, unit=unit, channel=ch):
                        v = value_for(unit, ch, top)
                        self.A.write(unit, base + ch, v)
                        self.assertSent(self.a, ["module %d: set CH%d %s %d" % (unit, ch, name, v)])
                        self.assertEqual(self.A.registers(unit, base + ch), [v])
            # Both modules' four channels read in one request each.
            for unit in (3, 10):
                self.assertEqual(self.A.registers(unit, base, 4),
                                 [value_for(unit, ch, top) for ch in range(4)], name)
        self.assertEqual(self.sent(self.b), [], "the other line is not touched")

    def test_four_channels_in_one_request(self):
        for base, name, top in CHANNEL_REGISTERS:
            with self.subTest(name):
                values = [top, top // 2, 1, 0] if top > 4 else [4, 0, 3, 2]
                self.A.write(10, base, values)
                if base in ALL_CHANNEL_COMMANDS:
                    expected = ["module 10: %s %s" % (ALL_CHANNEL_COMMANDS[base],
                                                      " ".join(map(str, values)))]
                else:  # one command per channel, in address order
                    expected = ["module 10: set CH%d %s %d" % (ch, name, v)
                                for ch, v in enumerate(values)]
                self.assertSent(self.a, expected)
                self.assertEqual(self.A.registers(10, base, 4), values)
                # Two of the four: one command each, in address order.
                self.A.write(10, base + 1, [3, 2])
                self.assertSent(self.a, ["module 10: set CH1 %s 3" % name,
                                         "module 10: set CH2 %s 2" % name])
                self.assertEqual(self.A.registers(10, base, 4), [values[0], 3, 2, values[3]])

    def test_switch_registers_and_coils(self):
        for ch in range(4):
            with self.subTest(channel=ch):
                for state in (1, 0):
                    self.A.write(3, 50 + ch, state)
                    self.assertSent(self.a, ["module 3: switch CH%d %s" % (ch, SWITCH_WORDS[state])])
                    self.assertEqual(self.A.registers(3, 50 + ch), [state])
                    self.assertEqual(self.A.coils(3, ch), [state])
                    self.A.write_coils(3, ch, 1 - state)
                    self.assertSent(self.a, ["module 3: switch CH%d %s"
                                             % (ch, SWITCH_WORDS[1 - state])])
                    self.assertEqual(self.A.coils(3, ch), [1 - state])
                    self.assertEqual(self.A.registers(3, 50 + ch), [1 - state])
                # A strobe pulse leaves the channel as it was, on or off: the
                # register reads 0 or 1, as written and after the next poll.
                for before in (1, 0):
                    self.A.write(3, 50 + ch, before)
                    self.A.write(3, 50 + ch, 2)
                    self.assertSent(self.a, ["module 3: switch CH%d %s" % (ch, SWITCH_WORDS[before]),
                                             "module 3: switch CH%d strobe" % ch])
                    self.assertEqual(self.A.registers(3, 50 + ch), [before])
                    self.wait_for_poll(self.a, 3)
                    self.assertEqual(self.A.registers(3, 50 + ch), [before], "after a poll")
                    self.assertEqual(self.A.coils(3, ch), [before], "after a poll")

        for states, expected in [([1, 1, 1, 1], ["module 3: switch all channels on"]),
                                 ([0, 0, 0, 0], ["module 3: switch all channels off"]),
                                 ([1, 0, 1, 1], ["module 3: switch CH%d %s" % (ch, SWITCH_WORDS[s])
                                                 for ch, s in enumerate([1, 0, 1, 1])])]:
            with self.subTest(coils=states):
                self.A.write_coils(3, 0, states)
                self.assertSent(self.a, expected)
                self.assertEqual(self.A.coils(3, 0, 4), states)
                self.assertEqual(self.A.registers(3, 50, 4), states)

    def test_input_registers(self):
        for unit in (3, 10):
            self.assertEqual(self.A.registers(unit, 0, 7, inputs=True), MANUFACTURING)
            self.assertEqual(self.A.registers(unit, 10, 3, inputs=True), VERSIONS)
            self.assertEqual(self.A.registers(unit, 20, 2, inputs=True), [1, 0])  # 9600 bit/s
            self.assertEqual(self.A.registers(unit, 3, inputs=True), [MANUFACTURING[3]])
        for unit in (3, 21):
            self.assertEqual(self.B.registers(unit, 20, 2, inputs=True), [2, 0])  # 38400 bit/s
        self.assertNothingSent()

    def test_lines_and_modules_are_kept_apart(self):
        self.B.write(3, 0, 77)
        self.B.write(21, 12, 4000)
        self.assertSent(self.b, ["module 3: set CH0 intensity 77", "module 21: set CH2 current 4000"])
        self.assertEqual(self.sent(self.a), [])
        self.assertEqual(self.B.registers(3, 0), [77])
        self.assertNotEqual(self.A.registers(3, 0), [77])
        self.assertEqual(self.B.registers(21, 12), [4000])

    def test_illegal_addresses_send_nothing(self):
        A = self.A
        reads = [(A.registers, 3, a, n) for a, n in [(4, 1), (9, 1), (14, 1), (19, 1), (24, 1),
                                                      (34, 1), (44, 1), (54, 1), (60, 1), (202, 1),
                                                      (65535, 1), (0, 5), (2, 3), (52, 3)]]
        reads += [(A.coils, 3, a, n) for a, n in [(4, 1), (3, 2), (99, 1), (102, 1), (1000, 1)]]
        reads += [(lambda u, a, n: A.registers(u, a, n, inputs=True), 3, a, n)
                  for a, n in [(7, 1), (0, 8), (9, 1), (13, 1), (19, 1), (22, 1), (100, 1)]]
        writes = [(A.write, 3, a, 1) for a in (4, 9, 14, 24, 34, 44, 54, 99, 202, 65535)]
        writes += [(A.write, 3, 2, [1, 1, 1]), (A.write_coils, 3, 4, 1), (A.write_coils, 3, 3, [1, 1]),
                   (A.write_coils, 3, 102, 1)]
        # Maintenance is not allowed on this line.
        writes += [(A.write_coils, 3, 100, 1), (A.write_coils, 3, 101, 1), (A.write, 10, 200, 5),
                   (A.write, 10, 201, 2)]
        for call, *args in reads + writes:
            with self.subTest(call=getattr(call, "__name__", "input registers"), args=args):
                self.assertEqual(A.exception_of(call, *args), ILLEGAL_ADDRESS)
        self.assertNothingSent()

    def test_values_out_of_range_send_nothing(self):
        A = self.A
        for address, value in [(0, 256), (3, 1000), (40, 5), (43, 65535), (50, 3), (53, 255)]:
            with self.subTest(address=address, value=value):
                self.assertEqual(A.exception_of(A.write, 3, address, value), ILLEGAL_VALUE)
        self.assertNothingSent()
        # One bad value among several: none of them is sent, not even those
        # before it (all-channel or one by one).
        for first, values in [(0, [1, 2, 300, 4]), (2, [7, 256]), (40, [1, 2, 9]), (52, [1, 3])]:
            with self.subTest(first=first, values=values):
                self.assertEqual(A.exception_of(A.write, 3, first, values), ILLEGAL_VALUE)
        with Raw(self.gw.port(self.a.link)) as raw:  # a coil is FF00 or 0000
            self.assertEqual(raw.exception_of(3, 5, bytes([0, 1, 0x12, 0x34])), ILLEGAL_VALUE)
        self.assertNothingSent()

    def test_functions_the_map_has_not_got(self):
        self.assertEqual(self.A.exception_of(self.A.discrete_inputs, 3, 0, 1), ILLEGAL_FUNCTION)
        with Raw(self.gw.port(self.a.link)) as raw:
            for function, body in [(2, b"\0\0\0\1"), (8, b"\0\0\x12\x34"), (0x14, b"\x07\x06\0\1\0\0\0\1"),
                                   (0x18, b"\0\0"), (0x2B, b"\x0e\x01\x00"), (0x41, b""),
                                   # libmodbus would answer these from its own tables.
                                   (0x07, b""), (0x11, b""), (0x16, b"\0\0\xff\xff\0\0"),
                                   (0x17, b"\0\0\0\1\0\0\0\1\2\0\5"),
                                   (0x7F, b"\1\2")]:
                with self.subTest(function=function):
                    self.assertEqual(raw.exception_of(3, function, body), ILLEGAL_FUNCTION)
        self.assertNothingSent()

    def test_units_outside_the_module_range(self):
        for unit in (0, 32, 100, 247, 255):
            with self.subTest(unit=unit):
                self.assertEqual(self.A.exception_of(self.A.registers, unit, 0, 1), PATH_UNAVAILABLE)
                self.assertEqual(self.A.exception_of(self.A.write, unit, 0, 1), PATH_UNAVAILABLE)
                self.assertEqual(self.A.exception_of(self.A.write_coils, unit, 0, 1), PATH_UNAVAILABLE)
        self.assertNothingSent()

    def test_read_only_line(self):
        C = Client(self.gw.port(self.c.link))
        self.addCleanup(C.close)
        for call, address, value in [(C.write, 0, 1), (C.write, 10, [1, 2, 3, 4]), (C.write, 20, 5),
                                     (C.write, 30, 5), (C.write, 40, 1), (C.write, 50, 1),
                                     (C.write_coils, 0, 1), (C.write_coils, 0, [1, 1, 1, 1]),
                                     (C.write_coils, 100, 1), (C.write, 200, 4)]:
            with self.subTest(call=call.__name__, address=address):
                self.assertEqual(C.exception_of(call, 3, address, value), ILLEGAL_ADDRESS)
        self.assertEqual(self.sent(self.c), [])
        self.assertEqual(C.registers(3, 20, 4), [10, 10, 10, 10])
        self.assertEqual(C.coils(3, 0, 4), [0, 0, 0, 0])
        self.assertEqual(C.registers(3, 0, 7, inputs=True)[0], 1234)

    def test_refused_answer_and_silent_module(self):
        D = Client(self.gw.port(self.d.link), timeout=10)
        self.addCleanup(D.close)
        # Module 3 takes the command, but its answer is refused.
        self.assertEqual(D.exception_of(D.write, 3, 1, 42), DEVICE_FAILURE)
        self.assertIn("module 3: set CH1 intensity 42", self.sent(self.d))
        # Module 7 never answers: neither its image nor a write.
        self.assertEqual(D.exception_of(D.registers, 7, 0, 4), TARGET_FAILED)
        self.assertEqual(D.exception_of(D.write, 7, 0, 42), TARGET_FAILED)
        self.assertEqual(D.exception_of(D.write_coils, 7, 0, 1), TARGET_FAILED)
        # The simulator notes that no module took them.
        self.assertEqual([c for c in self.sent(self.d) if c.startswith("module 7:")],
                         ["module 7: set CH0 intensity 42 (no such module)",
                          "module 7: switch CH0 on (no such module)"])


MBPOLL_TEXT = {ILLEGAL_FUNCTION: "Illegal function", ILLEGAL_ADDRESS: "Illegal data address",
               ILLEGAL_VALUE: "Illegal data value", DEVICE_FAILURE: "Slave device or server failure",
               PATH_UNAVAILABLE: "Gateway path unavailable",
               TARGET_FAILED: "Target device failed to respond"}


def mbpoll(port, unit, address, table, count=1, values=()):
    """mbpoll once (references from 1): the values it printed, and its stderr."""
    argv = [MBPOLL, "-m", "tcp", "-p", str(port), "-a", str(unit), "-r", str(address + 1),
            "-t", table, "-1", "-o", "3"]
    if not values:
        argv += ["-c", str(count)]
    argv += ["127.0.0.1", *map(str, values)]
    out = subprocess.run(argv, capture_output=True, text=True, timeout=30)
    printed = [int(v) for v in re.findall(r"^\[\d+\]:\s+(-?\d+)", out.stdout, re.M)]
    if values and "Written %d references" % len(values) not in out.stdout and not out.stderr:
        raise AssertionError("mbpoll wrote nothing: %s\n%s" % (argv, out.stdout))
    return printed, out.stderr.strip()


@needs_mbpoll
class TableThroughMbpoll(Lines):
    def setUp(self):
        super().setUp()
        self.port = self.gw.port(self.a.link)

    def poll(self, *args, **kw):
        printed, errors = mbpoll(self.port, *args, **kw)
        self.assertEqual(errors, "", "mbpoll %s %s" % (args, kw))
        return printed

    def test_every_row(self):
        for base, name, top in CHANNEL_REGISTERS:
            with self.subTest(name):
                v = value_for(10, 2, top)
                self.poll(10, base + 2, "4", values=[v])  # function 6
                self.assertSent(self.a, ["module 10: set CH2 %s %d" % (name, v)])
                self.assertEqual(self.poll(10, base + 2, "4"), [v])
                values = [top, 0, v, 1]  # function 16
                self.poll(3, base, "4", values=values)
                expected = (["module 3: %s %s" % (ALL_CHANNEL_COMMANDS[base], " ".join(map(str, values)))]
                            if base in ALL_CHANNEL_COMMANDS else
                            ["module 3: set CH%d %s %d" % (ch, name, x) for ch, x in enumerate(values)])
                self.assertSent(self.a, expected)
                self.assertEqual(self.poll(3, base, "4", 4), values)
        self.poll(10, 51, "4", values=[1])
        self.assertSent(self.a, ["module 10: switch CH1 on"])
        self.assertEqual(self.poll(10, 50, "4", 4), [0, 1, 0, 0])
        self.poll(10, 3, "0", values=[1])  # function 5
        self.assertSent(self.a, ["module 10: switch CH3 on"])
        self.assertEqual(self.poll(10, 0, "0", 4), [0, 1, 0, 1])
        self.poll(10, 0, "0", values=[0, 0, 0, 0])  # function 15
        self.assertSent(self.a, ["module 10: switch all channels off"])
        self.assertEqual(self.poll(10, 50, "4", 4), [0, 0, 0, 0])
        self.assertEqual(self.poll(10, 0, "3", 7), MANUFACTURING)
        self.assertEqual(self.poll(10, 10, "3", 3), VERSIONS)
        self.assertEqual(self.poll(10, 20, "3", 2), [1, 0])

    def test_exceptions(self):
        a, c, d = self.port, self.gw.port(self.c.link), self.gw.port(self.d.link)
        for port, unit, address, table, values, code in [
                (a, 3, 4, "4", (), ILLEGAL_ADDRESS), (a, 3, 7, "3", (), ILLEGAL_ADDRESS),
                (a, 3, 100, "0", (1,), ILLEGAL_ADDRESS), (c, 3, 0, "4", (9,), ILLEGAL_ADDRESS),
                (a, 3, 0, "4", (256,), ILLEGAL_VALUE), (a, 3, 0, "1", (), ILLEGAL_FUNCTION),
                (a, 0, 0, "4", (), PATH_UNAVAILABLE), (a, 32, 0, "4", (1,), PATH_UNAVAILABLE),
                (d, 3, 0, "4", (9,), DEVICE_FAILURE), (d, 7, 0, "4", (), TARGET_FAILED)]:
            with self.subTest(unit=unit, address=address, table=table, values=values):
                _, errors = mbpoll(port, unit, address, table, values=values)
                self.assertIn(MBPOLL_TEXT[code], errors)
        self.assertNothingSent()


@needs_pymodbus
class Maintenance(GatewayTest):
    def test_maintenance_writes_when_allowed(self):
        flash = os.path.join(self.dir, "flash")
        os.mkdir(flash)
        sim = self.sim("COM1", "3,10", ["--flash", flash])
        gw = self.gateway([(sim.link, ["--allow-maintenance", "--poll-ms", "200", "--modules", "3,10"])])
        m = Client(gw.port(sim.link))
        self.addCleanup(m.close)
        mark = [sim.mark()]

        def sent():
            sim.settle()
            found = sim.commands(mark[0])
            mark[0] = sim.mark()
            return found

        m.write(3, 0, [1, 2, 3, 4])
        m.write_coils(3, 100, 1)
        self.assertEqual(sent(), ["module 3: set all intensities 1 2 3 4",
                                  "module 3: save settings to flash"])
        self.assertTrue(os.path.exists(os.path.join(flash, "module-3.flash")))

        m.write_coils(3, 101, 1)
        commands = sent()
        self.assertEqual(commands[0], "module 3: initialise to factory defaults")
        self.assertTrue(wait_for(lambda: m.registers(3, 0, 4) == [50] * 4, 3),
                        "the image shows the defaults the line sent: %s" % commands)

        for unit, address, value in [(10, 200, 0), (10, 200, 32), (10, 201, 4), (10, 201, 65535)]:
            with self.subTest(address=address, value=value):
                self.assertEqual(m.exception_of(m.write, unit, address, value), ILLEGAL_VALUE)
        self.assertEqual(sent(), [])
        # 3 answers already: refused as the module's failure, nothing sent.
        self.assertEqual(m.exception_of(m.write, 10, 200, 3), DEVICE_FAILURE)
        self.assertEqual(sent(), [])

        m.write(10, 200, 12)
        self.assertEqual(sent(), ["module 10: change ID to 12"])
        m.write(12, 0, 9)
        self.assertEqual(sent(), ["module 12: set CH0 intensity 9"])
        self.assertTrue(wait_for(lambda: _quiet(m.registers, 12, 0) == [9], 3))

        m.write(12, 201, 2)
        self.assertEqual(sent(), ["module 12: set line speed code 2 (38400 bit/s)"])
        # It listens at 38400 bit/s now, the line stays at 9600.
        self.assertEqual(m.exception_of(m.write, 12, 0, 1), TARGET_FAILED)
        self.stop_cleanly(gw)


class Scan(GatewayTest):
    def test_a_line_without_a_module_list_serves_what_answers_a_scan(self):
        sim = self.sim("COM1", "1,31")
        gw = self.gateway([(sim.link, [])])
        pings = [r.split("  ", 1)[-1].split(":")[0] for r in sim.requests() if ": ping" in r]
        self.assertEqual(pings[:31], ["module %d" % unit for unit in range(1, 32)])
        mark = sim.mark()
        with Raw(gw.port(sim.link)) as raw:
            for unit in (1, 31):
                self.assertEqual(raw.read(unit, 3, 20, 4), [10] * 4, "module %d" % unit)
            # Not found: not served, and nothing is sent to it.
            for unit in (2, 30):
                self.assertEqual(raw.exception_of(unit, 3, bytes([0, 20, 0, 4])), TARGET_FAILED)
                self.assertEqual(raw.exception_of(unit, 6, bytes([0, 0, 0, 9])), TARGET_FAILED)
        sim.settle()
        self.assertEqual(sim.commands(mark), [])
        self.stop_cleanly(gw)


def _quiet(call, *args):
    try:
        return call(*args)
    except Exception:  # noqa: BLE001 - polled until it answers
        return None


if __name__ == "__main__":
    unittest.main()
