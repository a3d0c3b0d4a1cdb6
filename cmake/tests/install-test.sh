#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and checks the installed
# binaries' hardening, the library's exports and the installed Python
# module; builds the consumers against the build tree's CMake package. Then
# makes the Debian packages, checks what they hold, installs them with dpkg
# into a throwaway root (only libcorvane1 and libcorvane-dev while the C and
# C++ consumers build through find_package and pkg-config), runs the
# consumers, the tools and the Python module against the packaged simulator,
# verifies the gateway's unit, and purges them, leaving no file behind. In
# CI as root, with nothing of the project installed, the library packages
# also go onto the machine itself for a consumer build on plain pkg-config
# and find_package. Instrumented builds (EXTRA_FLAGS) stop after the prefix.
#   install-test.sh BUILD_DIR CONSUMER_DIR [EXTRA_FLAGS]
set -euo pipefail
build=$1 consumer=$2 flags=${3:-}
cc=${CC:-cc} cxx=${CXX:-c++}
source_dir=$(cd "$consumer/../../.." && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

tmp=$(mktemp -d)
sim=
system_packages=()
cleanup() {
  [[ -n $sim ]] && kill "$sim" 2>/dev/null && wait "$sim" 2>/dev/null
  ((${#system_packages[@]} == 0)) || dpkg -P "${system_packages[@]}" >/dev/null 2>&1 || true
  rm -rf "$tmp"
}
trap cleanup EXIT
log=$tmp/log
fail() { echo "install test: $*" >&2; cat "$log" >&2 2>/dev/null || true; exit 1; }

# start_sim CORVANE-SIM: modules 3 and 10 on port 3 of $CORVANE_PORT_DIR.
start_sim() {
  rm -rf "$tmp/ports" && mkdir "$tmp/ports"
  export CORVANE_PORT_DIR=$tmp/ports
  "$1" --link "$tmp/ports/COM3" --modules 3,10 >/dev/null 2>"$tmp/sim.log" &
  sim=$!
  for _ in $(seq 100); do [[ -e $tmp/ports/COM3 ]] && break; sleep 0.05; done
  [[ -e $tmp/ports/COM3 ]] || { cat "$tmp/sim.log" >&2; fail "$1 did not start"; }
}
stop_sim() { kill "$sim" && wait "$sim" 2>/dev/null || true; sim=; }

# consumers NAME CMAKE-ARGS...: the C and the C++ consumer through
# find_package into $tmp/NAME-fp, then through pkg-config (as
# $PKG_CONFIG_ARGS gives it the flags) into $tmp/NAME-pc_c and -pc_cpp.
consumers() {
  local name=$1; shift
  cmake -S "$consumer" -B "$tmp/$name-fp" "$@" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >"$log" 2>&1 || fail "$name: consumer configure failed"
  cmake --build "$tmp/$name-fp" >"$log" 2>&1 || fail "$name: consumer build (find_package) failed"
  [[ $name == build-tree ]] && return
  local pc_flags pc_libdir
  # shellcheck disable=SC2086
  pc_flags=$(pkg-config ${PKG_CONFIG_ARGS:-} --cflags --libs corvane) || fail "$name: pkg-config corvane failed"
  # shellcheck disable=SC2086
  pc_libdir=$(pkg-config ${PKG_CONFIG_ARGS:-} --variable=libdir corvane)
  # shellcheck disable=SC2086
  "$cc" -std=c11 -Wall -Wextra -pedantic -Werror $flags "$consumer/consumer.c" $pc_flags \
    -Wl,-rpath,"$pc_libdir" -o "$tmp/$name-pc_c" >"$log" 2>&1 || fail "$name: C build (pkg-config) failed"
  # shellcheck disable=SC2086
  "$cxx" -std=c++20 -Wall -Wextra -pedantic -Werror $flags "$consumer/consumer.cpp" $pc_flags \
    -Wl,-rpath,"$pc_libdir" -o "$tmp/$name-pc_cpp" >"$log" 2>&1 || fail "$name: C++ build (pkg-config) failed"
}
run_consumers() {
  local name=$1 program
  for program in "$tmp/$name-fp/consumer_c" "$tmp/$name-fp/consumer_cpp" "$tmp/$name-pc_c" "$tmp/$name-pc_cpp"; do
    [[ -e $program ]] || continue
    "$program" >"$log" 2>&1 || fail "$name: $program failed (exit $?)"
  done
}

# --- cmake --install into a prefix -------------------------------------------
prefix=$tmp/prefix
cmake --install "$build" --prefix "$prefix" >"$log" 2>&1 || fail "cmake --install failed"
installed=(include/Corvane.h include/corvane/line.h bin/corvane bin/corvane-sim
  share/man/man1/corvane.1.gz share/man/man1/corvane-sim.1.gz
  lib/python3/dist-packages/corvane/__init__.py share/doc/corvane/hardware.md
  share/doc/corvane/protocol.md share/doc/corvane/simulator.md share/doc/corvane/performance.md
  share/doc/corvane/python.md share/doc/corvane/packaging.md share/doc/corvane/LICENSE)
if [[ -e $prefix/bin/KQ_Vorn_Control ]]; then
  installed+=(share/applications/KQ_Vorn_Control.desktop share/man/man1/KQ_Vorn_Control.1.gz
    share/icons/hicolor/scalable/apps/KQ_Vorn_Control.svg)
fi
for f in "${installed[@]}"; do
  [[ -e $prefix/$f ]] || fail "$f not installed"
done
# What only the packages carry stays out of a plain install.
[[ -z $(find "$prefix" -name copyright -o -name changelog.gz -o -path '*lintian*') ]] ||
  fail "a package's own files in a plain install"
lib=$(dirname "$(find "$prefix" -name "libCorvane.so.$version" | head -n1)")
[[ -n $lib && -L $lib/libCorvane.so.1 && -L $lib/libCorvane.so ]] || fail "library links missing"
readelf -d "$lib/libCorvane.so.$version" | grep -q 'SONAME.*libCorvane.so.1' || fail "SONAME is not libCorvane.so.1"
grep -qx "prefix=$prefix" "$lib/pkgconfig/corvane.pc" || fail "corvane.pc does not name the prefix $prefix"

# The exports are the symbols file's: a new one needs its line (and the
# version that brought it), a vanished one breaks programs built before.
nm -D --defined-only "$lib/libCorvane.so.$version" | awk '{print $3}' | LC_ALL=C sort >"$tmp/exports"
sed -n 's/^ \([^@ ]*\)@Base .*/\1/p' "$source_dir/packaging/libcorvane1/symbols" | LC_ALL=C sort >"$tmp/symbols"
diff "$tmp/symbols" "$tmp/exports" >"$log" || fail "exports differ from packaging/libcorvane1/symbols (< symbols, > library)"

# Hardening of every installed binary: full RELRO with immediate binding,
# position-independent executables, the stack protector, and (in optimised
# builds without sanitizers, CORVANE_FORTIFIED=1) fortified libc calls.
for elf in "$lib/libCorvane.so.$version" "$prefix"/bin/*; do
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

# The build tree's own CMake package, and the prefix's through find_package and pkg-config.
consumers build-tree -DCorvane_DIR="$build"
PKG_CONFIG_PATH=$lib/pkgconfig consumers prefix -DCMAKE_PREFIX_PATH="$prefix"
start_sim "$prefix/bin/corvane-sim"
run_consumers build-tree
run_consumers prefix
# Built for /usr, the programs name no library path (the loader's own
# directories have the library); for any other prefix they find it in theirs.
if [[ $(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt") == /usr ]]; then
  ! readelf -d "$prefix/bin/corvane" | grep -Eq 'RUNPATH|RPATH' || fail "programs for /usr carry a library path"
  LD_LIBRARY_PATH=$lib "$prefix/bin/corvane" --port 3 --id 10 ping >"$log" 2>&1 || fail "installed corvane failed"
else
  "$prefix/bin/corvane" --port 3 --id 10 ping >"$log" 2>&1 || fail "installed corvane failed"
fi
# The installed Python module finds the library of its own prefix. An
# instrumented library cannot load into an uninstrumented interpreter.
python_check='
import corvane, sys
assert corvane.library_path.startswith(sys.argv[1]), corvane.library_path
assert corvane.set_port(3) and corvane.set_intensity(10, 2, 200)
assert corvane.get_intensity(10, 2) == 200
'
# (The module looks in <prefix>/lib, not in a multiarch directory: there
# it loads the library by its SONAME.)
if [[ -z $flags ]] && command -v python3 >/dev/null; then
  expected=$prefix path=
  [[ $lib == "$prefix/lib" ]] || expected= path=$lib
  env -u CORVANE_LIBRARY LD_LIBRARY_PATH="$path" PYTHONPATH="$prefix/lib/python3/dist-packages" \
    python3 -c "$python_check" "$expected" >"$log" 2>&1 || fail "installed Python module failed"
fi
stop_sim
[[ -z $flags ]] && command -v dpkg-deb >/dev/null || exit 0

# --- the Debian packages -----------------------------------------------------
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/deb" >"$log" 2>&1 || fail "cpack -G DEB failed"
declare -A deb
for package in libcorvane1 libcorvane-dev corvane-tools python3-corvane corvane-gateway kq-vorn-control; do
  deb[$package]=$(find "$tmp/deb" -maxdepth 1 -name "${package}_${version}_*.deb" | head -n1)
done
[[ -e $prefix/bin/corvane-gateway ]] || unset 'deb[corvane-gateway]'
[[ -e $prefix/bin/KQ_Vorn_Control ]] || unset 'deb[kq-vorn-control]'
for package in "${!deb[@]}"; do
  file=${deb[$package]}
  [[ -n $file ]] || fail "no $package package made"
  dpkg-deb -c "$file" | awk '{print $6}' | sed 's|^\./|/|' >"$tmp/$package.contents"
  for f in copyright changelog.gz; do
    grep -qx "/usr/share/doc/$package/$f" "$tmp/$package.contents" || fail "$package has no /usr/share/doc/$package/$f"
  done
  ! grep -E '^/usr/share/man/.*[0-9]$' "$tmp/$package.contents" || fail "$package has an uncompressed man page"
  if [[ $package != libcorvane1 ]]; then
    dpkg-deb -f "$file" Depends | grep -Eq "(^|, )libcorvane1 \(= $version\)" ||
      fail "$package does not depend on libcorvane1 (= $version)"
  fi
done
# The runtime library: an ldconfig trigger instead of maintainer scripts,
# shlibs and symbols for the programs built against it.
dpkg-deb -e "${deb[libcorvane1]}" "$tmp/control"
grep -qx 'activate-noawait ldconfig' "$tmp/control/triggers" || fail "libcorvane1 has no ldconfig trigger"
[[ ! -e $tmp/control/postinst && ! -e $tmp/control/postrm ]] || fail "libcorvane1 has maintainer scripts"
grep -qx "libCorvane 1 libcorvane1 (>= $version)" "$tmp/control/shlibs" || fail "libcorvane1's shlibs: $(cat "$tmp/control/shlibs")"
dpkg-deb -f "${deb[corvane-tools]}" Recommends | grep -qw bash-completion ||
  fail "corvane-tools does not recommend bash-completion, which loads its completion"
cmp -s "$tmp/control/symbols" "$source_dir/packaging/libcorvane1/symbols" || fail "libcorvane1 has another symbols file"
grep -q '^/usr/lib/.*libCorvane\.so\.1$' "$tmp/libcorvane1.contents" || fail "libCorvane.so.1 not in libcorvane1"
! grep -q 'libCorvane\.so$' "$tmp/libcorvane1.contents" || fail "the link libCorvane.so belongs in libcorvane-dev"
grep -q '^/usr/lib/.*libCorvane\.so$' "$tmp/libcorvane-dev.contents" || fail "libCorvane.so not in libcorvane-dev"

# A throwaway root whose dpkg database knows the packages ours depend on
# (their entries copied from this machine's), so that dpkg checks the
# dependencies for real without installing anything of the system.
root=$tmp/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
touch "$admin/available" "$admin/status"
for package in $(for file in "${deb[@]}"; do dpkg-deb -f "$file" Depends; done |
                 tr ',' '\n' | sed 's/|.*//; s/(.*//; s/ //g' | sort -u | grep -v corvane); do
  dpkg-query -s "$package" >>"$admin/status" 2>/dev/null && echo >>"$admin/status" || continue
  touch "$admin/info/$(dpkg-query -W -f='${binary:Package}' "$package").list"
done
rootdpkg() { dpkg --root="$root" --force-not-root "$@"; }

rootdpkg -i "${deb[libcorvane1]}" "${deb[libcorvane-dev]}" >"$log" 2>&1 || fail "dpkg -i libcorvane1 libcorvane-dev failed"
pc=$(find "$root/usr/lib" -name corvane.pc)
pc_dir=$(dirname "$pc")
grep -qx 'prefix=/usr' "$pc" || fail "the package's corvane.pc does not say prefix=/usr"
# /usr is where pkg-config expects the system: nothing to add for it.
[[ -z $(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags corvane) ]] ||
  fail "pkg-config gives $(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags corvane) for /usr/include"
PKG_CONFIG_PATH=$pc_dir PKG_CONFIG_ARGS="--define-variable=prefix=$root/usr" \
  consumers packages -DCMAKE_PREFIX_PATH="$root/usr"

others=()
for package in "${!deb[@]}"; do
  [[ $package == libcorvane1 || $package == libcorvane-dev ]] || others+=("${deb[$package]}")
done
rootdpkg -i "${others[@]}" >"$log" 2>&1 || fail "dpkg -i of the other packages failed"
start_sim "$root/usr/bin/corvane-sim"
libdir=$(dirname "$(find "$root/usr/lib" -name libCorvane.so.1)")
run_consumers packages
LD_LIBRARY_PATH=$libdir "$root/usr/bin/corvane" --port 3 --id 10 ping >"$log" 2>&1 ||
  fail "the packaged corvane failed"
# The packaged module loads libCorvane.so.1 by its SONAME from wherever the loader looks.
if command -v python3 >/dev/null; then
  env -u CORVANE_LIBRARY LD_LIBRARY_PATH="$libdir" PYTHONPATH="$root/usr/lib/python3/dist-packages" \
    python3 -c "$python_check" "" >"$log" 2>&1 || fail "the packaged Python module failed"
fi
stop_sim

# The gateway's unit as packaged, its daemon where the root has it.
if [[ -n ${deb[corvane-gateway]:-} ]]; then
  unit=$root/usr/lib/systemd/system/corvane-gateway.service
  [[ -e $unit ]] || unit=$root/lib/systemd/system/corvane-gateway.service
  grep -q '^ExecStart=/usr/bin/corvane-gateway ' "$unit" || fail "the unit does not start /usr/bin/corvane-gateway"
  mkdir "$tmp/unit"
  sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$unit" >"$tmp/unit/corvane-gateway.service"
  if command -v systemd-analyze >/dev/null; then
    systemd-analyze verify --man=no "$tmp/unit/corvane-gateway.service" >"$log" 2>&1 ||
      fail "systemd-analyze verify failed"
    [[ ! -s $log ]] || fail "systemd-analyze verify complains"
  else
    # No systemd: its command line, on a config of one simulated line, for a second.
    start_sim "$root/usr/bin/corvane-sim"
    printf '[http]\nhttp = 127.0.0.1:0\n[line test]\nport = %s\nmodules = 10\nlisten = 127.0.0.1:15020\n' "$tmp/ports/COM3" >"$tmp/gateway.conf"
    command=$(sed -n 's/^ExecStart=//p' "$tmp/unit/corvane-gateway.service")
    # shellcheck disable=SC2086
    LD_LIBRARY_PATH=$libdir ${command/\/etc\/corvane\/gateway.conf/$tmp/gateway.conf} >"$log" 2>&1 &
    gateway=$!
    sleep 1
    kill -0 "$gateway" 2>/dev/null || fail "the unit's command line did not stay up"
    kill -TERM "$gateway"
    wait "$gateway" || fail "the unit's command line did not stop cleanly on SIGTERM"
    stop_sim
  fi
fi

# Purged, nothing the packages listed is left.
packages=$(dpkg-query --admindir="$admin" -W -f='${Package}\n' | grep -E 'corvane|kq-vorn')
for package in $packages; do
  dpkg-query --admindir="$admin" -L "$package" >>"$tmp/listed"
done
# shellcheck disable=SC2086
rootdpkg -P $packages >"$log" 2>&1 || fail "dpkg -P failed"
while read -r path; do
  [[ $path == / || $path == /usr || $path == /usr/lib || $path == /usr/share || $path == /usr/bin ]] && continue
  [[ -e $root$path || -L $root$path ]] && fail "$path is left after dpkg -P"
done <"$tmp/listed"
left=$(find "$root" -path "$root/var" -prune -o -print | grep -vx "$root" || true)
[[ -z $left ]] || fail "left after dpkg -P: $left"

# --- on this machine ----------------------------------------------------------
# Only in CI as root, with dpkg free and nothing of the project installed:
# then the library packages alone, plain pkg-config and find_package.
if [[ ${CI:-} == true && $(id -u) == 0 ]] &&
   ! dpkg-query -W -f='${Package} ${Status}\n' 2>/dev/null | grep -E '^(libcorvane|corvane|python3-corvane|kq-vorn)' | grep -q installed; then
  system_packages=(libcorvane1 libcorvane-dev)
  dpkg -i "${deb[libcorvane1]}" "${deb[libcorvane-dev]}" >"$log" 2>&1 || fail "dpkg -i on this machine failed"
  consumers system
  start_sim "$build/tools/corvane-sim/corvane-sim"
  run_consumers system
  stop_sim
  listed=$(dpkg -L libcorvane1 libcorvane-dev)
  dpkg -P "${system_packages[@]}" >"$log" 2>&1 || fail "dpkg -P on this machine failed"
  system_packages=()
  for path in $listed; do
    [[ -f $path || -L $path ]] && fail "$path is left on this machine after dpkg -P"
  done
fi
exit 0
