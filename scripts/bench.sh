#!/usr/bin/env bash
# Runs every benchmark in one go and prints one table: each figure a ratio of
# two measurements of this run, with its target.
#   scripts/bench.sh [build-dir]        (default: build-bench)
# Takes about three minutes; the machine should be otherwise idle.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build-bench}")

"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2 --target corvane-bench corvane-startup-probe KQ_Vorn_Control corvane-gateway \
  corvane-sim >/dev/null

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Runs a step quietly; on failure shows what it said.
quiet() {
  "$@" >"$out/log" 2>&1 || { cat "$out/log" >&2; echo "bench: failed: $*" >&2; exit 1; }
}
bench=("$build/bench/corvane-bench" --benchmark_out_format=json)
# Each figure and its reference interleave, so a change of load during the
# run falls on both alike.
bench=("${bench[@]}" --benchmark_enable_random_interleaving=true)
quiet "${bench[@]}" --benchmark_filter='^(Library|Line|Floor|Pyserial)/' \
  --benchmark_out="$out/roundtrip.json"
quiet "${bench[@]}" --benchmark_filter='^(Wire|WireFloor|Lines)/|^SilentConnectSts|^EmptyLineScan' \
  --benchmark_out="$out/line.json"
# The gateway's benchmarks exist where corvane-gateway is built (libmodbus).
quiet "${bench[@]}" --benchmark_filter='^(DirectWrite|GatewayWrite|GatewayReads|GatewayWriters)/|^GatewayStop' \
  --benchmark_out="$out/gateway.json"
/usr/bin/python3 "$root/bench/startup.py" "$build" >"$out/startup.json"
# The gateway's HTTP side against its Modbus side (where the gateway is built).
if [[ -x "$build/tools/corvane-gateway/corvane-gateway" ]]; then
  cmake --build "$build" -j2 --target corvane-gateway corvane-sim >/dev/null
  quiet /usr/bin/python3 "$root/bench/gateway_http.py" "$build"
  cp "$out/log" "$out/http.json"
fi
# The web panel's load in chromium: where node, chromium, the npm modules
# (scripts/test.sh's npm ci) and the gateway's web side are there.
panel=()
if command -v node >/dev/null; then
  status=0
  CORVANE_GATEWAY="$build/tools/corvane-gateway/corvane-gateway" CORVANE_SIM="$build/tools/corvane-sim/corvane-sim" \
    node "$root/bench/panel_load.mjs" >"$out/panel.json" 2>"$out/log" || status=$?
  if ((status == 0)); then
    panel=(--panel "$out/panel.json")
  elif ((status == 77)); then
    echo "bench: web panel skipped: $(head -1 "$out/panel.json")" >&2
  else
    cat "$out/panel.json" "$out/log" >&2; echo "bench: failed: bench/panel_load.mjs" >&2; exit 1
  fi
fi

echo "Corvane benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(uname -sr)," \
  "$(lscpu | sed -n 's/^Model name: *//p'), $(nproc) CPUs"
/usr/bin/python3 "$root/bench/report.py" --startup "$out/startup.json" "${panel[@]}" \
  "$out/roundtrip.json" "$out/line.json" \
  $(ls "$out/gateway.json" 2>/dev/null)
if [[ -f "$out/http.json" ]]; then
  echo "Gateway over HTTP (bench/gateway_http.py; docs/performance.md says what each figure is):"
  cat "$out/http.json"
fi
