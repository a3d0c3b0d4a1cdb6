#!/usr/bin/env bash
# Runs a command with controller lines for a Windows program under Wine:
#   with-sim.sh SIMULATOR -- COMMAND [ARGS...]
# - corvane-sim (native) behind a COM port of the Wine prefix: its number is
#   in CORVANE_TEST_COM; modules 3 and 10.
# - when ser2net is installed, a second simulator (module 3) behind ser2net's
#   raw TCP port: CORVANE_TEST_TCP is tcp://127.0.0.1:PORT.
# - CORVANE_TEST_CONTROL, a folder (as a Windows path) where the program
#   unplugs the COM port's simulator by making a file "unplug" and plugs it
#   in again with "replug"; the file goes when it is done.
# Every run gets ports of its own, so that ctest may run tests in parallel.
set -euo pipefail
sim=$1
[[ $2 == -- ]] || { echo "usage: $0 SIMULATOR -- COMMAND..." >&2; exit 2; }
shift 2
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix}"
devices=$WINEPREFIX/dosdevices
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# wait_for PATH: the simulator has made its link (5 s at most).
wait_for() {
  for _ in $(seq 500); do
    [[ -L $1 ]] && return 0
    sleep 0.01
  done
  echo "$0: no link at $1" >&2
  cat "$work"/*.log >&2 || true
  return 1
}

# A COM number no other run holds: the lock goes with this process.
exec {lock}>/dev/null
for n in $(seq 20 250); do
  exec {lock}>"$devices/.com$n.lock"
  if flock -n "$lock"; then
    com=$n
    break
  fi
  exec {lock}>&-
done
[[ -n ${com:-} ]] || { echo "$0: no free COM port number" >&2; exit 1; }
rm -f "$devices/com$com"
control=$work/control
mkdir "$control"
# The COM port's simulator, unplugged and plugged in on request.
(
  plug() {
    "$sim" --link "$devices/com$com" --modules 3,10 >>"$work/com.log" 2>&1 &
    plugged=$!
  }
  trap 'kill $plugged 2>/dev/null; wait $plugged 2>/dev/null; exit 0' TERM
  plug
  while sleep 0.02; do
    if [[ -e $control/unplug ]]; then
      kill "$plugged"
      wait "$plugged" 2>/dev/null || true
      rm -f "$control/unplug"
    elif [[ -e $control/replug ]]; then
      plug
      while [[ ! -L $devices/com$com ]]; do sleep 0.01; done
      rm -f "$control/replug"
    fi
  done
) &
pids+=($!)
wait_for "$devices/com$com"
export CORVANE_TEST_COM=$com
# Wine's drive Z: is the root of this machine.
export CORVANE_TEST_CONTROL="Z:${control//\//\\}"

ser2net=$(command -v ser2net || ls /usr/sbin/ser2net 2>/dev/null || true)
if [[ -n $ser2net ]]; then
  "$sim" --link "$work/tty" --modules 3 >"$work/tcp.log" 2>&1 &
  pids+=($!)
  wait_for "$work/tty"
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  cat >"$work/ser2net.yaml" <<YAML
%YAML 1.1
---
connection: &sim
  accepter: tcp,127.0.0.1,$port
  enable: on
  connector: serialdev,$work/tty,9600n81,local
YAML
  "$ser2net" -n -u -c "$work/ser2net.yaml" >"$work/ser2net.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 500); do
    grep -q "$(printf '0100007F:%04X 00000000:0000 0A' "$port")" /proc/net/tcp && break
    sleep 0.01
  done
  export CORVANE_TEST_TCP=tcp://127.0.0.1:$port
fi

status=0
"$@" || status=$?
exit $status
