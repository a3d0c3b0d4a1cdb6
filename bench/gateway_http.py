"""The gateway's HTTP side against its Modbus side, measured in one run:
  - a module read from the image, p99 with 32 keep-alive clients: the whole
    module over HTTP (Python clients, and wrk for the same load) against a
    Modbus read of its four intensities by the same Python clients;
  - a channel write over HTTP against the same write over Modbus TCP;
  - how long a change takes to reach 32 event streams (p99);
  - the resident memory with 64 Modbus clients, 32 HTTP clients and 32 event
    streams open.
    /usr/bin/python3 bench/gateway_http.py BUILD-DIR
Prints one JSON object. Needs wrk (Debian package wrk) for its wrk row."""

import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "corvane-gateway", "tests"))

CLIENTS = 32
READS = 300       # per client
WRITES = 200
CHANGES = 50
POLL_MS = 200


def p99(samples):
    samples = sorted(samples)
    return samples[min(len(samples) - 1, int(len(samples) * 0.99))]


def median(samples):
    return sorted(samples)[len(samples) // 2]


def read_answer(f):
    """One HTTP answer from the file `f`: its status line (the body is read and dropped)."""
    status, length = f.readline(), 0
    while True:
        line = f.readline()
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":")[1])
        if line in (b"\r\n", b""):
            break
    f.read(length)
    return status


def http_reader(host, port, path, count, out):
    s = socket.create_connection((host, port))
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    f = s.makefile("rb")
    ask = ("GET %s HTTP/1.1\r\nHost: %s:%d\r\n\r\n" % (path, host, port)).encode()
    for _ in range(count):
        started = time.perf_counter()
        s.sendall(ask)
        read_answer(f)
        out.append(time.perf_counter() - started)
    s.close()


def modbus_reader(port, count, out, unit=3):
    from gateway_support import Raw
    raw = Raw(port)
    raw.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    for _ in range(count):
        started = time.perf_counter()
        # One request of four registers: the Modbus side's cheapest read (a
        # module object holds 12 groups of its registers).
        raw.read(unit, 3, 0, 4)
        out.append(time.perf_counter() - started)
    raw.close()


