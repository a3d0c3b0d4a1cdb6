#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each over its seed corpus.
#   scripts/fuzz.sh [seconds]     each fuzzer runs that long (default 20)
# Runs in a copy of the corpus, so the tree stays clean; what a run finds is
# kept in build-fuzz/findings/<fuzzer>/. Fails on any crash, sanitizer report
# or broken invariant; the reproducer is left in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
build=${CORVANE_FUZZ_BUILD:-build-fuzz}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

CC=clang CXX=clang++ cmake -S fuzz -B "$build" "${generator[@]}" >/dev/null
cmake --build "$build" -j 2 >/dev/null
build=$(cd "$build" && pwd)

status=0
for fuzzer in ReplyFuzzer ProfileFuzzer; do
  work=$(mktemp -d)
  findings=$build/findings/$fuzzer
  mkdir -p "$findings"
  cp fuzz/corpus/"$fuzzer"/* "$work"/
  echo "== $fuzzer, ${seconds} s"
  if (cd "$findings" && "$build/$fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
        -timeout=10 "$work" >"$build/$fuzzer.log" 2>&1); then
    grep -E 'stat::(number_of_executed_units|average_exec_per_sec|new_units_added)' \
      "$build/$fuzzer.log" | sed 's/^stat::/  /'
  else
    status=1
    echo "  FAILED: see $build/$fuzzer.log and $findings/"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|[A-Z][A-Za-z_]+: )' "$build/$fuzzer.log" | head -5 || true
  fi
  rm -rf "$work"
done
exit "$status"
