#!/usr/bin/env bash
# Opens KQ_Vorn_Control on a simulated line: modules 3 and 10 on COM3 at
# 9600 bit/s, which are the program's defaults, so "连接端口" and "查询模块"
# work at once. The simulator logs every frame here and stops when the
# program ends.
#
# Without a display the program runs under Xvfb: the script saves a
# screenshot once the window is up, prints its path and closes the program.
#   CORVANE_DEMO_BUILD=dir    build folder (default build-demo)
#   CORVANE_DEMO_SHOT=file    where the screenshot goes (default <build>/KQ_Vorn_Control.png)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

build=${CORVANE_DEMO_BUILD:-build-demo}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_EXAMPLES=ON >/dev/null
if ! cmake --build "$build" -j "$(nproc)" --target KQ_Vorn_Control corvane-sim >/dev/null; then
  echo "demo: the build failed; run 'cmake --build $build' to see why" >&2
  exit 1
fi
build_abs=$(cd "$build" && pwd)
program=$build_abs/examples/KQ_Vorn_Control/KQ_Vorn_Control
simulator=$build_abs/tools/corvane-sim/corvane-sim

work=$(mktemp -d "${TMPDIR:-/tmp}/kqvorn-demo-XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits up to $2 tenths of a second for the command $1 to succeed.
wait_for() {
  local tries=$2
  until eval "$1"; do
    ((tries-- > 0)) || return 1
    sleep 0.1
  done
}

"$simulator" --link "$work/COM3" --modules 3,10 -v &
pids+=($!)
if ! wait_for "[[ -e '$work/COM3' ]]" 50; then
  echo "demo: the simulator did not come up" >&2
  exit 1
fi

# The program looks for Option.ini and Company.ico in its working directory.
export CORVANE_PORT_DIR=$work
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  (cd "$work" && "$program") || true
  exit 0
fi

# ---- No display: Xvfb, a screenshot, then close the program ----
shot=$(realpath -m "${CORVANE_DEMO_SHOT:-$build/KQ_Vorn_Control.png}")
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
exec 3>&-
if ! wait_for "[[ -s '$work/display' ]]" 100; then
  echo "demo: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=:$(head -n1 "$work/display")
export QT_QPA_PLATFORM=xcb

(cd "$work" && exec "$program") &
program_pid=$!
pids+=("$program_pid")

window=
find_window() { window=$(xdotool search --name '^数字光源控制器$' 2>/dev/null | head -n1); [[ -n "$window" ]]; }
if ! wait_for find_window 150; then
  echo "demo: the program's window did not appear" >&2
  exit 1
fi
sleep 1  # the first paint
# Debian's ImageMagick; another "import" may come first on PATH.
mkdir -p "$(dirname "$shot")"
/usr/bin/import -window "$window" "$shot"
echo "$shot"

# Escape is the dialog's cancel command: the program closes as a user closes it.
xdotool key --window "$window" Escape 2>/dev/null || true
if ! wait_for "! kill -0 $program_pid 2>/dev/null" 50; then
  kill "$program_pid" 2>/dev/null || true
fi
wait "$program_pid" 2>/dev/null || true
