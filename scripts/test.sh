#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: once in a
# normal build and once under AddressSanitizer and UBSan.
#   scripts/test.sh            everything
#   CORVANE_SKIP_SANITIZE=1    only the normal build
#   CORVANE_FUZZ_SECONDS=n     how long each fuzzer runs (default 20; 0 skips them)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

jobs=$(nproc)
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" "${generator[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null || cmake --build "$dir" -j 1
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300)
}

echo "== normal build"
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo

# The fuzzers need clang's libFuzzer; without it they are skipped, not failed.
fuzz_seconds=${CORVANE_FUZZ_SECONDS:-20}
if [[ "$fuzz_seconds" != 0 ]]; then
  probe=$(mktemp -d)
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    >"$probe/probe.cpp"
  if command -v clang++ >/dev/null &&
     clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
    echo "== fuzzers, ${fuzz_seconds} s each"
    scripts/fuzz.sh "$fuzz_seconds"
  else
    echo "== fuzzers skipped: clang with libFuzzer not found (scripts/deps.sh installs it)"
  fi
  rm -rf "$probe"
fi

if [[ "${CORVANE_SKIP_SANITIZE:-}" != 1 ]]; then
  echo "== AddressSanitizer + UBSan build"
  ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON
fi
