# SPDX-License-Identifier: MIT
# windows-zip.sh - sourced by the release steps (35-release.sh for the
# 64-bit zip, 36-windows-x86.sh for the 32-bit one): builds a Windows zip
# with its preset from a fresh build folder (no Wine looked up), unpacks it
# into a fresh folder, and tests the programs unpacked there, never built
# again: the files and texts the zip holds, the DLLs the programs import,
# their version resource against project(), and under Wine their version,
# the scenario table and the sample station in both modes.
#
# The caller sets: work (a fresh folder, removed by the caller), WINEPREFIX
# (a booted prefix with its wineserver running), wine (the loader to run
# the programs with), stub (the tests' stand-in compressor, built for the
# same Windows) and version, major, minor, patch; and calls
#   check_zip PRESET ARCH OBJDUMP_TRIPLET
# which leaves the unpacked folder in $dir and the zip in $zip.

fail() { echo "release: $*" >&2; exit 1; }

under_wine() { timeout 60 setarch x86_64 -R "$wine" "$@"; }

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

check_zip() {
  local preset=$1 arch=$2 triplet=$3
  local build=build/$preset
  rm -rf "$build"
  local out
  out=$(cmake --workflow --preset "$preset" 2>&1) || { echo "$out"; fail "the $preset workflow failed"; }
  if grep -qiE '^(WINE_PROGRAM|WINE64_LOADER|SETARCH_PROGRAM|CMAKE_CROSSCOMPILING_EMULATOR)[:=]' "$build/CMakeCache.txt"; then
    fail "the $preset build looked up the emulator"
  fi
  local name=tagreply-$version-windows-$arch
  zip=$PWD/$build/$name.zip
  [ -f "$zip" ] || fail "no $zip"
  local zip_sum
  zip_sum=$(sha256sum "$zip")
  echo "-- ${zip#"$PWD"/}, $(stat -c %s "$zip") bytes"

  # Unpacked as its README.txt says: into a folder of its own choosing,
  # the zip bringing no folder around its files.
  dir=$work/unpacked-$arch
  mkdir -p "$dir"
  (cd "$dir" && cmake -E tar xf "$zip")
  echo "-- unpacked into $dir:"
  (cd "$dir" && find . -type f | sed 's|^\./||' | sort | while read -r f; do printf '   %8d  %s\n' "$(stat -c %s "$f")" "$f"; done)

  # Exactly these files: the programs, the texts, every page of doc/ and
  # the sample station as it is in the source tree, and no compressor.
  local expected
  expected=$(
    printf '%s\n' tagreply.exe tagreply-check.exe README.txt LICENSE.txt NEWS.txt THIRD-PARTY.txt
    for page in doc/*.[1-9]; do echo "$page.txt"; done
    (cd examples && find station -type f | sed 's|^|examples/|')
  )
  diff <(echo "$expected" | sort) <(cd "$dir" && find . -type f | sed 's|^\./||' | sort) \
    || fail "the zip holds other files than expected"
  diff -r examples/station "$dir/examples/station" >/dev/null || fail "the zip's sample station differs from examples/station"
  [ -z "$(find "$dir" -iname 'TPK-COMP.EXE')" ] || fail "the zip holds a TPK-COMP.EXE"

  # Every text ends each line with CR LF; the copies say what their sources
  # say, README.txt names this version and this zip, and each page names
  # this version in its footer and leaves out what only POSIX has.
  local text page
  for text in "$dir"/*.txt "$dir"/doc/*.txt; do
    awk '!/\r$/ { bad = 1 } END { exit bad }' "$text" || fail "${text#"$dir"/} has a line without CR LF"
  done
  diff <(tr -d '\r' <"$dir/README.txt") \
    <(sed -e "s/@PROJECT_VERSION@/$version/g" -e "s/@CMAKE_SYSTEM_PROCESSOR@/$arch/g" doc/windows-readme.txt) >/dev/null \
    || fail "README.txt is not doc/windows-readme.txt for $version and $arch"
  grep -q "^tagreply-$version-windows-$arch.zip\.\$" <(tr -d '\r' <"$dir/README.txt") || fail "README.txt does not name $name.zip"
  diff <(tr -d '\r' <"$dir/LICENSE.txt") LICENSE >/dev/null || fail "LICENSE.txt is not LICENSE"
  diff <(tr -d '\r' <"$dir/NEWS.txt") NEWS.md >/dev/null || fail "NEWS.txt is not NEWS.md"
  grep -q 'winpthreads' "$dir/THIRD-PARTY.txt" || fail "THIRD-PARTY.txt lacks the notices of the thread library linked in"
  for page in "$dir"/doc/*.txt; do
    grep -q "^tagreply $version  " "$page" || fail "${page#"$dir"/} does not name version $version"
    ! grep -q $'[\b\e]' "$page" || fail "${page#"$dir"/} holds overstrikes or escapes"
    ! grep -nE 'ln -s|touch |dpkg|/usr/|/srv/|--user|examples/demo|\bdemo\b' "$page" \
      || fail "${page#"$dir"/} shows what only POSIX has"
  done
  grep -q 'README.txt' "$dir/doc/tagreply.1.txt" || fail "doc/tagreply.1.txt does not point to README.txt"

  # Only the DLLs that every Windows has: the C++ runtime, libgcc and
  # winpthread are linked in.
  local system_dlls='^(kernel32|msvcrt|ucrtbase|ntdll|advapi32|user32|shell32|ws2_32|bcrypt|api-ms-win-[a-z0-9-]+)\.dll$'
  local program dll
  for program in tagreply.exe tagreply-check.exe; do
    local dlls=()
    mapfile -t dlls < <("$triplet-objdump" -p "$dir/$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
    ((${#dlls[@]} > 0)) || fail "objdump lists no DLL for $program"
    for dll in "${dlls[@]}"; do
      echo "$dll" | grep -qiE "$system_dlls" || fail "$program imports $dll, which is not a system DLL"
    done
    echo "-- $program imports ${dlls[*]}"
    "$triplet-nm" "$dir/$program" 2>&1 | grep -q 'no symbols' || fail "$program is not stripped"
  done

  # The version resource, read back from each program, against project()
  # and LICENSE.
  local licence copyright rc want
  licence=$(head -n 1 LICENSE)
  copyright=$(grep -m 1 '^Copyright ' LICENSE)
  for program in tagreply tagreply-check; do
    rc=$("$triplet-windres" -i "$dir/$program.exe" -O rc) || fail "windres cannot read $program.exe"
    for want in "FILEVERSION $major, $minor, $patch, 0" "PRODUCTVERSION $major, $minor, $patch, 0" \
      "VALUE \"FileVersion\", \"$version\"" "VALUE \"ProductVersion\", \"$version\"" \
      "VALUE \"ProductName\", \"tagreply\"" "VALUE \"OriginalFilename\", \"$program.exe\"" \
      "VALUE \"LegalCopyright\", \"$copyright. $licence"; do
      echo "$rc" | grep -qF "$want" || { echo "$rc"; fail "the version resource of $program.exe lacks: $want"; }
    done
    echo "$rc" | grep -qE 'VALUE "FileDescription", "[^"]+"' || fail "$program.exe has no description"
    echo "-- $program.exe: version resource $version, $(echo "$rc" | sed -n 's/.*VALUE "FileDescription", "\([^"]*\)".*/\1/p')"
  done

  [ "$(under_wine "$dir/tagreply-check.exe" --version | tr -d '\r')" = "tagreply-check $version" ] \
    || fail "the unpacked tagreply-check.exe --version does not say $version"

  # The scenario table under Wine, without address randomisation (see
  # cmake/wine.cmake).
  emulator="$(command -v setarch);x86_64;-R;$wine"
  top=$PWD
  export dir stub work emulator top version
  export -f scenario
  mkdir -p "$work/scenarios"
  local results passed failed log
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
  rm -rf "$work/scenarios"

  # The sample station as a sysop first runs it: an outgoing message gets
  # its logos, the received one its acknowledgement.
  local station=$work/station-$arch
  cp -R "$dir/examples/station" "$station"
  cp "$stub" "$station/TPK-COMP.EXE"
  (cd "$station" && under_wine "$dir/tagreply.exe" E mail/00101.MSG mail/00101.CMP \
    && under_wine "$dir/tagreply.exe" D in/04711.CMP in/04711.TXT) || fail "the unpacked tagreply.exe failed on the sample station"
  grep -q '^/ACK' "$station/mail/00101.MSG" || fail "the sample's outgoing message got no /ACK"
  grep -q '^QuilAck:' "$station/ACKS.IMP" || fail "the sample's received message got no acknowledgement"
  echo "-- the unpacked tagreply.exe ran the sample station: /ACK sent, acknowledgement written"

  # The programs tested are those of the zip, and the zip is as it was built.
  [ "$(sha256sum "$zip")" = "$zip_sum" ] || fail "the zip changed during the step"
}
