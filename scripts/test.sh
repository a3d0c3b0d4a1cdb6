#!/usr/bin/env bash
# Installs what is missing, builds, and runs every suite: every test in a
# normal build, the fuzzers, every test under AddressSanitizer and UBSan, and
# the tests labelled "threads" under ThreadSanitizer, and the Windows build
# under Wine (scripts/windows.sh). A failing suite does not stop the others;
# the failures are listed at the end and the exit status is 1.
#   scripts/test.sh            everything
#   CORVANE_SKIP_SANITIZE=1    no sanitizer builds
#   CORVANE_SKIP_WINDOWS=1     no Windows build
#   CORVANE_FUZZ_SECONDS=n     how long each fuzzer runs (default 20; 0 skips them)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
# The gateway's API tests check its OpenAPI document with a validator from
# npm, pinned in its lock file; without npm that one test is skipped.
if command -v npm >/dev/null; then
  (cd tools/corvane-gateway/tests/openapi && npm ci --no-audit --no-fund --silent) ||
    echo "npm ci in tools/corvane-gateway/tests/openapi failed: the OpenAPI check is skipped" >&2
fi

# The browser tests' npm modules (playwright-core, axe-core) as the lock file
# pins them, kept in ~/.cache/corvane so that npm ci runs again only when the
# lock changes. Without node and npm, or when npm ci fails, those tests skip.
browser_modules() {
  local source=tools/corvane-gateway/tests/browser
  local cache=${XDG_CACHE_HOME:-$HOME/.cache}/corvane/browser-tests
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    echo "browser tests: node and npm not found, they skip" >&2
    return 0
  fi
  export CORVANE_BROWSER_MODULES=$cache/node_modules
  if cmp -s "$source/package-lock.json" "$cache/package-lock.json" &&
     [[ -d $cache/node_modules/playwright-core && -d $cache/node_modules/axe-core ]]; then
    return 0
  fi
  mkdir -p "$cache"
  cp "$source/package.json" "$source/package-lock.json" "$cache/"
  if ! (cd "$cache" && npm ci --no-audit --no-fund --loglevel=error >/dev/null); then
    rm -f "$cache/package-lock.json"  # tried again next run
    echo "browser tests: npm ci in $cache failed, they skip (is the npm registry reachable?)" >&2
  fi
}
browser_modules

jobs=$(nproc)
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# build_tree DIR CMAKE-ARGS...: configures and builds quietly; on a failed
# build, builds again one job at a time to show the first error plainly.
build_tree() {
  local dir=$1; shift
  cmake -S . -B "$dir" "${generator[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" >/dev/null || cmake --build "$dir" -j 1
}

# run_ctest DIR CTEST-ARGS...: its output is kept in DIR/ctest.log for the summary.
run_ctest() {
  local dir=$1; shift
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300 "$@") | tee "$dir/ctest.log"
}

normal_suite() {
  build_tree build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  run_ctest build
}

# The fuzzers need clang's libFuzzer; without it they are skipped, not failed.
fuzz_suite() {
  local probe
  probe=$(mktemp -d)
  echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' \
    >"$probe/probe.cpp"
  if command -v clang++ >/dev/null &&
     clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
    rm -rf "$probe"
    scripts/fuzz.sh "$fuzz_seconds"
  else
    rm -rf "$probe"
    echo "   skipped: clang with libFuzzer not found (scripts/deps.sh installs it)"
  fi
}

asan_suite() {
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  build_tree build-asan -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON
  run_ctest build-asan
}

# Only the tests labelled "threads", so the dialog program is not built.
tsan_suite() {
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
  build_tree build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_SANITIZE=thread \
    -DCORVANE_BUILD_EXAMPLES=OFF
  local count
  count=$(cd build-tsan && ctest -N -L threads | sed -n 's/^Total Tests: *//p')
  echo "   tests labelled threads: ${count:-0}"
  run_ctest build-tsan -L threads --no-tests=ignore
}

windows_suite() {
  scripts/windows.sh
}

rm -f build/ctest.log build-asan/ctest.log build-tsan/ctest.log build-windows/ctest.log
failed=()
# suite NAME FUNCTION: runs it with errexit in a subshell of its own, so that
# its first failing step ends it, and records a failure instead of stopping.
suite() {
  local name=$1 status
  echo "== $name"
  set +e
  (set -e; "$2")
  status=$?
  set -e
  if ((status != 0)); then
    failed+=("$name")
    echo "== $name: FAILED (exit $status)"
  fi
}

suite "normal build" normal_suite
fuzz_seconds=${CORVANE_FUZZ_SECONDS:-20}
if [[ "$fuzz_seconds" != 0 ]]; then
  suite "fuzzers, ${fuzz_seconds} s each" fuzz_suite
fi
if [[ "${CORVANE_SKIP_SANITIZE:-}" != 1 ]]; then
  suite "AddressSanitizer + UBSan build" asan_suite
  suite "ThreadSanitizer build, tests labelled threads" tsan_suite
fi
if [[ "${CORVANE_SKIP_WINDOWS:-}" != 1 ]]; then
  suite "Windows build under Wine" windows_suite
fi

if ((${#failed[@]} > 0)); then
  echo
  echo "FAILED: ${#failed[@]} suite(s)"
  for name in "${failed[@]}"; do echo "  - $name"; done
  for dir in build build-asan build-tsan build-windows; do
    [[ -f $dir/ctest.log ]] && sed -n "/The following tests FAILED/,\$s|^|  $dir: |p" "$dir/ctest.log"
  done
  exit 1
fi
