#!/usr/bin/env bash
# The gateway's fault soak: 16 pymodbus clients, each owning one register or
# coil of a module, for three minutes against a simulator that drops,
# corrupts, delays and garbles replies. No read may show a value the module
# did not hold, no acknowledged write may be missing in the module, and
# reads are served at least 90 % of the time.
#   bench/gateway_soak.sh [build-dir] [seconds]     (default: build, 180)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
seconds=${2:-180}
cmake --build "$build" -j2 --target corvane-gateway corvane-sim corvane >/dev/null
cd "$root/tools/corvane-gateway/tests"
CORVANE_GATEWAY="$build/tools/corvane-gateway/corvane-gateway" \
CORVANE_SIM="$build/tools/corvane-sim/corvane-sim" \
CORVANE_CLI="$build/tools/corvane/corvane" \
CORVANE_GATEWAY_SOAK="$seconds" PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 -m unittest -v test_faults.FaultsOnTheLine.test_soak
