"""Many pymodbus clients at once on two simulated lines: each owns one
register or coil, writes it and reads it back, and must only ever read what
it wrote; faults on the simulators may cost an exchange (04, 0B) but never a
wrong value; a simulator killed under load costs its own line only."""

import random
import re
import threading
import time
import unittest

from gateway_support import (DEVICE_FAILURE, PATH_UNAVAILABLE, SLOW, TARGET_FAILED, Client,
                             GatewayTest, ModbusError, needs_pymodbus, wait_for)

LOG_NAMES = {0: "intensity", 10: "current", 20: "trigger delay", 30: "strobe duration", 40: "mode"}
TOPS = {0: 255, 10: 65535, 20: 65535, 30: 65535, 40: 4}
# Sixteen owners per module: fourteen holding registers and two coils.
SLOTS = [("hr", a) for a in (0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 30, 31, 40, 41)] + \
        [("coil", 0), ("coil", 1)]


class Owner(threading.Thread):
    """One client, one connection, one register or coil: writes a random
    value and reads it back until told to stop; every outcome is kept as
    (started, ended, "w" or "r", outcome, value), outcome "ok", an exception
    code, or "lost" for a request without an answer."""

    def __init__(self, line, port, unit, slot, seed, stop):
        super().__init__(daemon=True)
        self.line, self.unit, self.slot = line, unit, slot
        self.kind, self.address = slot
        self.top = 1 if self.kind == "coil" else TOPS[self.address - self.address % 10]
        self.rng = random.Random(seed)
        self.stop = stop
        self.client = Client(port, timeout=15)
        self.socket = self.client.socket  # pymodbus replaces it when it reconnects
        self.events = []
        self.crash = None

    def _do(self, what, call, attempted=None):
        started = time.monotonic()
        try:
            value = call()
            outcome = "ok"
        except ModbusError as e:
            value, outcome = attempted, e.code
        except AssertionError:
            value, outcome = attempted, "lost"
        self.events.append((started, time.monotonic(), what, outcome, value))

    def run(self):
        try:
            c, u, a = self.client, self.unit, self.address
            while not self.stop.is_set():
                v = self.rng.randint(0, self.top)
                if self.kind == "coil":
                    self._do("w", lambda: (c.write_coils(u, a, v), v)[1], v)
                    self._do("r", lambda: c.coils(u, a)[0])
                else:
                    self._do("w", lambda: (c.write(u, a, v), v)[1], v)
                    self._do("r", lambda: c.registers(u, a)[0])
        except Exception as e:  # noqa: BLE001 - reported by the test
            self.crash = e
        finally:
            self.connected = self.client.socket is self.socket
            self.client.close()

    def wrong_values(self):
        """Reads that show neither the last written value nor one of the
        failed writes since it (each may have reached the module). After a
        lost line the value is unknown until the next write goes through."""
        known, maybe, wrong = None, set(), []
        for started, _ended, what, outcome, value in self.events:
            if what == "w":
                if outcome == "ok":
                    known, maybe = value, set()
                elif outcome == PATH_UNAVAILABLE:
                    known, maybe = None, set()
                else:
                    maybe.add(value)
            elif outcome == "ok" and known is not None and value != known and value not in maybe:
                wrong.append((round(started, 3), value, known, sorted(maybe)))
        return wrong

    def last_written(self):
        """The values the module may hold at the end."""
        known, maybe = None, set()
        for _s, _e, what, outcome, value in self.events:
            if what == "w":
                if outcome == "ok":
                    known, maybe = value, set()
                else:
                    maybe.add(value)
        return {known} | maybe


def module_state(sim, unit, slot):
    """The last value the simulator's log shows written to a slot."""
    kind, address = slot
    if kind == "coil":
        pattern = re.compile(r"module %d: switch CH%d (on|off)$" % (unit, address))
        every = re.compile(r"module %d: switch all channels (on|off)$" % unit)
    else:
        pattern = re.compile(r"module %d: set CH%d %s (\d+)$"
                             % (unit, address % 10, LOG_NAMES[address - address % 10]))
        every = None
    last = None
    for command in sim.commands():
        m = pattern.search(command) or (every and every.search(command))
        if m:
            last = {"on": 1, "off": 0}.get(m.group(1), None)
            last = int(m.group(1)) if last is None else last
    return last


