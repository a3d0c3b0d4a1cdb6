"""HTTP clients that misbehave: slow ones, oversized headers and bodies,
paths that climb out (/../, %2e%2e), bad JSON, ten thousand requests, and
event streams whose clients vanish. Afterwards the gateway holds the
descriptors and about the memory it held before, and serves."""

import http.client
import socket
import time
from urllib.parse import urlsplit

from gateway_support import SLOW, GatewayTest, wait_for
from http_support import JSON, EventStream, raw_http, request


class Hostile(GatewayTest):
    def setUp(self):
        super().setUp()
        self.line = self.sim("COM1", "3")
        self.gw = self.gateway([(self.line.link, ["--modules", "3", "--poll-ms", "200"])],
                               extra=["--http", "127.0.0.1:0", "--http-request-timeout", "2",
                                      "--http-max-connections", "16", "--http-max-streams", "8"])
        self.url = self.gw.http
        self.host = urlsplit(self.url).netloc
        # Warm up: every worker thread and the first allocations exist.
        for _ in range(50):
            request(self.url + "/api/v1/lines/1/modules/3")
        self.fds, self.rss = self.gw.fd_count(), self.gw.rss_kb()

    def tearDown(self):
        # Back where it was, and serving.
        self.assertTrue(wait_for(lambda: self.gw.fd_count() <= self.fds, 10 * SLOW),
                        "descriptors: %d before, %d after" % (self.fds, self.gw.fd_count()))
        if not SLOW > 1:  # sanitizers keep freed memory in quarantine
            self.assertLess(self.gw.rss_kb() - self.rss, 8 * 1024, "resident memory grew")
        self.assertEqual(request(self.url + "/api/v1/lines/1/modules/3").status, 200)

    def get(self, path):
        return ("GET %s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n" % (path, self.host)).encode()

    def test_paths_that_climb_out_are_not_found(self):
        for path in ["/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/api/v1/../../etc/passwd",
                     "/.%2e/etc/passwd", "/%2fetc%2fpasswd", "//etc/passwd", "/index.html/../../etc/passwd"]:
            with self.subTest(path=path):
                answer = raw_http(self.url, self.get(path), timeout=5 * SLOW)
                self.assertTrue(answer.startswith(b"HTTP/1.1 404"), answer[:200])
                self.assertNotIn(b"root:", answer)

    def test_oversized_headers_and_bodies_and_bad_json(self):
        big_header = ("GET / HTTP/1.1\r\nHost: %s\r\nX-Filler: %s\r\n\r\n" % (self.host, "a" * 9000)).encode()
        answer = raw_http(self.url, big_header, timeout=5 * SLOW)
        self.assertRegex(answer[:20], rb"^HTTP/1\.[01] 4\d\d", "refused, and closed")
        many = "".join("X-%d: %s\r\n" % (i, "b" * 100) for i in range(100))
        answer = raw_http(self.url, ("GET / HTTP/1.1\r\nHost: %s\r\n%s\r\n" % (self.host, many)).encode(),
                          timeout=5 * SLOW)
        self.assertRegex(answer[:20], rb"^HTTP/1\.[01] 4\d\d")
        path = "/api/v1/lines/1/modules/3/channels/0"
        declared = ("PATCH %s HTTP/1.1\r\nHost: %s\r\nContent-Type: application/json\r\n"
                    "Content-Length: 100000000\r\n\r\n{" % (path, self.host)).encode()
        self.assertTrue(raw_http(self.url, declared, timeout=10 * SLOW).startswith(b"HTTP/1.1 413"))
        chunked = ("PATCH %s HTTP/1.1\r\nHost: %s\r\nContent-Type: application/json\r\n"
                   "Transfer-Encoding: chunked\r\n\r\n" % (path, self.host)).encode() + \
            b"".join(b"400\r\n" + b" " * 1024 + b"\r\n" for _ in range(8)) + b"0\r\n\r\n"
        self.assertTrue(raw_http(self.url, chunked, timeout=10 * SLOW).startswith(b"HTTP/1.1 413"))
        for body in [b"{", b"\xff\xfe", b'{"intensity": 1e999}', b"[" * 2000 + b"]" * 2000, b"null",
                     b'{"intensity": 1} trailing']:
            with self.subTest(body=body[:20]):
                answer = request(self.url + path, "PATCH", body, JSON)
                self.assertIn(answer.status, (400, 422), answer)
        mark = self.line.mark()
        self.line.settle()
        self.assertEqual(self.line.commands(mark), [])

    def test_slow_clients_are_cut_off_and_hold_up_no_one(self):
        slow = []
        for _ in range(6):
            s = socket.create_connection((urlsplit(self.url).hostname, urlsplit(self.url).port), timeout=10)
            s.sendall(b"GET /api/v1/lines HTTP/1.1\r\nHost: ")  # and never the rest
            slow.append(s)
            self.addCleanup(s.close)
        started = time.monotonic()
        self.assertEqual(request(self.url + "/api/v1/lines").status, 200, "others are served meanwhile")
        self.assertLess(time.monotonic() - started, 1 * SLOW)
        for s in slow:
            s.settimeout(10 * SLOW)
            try:
                while s.recv(4096):
                    pass
            except ConnectionResetError:
                pass
        self.assertLess(time.monotonic() - started, 8 * SLOW, "closed after the request time-out (2 s)")

    def test_ten_thousand_requests(self):
        parts = urlsplit(self.url)
        connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=10)
        statuses = {}
        for i in range(10000):
            path = ["/api/v1/lines/1/modules/3", "/healthz", "/api/v1/nothing", "/metrics"][i % 4]
            if i % 100 == 99:  # some on fresh connections
                connection.close()
                connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=10)
            connection.request("GET", path)
            response = connection.getresponse()
            response.read()
            statuses[response.status] = statuses.get(response.status, 0) + 1
        connection.close()
        self.assertEqual(statuses, {200: 7500, 404: 2500})
        self.assertIn('corvane_http_requests_total{code="404"} 2500', request(self.url + "/metrics").body)

    def test_event_streams_whose_clients_vanish(self):
        streams = [EventStream(self.url) for _ in range(8)]
        self.assertEqual([s.status for s in streams], [200] * 8)
        self.assertEqual(EventStream(self.url).status, 503, "eight at most here")
        for s in streams:
            s.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            s.close()  # gone without a word (a reset)
        # The next change is written to every stream: the vanished ones end.
        for value in (1, 2, 3):
            self.assertEqual(request(self.url + "/api/v1/lines/1/modules/3/channels/0", "PATCH",
                                     {"intensity": value}).status, 200)
        self.assertTrue(wait_for(lambda: EventStream(self.url).status == 200, 5 * SLOW), "a slot is free again")
        again = [EventStream(self.url) for _ in range(7)]
        self.assertTrue(all(s.status == 200 for s in again))
        for s in again:
            s.close()
        for value in (4, 5):
            request(self.url + "/api/v1/lines/1/modules/3/channels/0", "PATCH", {"intensity": value})


if __name__ == "__main__":
    import unittest
    unittest.main()
