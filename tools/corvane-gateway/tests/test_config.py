"""The config file and --check-config: every error reported at once with
its cause and its line, nothing opened while checking, and the example
config valid and safe as shipped."""

import os
import select
import socket
import subprocess
import unittest

from gateway_support import SLOW, GatewayTest, Raw, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.join(HERE, "..", "gateway.conf.example")


def check(*argv):
    """corvane-gateway --check-config ARGV: (exit status, stdout, stderr)."""
    out = subprocess.run([os.environ["CORVANE_GATEWAY"], "--check-config", *argv],
                         capture_output=True, text=True, timeout=20 * SLOW)
    return out.returncode, out.stdout, out.stderr


class Config(GatewayTest):
    def write(self, name, text, encoding="utf-8"):
        path = os.path.join(self.dir, name)
        with open(path, "w", encoding=encoding) as f:
            f.write(text)
        return path

    def test_the_example_is_valid_and_talks_to_no_network_device(self):
        status, out, err = check("--config", EXAMPLE)
        self.assertEqual((status, err), (0, ""))
        self.assertIn("configuration valid: 1 line", out)
        self.assertNotIn("tcp://", out)
        with open(EXAMPLE) as f:
            live = [row for row in f if "tcp://" in row and not row.lstrip().startswith("#")]
        self.assertEqual(live, [], "a tcp:// line outside a comment")

    def test_checking_opens_no_line_and_no_port(self):
        sim = self.sim("COM1", "3")
        server = socket.socket()  # a serial server that must not be called
        self.addCleanup(server.close)
        server.bind(("127.0.0.1", 0))
        server.listen()
        taken = socket.socket()  # the listen address, already taken
        self.addCleanup(taken.close)
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        path = self.write("gw.conf", "[line sim]\nport = %s\nlisten = 127.0.0.1:%d\n"
                          "[line net]\nport = tcp://127.0.0.1:%d\nlisten = 127.0.0.1:0\n"
                          % (sim.link, taken.getsockname()[1], server.getsockname()[1]))
        status, out, err = check("--config", path)
        self.assertEqual((status, err), (0, ""))
        self.assertIn("configuration valid: 2 lines", out)
        self.assertEqual(select.select([server], [], [], 0.5)[0], [], "the serial server was called")
        self.assertEqual(sim.mark(), 0, "a request reached the line")

    def test_every_error_is_told_with_its_line_and_cause(self):
        rows = [
            ("[line a]", None),
            ("port = /dev/ttyS0", None),
            ("baud = 1234", ":3: the line speed is 2400, 9600, 38400 or 115200, not '1234'"),
            ("allow =", ":4: allow is empty"),
            ("colour = blue", ":5: unknown key 'colour'"),
            ("just words", ":6: expected KEY = VALUE"),
            ("[line b]", None),
            ("port = /dev/ttyS0", "port /dev/ttyS0 given twice"),
            ("listen = 0.0.0.0:1502", "listen port 1502 given twice"),
            ("[cell c]", ":10: sections are [line NAME]"),
            ("[line d]", "[line d] has no port"),
            ("listen = 10.1.2.500:1502", ":12: listen takes an IPv4 or IPv6 address or a host name, "
                                         "not '10.1.2.500'"),
        ]
        path = self.write("gw.conf", "".join(row + "\n" for row, _ in rows))
        status, out, err = check("--config", path, "--line", "/dev/ttyS1", "--listen", "127.0.0.1:0",
                                 "--max-clients", "0")
        self.assertEqual(status, 2, err)
        self.assertEqual(out, "")
        for row, message in rows:
            if message:
                with self.subTest(row=row):
                    self.assertIn(message, err)
        self.assertIn("max-clients takes a whole number from 1", err, "the command line's too")
        self.assertEqual(len(err.splitlines()), 1 + sum(1 for _, m in rows if m), err)

    def test_a_bom_and_comments_after_values(self):
        sim = self.sim("COM1", "3,10")
        text = ("# the cell's line\n[line cell]  ; one adapter\nport = %s\n"
                "baud = 9600 ; the modules' speed\nmodules = 3,10 # both\n"
                "listen = 127.0.0.1:0\nread-only = yes\t; a display only\n" % sim.link)
        path = self.write("gw.conf", "\ufeff" + text)
        status, out, err = check("--config", path)
        self.assertEqual((status, err), (0, ""))
        self.assertIn("line %s at 9600 bit/s: listen 127.0.0.1:0, modules 3,10, read-only" % sim.link,
                      out)
        # The same file served for real.
        gw = self.gateway([], extra=["--config", path], wait=False)
        self.assertTrue(wait_for(lambda: gw.endpoints, 30 * SLOW), gw.stderr())
        with Raw(gw.port(sim.link)) as r:
            self.assertEqual(r.read(10, 3, 20, 1), [10])
            self.assertEqual(r.exception_of(10, 6, bytes([0, 0, 0, 5])), 2, "read-only")
        self.stop_cleanly(gw)

    def test_an_unreadable_file_says_why(self):
        cases = [(os.path.join(self.dir, "missing.conf"), "no such file or directory"),
                 (self.dir, "is a directory")]
        if os.geteuid() != 0:  # root reads it anyway
            locked = self.write("locked.conf", "[line a]\nport = /dev/ttyS0\n")
            os.chmod(locked, 0)
            cases.append((locked, "permission denied"))
        for path, cause in cases:
            with self.subTest(cause=cause):
                status, _out, err = check("--config", path)
                self.assertEqual(status, 2)
                self.assertEqual(err.strip(), "corvane-gateway: %s: %s" % (path, cause))


if __name__ == "__main__":
    unittest.main()
