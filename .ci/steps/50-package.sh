#!/usr/bin/env bash
# 50-package.sh - builds the Debian package, installs it, runs the installed
# program on the installed sample station, finds both manual pages, and
# removes the package again.
set -euo pipefail
cd "$(dirname "$0")/../.."
export DEBIAN_FRONTEND=noninteractive

# dpkg-dev gives dpkg-shlibdeps, which reads the package's dependencies off
# the program; man-db gives `man -w`.
apt-get install -y -qq --no-install-recommends dpkg-dev file man-db >/dev/null

build=build/package
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAGREPLY_TESTS=OFF >/dev/null
cmake --build "$build" -j 8 >/dev/null
(cd "$build" && cpack -G DEB >/dev/null)

shopt -s nullglob
debs=("$build"/tagreply_*.deb)
[ ${#debs[@]} -eq 1 ] || { echo "expected one package in $build, found ${#debs[@]}" >&2; exit 1; }
deb=${debs[0]}
echo "-- $deb"
dpkg-deb --info "$deb"
dpkg -c "$deb"

fail() { echo "package: $*" >&2; exit 1; }
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Section)" = hamradio ] || fail "section is not hamradio"
version=$(sed -n 's/^project(tagreply VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(field Version)" = "$version" ] || fail "version $(field Version) is not the project's $version"
field Depends | grep -q libc6 || fail "no dependency on the C library"

# A package left from an earlier run would hide a broken install.
if dpkg -s tagreply >/dev/null 2>&1; then dpkg -r tagreply >/dev/null; fi
# Slim images tell dpkg to leave out manual pages and documentation; this
# package's own must be there to be checked.
dpkg --path-include='/usr/share/man/man[15]/tagreply*' --path-include='/usr/share/doc/tagreply/*' -i "$deb"
trap 'dpkg -r tagreply >/dev/null 2>&1 || true' EXIT

examples=/usr/share/doc/tagreply/examples
[ -x "$examples/station/TPK-COMP.EXE" ] || fail "the sample compressor is not executable"
out=$(TAGREPLY=/usr/bin/tagreply "$examples/demo" 2>&1) || { echo "$out"; fail "the installed demo failed"; }
echo "$out" | grep -q 'QuilAck:' || { echo "$out"; fail "the installed demo wrote no acknowledgement"; }
echo "-- the installed demo acknowledged the received message"
# Without $TAGREPLY the installed demo takes the program from PATH.
out=$("$examples/demo" 2>&1) || { echo "$out"; fail "the installed demo without TAGREPLY failed"; }
echo "$out" | grep -q 'QuilAck:' || { echo "$out"; fail "the installed demo without TAGREPLY wrote no acknowledgement"; }

man -w tagreply || fail "man -w tagreply finds no page"
man -w 5 tagreply.cfg || fail "man -w 5 tagreply.cfg finds no page"

trap - EXIT
dpkg -r tagreply
! dpkg -s tagreply 2>/dev/null | grep -q '^Status: install ok installed' || fail "the package is still installed"
[ ! -e /usr/bin/tagreply ] || fail "/usr/bin/tagreply is still there after removal"
echo "-- package built, installed, run and removed"