@needs_pymodbus
class ManyClients(GatewayTest):
    def run_owners(self, sims, gw, seconds, seed):
        stop = threading.Event()
        owners = []
        for li, sim in enumerate(sims):
            for unit in (3, 10):
                for si, slot in enumerate(SLOTS):
                    owners.append(Owner(sim.name, gw.port(sim.link), unit, slot,
                                        seed * 1000 + li * 100 + unit * 20 + si, stop))
        self.assertEqual(len(owners), 64)
        sockets = [o.socket for o in owners]
        self.assertTrue(wait_for(lambda: gw.holds(sockets) == (64, 0), 5 * SLOW),
                        "the gateway holds all 64 connections and no other: %s"
                        % (gw.holds(sockets),))
        for o in owners:
            o.start()
        time.sleep(seconds)
        self.assertEqual([o for o in owners if o.client.socket is not o.socket], [],
                         "no client reconnected")
        self.assertEqual(gw.holds(sockets), (64, 0), "no connection dropped or added")
        stop.set()
        for o in owners:
            o.join(30)
            self.assertFalse(o.is_alive(), "client %s/%d/%s still waiting" % (o.line, o.unit, o.slot))
            self.assertIsNone(o.crash)
        return owners

    def check(self, owners, sims, allowed):
        by_name = {s.name: s for s in sims}
        for s in sims:
            s.settle()
        total = 0
        for o in owners:
            who = "line %s module %d %s" % (o.line, o.unit, o.slot)
            outcomes = {e[3] for e in o.events}
            self.assertLessEqual(outcomes, {"ok"} | allowed, who)
            self.assertTrue(o.connected, "%s: connection dropped" % who)
            self.assertEqual(o.wrong_values(), [], "%s read a value it did not write" % who)
            self.assertIn("ok", outcomes, "%s: nothing went through" % who)
            self.assertIn(module_state(by_name[o.line], o.unit, o.slot), o.last_written(), who)
            total += len(o.events)
        return total

    def two_lines(self, options=()):
        sims = [self.sim("A", "3,10", options), self.sim("B", "3,10", options)]
        # Every client comes from 127.0.0.1: the one address takes them all.
        gw = self.gateway([(s.link, ["--poll-ms", "100", "--modules", "3,10",
                                     "--max-clients-per-peer", "64"]) for s in sims])
        return sims, gw

    def test_64_clients_read_only_their_own_values(self):
        sims, gw = self.two_lines()
        owners = self.run_owners(sims, gw, 3, seed=1)
        self.check(owners, sims, allowed=set())
        self.stop_cleanly(gw)

    def test_faults_cost_exchanges_never_values(self):
        sims, gw = self.two_lines(["--corrupt", "0.05", "--wrong-id", "0.03", "--noise", "0.1",
                                   "--drop", "0.005", "--seed", "7"])
        owners = self.run_owners(sims, gw, 3, seed=2)
        self.check(owners, sims, allowed={DEVICE_FAILURE, TARGET_FAILED})
        failed = sum(1 for o in owners for e in o.events if e[3] != "ok")
        self.assertGreater(failed, 0, "the faults reached the clients")
        self.stop_cleanly(gw)


@needs_pymodbus
class SimulatorKilled(GatewayTest):
    def test_lost_line_answers_0A_then_serves_again_other_line_untouched(self):
        a, b = self.sim("A"), self.sim("B")
        gw = self.gateway([(s.link, ["--poll-ms", "200", "--modules", "3,10"]) for s in (a, b)])
        stop = threading.Event()
        slots = [(s, u, SLOTS[k]) for s in (a, b) for u in (3, 10) for k in (0, 4, 11, 14)]
        owners = [Owner(s.name, gw.port(s.link), u, slot, i, stop)
                  for i, (s, u, slot) in enumerate(slots)]
        for o in owners:
            o.start()
        time.sleep(1)
        killed = time.monotonic()
        a.kill()
        time.sleep(4)
        restarted = time.monotonic()
        again = self.sim("A")
        self.assertEqual(again.link, a.link)
        lost_a = [o for o in owners if o.line == "A"]
        served = wait_for(lambda: all(any(e[0] > restarted and e[3] == "ok" for e in o.events)
                                      for o in lost_a), 15 * SLOW)
        back = time.monotonic()
        time.sleep(1)
        stop.set()
        for o in owners:
            o.join(30)
            self.assertIsNone(o.crash)
        self.assertTrue(served, "line A serves again after its simulator is back:\n" + gw.stderr())

        settled = killed + 2  # the loss is seen within a second or two
        for o in owners:
            who = "line %s module %d %s" % (o.line, o.unit, o.slot)
            self.assertTrue(o.connected, "%s: connection dropped" % who)
            self.assertEqual(o.wrong_values(), [], who)
            for started, ended, what, outcome, _value in o.events:
                if o.line == "B" or ended < killed:
                    self.assertEqual(outcome, "ok", "%s %s at %.3f" % (who, what, started - killed))
                elif started > settled and ended < restarted:
                    self.assertEqual(outcome, PATH_UNAVAILABLE, "%s %s while the line is lost"
                                     % (who, what))
                elif outcome != "ok":
                    self.assertIn(outcome, (PATH_UNAVAILABLE, TARGET_FAILED, DEVICE_FAILURE), who)
            # Once back, every later request goes through.
            first = min(e[0] for e in o.events if e[0] > restarted and e[3] == "ok")
            self.assertEqual([e for e in o.events if e[0] > first and e[3] != "ok"], [], who)
            self.assertTrue(any(settled < e[0] < restarted for e in o.events) or o.line == "B",
                            "%s asked while the line was lost" % who)
        self.assertLess(back - restarted, 15 * SLOW)
        self.stop_cleanly(gw)


if __name__ == "__main__":
    unittest.main()
