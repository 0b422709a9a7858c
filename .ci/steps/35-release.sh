#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# 35-release.sh - the release artefacts, checked as a sysop and a packager
# get them. The Windows zip is built by the windows-release preset (no Wine
# looked up), unpacked into a fresh folder, and the programs unpacked there
# are the ones tested: the scenario table and the sample station under
# Wine, the DLLs they import, their version resource against project().
# Nothing is built again after that. Then the source tarball is unpacked
# elsewhere and passes the README's test command without git.
set -euo pipefail
cd "$(dirname "$0")/../.."
export DEBIAN_FRONTEND=noninteractive
started=$(date +%s)

apt-get install -y -qq --no-install-recommends g++-mingw-w64-x86-64-posix wine wine64 googletest mandoc git >/dev/null

fail() { echo "release: $*" >&2; exit 1; }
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

# The zip, from a fresh build folder: configuring it must not look for Wine.
build=build/windows-release
rm -rf "$build"
out=$(cmake --workflow --preset windows-release 2>&1) || { echo "$out"; fail "the windows-release workflow failed"; }
if grep -qiE '^(WINE_PROGRAM|SETARCH_PROGRAM|CMAKE_CROSSCOMPILING_EMULATOR)[:=]' "$build/CMakeCache.txt"; then
  fail "the windows-release build looked up the emulator"
fi
name=tagreply-$version-windows-x86_64
zip=$PWD/$build/$name.zip
[ -f "$zip" ] || fail "no $zip"
zip_sum=$(sha256sum "$zip")
echo "-- ${zip#"$PWD"/}, $(stat -c %s "$zip") bytes"

# The stand-in compressor of the tests, for the Windows runs below; the
# zip has none of its own.
out=$(cmake --preset windows 2>&1 && cmake --build --preset windows --target stub_compressor 2>&1) \
  || { echo "$out"; fail "the stand-in compressor did not build"; }
stub=$PWD/build/windows/tests/stub_compressor.exe

unpacked=$work/unpacked
mkdir -p "$unpacked"
(cd "$unpacked" && cmake -E tar xf "$zip")
[ "$(ls -A "$unpacked")" = "$name" ] || fail "the zip does not hold one folder $name: $(ls -A "$unpacked")"
dir=$unpacked/$name
echo "-- unpacked into $dir:"
(cd "$dir" && find . -type f | sed 's|^\./||' | sort | while read -r f; do printf '   %8d  %s\n' "$(stat -c %s "$f")" "$f"; done)

