#!/usr/bin/python3
"""Turns one run's measurements into the table of figures against targets.

    report.py [--startup STARTUP_JSON] [--panel PANEL_JSON] BENCHMARK_JSON...

Every ratio divides two figures of the same run. Exit status 0; a missed
target is a row that says "miss", not a failure.
"""
import json
import sys

UNIT_NS = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}


def load_medians(paths):
    runs = []
    for path in paths:
        with open(path) as f:
            runs += json.load(f)["benchmarks"]
    out, errors = {}, {}
    for r in runs:
        # "Library/SetIntensity/min_time:0.100/repeats:15" -> "Library/SetIntensity"
        name = "/".join(r["run_name"].split("/")[:2])
        if r.get("error_occurred"):
            errors[name] = r.get("error_message", "")
            continue
        if r.get("aggregate_name", "median") != "median":
            continue
        scale = UNIT_NS[r["time_unit"]]
        out[name] = dict(r, wall_ns=r["real_time"] * scale, cpu_ns_run=r["cpu_time"] * scale)
    return out, errors


def fmt_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return f"{ns / scale:.3g} {unit}"
    return f"{ns:.3g} ns"


class Table:
    def __init__(self):
        self.rows = []

    def add(self, figure, ours, reference, ratio, target=None, at_most=True):
        if ratio is None:
            result = "n/a"
        elif target is None:
            result = "-"
        else:
            result = "pass" if (ratio <= target if at_most else ratio >= target) else "miss"
        target_text = "-" if target is None else ("<= " if at_most else ">= ") + f"{target:g}"
        ratio_text = "-" if ratio is None else f"{ratio:.4f}"
        self.rows.append((figure, ours, reference, ratio_text, target_text, result))

    def print(self):
        head = ("Figure", "Ours", "Reference", "Ratio", "Target", "Result")
        widths = [max(len(str(r[i])) for r in self.rows + [head]) for i in range(len(head))]
        line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
        print(line(head))
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for r in self.rows:
            print(line(r))


