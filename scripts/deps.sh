#!/usr/bin/env bash
# Installs what building and testing need (Debian packages); skips what is
# already there. Run as root, or with sudo available.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools
  xvfb xauth xdotool x11-utils imagemagick fonts-wqy-microhei
  at-spi2-core dbus-x11 python3-gi gir1.2-atspi-2.0
  python3 python3-pytest python3-serial
  clang libclang-rt-14-dev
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