# Exactly these files: the programs, the texts, every page of doc/ and the
# sample station as it is in the source tree, and no compressor.
expected=$(
  printf '%s\n' tagreply.exe tagreply-check.exe README.txt LICENSE.txt NEWS.txt THIRD-PARTY.txt
  for page in doc/*.[1-9]; do echo "$page.txt"; done
  (cd examples && find station -type f | sed 's|^|examples/|')
)
diff <(echo "$expected" | sort) <(cd "$dir" && find . -type f | sed 's|^\./||' | sort) \
  || fail "the zip holds other files than expected"
diff -r examples/station "$dir/examples/station" >/dev/null || fail "the zip's sample station differs from examples/station"
[ -z "$(find "$dir" -iname 'TPK-COMP.EXE')" ] || fail "the zip holds a TPK-COMP.EXE"

# Every text ends each line with CR LF; the three copies say what their
# sources say, and each page names this version in its footer.
for text in "$dir"/*.txt "$dir"/doc/*.txt; do
  awk '!/\r$/ { bad = 1 } END { exit bad }' "$text" || fail "${text#"$dir"/} has a line without CR LF"
done
diff <(tr -d '\r' <"$dir/README.txt") README.md >/dev/null || fail "README.txt is not README.md"
diff <(tr -d '\r' <"$dir/LICENSE.txt") LICENSE >/dev/null || fail "LICENSE.txt is not LICENSE"
diff <(tr -d '\r' <"$dir/NEWS.txt") NEWS.md >/dev/null || fail "NEWS.txt is not NEWS.md"
grep -q 'winpthreads' "$dir/THIRD-PARTY.txt" || fail "THIRD-PARTY.txt lacks the notices of the thread library linked in"
for page in "$dir"/doc/*.txt; do
  grep -q "^tagreply $version  " "$page" || fail "${page#"$dir"/} does not name version $version"
  ! grep -q $'[\b\e]' "$page" || fail "${page#"$dir"/} holds overstrikes or escapes"
done

# Only the DLLs that every Windows has: the C++ runtime, libgcc and
# winpthread are linked in.
system_dlls='^(kernel32|msvcrt|ucrtbase|ntdll|advapi32|user32|shell32|ws2_32|bcrypt|api-ms-win-[a-z0-9-]+)\.dll$'
for program in tagreply.exe tagreply-check.exe; do
  mapfile -t dlls < <(x86_64-w64-mingw32-objdump -p "$dir/$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
  ((${#dlls[@]} > 0)) || fail "objdump lists no DLL for $program"
  for dll in "${dlls[@]}"; do
    echo "$dll" | grep -qiE "$system_dlls" || fail "$program imports $dll, which is not a system DLL"
  done
  echo "-- $program imports ${dlls[*]}"
  x86_64-w64-mingw32-nm "$dir/$program" 2>&1 | grep -q 'no symbols' || fail "$program is not stripped"
done

# The version resource, read back from each program, against project()
# and LICENSE.
licence=$(head -n 1 LICENSE)
copyright=$(grep -m 1 '^Copyright ' LICENSE)
for program in tagreply tagreply-check; do
  rc=$(x86_64-w64-mingw32-windres -i "$dir/$program.exe" -O rc) || fail "windres cannot read $program.exe"
  for want in "FILEVERSION $major, $minor, $patch, 0" "PRODUCTVERSION $major, $minor, $patch, 0" \
    "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\"" \
    "VALUE \"ProductName\", \"tagreply\"" "VALUE \"OriginalFilename\", \"$program.exe\"" \
    "VALUE \"LegalCopyright\", \"$copyright. $licence"; do
    echo "$rc" | grep -qF "$want" || { echo "$rc"; fail "the version resource of $program.exe lacks: $want"; }
  done
  echo "$rc" | grep -qE 'VALUE "FileDescription", "[^"]+"' || fail "$program.exe has no description"
  echo "-- $program.exe: version resource $version, $(echo "$rc" | sed -n 's/.*VALUE "FileDescription", "\([^"]*\)".*/\1/p')"
done

# Under Wine, started without address randomisation (see
# cmake/wine.cmake). One wineserver for the whole run, booted first:
# several first starts at once on a new prefix fail or hang.
wine=$(command -v wine || command -v wine64)
emulator="$(command -v setarch);x86_64;-R;$wine"
mkdir -p "$WINEPREFIX"
setarch x86_64 -R wineserver -p >/dev/null 2>&1
setarch x86_64 -R wineboot --init >/dev/null 2>&1
under_wine() { timeout 60 setarch x86_64 -R "$wine" "$@"; }

[ "$(under_wine "$dir/tagreply-check.exe" --version | tr -d '\r')" = "tagreply-check $version" ] \
  || fail "the unpacked tagreply-check.exe --version does not say $version"

# The scenario table, run by the tests' own driver on the unpacked program.
scenario() {
  local name=${1##*/}
  if cmake -DTAGREPLY="$dir/tagreply.exe" -DSTUB="$stub" -DSCENARIO="$1" -DWORK="$work/scenarios/$name" \
    "-DEMULATOR=$emulator" -DVERSION="$version" -P "$top/tests/run_scenario.cmake" >"$work/scenarios/$name.log" 2>&1; then
    echo "passed $name"
  else
    echo "FAILED $name"
  fi
}
export -f scenario
top=$PWD
export dir stub work emulator top version
mkdir -p "$work/scenarios"
# shellcheck disable=SC2016 # the scenario's folder is the inner shell's $1
results=$(find "$PWD/tests/scenarios" -mindepth 1 -maxdepth 1 -type d | sort \
  | timeout 900 xargs -P 8 -I{} bash -c 'scenario "$1"' _ {}) || fail "the scenario table did not finish"
echo "$results" | sort -k2 | sed 's/^/   /'
passed=$(echo "$results" | grep -c '^passed ' || true)
failed=$(echo "$results" | grep -c '^FAILED ' || true)
for log in $(echo "$results" | sed -n 's/^FAILED //p'); do
  echo "-- scenario $log:"
  cat "$work/scenarios/$log.log"
done
echo "scenarios: $passed passed, $failed failed"
((passed > 0 && failed == 0)) || fail "the unpacked tagreply.exe fails scenarios under Wine"

# The sample station as a sysop first runs it: an outgoing message gets its
# logos, the received one its acknowledgement.
station=$work/station
cp -R "$dir/examples/station" "$station"
cp "$stub" "$station/TPK-COMP.EXE"
(cd "$station" && under_wine "$dir/tagreply.exe" E mail/00101.MSG mail/00101.CMP \
  && under_wine "$dir/tagreply.exe" D in/04711.CMP in/04711.TXT) || fail "the unpacked tagreply.exe failed on the sample station"
grep -q '^/ACK' "$station/mail/00101.MSG" || fail "the sample's outgoing message got no /ACK"
grep -q '^QuilAck:' "$station/ACKS.IMP" || fail "the sample's received message got no acknowledgement"
echo "-- the unpacked tagreply.exe ran the sample station: /ACK sent, acknowledgement written"

# The programs tested are those of the zip, and the zip is as it was built.
[ "$(sha256sum "$zip")" = "$zip_sum" ] || fail "the zip changed during the step"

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
