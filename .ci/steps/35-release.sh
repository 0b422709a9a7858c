#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# 35-release.sh - the release artefacts, checked as a sysop and a packager
# get them. The 64-bit Windows zip is built by the windows-release preset
# (no Wine looked up), unpacked into a fresh folder, and the programs
# unpacked there are the ones tested (.ci/windows-zip.sh): the files and
# texts it holds, the DLLs they import, their version resource against
# project(), the scenario table and the sample station under Wine.
# Nothing is built again after that. Then the source tarball is unpacked
# elsewhere and passes the README's test command without git. The 32-bit
# zip has a step of its own, 36-windows-x86.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
export DEBIAN_FRONTEND=noninteractive
started=$(date +%s)

apt-get install -y -qq --no-install-recommends g++-mingw-w64-x86-64-posix wine wine64 googletest mandoc git >/dev/null

# shellcheck source=../windows-zip.sh
source .ci/windows-zip.sh
version=$(sed -n 's/^project(tagreply VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in project()"
IFS=. read -r major minor patch <<<"$version"

# The unpacked programs run in a Wine prefix of their own; its wineserver is
# stopped whatever happens, so that no process outlives the step.
work=$(mktemp -d "${TMPDIR:-/tmp}/tagreply-release.XXXXXX")
export WINEDEBUG=-all
export WINEPREFIX=$work/wine-prefix
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# The stand-in compressor of the tests, for the Windows runs below; the
# zip has none of its own.
out=$(cmake --preset windows 2>&1 && cmake --build --preset windows --target stub_compressor 2>&1) \
  || { echo "$out"; fail "the stand-in compressor did not build"; }
stub=$PWD/build/windows/tests/stub_compressor.exe

# Under Wine's 64-bit loader (see cmake/wine.cmake). One wineserver for the
# whole run, booted first: several first starts at once on a new prefix
# fail or hang.
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
mkdir -p "$WINEPREFIX"
setarch x86_64 -R wineserver -p >/dev/null 2>&1
setarch x86_64 -R wineboot --init >/dev/null 2>&1

check_zip windows-release x86_64 x86_64-w64-mingw32

# The source tarball: the files git tracks, nothing else, and from an
# unpacked copy without git the README's test command passes.
out=$(cmake --preset default 2>&1 && cmake --build --preset default --target source-tarball 2>&1) \
  || { echo "$out"; fail "the source tarball was not made"; }
tarball=build/default/tagreply-$version.tar.gz
[ -f "$tarball" ] || fail "no $tarball"
echo "-- $tarball, $(stat -c %s "$tarball") bytes, $(tar -tzf "$tarball" | grep -vc '/$') files"
tar -tzf "$tarball" | grep -v "^tagreply-$version/" && fail "the tarball holds files outside tagreply-$version/"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  diff <(git ls-files | sort) <(tar -tzf "$tarball" | grep -v '/$' | sed "s|^tagreply-$version/||" | sort) \
    || fail "the tarball holds other files than git tracks"
fi
source=$work/source
mkdir -p "$source"
tar -xzf "$tarball" -C "$source"
tree=$source/tagreply-$version
if [ -e "$tree/.git" ] || [ -e "$tree/build" ]; then fail "the tarball holds .git or build/"; fi
tarball_started=$(date +%s)
# The README's test command, with no git repository above the tree.
out=$(cd "$tree" && GIT_CEILING_DIRECTORIES=$source cmake --workflow --preset default 2>&1) \
  || { echo "$out" | tail -60; fail "the unpacked tarball does not pass cmake --workflow --preset default"; }
echo "$out" | grep -E 'tests passed|tests failed' | sed 's/^/   /'
echo "-- the unpacked tarball built and passed its tests in $(($(date +%s) - tarball_started)) s"

echo "-- the release step took $(($(date +%s) - started)) s"
