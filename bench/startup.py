#!/usr/bin/python3
"""Program start and resident memory, side by side in one run.

    startup.py BUILD_DIR [RUNS]

Offscreen and under a private Xvfb: the start-up probe (the program's own
code, reporting its first paint) and the same probe with a bare dialog, the
floor any Qt dialog costs; under Xvfb also the real KQ_Vorn_Control, timed
from exec until X maps its window (seen by xev on the root window). Prints
one JSON object of medians.
"""
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time


def probe(build, platform_env, empty):
    cmd = [os.path.join(build, "bench/corvane-startup-probe")] + (["--empty-dialog"] if empty else [])
    start = time.monotonic_ns()
    p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                         env=platform_env)
    # The probe prints its own clock reading and ends; when it was read does not matter.
    line, _ = p.communicate(timeout=30)
    if p.returncode != 0 or "shown_ns=" not in line:
        raise RuntimeError(f"{' '.join(cmd)} did not report a painted window")
    fields = dict(f.split("=") for f in line.split())
    return {"start_ms": (int(fields["shown_ns"]) - start) / 1e6,
            "rss_kib": int(fields["rss_kib"]), "library_rss_kib": int(fields["library_rss_kib"])}


def resident_kib(pid, library=None):
    if library is None:
        with open(f"/proc/{pid}/status") as f:
            return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))
    total, inside = 0, False
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            key = line.split(maxsplit=1)[0]
            if not key.endswith(":"):
                inside = library in line
            elif inside and key == "Rss:":
                total += int(line.split()[1])
    return total


class MapWatcher:
    """Times of MapNotify events on the root window, as xev reports them."""

    def __init__(self, display):
        self.maps, self.cond = [], threading.Condition()
        self.proc = subprocess.Popen(["stdbuf", "-oL", "xev", "-display", display, "-root",
                                      "-event", "substructure"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("MapNotify"):
                with self.cond:
                    self.maps.append(time.monotonic_ns())
                    self.cond.notify_all()

    def first_after(self, start, timeout=20):
        with self.cond:
            self.cond.wait_for(lambda: any(t > start for t in self.maps), timeout)
            return next((t for t in self.maps if t > start), None)

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def real_program(build, env, watcher, workdir):
    program = os.path.join(build, "examples/KQ_Vorn_Control/KQ_Vorn_Control")
    start = time.monotonic_ns()
    p = subprocess.Popen([program], cwd=workdir, env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    try:
        mapped = watcher.first_after(start)
        if mapped is None:
            raise RuntimeError("KQ_Vorn_Control did not map a window under Xvfb")
        time.sleep(0.3)  # let it paint before its memory is read
        return {"start_ms": (mapped - start) / 1e6, "rss_kib": resident_kib(p.pid),
                "library_rss_kib": resident_kib(p.pid, "libCorvane.so")}
    finally:
        p.terminate()
        p.wait(timeout=10)


def medians(samples):
    return {k: statistics.median(s[k] for s in samples) for k in samples[0]}


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
    base = {k: v for k, v in os.environ.items() if not k.startswith("QT_")}
    offscreen = dict(base, QT_QPA_PLATFORM="offscreen")
    result = {
        "offscreen_program": medians([probe(build, offscreen, False) for _ in range(runs)]),
        "offscreen_empty": medians([probe(build, offscreen, True) for _ in range(runs)]),
    }

    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=[write_fd], stderr=subprocess.DEVNULL)
    os.close(write_fd)
    try:
        with os.fdopen(read_fd) as f:
            display = ":" + f.readline().strip()
        xcb = dict(base, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        result["xvfb_program"] = medians([probe(build, xcb, False) for _ in range(runs)])
        result["xvfb_empty"] = medians([probe(build, xcb, True) for _ in range(runs)])
        watcher = MapWatcher(display)
        time.sleep(0.3)  # xev selects its events before the first program starts
        with tempfile.TemporaryDirectory() as workdir:
            result["xvfb_real_program"] = medians(
                [real_program(build, xcb, watcher, workdir) for _ in range(runs)])
        watcher.stop()
    finally:
        xvfb.terminate()
        xvfb.wait()
    json.dump(result, sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main()
