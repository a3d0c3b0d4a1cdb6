#!/usr/bin/env bash
# Installs a built tree into a temporary prefix, checks the installed
# binaries' hardening, builds a C and a C++ program against it through
# find_package and through pkg-config, and runs them, the installed tools and
# the installed Python module against the installed simulator; then checks
# what the Debian package holds.
#   install-test.sh BUILD_DIR CONSUMER_DIR [EXTRA_FLAGS]
set -euo pipefail
build=$1 consumer=$2 flags=${3:-}
cc=${CC:-cc} cxx=${CXX:-c++}

tmp=$(mktemp -d)
sim=
cleanup() {
  [[ -n $sim ]] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
log=$tmp/log
fail() { echo "install test: $*" >&2; cat "$log" >&2 2>/dev/null || true; exit 1; }

prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$log" 2>&1 || fail "cmake --install failed"
installed=(include/Corvane.h bin/corvane bin/corvane-sim share/man/man1/corvane.1
  lib/python3/dist-packages/corvane/__init__.py share/doc/corvane/hardware.md
  share/doc/corvane/protocol.md share/doc/corvane/LICENSE)
if [[ -e $prefix/bin/KQ_Vorn_Control ]]; then
  installed+=(share/applications/KQ_Vorn_Control.desktop
    share/icons/hicolor/scalable/apps/KQ_Vorn_Control.svg)
fi
for f in "${installed[@]}"; do
  [[ -e $prefix/$f ]] || fail "$f not installed"
done
lib=$(dirname "$(find "$prefix" -name 'libCorvane.so.1.0.0' | head -n1)")
[[ -n $lib && -L $lib/libCorvane.so.1 && -L $lib/libCorvane.so ]] || fail "library links missing"
readelf -d "$lib/libCorvane.so.1.0.0" | grep -q 'SONAME.*libCorvane.so.1' || fail "SONAME is not libCorvane.so.1"

# Hardening of every installed binary: full RELRO with immediate binding,
# position-independent executables, the stack protector, and (in optimised
# builds without sanitizers, CORVANE_FORTIFIED=1) fortified libc calls.
for elf in "$lib/libCorvane.so.1.0.0" "$prefix"/bin/*; do
  name=${elf#"$prefix"/}
  readelf -h "$elf" >"$tmp/header" 2>/dev/null || continue  # not an ELF file
  readelf -dW "$elf" >"$tmp/dynamic"
  readelf -lW "$elf" >"$tmp/segments"
  readelf --dyn-syms -W "$elf" | awk '$7 == "UND" {sub(/@.*/, "", $8); print $8}' >"$tmp/imports"
  grep -Eq '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).* NOW' "$tmp/dynamic" ||
    fail "$name is not linked with -z now (no BIND_NOW)"
  grep -q 'GNU_RELRO' "$tmp/segments" || fail "$name has no GNU_RELRO segment"
  grep -qx '__stack_chk_fail' "$tmp/imports" || fail "$name has no stack protector (__stack_chk_fail)"
  if [[ $name == bin/* ]]; then
    grep -Eq 'Type: +DYN' "$tmp/header" || fail "$name is not a position-independent executable"
    grep -Eq '\(FLAGS_1\).* PIE' "$tmp/dynamic" || fail "$name is not flagged PIE"
  fi
  if [[ ${CORVANE_FORTIFIED:-0} == 1 ]]; then
    awk '/^__[a-z0-9_]+_chk$/ && $0 != "__stack_chk_fail" {found = 1} END {exit !found}' \
      "$tmp/imports" || fail "$name calls no fortified libc function (__*_chk)"
  fi
done

# find_package
cmake -S "$consumer" -B "$tmp/fp" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >"$log" 2>&1 || fail "consumer configure failed"
cmake --build "$tmp/fp" >"$log" 2>&1 || fail "consumer build (find_package) failed"

# pkg-config
export PKG_CONFIG_PATH=$lib/pkgconfig
pc_flags=$(pkg-config --cflags --libs corvane) || fail "pkg-config corvane failed"
pc_libdir=$(pkg-config --variable=libdir corvane)
[[ $(realpath "$pc_libdir") == $(realpath "$lib") ]] || fail "pkg-config libdir $pc_libdir is not $lib"
# shellcheck disable=SC2086
"$cc" -std=c11 -Wall -Wextra -pedantic -Werror $flags "$consumer/consumer.c" $pc_flags \
  -Wl,-rpath,"$pc_libdir" -o "$tmp/pc_c" >"$log" 2>&1 || fail "C build (pkg-config) failed"
# shellcheck disable=SC2086
"$cxx" -std=c++20 -Wall -Wextra -pedantic -Werror $flags "$consumer/consumer.cpp" $pc_flags \
  -Wl,-rpath,"$pc_libdir" -o "$tmp/pc_cpp" >"$log" 2>&1 || fail "C++ build (pkg-config) failed"

# Run everything against the installed simulator.
mkdir "$tmp/ports"
export CORVANE_PORT_DIR=$tmp/ports
"$prefix/bin/corvane-sim" --link "$tmp/ports/COM3" --modules 3,10 >/dev/null 2>"$tmp/sim.log" &
sim=$!
for _ in $(seq 100); do [[ -e $tmp/ports/COM3 ]] && break; sleep 0.05; done
[[ -e $tmp/ports/COM3 ]] || { cat "$tmp/sim.log" >&2; fail "corvane-sim did not start"; }

for program in "$tmp/fp/consumer_c" "$tmp/fp/consumer_cpp" "$tmp/pc_c" "$tmp/pc_cpp"; do
  "$program" >"$log" 2>&1 || fail "$program failed (exit $?)"
done
"$prefix/bin/corvane" --port 3 --id 10 ping >"$log" 2>&1 || fail "installed corvane failed"

# The installed Python module finds the library of its own prefix. An
# instrumented library cannot load into an uninstrumented interpreter.
if [[ -z $flags ]] && command -v python3 >/dev/null; then
  env -u CORVANE_LIBRARY PYTHONPATH="$prefix/lib/python3/dist-packages" python3 -c '
import corvane, os, sys
assert corvane.library_path.startswith(sys.argv[1]), corvane.library_path
assert corvane.set_port(3) and corvane.set_intensity(10, 2, 200)
assert corvane.get_intensity(10, 2) == 200
' "$prefix" >"$log" 2>&1 || fail "installed Python module failed"
fi

# The Debian package holds the same tree under /usr (not for instrumented builds).
if [[ -z $flags ]] && command -v dpkg-deb >/dev/null; then
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/deb" >"$log" 2>&1 || fail "cpack -G DEB failed"
  deb=$(find "$tmp/deb" -maxdepth 1 -name 'corvane_*.deb' | head -n1)
  [[ -n $deb ]] || fail "no corvane_*.deb made"
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' >"$tmp/deb.list"
  for f in usr/lib/libCorvane.so.1 usr/include/Corvane.h usr/lib/pkgconfig/corvane.pc \
           usr/lib/cmake/Corvane/CorvaneConfig.cmake usr/bin/corvane usr/bin/corvane-sim \
           usr/lib/python3/dist-packages/corvane/__init__.py usr/share/man/man1/corvane.1; do
    grep -qx "$f" "$tmp/deb.list" || fail "$f missing from $(basename "$deb")"
  done
  dpkg-deb -f "$deb" Depends | grep -q 'libstdc++6' || fail "package dependencies were not computed"
fi
