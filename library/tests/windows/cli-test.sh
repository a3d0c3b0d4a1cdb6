#!/usr/bin/env bash
# corvane.exe under Wine against the simulator behind COM$CORVANE_TEST_COM:
#   cli-test.sh WINE corvane.exe
set -euo pipefail
wine=$1 cli=$2
port=${CORVANE_TEST_COM:?run under with-sim.sh}
failures=0

# expect WANT-EXIT WANT-OUTPUT ARGS...: corvane's exit status and output.
expect() {
  local want_exit=$1 want=$2 status=0 got
  shift 2
  got=$("$wine" "$cli" "$@" 2>&1 | tr -d '\r') || status=$?
  if [[ $status != "$want_exit" || $got != *"$want"* ]]; then
    echo "FAILED: corvane $*: exit $status (wanted $want_exit)"
    echo "$got" | sed 's/^/  /'
    failures=$((failures + 1))
  else
    echo "ok: corvane $*"
  fi
}

expect 0 "CH3 intensity set to 120" --port "$port" --id 3 set intensity 120
expect 0 "CH0 intensity 120" --port "$port" --id 3 get intensity
expect 0 "CH2 intensity set to 7" --port "COM$port" --id 10 --channel 2 set intensity 7
expect 0 "CH2 intensity 7" --port "COM$port" --id 10 --channel 2 get intensity
expect 0 $'module 3\nmodule 10' --port "$port" scan
expect 1 "did not answer" --port "$port" --id 7 get intensity
expect 3 "no such port" --port 251 --id 3 get intensity

# A parameter file under a name in UTF-8, given as Windows writes paths.
files=$(mktemp -d)
trap 'rm -rf "$files"' EXIT
mkdir "$files/参数"
ini="Z:${files//\//\\}\\参数\\Réglages.ini"
export LC_ALL=C.UTF-8  # how Wine reads the arguments' bytes
expect 0 "" --port "$port" --id 3 params save "$ini"
grep -q '^\[SlaveIP=3\]' "$files/参数/Réglages.ini" || {
  echo "FAILED: params save wrote no section [SlaveIP=3]"
  failures=$((failures + 1))
}
expect 0 "" --id 3 params load "$ini"
((failures == 0))
