"""The line's side of the gateway: served from the start (0A at once until
its line is read), a line whose device is missing does not stop the others,
readiness and watchdog messages to systemd, and the writes queued on a line:
bounded in time, not sent for a closed connection, not sent at all on
SIGTERM."""

import os
import signal
import socket
import struct
import subprocess
import threading
import time
import unittest

from gateway_support import (MBPOLL, PATH_UNAVAILABLE, SLOW, TARGET_FAILED, GatewayTest,
                             ModbusError, Raw, wait_for)

BUSY = 0x06


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Notifications:
    """A NOTIFY_SOCKET of our own: what the gateway tells systemd."""

    def __init__(self, directory):
        self.path = os.path.join(directory, "notify")
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(self.path)
        self.sock.settimeout(0.1)
        self.messages = []  # (time, text)

    def collect(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                self.messages.append((time.monotonic(), self.sock.recv(4096).decode()))
            except socket.timeout:
                pass
        return self.messages

    def first(self, word):
        return next((t for t, text in self.messages if word in text.split("\n")), None)

    def close(self):
        self.sock.close()


def send_write(raw, value):
    """Function 6 to module 3's CH0 trigger delay; the answer is read later."""
    raw.send_pdu(3, struct.pack(">BHH", 6, 20, value))


class Start(GatewayTest):
    def test_requests_before_the_line_is_served_get_0A_at_once(self):
        sim = self.sim("COM1", "3")
        port = free_port()
        # No --modules: the scan takes seconds, the listener is there before it.
        gw = self.gateway([(sim.link, ["--listen", "127.0.0.1:%d" % port])], wait=False)
        raw = wait_for(lambda: self._connect(port), 5 * SLOW)
        self.assertTrue(raw, "the listener is bound at start:\n" + gw.stderr())
        self.addCleanup(raw.close)
        self.assertEqual(gw.endpoints, {}, "asked before the line is served")
        for function, body in [(3, struct.pack(">HH", 0, 4)), (6, struct.pack(">HH", 0, 7))]:
            started = time.monotonic()
            self.assertEqual(raw.exception_of(3, function, body), PATH_UNAVAILABLE)
            self.assertLess(time.monotonic() - started, 0.5 * SLOW, "answered at once")
        if MBPOLL:
            started = time.monotonic()
            out = subprocess.run([MBPOLL, "-m", "tcp", "-p", str(port), "-a", "3", "-r", "1", "-c", "4",
                                  "-t", "4", "-1", "-o", "3", "127.0.0.1"],
                                 capture_output=True, text=True, timeout=10)
            self.assertLess(time.monotonic() - started, 2 * SLOW, out.stdout)
            self.assertNotEqual(out.returncode, 0, out.stdout)
        self.assertTrue(wait_for(lambda: gw.endpoints, 30 * SLOW), gw.stderr())
        self.assertEqual(raw.read(3, 3, 0, 4), [0, 0, 0, 0], "then it serves")
        self.stop_cleanly(gw)

    @staticmethod
    def _connect(port):
        try:
            return Raw(port, timeout=5)
        except OSError:
            return None

    def test_a_missing_device_is_a_lost_line_and_is_served_once_it_is_there(self):
        present = self.sim("COM1", "3")
        missing = os.path.join(self.dir, "COM2")
        notify = Notifications(self.dir)
        self.addCleanup(notify.close)
        port = free_port()
        env = dict(os.environ, NOTIFY_SOCKET=notify.path, WATCHDOG_USEC="400000")
        gw = self.gateway([(present.link, ["--modules", "3"]),
                           (missing, ["--modules", "3", "--listen", "127.0.0.1:%d" % port])],
                          wait=False, env=env)
        self.assertTrue(wait_for(lambda: present.link in gw.endpoints, 20 * SLOW), gw.stderr())
        self.assertIsNone(gw.process.poll(), "the other line serves:\n" + gw.stderr())
        with Raw(gw.port(present.link)) as raw:
            self.assertEqual(raw.read(3, 3, 0, 1), [0])
        with Raw(port) as raw:
            self.assertEqual(raw.exception_of(3, 3, struct.pack(">HH", 0, 1)), PATH_UNAVAILABLE)
        notify.collect(1.5)
        self.assertIsNone(notify.first("READY=1"), "not ready while a line is not served")
        self.assertGreaterEqual(sum(1 for _t, m in notify.messages if "WATCHDOG=1" in m), 3,
                                "the lines make progress: %s" % notify.messages)

        self.sim("COM2", "3")  # the adapter is plugged in
        plugged = time.monotonic()
        self.assertTrue(wait_for(lambda: missing in gw.endpoints, 10 * SLOW), gw.stderr())
        self.assertLess(time.monotonic() - plugged, 4 * SLOW, "tried again every 2 s")
        notify.collect(0.5)
        self.assertIsNotNone(notify.first("READY=1"), notify.messages)
        with Raw(port) as raw:
            self.assertEqual(raw.read(3, 3, 0, 1), [0])
        self.stop_cleanly(gw)

    def test_ready_once_every_line_is_served(self):
        a, b = self.sim("A", "3"), self.sim("B", "3,10")
        notify = Notifications(self.dir)
        self.addCleanup(notify.close)
        env = dict(os.environ, NOTIFY_SOCKET=notify.path)
        gw = self.gateway([(a.link, ["--modules", "3"]), (b.link, [])], wait=False, env=env)
        deadline = time.monotonic() + 40 * SLOW
        while len(gw.endpoints) < 2 and time.monotonic() < deadline:
            notify.collect(0.1)
            if len(gw.endpoints) < 2:
                self.assertIsNone(notify.first("READY=1"), "READY=1 before every line is served")
        notify.collect(0.5)
        ready = notify.first("READY=1")
        self.assertIsNotNone(ready, "%s\n%s" % (notify.messages, gw.stderr()))
        self.assertEqual(sum(1 for _t, m in notify.messages if "READY=1" in m.split("\n")), 1)
        self.assertEqual(len(gw.endpoints), 2, "both lines served before READY=1")
        self.stop_cleanly(gw)


class QueuedWrites(GatewayTest):
    """Writes queued behind a module whose replies are all lost: each takes
    the line's whole time-out (about 1.2 s)."""

    def silent_line(self, options=()):
        sim = self.sim("COM1", "3", ["--drop", "1"])
        # The queued writes' connections all come from 127.0.0.1.
        gw = self.gateway([(sim.link, ["--modules", "3", "--max-clients-per-peer", "16", *options])])
        return sim, gw

    def queue(self, gw, sim, values):
        """A raw connection per value, each sending a write of it to CH0's
        trigger delay; waits until the first is on the line."""
        port = gw.port(sim.link)
        mark = sim.mark()
        clients = []
        for i, value in enumerate(values):
            raw = self.raw(port)
            send_write(raw, value)
            clients.append(raw)
            if i == 0:
                self.assertTrue(wait_for(lambda: self.sent(sim, mark), 5 * SLOW))
        return clients, mark

    @staticmethod
    def sent(sim, since):
        return [int(c.rsplit(" ", 1)[1]) for c in sim.commands(since) if "trigger delay" in c]

    @staticmethod
    def exception(raw):
        try:
            pdu = raw.answer()
        except (OSError, ConnectionError):
            return None
        return pdu[1] if pdu[0] & 0x80 else "ok"

    def test_sigterm_sends_nothing_queued_and_stops_within_2_s(self):
        sim, gw = self.silent_line()
        values = [1000 + i for i in range(15)]
        clients, mark = self.queue(gw, sim, values)
        time.sleep(0.3)  # every write is queued
        started = time.monotonic()
        gw.process.send_signal(signal.SIGTERM)
        gw.process.wait(10 * SLOW)
        self.assertLessEqual(time.monotonic() - started, 2 * SLOW, gw.stderr())
        self.assertEqual(gw.process.returncode, 0, gw.stderr())
        time.sleep(0.5)  # the simulator has logged what reached it
        self.assertLessEqual(len(self.sent(sim, mark)), 2,
                             "the write in flight, and none of the queued ones: %s"
                             % self.sent(sim, mark))

    def test_a_write_waiting_longer_than_the_write_timeout_gets_06_unsent(self):
        # Each write (and each heartbeat ping) takes the line about 1.2 s:
        # the first two are sent, the others wait longer than 2 s.
        sim, gw = self.silent_line(["--write-timeout", "2"])
        clients, mark = self.queue(gw, sim, [2000, 2001, 2002, 2003])
        answers = [self.exception(c) for c in clients]
        self.assertEqual(answers[0], TARGET_FAILED)
        self.assertIn(BUSY, answers[1:])
        time.sleep(1.5)
        sent = self.sent(sim, mark)
        for value, answer in zip([2000, 2001, 2002, 2003], answers):
            if answer == BUSY:
                self.assertNotIn(value, sent, "a write answered 06 is not sent")

    def test_a_write_whose_connection_closed_is_not_sent(self):
        sim, gw = self.silent_line()
        clients, mark = self.queue(gw, sim, [3000, 3001, 3002])
        for c in clients[1:]:
            c.close()  # gone before their turn
        self.assertEqual(self.exception(clients[0]), TARGET_FAILED)
        late = self.raw(gw.port(sim.link))
        send_write(late, 3003)
        self.assertEqual(self.exception(late), TARGET_FAILED)
        self.assertEqual(self.sent(sim, mark), [3000, 3003])
        self.stop_cleanly(gw)


if __name__ == "__main__":
    unittest.main()
