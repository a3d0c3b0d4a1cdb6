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

from gateway_support import SANITIZED, SLOW, GatewayTest, needs_pymodbus, settle, wait_for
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
        # The storm comes from the good clients' address: it takes them all.
        gw = self.gateway([(s.link, ["--poll-ms", "200", "--modules", "3,10",
                                     "--max-clients-per-peer", "64"]) for s in sims])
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



def closed_within(sock, seconds):
    """True when the peer has closed `sock` (end of file or reset) within
    `seconds`; False when it is still open then."""
    sock.settimeout(seconds)
    try:
        return sock.recv(1) == b""
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def answer_of(sock):
    """(transaction ID, PDU) of the next answer on `sock`."""
    def exactly(count):
        data = b""
        while len(data) < count:
            chunk = sock.recv(count - len(data))
            if not chunk:
                raise ConnectionError("closed after %r" % data)
            data += chunk
        return data
    tid, protocol, length, _unit = struct.unpack(">HHHB", exactly(7))
    assert protocol == 0, protocol
    return tid, exactly(length - 1)


def frame(pdu, tid, unit=3, extra=b"", length=None):
    """An ADU; `extra` bytes after the PDU are counted in its MBAP length
    unless `length` says otherwise."""
    body = pdu + extra
    return mbap(len(body) + 1 if length is None else length, unit, tid) + body


# Requests whose frame does not fit their function, each followed in the
# same stream by a good read: each gets its exception, nothing reaches the
# module, and the read after it is answered. Writes set CH0's intensity.
FRAMING_FAULTS = [
    ("FC6, two bytes beyond its frame", frame(bytes.fromhex("0600000005"), 0, extra=b"\0\0"), 0x86, 3),
    ("FC3, a byte beyond its frame", frame(bytes.fromhex("0300140001"), 0, extra=b"\0"), 0x83, 3),
    ("FC6, short", frame(bytes.fromhex("060000"), 0), 0x86, 3),
    ("FC16, byte count not twice the count", frame(bytes.fromhex("1000000002020005"), 0), 0x90, 3),
    ("FC16, byte count beyond the length", frame(bytes.fromhex("1000000002040005"), 0), 0x90, 3),
    ("FC16, bytes beyond the byte count", frame(bytes.fromhex("100000000204000500050005"), 0), 0x90, 3),
    ("FC15, byte count not the count's", frame(bytes.fromhex("0F000000040205"), 0), 0x8F, 3),
    ("FC16, 124 registers", frame(bytes.fromhex("100000007CF8") + bytes(248), 0), 0x90, 3),
    ("function 0x80", frame(bytes.fromhex("8000000001"), 0), 0x80, 1),
    ("function 0x83", frame(bytes.fromhex("8300140001"), 0), 0x83, 1),
    ("function 0xFF", frame(bytes.fromhex("FF"), 0), 0xFF, 1),
]
GOOD_READ = bytes.fromhex("0300140001")  # trigger delay CH0: 10 on a new module


class Framing(GatewayTest):
    def setUp(self):
        super().setUp()
        self.line = self.sim("COM1", "3")
        self.gw = self.gateway([(self.line.link, ["--modules", "3"])])
        self.port = self.gw.port(self.line.link)

    def connect(self):
        sock = socket.create_connection(("127.0.0.1", self.port), timeout=5 * SLOW)
        self.addCleanup(sock.close)
        return sock

    def nothing_reached_the_module(self, mark):
        settle(self.line)
        self.assertEqual(self.line.commands(mark), [])

    def test_misframed_requests_get_their_exception_and_the_stream_goes_on(self):
        mark = self.line.mark()
        sock = self.connect()
        stream = b""
        for k, (_name, adu, _fc, _code) in enumerate(FRAMING_FAULTS):
            stream += struct.pack(">H", 2 * k + 1) + adu[2:]
            stream += frame(GOOD_READ, 2 * k + 2)
        sock.sendall(stream)  # pipelined: the answers come in order
        for k, (name, _adu, fc, code) in enumerate(FRAMING_FAULTS):
            with self.subTest(name):
                self.assertEqual(answer_of(sock), (2 * k + 1, bytes([fc, code])))
                self.assertEqual(answer_of(sock), (2 * k + 2, bytes.fromhex("0302000A")),
                                 "the request after it")
        self.nothing_reached_the_module(mark)

    def test_a_protocol_id_other_than_0_closes_without_an_answer(self):
        mark = self.line.mark()
        for protocol in (0xFFFF, 1):
            with self.subTest(protocol=protocol):
                sock = self.connect()
                sock.sendall(mbap(6, protocol=protocol) + bytes.fromhex("0600000005") +
                             frame(GOOD_READ, 2))
                # A reset rather than a FIN when the read after it is left unread.
                self.assertTrue(closed_within(sock, 5 * SLOW), "closed, nothing sent")
        self.nothing_reached_the_module(mark)

    def test_a_request_must_arrive_within_a_second_of_its_first_byte(self):
        sock = self.connect()
        whole = frame(GOOD_READ, 7)
        sock.sendall(whole[:5])
        time.sleep(0.6)
        sock.sendall(whole[5:])
        self.assertEqual(answer_of(sock), (7, bytes.fromhex("0302000A")), "two halves 0.6 s apart")

        # A byte every 0.25 s: no gap is a second long, the whole is 2.75 s.
        sock = self.connect()
        first = time.monotonic()
        closed = None
        for byte in frame(GOOD_READ, 8):
            try:
                sock.sendall(bytes([byte]))
            except OSError:
                break
            if not closed and closed_within(sock, 0.25):
                closed = time.monotonic()
                break
        self.assertIsNotNone(closed, "a request dribbled over 2.75 s is not answered")
        self.assertLess(closed - first, 1.5 * SLOW, "closed a second after its first byte")

    def test_a_connection_closes_at_once_when_the_client_closes_it(self):
        for attempt in range(5):
            sock = self.connect()
            sock.sendall(frame(GOOD_READ, 1))
            answer_of(sock)
            sock.shutdown(socket.SHUT_WR)
            started = time.monotonic()
            self.assertEqual(sock.recv(10), b"")
            self.assertLess(time.monotonic() - started, 0.3 * SLOW, "attempt %d" % attempt)


if __name__ == "__main__":
    unittest.main()
