"""HTTP clients for the gateway's tests: Python's urllib for requests, a raw
socket for what no client sends, and a reader of the event stream."""

import json
import socket
import urllib.error
import urllib.request
from urllib.parse import urlsplit

JSON = {"Content-Type": "application/json"}


class Answer:
    def __init__(self, status, headers, body):
        self.status = status
        self.headers = headers
        self.body = body

    def json(self):
        return json.loads(self.body)

    def __repr__(self):
        return "HTTP %d %s" % (self.status, self.body[:300])


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None


OPENER = urllib.request.build_opener(NoRedirect, urllib.request.ProxyHandler({}))


def request(url, method="GET", body=None, headers=None, timeout=15):
    """Any answer, error statuses included; `body` a dict (sent as JSON), bytes or None."""
    data = json.dumps(body).encode() if isinstance(body, (dict, list)) else body
    heads = dict(JSON) if isinstance(body, (dict, list)) else {}
    heads.update(headers or {})
    req = urllib.request.Request(url, data=data, method=method, headers=heads)
    try:
        with OPENER.open(req, timeout=timeout) as r:
            return Answer(r.status, r.headers, r.read().decode())
    except urllib.error.HTTPError as e:
        return Answer(e.code, e.headers, e.read().decode())


def raw_http(url, data, timeout=15):
    """Sends `data` as is on a new connection; what comes back until the gateway
    closes it or `timeout` passes (then b"" when nothing came)."""
    parts = urlsplit(url)
    with socket.create_connection((parts.hostname, parts.port), timeout=timeout) as s:
        s.sendall(data)
        got = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                got += chunk
        except (socket.timeout, ConnectionResetError):
            pass
        return got


class EventStream:
    """/api/v1/events, read line by line: (event, data) pairs."""

    def __init__(self, url, timeout=10):
        parts = urlsplit(url)
        self.sock = socket.create_connection((parts.hostname, parts.port), timeout=timeout)
        self.sock.sendall(("GET /api/v1/events HTTP/1.1\r\nHost: %s\r\nAccept: text/event-stream\r\n\r\n"
                           % parts.netloc).encode())
        self.file = self.sock.makefile("rb")
        status = self.file.readline().decode()
        self.status = int(status.split()[1])
        self.headers = {}
        while True:
            line = self.file.readline().decode().strip()
            if not line:
                break
            name, _, value = line.partition(":")
            self.headers[name.strip().lower()] = value.strip()

    def next(self):
        """The next event, (name, data as JSON); comments are skipped."""
        event = None
        while True:
            line = self.file.readline().decode()
            if not line:
                raise ConnectionError("the event stream ended")
            line = line.rstrip("\n")
            if line.startswith(":"):
                continue
            if line.startswith("event: "):
                event = line[7:]
            elif line.startswith("data: "):
                data = json.loads(line[6:])
            elif line == "" and event:
                return event, data

    def until(self, condition, seconds):
        """The first event for which condition(event, data) holds within `seconds`."""
        import time
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.sock.settimeout(max(0.05, deadline - time.monotonic()))
            try:
                event, data = self.next()
            except socket.timeout:
                break
            if condition(event, data):
                return event, data
        raise AssertionError("no such event within %.1f s" % seconds)

    def close(self):
        self.file.close()
        self.sock.close()
