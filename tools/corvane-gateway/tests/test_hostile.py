"""Clients that break the rules: random bytes, truncated and oversized
frames, requests abandoned before their answer, connections reset midway,
partial frames held open. The gateway goes on serving the good clients
beside them, and its descriptors and memory come back to where they were."""

import random
import socket
import struct
import threading
import time
import unittest

from gateway_support import SANITIZED, SLOW, GatewayTest, needs_pymodbus, wait_for
from test_load import SLOTS, Owner


def mbap(length, unit=3, tid=1, protocol=0):
    return struct.pack(">HHHB", tid, protocol, length, unit)


def read_request(unit=3, address=0, count=4, tid=1):
    return mbap(6, unit, tid) + struct.pack(">BHH", 3, address, count)


def _reset(sock):
    """Close with a TCP reset instead of a FIN."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def random_bytes(rng):
    return [rng.randbytes(rng.randint(1, 600))]


def random_pdu(rng):
    """A well-framed header before a random function and body."""
    body = rng.randbytes(rng.randint(1, 252))
    return [mbap(len(body) + 1, rng.randint(0, 255), rng.randint(0, 65535)) + body]


def truncated(rng):
    frame = read_request(tid=rng.randint(0, 65535))
    return [frame[:rng.randint(1, len(frame) - 1)]]


def oversized(rng):
    return rng.choice([
        [mbap(0xFFFF) + rng.randbytes(3000)],
        [mbap(300) + bytes([16]) + rng.randbytes(299)],
        # Well framed, far more registers than a request may carry.
        [mbap(7 + 2 * 120) + struct.pack(">BHHB", 16, 0, 2000, 240) + bytes(240)],
        [mbap(6) + struct.pack(">BHH", 3, 0, 2000)],
        [mbap(6) + struct.pack(">BHH", 1, 0, 65535)],
    ])


def bad_headers(rng):
    return [rng.choice([mbap(0), mbap(1), mbap(2), mbap(6, protocol=7) + bytes(5),
                        mbap(6, protocol=0xFFFF) + struct.pack(">BHH", 3, 0, 1)])]


def pipelined(rng):
    """A burst of good requests whose answers are never read."""
    return [b"".join(read_request(rng.randint(1, 31), rng.choice((0, 10, 20)), 4, tid)
                     for tid in range(rng.randint(2, 60)))]


def dribbled(rng):
    """A good write sent a byte at a time (to a register no good client owns)."""
    frame = mbap(6) + struct.pack(">BHH", 6, 3, rng.randint(0, 255))
    return [frame[i:i + 1] for i in range(len(frame))]


KINDS = [random_bytes, random_pdu, truncated, oversized, bad_headers, pipelined, dribbled,
         lambda rng: []]


def hostile(port, rng):
    sock = socket.create_connection(("127.0.0.1", port), timeout=5)
    try:
        for chunk in rng.choice(KINDS)(rng):
            sock.sendall(chunk)
        if rng.random() < 0.3:
            try:  # sometimes read a little of whatever comes back
                sock.settimeout(0.05)
                sock.recv(512)
            except OSError:
                pass
    except OSError:
        pass  # the gateway may close on a bad frame: that is its right
    finally:
        if rng.random() < 0.5:
            _reset(sock)
        else:
            sock.close()


def storm(ports, connections, seed, threads=16):
    failures = []

    def worker(k):
        rng = random.Random(seed * 100 + k)
        for _ in range(connections // threads):
            try:
                hostile(rng.choice(ports), rng)
            except OSError as e:
                failures.append(e)

    pool = [threading.Thread(target=worker, args=(k,)) for k in range(threads)]
    for t in pool:
        t.start()
    for t in pool:
        t.join(120)
    return failures


@needs_pymodbus
class BadInput(GatewayTest):
    def test_bad_clients_cost_the_good_ones_nothing(self):
        sims = [self.sim("A"), self.sim("B")]
        gw = self.gateway([(s.link, ["--poll-ms", "200", "--modules", "3,10"]) for s in sims])
        ports = [gw.port(s.link) for s in sims]
        stop = threading.Event()
        good = [Owner(s.name, gw.port(s.link), unit, SLOTS[k], 40 + k, stop)
                for s in sims for unit, k in ((3, 0), (10, 11))]
        for o in good:
            o.start()
        self.addCleanup(stop.set)

        # A first round settles the allocator and the threads' stacks.
        self.assertEqual(storm(ports, 320, seed=1), [], "connections refused")
        idle = [o.socket for o in good]
        self.assertTrue(wait_for(lambda: gw.holds(idle) == (len(idle), 0), 10 * SLOW),
                        "the good clients' connections only: %s" % (gw.holds(idle),))
        fds, rss = gw.fd_count(), gw.rss_kb()

        # Partial frames held open all along must not stall anyone.
        held = []
        for port in ports:
            for cut in (1, 5, 9):
                s = socket.create_connection(("127.0.0.1", port))
                s.sendall(read_request()[:cut])
                held.append(s)
        self.assertEqual(storm(ports, 1600 // SLOW, seed=2), [], "connections refused")
        for s in held:
            s.close()
        self.assertIsNone(gw.process.poll(), "gateway died:\n" + gw.stderr())

        self.assertTrue(wait_for(lambda: gw.holds(idle) == (len(idle), 0), 10 * SLOW),
                        "good clients held, other sockets left: %s" % (gw.holds(idle),))
        self.assertTrue(wait_for(lambda: gw.fd_count() <= fds + 2, 10 * SLOW),
                        "descriptors %d, were %d" % (gw.fd_count(), fds))
        if not SANITIZED:  # a sanitizer's quarantine keeps freed memory resident
            self.assertLess(gw.rss_kb(), rss + max(2048, rss // 10),
                            "VmRSS %d kB, was %d kB" % (gw.rss_kb(), rss))

        time.sleep(0.5)  # the good clients once more, after the storm
        stop.set()
        for o in good:
            o.join(30)
            who = "good client line %s module %d %s" % (o.line, o.unit, o.slot)
            self.assertIsNone(o.crash, who)
            self.assertTrue(o.connected, "%s: connection dropped" % who)
            self.assertEqual({e[3] for e in o.events}, {"ok"}, who)
            self.assertEqual(o.wrong_values(), [], who)
            self.assertGreater(len(o.events), 20, who)
        self.stop_cleanly(gw)


if __name__ == "__main__":
    unittest.main()
