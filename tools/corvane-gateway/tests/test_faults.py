"""Faults on the line under 16 clients, each owning one register or coil of
one module, writing unique values and reading them back: a read shows what
the module holds, an acknowledged write is held by the module, and reads are
served from the image while the module answers at all.

CORVANE_GATEWAY_SOAK=SECONDS runs the long soak as well (bench/ does, for
three minutes); the suite runs the short ones."""

import os
import threading
import time
import unittest

from gateway_support import (DEVICE_FAILURE, SLOW, TARGET_FAILED, GatewayTest, needs_pymodbus)
from test_load import SLOTS, Owner, module_state

BUSY = 0x06
SOAK_SECONDS = int(os.environ.get("CORVANE_GATEWAY_SOAK", "0") or 0)


@needs_pymodbus
class FaultsOnTheLine(GatewayTest):
    def soak(self, faults, seconds, seed, slots=SLOTS, options=()):
        """An owner of each of `slots` on module 3 of a simulator with
        `faults`; the owners, after `seconds`."""
        sim = self.sim("F", "3", [*faults, "--seed", str(seed)])
        # Every owner comes from 127.0.0.1.
        gw = self.gateway([(sim.link, ["--modules", "3", "--max-clients-per-peer", str(len(slots)), *options])])
        stop = threading.Event()
        owners = [Owner("F", gw.port(sim.link), 3, slot, seed * 100 + i, stop)
                  for i, slot in enumerate(slots)]
        for o in owners:
            o.start()
        time.sleep(seconds)
        stop.set()
        for o in owners:
            o.join(60)
            self.assertFalse(o.is_alive(), "client %s still waiting" % (o.slot,))
            self.assertIsNone(o.crash)
        sim.settle()
        self.stop_cleanly(gw)
        for o in owners:
            who = "module 3 %s" % (o.slot,)
            self.assertEqual(o.wrong_values(), [], "%s read a value the module did not hold" % who)
            self.assertIn(module_state(sim, 3, o.slot), o.last_written(),
                          "%s: the module holds an acknowledged write or a failed one after it" % who)
            outcomes = {e[3] for e in o.events}
            self.assertLessEqual(outcomes, {"ok", DEVICE_FAILURE, TARGET_FAILED, BUSY}, who)
        return owners

    @staticmethod
    def served(owners):
        reads = [e for o in owners for e in o.events if e[2] == "r"]
        return sum(1 for e in reads if e[3] == "ok") / max(len(reads), 1)

    def test_late_replies_never_give_another_channel_s_value(self):
        # A late reply comes 1.25 s after its request: just after the line
        # gave up on it (1.2 s) and before the next request's own reply
        # (0.1 s), which then takes it for its own.
        owners = self.soak(["--latency", "100", "--late", "0.04", "--late-by", "1150",
                            "--corrupt", "0.05", "--noise", "0.05"], 20, seed=1)
        self.assertGreaterEqual(self.served(owners), 0.9, "reads are served from the image")
        failed = sum(1 for o in owners for e in o.events if e[3] != "ok")
        self.assertGreater(failed, 0, "the faults reached the clients")

    def test_a_module_that_answers_at_all_is_read_from_the_image(self):
        # Most exchanges fail one way or another, but the module answers
        # again and again: once a value is known it is served, never 0B
        # (that takes six seconds without an answer, three poll periods).
        owners = self.soak(["--drop", "0.2", "--corrupt", "0.1", "--late", "0.1"], 15, seed=2,
                           slots=SLOTS[::4], options=["--poll-ms", "2000"])
        known_ones = 0
        for o in owners:
            known = [e[0] for e in o.events if e[3] == "ok"]
            if not known:
                continue  # nothing of it went through: not known, 0B is right
            known_ones += 1
            self.assertEqual([e for e in o.events if e[2] == "r" and e[3] == TARGET_FAILED
                              and e[0] > known[0]], [], "%s: read after it was known" % (o.slot,))
        self.assertGreaterEqual(known_ones, 2, "values went through")

    @unittest.skipUnless(SOAK_SECONDS, "CORVANE_GATEWAY_SOAK=SECONDS runs the long soak")
    def test_soak(self):
        owners = self.soak(["--drop", "0.05", "--corrupt", "0.05", "--late", "0.05",
                            "--noise", "0.02"], SOAK_SECONDS, seed=3)
        served = self.served(owners)
        writes = [e for o in owners for e in o.events if e[2] == "w"]
        print("\nsoak %d s: %d reads, %.1f %% served; %d writes, %.1f %% acknowledged"
              % (SOAK_SECONDS, sum(1 for o in owners for e in o.events if e[2] == "r"),
                 100 * served, len(writes),
                 100 * sum(1 for e in writes if e[3] == "ok") / max(len(writes), 1)))
        self.assertGreaterEqual(served, 0.9)


if __name__ == "__main__":
    unittest.main()