def in_threads(target, args_for):
    samples = []
    threads = [threading.Thread(target=target, args=(*args_for(i), samples)) for i in range(CLIENTS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return samples


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    os.environ.setdefault("CORVANE_GATEWAY", os.path.join(build, "tools", "corvane-gateway", "corvane-gateway"))
    os.environ.setdefault("CORVANE_SIM", os.path.join(build, "tools", "corvane-sim", "corvane-sim"))
    from gateway_support import Gateway, Raw, Sim
    from http_support import EventStream, request

    directory = tempfile.mkdtemp(prefix="corvane-http-bench-")
    sims = [Sim(directory, "A", "3", ["--wire-timing", "--speed", "115200"]),
            Sim(directory, "B", "3", ["--wire-timing", "--speed", "115200"])]
    # A: polled, for reads and events; B: its poll held off, for writes alone.
    gw = Gateway([(sims[0].link + "@115200", ["--modules", "3", "--poll-ms", str(POLL_MS), "--max-clients", "100"]),
                  (sims[1].link + "@115200", ["--modules", "3", "--poll-ms", "3600000"])],
                 extra=["--http", "127.0.0.1:0"])
    result = {}
    try:
        host, port = "127.0.0.1", int(gw.http.rsplit(":", 1)[1])
        modbus_a, modbus_b = gw.port(sims[0].link), gw.port(sims[1].link)

        # Reads, interleaved: HTTP, Modbus, HTTP, Modbus.
        http_samples, modbus_samples = [], []
        for _ in range(2):
            http_samples += in_threads(http_reader, lambda i: (host, port, "/api/v1/lines/1/modules/3", READS))
            modbus_samples += in_threads(modbus_reader, lambda i: (modbus_a, READS))
        result["read_p99_http_ms"] = p99(http_samples) * 1e3
        result["read_p99_modbus_ms"] = p99(modbus_samples) * 1e3
        result["read_p99_ratio"] = result["read_p99_http_ms"] / result["read_p99_modbus_ms"]
        if shutil.which("wrk"):
            out = subprocess.run(["wrk", "-t2", "-c%d" % CLIENTS, "-d5s", "--latency",
                                  gw.http + "/api/v1/lines/1/modules/3"], capture_output=True, text=True)
            m = re.search(r"99%\s+([\d.]+)(us|ms|s)", out.stdout)
            scale = {"us": 1e-3, "ms": 1, "s": 1e3}
            if m:
                result["read_p99_wrk_ms"] = float(m.group(1)) * scale[m.group(2)]
            m = re.search(r"Non-2xx or 3xx responses:\s+(\d+)", out.stdout)
            result["wrk_failed_answers"] = int(m.group(1)) if m else 0
            m = re.search(r"Requests/sec:\s+([\d.]+)", out.stdout)
            if m:
                result["read_rate_wrk_per_s"] = float(m.group(1))

        # Writes, interleaved one by one on the quiet line; both clients as
        # thin as each other: a request made ahead, its answer read as bytes.
        raw = Raw(modbus_b)
        raw.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        http = socket.create_connection((host, port))
        http.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        answers = http.makefile("rb")
        patches = []
        for i in range(WRITES):
            body = json.dumps({"intensity": i % 256})
            patches.append(("PATCH /api/v1/lines/2/modules/3/channels/0 HTTP/1.1\r\nHost: %s:%d\r\n"
                            "Content-Type: application/json\r\nContent-Length: %d\r\n\r\n%s"
                            % (host, port, len(body), body)).encode())
        http_writes, modbus_writes = [], []
        for i in range(WRITES):
            started = time.perf_counter()
            http.sendall(patches[i])
            status = read_answer(answers)
            http_writes.append(time.perf_counter() - started)
            assert b" 200 " in status, status
            started = time.perf_counter()
            raw.write_register(3, 0, (i + 1) % 256)
            modbus_writes.append(time.perf_counter() - started)
        raw.close()
        http.close()
        result["write_median_http_ms"] = median(http_writes) * 1e3
        result["write_median_modbus_ms"] = median(modbus_writes) * 1e3
        result["write_ratio"] = result["write_median_http_ms"] / result["write_median_modbus_ms"]

        # Events: a Modbus write on line A, until all 32 streams show it.
        streams = [EventStream(gw.http) for _ in range(CLIENTS)]
        for s in streams:  # past the opening state
            s.until(lambda e, d: e == "module" and d["line"] == 2, 5)
        raw = Raw(modbus_a)
        delays = []
        for i in range(CHANGES):
            value = 100 + i
            arrived = []
            lock = threading.Lock()

            def wait(stream):
                stream.until(lambda e, d: e == "module" and d["line"] == 1 and d["channels"][1]["intensity"] == value, 5)
                with lock:
                    arrived.append(time.perf_counter())

            threads = [threading.Thread(target=wait, args=(s,)) for s in streams]
            for t in threads:
                t.start()
            started = time.perf_counter()
            raw.write_register(3, 1, value)
            for t in threads:
                t.join()
            delays += [a - started for a in arrived]
        result["event_p99_ms"] = p99(delays) * 1e3
        result["event_target_ms"] = POLL_MS + 100

        # Memory with everything open at once.
        modbus_clients = [Raw(modbus_a) for _ in range(64)]
        for c in modbus_clients:
            c.read(3, 3, 0, 4)
        http_clients = []
        for _ in range(CLIENTS):
            s = socket.create_connection((host, port))
            s.sendall(("GET /api/v1/lines HTTP/1.1\r\nHost: %s:%d\r\n\r\n" % (host, port)).encode())
            s.recv(65536)
            http_clients.append(s)
        time.sleep(1)
        result["rss_mib"] = gw.rss_kb() / 1024
        for c in modbus_clients:
            c.close()
        for s in http_clients + [s.sock for s in streams]:
            s.close()
        raw.close()
    finally:
        gw.stop()
        gw.kill()
        for s in sims:
            s.stop()
        shutil.rmtree(directory, True)
    print(json.dumps(result, indent=2))


if __name__ == "__main__":
    main()