def main():
    args = sys.argv[1:]
    startup = None
    if args[:1] == ["--startup"]:
        startup, args = args[1], args[2:]
    panel = None
    if args[:1] == ["--panel"]:
        panel, args = args[1], args[2:]
    b, errors = load_medians(args)
    t = Table()
    get = lambda name: b.get(name)

    for call in ("SetIntensity", "GetTriggerDelay"):
        lib, floor, py = get(f"Library/{call}"), get(f"Floor/{call}"), get(f"Pyserial/{call}")
        line = get(f"Line/{call}")
        # The export and the same command on a line, each against the floor.
        for how, ours in (("", lib), (" on a line", line)):
            if ours and floor:
                t.add(f"{call}{how}: wall vs C poll/read loop", fmt_time(ours["wall_ns"]),
                      fmt_time(floor["wall_ns"]), ours["wall_ns"] / floor["wall_ns"], 1.15)
                t.add(f"{call}{how}: CPU vs C poll/read loop", fmt_time(ours["cpu_ns_run"]),
                      fmt_time(floor["cpu_ns_run"]), ours["cpu_ns_run"] / floor["cpu_ns_run"], 1.15)
        if line and lib:
            for clock, key in (("wall", "wall_ns"), ("CPU", "cpu_ns_run")):
                t.add(f"{call}: {clock} on a line vs the export", fmt_time(line[key]),
                      fmt_time(lib[key]), line[key] / lib[key], 1.05)
        if lib and py:
            t.add(f"{call}: wall vs pyserial", fmt_time(lib["wall_ns"]), fmt_time(py["wall_ns"]),
                  lib["wall_ns"] / py["wall_ns"], 1.0)
            t.add(f"{call}: CPU vs pyserial", fmt_time(lib["cpu_ns_run"]), fmt_time(py["cpu_ns"]),
                  lib["cpu_ns_run"] / py["cpu_ns"], 0.6)

    for case in ("SetIntensity", "GetTriggerDelay", "ScanFullLine"):
        for baud, target in ((9600, 0.98), (115200, 0.95)):
            lib, raw = get(f"Wire/{case}_{baud}"), get(f"WireFloor/{case}_{baud}")
            if not lib:
                continue
            # Exchanges per second over the wire limit = wire time / time taken.
            t.add(f"{case} at {baud}: rate vs wire limit", fmt_time(lib["wall_ns"]),
                  "wire " + fmt_time(lib["wire_ns"]), lib["wire_ns"] / lib["wall_ns"], target,
                  at_most=False)
            if raw:
                t.add(f"{case} at {baud}: C loop on the same line", fmt_time(raw["wall_ns"]),
                      "wire " + fmt_time(lib["wire_ns"]), lib["wire_ns"] / raw["wall_ns"])

    for baud in (9600, 115200):
        one, two = get(f"Lines/One_{baud}"), get(f"Lines/Two_{baud}")
        if one and two:
            rate = lambda r: r["exchanges"] / r["wall_ns"] * 1e9
            t.add(f"Two lines at {baud} vs one: exchanges per second", f"{rate(two):.0f}/s",
                  f"{rate(one):.0f}/s", rate(two) / rate(one), 1.9, at_most=False)

    for baud in (9600, 115200):
        line = get(f"DirectWrite/SetIntensity_{baud}")
        # The line's own poll held off, and at its default period (1 s).
        for case, how in (("WriteRegister", ""), ("WriteRegisterPolled", ", line polled")):
            gw = get(f"GatewayWrite/{case}_{baud}")
            if line and gw:
                t.add(f"Register write through the gateway at {baud}{how} vs on a line",
                      fmt_time(gw["wall_ns"]), fmt_time(line["wall_ns"]),
                      gw["wall_ns"] / line["wall_ns"], 1.10)
        one, two = get(f"GatewayWriters/OneLine_{baud}"), get(f"GatewayWriters/TwoLines_{baud}")
        rate = lambda r: r["exchanges"] / r["wall_ns"] * 1e9
        if one:
            t.add(f"Gateway, 8 clients writing one line at {baud}: writes vs wire limit",
                  f"{rate(one):.0f}/s", f"wire {1e9 / one['wire_ns']:.0f}/s",
                  rate(one) * one["wire_ns"] / 1e9)
            if "line_busy" in one:
                # The writes and the poll's reads together, from the simulator's log.
                t.add(f"Gateway, 8 clients writing one line at {baud}: line busy",
                      "-", "-", one["line_busy"], 0.95, at_most=False)
                t.add(f"Gateway, 8 clients writing one line at {baud}: poll reads per run",
                      f"{one['poll_reads']:.0f}", "-", one["poll_reads"], 1, at_most=False)
        if one and two:
            t.add(f"Gateway, two lines at {baud} vs one: writes per second", f"{rate(two):.0f}/s",
                  f"{rate(one):.0f}/s", rate(two) / rate(one), 1.9, at_most=False)

    stop = get("GatewayStop/Queued15_9600")
    if stop:
        t.add("Gateway stop with 15 writes queued behind a silent module", fmt_time(stop["wall_ns"]),
              "2 s", stop["wall_ns"] / 2e9, 1.0)

    for case, what, target in (("Poll64_10ms", "64 clients polling every 10 ms", 1.0),
                               ("BackToBack64", "64 clients back to back", None)):
        r = get(f"GatewayReads/{case}")
        if r:
            # Against a millisecond; the line kept busy by a writer meanwhile.
            t.add(f"Image read, {what}: 99th percentile", fmt_time(r["p99_ns"]), "1 ms",
                  r["p99_ns"] / 1e6, target)
            for key, quantile in (("p50_ns", "median"), ("max_ns", "slowest")):
                t.add(f"Image read, {what}: {quantile}", fmt_time(r[key]), "1 ms", r[key] / 1e6)
            t.add(f"Image read, {what}: the writer's line use", "-", "-", r["writer_busy"])

    for name, what in (("SilentConnectSts", "a silent KQ_MVD_Slave_ConnectSts"),
                       ("EmptyLineScan", "an empty-line scan")):
        r = b.get(name) or next((v for k, v in b.items() if k.startswith(name)), None)
        if r:
            t.add(f"CPU over {what}", fmt_time(r["cpu_ns_run"]), "wall " + fmt_time(r["wall_ns"]),
                  r["cpu_ns_run"] / r["wall_ns"], 0.01)

    if startup:
        with open(startup) as f:
            s = json.load(f)
        for platform in ("offscreen", "xvfb"):
            prog, empty = s[f"{platform}_program"], s[f"{platform}_empty"]
            t.add(f"Start to first paint ({platform}) vs bare Qt dialog",
                  f"{prog['start_ms']:.1f} ms", f"{empty['start_ms']:.1f} ms",
                  prog["start_ms"] / empty["start_ms"])
        real = s["xvfb_real_program"]
        t.add("KQ_Vorn_Control exec to window mapped (Xvfb)", f"{real['start_ms']:.1f} ms",
              f"{s['xvfb_empty']['start_ms']:.1f} ms", real["start_ms"] / s["xvfb_empty"]["start_ms"])
        t.add("KQ_Vorn_Control resident memory vs bare Qt dialog", f"{real['rss_kib']} KiB",
              f"{s['xvfb_empty']['rss_kib']} KiB", real["rss_kib"] / s["xvfb_empty"]["rss_kib"])
        t.add("libCorvane.so resident share of the program", f"{real['library_rss_kib']} KiB",
              f"{real['rss_kib']} KiB", real["library_rss_kib"] / real["rss_kib"])
    if panel:
        with open(panel) as f:
            p = json.load(f)
        t.add(f"Web panel usable after navigation, slowest of {p['runs']} (median "
              f"{p['usable_ms_median']:.0f} ms)", f"{p['usable_ms_slowest']:.0f} ms", "1 s",
              p["usable_ms_slowest"] / 1000, 1)
        t.add("Web panel transferred", f"{p['transferred_bytes'] / 1000:.1f} kB", "150 kB",
              p["transferred_bytes"] / 150000, 1)
    for name, message in sorted(errors.items()):
        t.rows.append((name, "-", "-", "-", "-", "error: " + message))
    t.print()


if __name__ == "__main__":
    main()
