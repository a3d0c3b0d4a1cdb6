#!/usr/bin/env bash
# Builds libCorvane.dll, corvane.exe and the Windows tests with mingw-w64 and
# runs the tests under Wine, against corvane-sim (and ser2net) running on this
# machine behind COM ports of a Wine prefix. Then packs the zip.
#   scripts/windows.sh             install what is missing, build, test, pack
#   CORVANE_CACHE=DIR              where the cross-built GoogleTest and the Wine
#                                  prefix are kept between runs
#                                  (default ~/.cache/corvane)
# Build trees: build-windows (the cross build), build-windows-sim (the
# simulator for this machine).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          mingw-w64-x86-64-dev wine64 googletest ser2net cmake ninja-build python3 util-linux)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]} > 0)); then
  echo "== installing ${missing[*]}"
  sudo=()
  ((EUID == 0)) || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

jobs=$(nproc)
toolchain=$root/cmake/toolchains/mingw-w64-x86_64.cmake
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
[[ -x $wine ]] || { echo "wine64 not found" >&2; exit 1; }
cache=${CORVANE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/corvane}
mkdir -p "$cache"

# GoogleTest from Debian's sources, cross-built once per compiler version.
compiler=$(x86_64-w64-mingw32-g++-posix -dumpversion)
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
gtest=$cache/googletest-$gtest_version-mingw-$compiler
if [[ ! -f $gtest/lib/cmake/GTest/GTestConfig.cmake ]]; then
  echo "== cross-building GoogleTest $gtest_version into $gtest"
  work=$(mktemp -d)
  cmake -S /usr/src/googletest -B "$work" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest.partial" -DBUILD_GMOCK=OFF \
    -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$work" -j "$jobs" >/dev/null
  rm -rf "$gtest.partial"
  cmake --install "$work" >/dev/null
  mv "$gtest.partial" "$gtest"
  rm -rf "$work"
fi

# A 64-bit Wine prefix, made once per Wine version.
wine_version=$("$wine" --version | tr -c 'A-Za-z0-9.\n-' _)
export WINEPREFIX=$cache/wine-$wine_version
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  echo "== preparing the Wine prefix $WINEPREFIX"
  rm -rf "$WINEPREFIX"
  "$wine" wineboot -i >/dev/null 2>&1 || true
  "$wineserver" -w  # the registry is written when the server ends
  [[ -f $WINEPREFIX/system.reg ]] || { echo "wineboot made no prefix" >&2; exit 1; }
fi
# One Wine server for every test program; it ends by itself 30 s after the
# last one. One that is running already (another run's) serves as well.
"$wineserver" -p 30 >/dev/null 2>&1 || true

echo "== corvane-sim for this machine"
cmake -S . -B build-windows-sim -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVANE_BUILD_EXAMPLES=OFF -DCORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build-windows-sim -j "$jobs" --target corvane-sim >/dev/null

echo "== cross build (build-windows)"
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" \
  -DGTest_DIR="$gtest/lib/cmake/GTest" -DCORVANE_WINEPREFIX="$WINEPREFIX" \
  -DCORVANE_SIM="$root/build-windows-sim/tools/corvane-sim/corvane-sim" >/dev/null
cmake --build build-windows -j "$jobs" >/dev/null || cmake --build build-windows -j 1

echo "== tests under Wine"
(cd build-windows && ctest --output-on-failure -j "$jobs" --timeout 120) |
  tee build-windows/ctest.log

echo "== zip"
(cd build-windows && cpack -G ZIP >/dev/null)
zip=$(ls -1 "$root"/build-windows/corvane-*-windows-x86_64.zip)
listing=$(unzip -Z1 "$zip")
for file in bin/libCorvane.dll bin/corvane.exe lib/libCorvane.dll.a lib/libCorvane.def \
            include/Corvane.h include/corvane/line.h include/corvane/line.hpp \
            README-Windows.txt LICENSE; do
  grep -q "/$file\$" <<<"$listing" || { echo "$zip lacks $file" >&2; exit 1; }
done
echo "$zip"
