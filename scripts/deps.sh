#!/usr/bin/env bash
# Installs what building and testing need (Debian packages); skips what is
# already there. Run as root, or with sudo available.
set -euo pipefail

# What each is for, beyond the compiler (build-essential) and CMake:
#   binutils     readelf and nm: the install test's hardening checks, the export check
#   libtsan2     g++'s ThreadSanitizer runtime (the thread suite of scripts/test.sh)
#   dpkg-dev, file   cpack -G DEB: dpkg-shlibdeps, which runs file on every binary
#   pkg-config   the install test's pkg-config consumer
#   xvfb, xauth, xdotool, x11-utils (xev), imagemagick (import), fonts-wqy-microhei
#                the window test, scripts/demo.sh and the start-up benchmark
#   at-spi2-core, dbus-x11, python3-gi, gir1.2-atspi-2.0   the window test's AT-SPI reader
#   python3-pytest, python3-serial   the Python tests, the pyserial benchmark
#   python3-pip, -venv, -setuptools, -wheel   the Python tests' pip install into a venv
#   ser2net      the serial server the tcp:// line tests run in front of the simulator
#   libmodbus-dev   corvane-gateway's Modbus TCP side
#   mbpoll, python3-pymodbus, python3-serial-asyncio   the gateway's tests' real clients
#                (pymodbus 3.0 imports serial_asyncio even for TCP)
#   libcivetweb-dev, nlohmann-json3-dev, libssl-dev   corvane-gateway's HTTP side (civetweb
#                loads libssl.so for HTTPS at run time)
#   prometheus   promtool, which checks the gateway's /metrics in its tests
#   curl         the gateway's API tests (with urllib; Node and npm, for the OpenAPI
#                validator, come with the browser tests' packages)
#   wrk          the gateway's HTTP benchmarks (bench/)
#   clang, libclang-rt-14-dev   the fuzzers (libFuzzer)
#   lintian, systemd   scripts/package.sh's package checks; the install test's
#                systemd-analyze verify of the gateway's unit
#   chromium     the browser the gateway's web panel tests drive (headless; their
#                npm modules come from scripts/test.sh's npm ci, where node is)
packages=(
  build-essential cmake ninja-build pkg-config binutils libtsan2 dpkg-dev file
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools
  xvfb xauth xdotool x11-utils imagemagick fonts-wqy-microhei
  at-spi2-core dbus-x11 python3-gi gir1.2-atspi-2.0
  python3 python3-pytest python3-serial ser2net
  libmodbus-dev mbpoll python3-pymodbus python3-serial-asyncio
  libcivetweb-dev nlohmann-json3-dev libssl-dev prometheus curl wrk
  python3-pip python3-venv python3-setuptools python3-wheel
  clang libclang-rt-14-dev
  lintian systemd
  chromium
)
if [[ "${CORVANE_DEPS_MINIMAL:-}" == 1 ]]; then
  packages=(build-essential cmake ninja-build googletest libgtest-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
echo "deps: installing ${missing[*]}" >&2
if ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null ||
   ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
       "${missing[@]}" >/dev/null; then
  echo "deps: apt-get failed; install these packages by hand: ${missing[*]}" >&2
  exit 1
fi
