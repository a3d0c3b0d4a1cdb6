#!/usr/bin/env bash
# Builds the Debian packages the way they are meant to be built (prefix
# /usr, optimised with debug information, hardened, Ninja on every core, in
# build-pkg/) and checks each with lintian: no error and no warning, and an
# info tag only where packaging/<package>/lintian-overrides says why.
#   scripts/package.sh            the packages in build-pkg/packages/
#   CORVANE_PKG_DIR=dir           another build directory
set -euo pipefail
cd "$(dirname "$0")/.."

build=${CORVANE_PKG_DIR:-build-pkg}
jobs=$(nproc)
generator=(-G Ninja)
command -v ninja >/dev/null || generator=()

cmake -S . -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr -DCORVANE_SANITIZE=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null || cmake --build "$build" -j 1
rm -rf "$build/packages"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build/packages" >"$build/cpack.log" 2>&1 ||
  { cat "$build/cpack.log" >&2; exit 1; }
rm -rf "$build/packages/_CPack_Packages"
debs=("$build"/packages/*.deb)
printf '%s\n' "${debs[@]}"

if ! command -v lintian >/dev/null; then
  echo "package: lintian not found (scripts/deps.sh installs it)" >&2
  exit 1
fi
# Every tag lintian has, pedantic and informational ones too; the overrides
# it applies are listed (-I --pedantic --show-overrides would print them).
status=0
lintian -I --pedantic --fail-on error,warning,info,pedantic "${debs[@]}" || status=$?
if ((status == 0)); then
  echo "lintian: no tags"
fi
exit $status
