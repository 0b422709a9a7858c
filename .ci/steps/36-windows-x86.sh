#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# 36-windows-x86.sh - the 32-bit Windows build and zip, the one a DOS host
# can call, checked under 32-bit Wine. The zip is built by the
# windows-x86-release preset, unpacked into a fresh folder, and the
# programs unpacked there are the ones tested, as the 64-bit zip's are
# (.ci/windows-zip.sh: its files and texts, DLLs and version resource, the
# scenario table and the sample station). Then what this build adds:
#   - the 32-bit build's unit tests and scenarios (the windows-x86 preset);
#   - each program asks for Windows XP (system and subsystem version 5.1)
#     and imports exactly the functions of doc/windows-x86-imports.txt;
#   - no instruction of MMX, SSE or later: a processor without SSE2 runs it;
#   - what a DOS host passes (tests/dos_host_test.sh), with a 16-bit DOS
#     stand-in compressor (tests/dos_compressor.asm) that Wine hands to
#     DOSBox, as 32-bit Windows hands it to NTVDM;
#   - README.txt's own steps, run word for word in cmd from the unpacked
#     zip in C:\tagreply (the editor aside), install a working station,
#     with the Win32 stand-in and then the DOS one as the host's
#     compressor, and its undo steps take it out again.
set -euo pipefail
cd "$(dirname "$0")/../.."
export DEBIAN_FRONTEND=noninteractive
started=$(date +%s)

# The 32-bit Wine is a package of the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  apt-get update -qq
fi
apt-get install -y -qq --no-install-recommends g++-mingw-w64-i686-posix wine wine32:i386 googletest mandoc nasm \
  dosbox >/dev/null

# shellcheck source=../windows-zip.sh
source .ci/windows-zip.sh
version=$(sed -n 's/^project(tagreply VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in project()"
IFS=. read -r major minor patch <<<"$version"

# A 32-bit Wine prefix of its own; its wineserver is stopped whatever
# happens, so that no process outlives the step. DOSBox runs without a
# display or sound, and keeps its settings in the step's folder.
work=$(mktemp -d "${TMPDIR:-/tmp}/tagreply-x86.XXXXXX")
export WINEDEBUG=-all WINEARCH=win32
export WINEPREFIX=$work/wine-prefix
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME=$work/home
mkdir -p "$HOME"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# The 32-bit build's own unit tests and scenario table, under 32-bit Wine
# in the build tree's prefix, as 30-windows.sh runs the 64-bit ones; it
# builds the tests' Win32 stand-in of the host's compressor on the way.
out=$(timeout 900 cmake --workflow --preset windows-x86 2>&1) || { echo "$out"; fail "the windows-x86 workflow failed"; }
echo "$out" | grep -E 'tests passed|tests failed' | sed 's/^/   windows-x86: /'
stub=$PWD/build/windows-x86/tests/stub_compressor.exe
# The DOS stand-in of the host's compressor.
dos_stub=$work/DOSCOMP.EXE
nasm -f bin -o "$dos_stub" tests/dos_compressor.asm || fail "the DOS stand-in did not assemble"

# The 32-bit loader; one wineserver for the whole run, booted first.
wine=/usr/lib/wine/wine
[ -x "$wine" ] || wine=$(command -v wine)
mkdir -p "$WINEPREFIX"
setarch x86_64 -R wineserver -p >/dev/null 2>&1
setarch x86_64 -R wineboot --init >/dev/null 2>&1
if [ -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then fail "the Wine prefix is not a 32-bit one"; fi

check_zip windows-x86-release x86 i686-w64-mingw32

# Windows XP: the version each program's header asks for, and the
# functions it imports, each looked up in doc/windows-x86-imports.txt.
listed=$(grep -v '^#' doc/windows-x86-imports.txt | awk 'NF { print $1, $2 }' | sort -u)
imported=""
for program in tagreply.exe tagreply-check.exe; do
  header=$(i686-w64-mingw32-objdump -p "$dir/$program")
  echo "$header" | grep -q 'file format pei-i386' || fail "$program is not a 32-bit program"
  for field in MajorOSystemVersion MajorSubsystemVersion; do
    echo "$header" | grep -qE "^$field[[:space:]]+5\$" || fail "$program: $field is not 5"
  done
  for field in MinorOSystemVersion MinorSubsystemVersion; do
    echo "$header" | grep -qE "^$field[[:space:]]+1\$" || fail "$program: $field is not 1"
  done
  imported+=$(echo "$header" | awk '/DLL Name:/ { dll = $3; next } dll && NF == 3 && $1 ~ /^[0-9a-f]+$/ { print dll, $3 }')
  imported+=$'\n'
  # The byte scans' vector paths are not built for this target; nothing
  # else may use the vector registers either.
  vector=$(i686-w64-mingw32-objdump -d "$dir/$program" | grep -cE '%(x|y|z)?mm[0-9]' || true)
  ((vector == 0)) || fail "$program uses MMX or SSE registers in $vector instructions"
done
imported=$(echo "$imported" | awk 'NF' | sort -u)
diff <(echo "$listed") <(echo "$imported") \
  || fail "the programs import other functions than doc/windows-x86-imports.txt lists (> not listed, < no longer imported)"
echo "-- the 32-bit programs ask for Windows 5.1 (XP), import the $(echo "$imported" | wc -l) functions listed, use no vector instruction"

# What a DOS host passes, and a DOS compressor under DOSBox.
DOS_COMPRESSOR=$dos_stub timeout 300 sh tests/dos_host_test.sh examples/station "$stub" "$dir/tagreply.exe" \
  setarch x86_64 -R "$wine" || fail "the unpacked tagreply.exe fails what a DOS host passes"
echo "-- the unpacked tagreply.exe took the DOS host's names and tail, and ran a DOS compressor under DOSBox"

# README.txt's steps, as a sysop types them in cmd: the zip extracted into
# C:\tagreply, a station C:\BBS whose host calls PACKER.EXE, the first
# block of section 3 to install (the sample's TAGREPLY.CFG is a working
# one, so the editor's line is left out) and the block of section 5 to
# undo. The host's call is PACKER.EXE with the compressor's arguments.
drive=$WINEPREFIX/drive_c
readme=$(tr -d '\r' <"$dir/README.txt")
block() { # the first block of lines indented by four blanks in section $1
  echo "$readme" | awk -v section="$1" '
    /^[0-9]\. / { inside = index($0, section ". ") == 1 }
    inside && /^    [^ ]/ { sub(/^    /, ""); print; found = 1; next }
    inside && found { exit }'
}
install=$(block 3 | grep -v '^notepad ')
undo=$(block 5)
logging=$(echo "$readme" | sed -n 's/^    \(type nul > .*\)$/\1/p')
[ "$(echo "$install" | wc -l)" -ge 4 ] && [ -n "$undo" ] && [ -n "$logging" ] \
  || fail "README.txt's install, undo or log steps were not found"
bat() { # runs the lines of $1 as one batch file in cmd
  printf '%s\r\n' "$1" >"$drive/steps.bat"
  (cd "$drive" && timeout 120 setarch x86_64 -R "$wine" cmd /c 'C:\steps.bat') >"$work/steps.out" 2>&1
}
host() { # the host's call of PACKER.EXE in the station folder
  (cd "$drive/BBS" && timeout 60 setarch x86_64 -R "$wine" 'C:\BBS\PACKER.EXE' "$@") >"$work/host.out" 2>&1
}
rm -rf "$drive/tagreply"
mkdir -p "$drive/tagreply"
(cd "$drive/tagreply" && cmake -E tar xf "$zip")
for compressor in "$stub" "$dos_stub"; do
  rm -rf "$drive/BBS"
  mkdir -p "$drive/BBS"
  cp -R examples/station/. "$drive/BBS/"
  rm "$drive/BBS/TAGREPLY.CFG"
  cp "$compressor" "$drive/BBS/PACKER.EXE"
  bat "$install" || { cat "$work/steps.out"; fail "README.txt's install steps failed in cmd"; }
  cmp -s "$drive/BBS/PACKER.EXE" "$dir/tagreply.exe" || fail "after the install steps PACKER.EXE is not tagreply.exe"
  cmp -s "$drive/BBS/TPK-COMP.EXE" "$compressor" || fail "after the install steps TPK-COMP.EXE is not the host's compressor"
  grep -q '^station folder C:\\BBS' "$work/steps.out" || { cat "$work/steps.out"; fail "the install steps' station check did not run"; }
  bat "$logging" || fail "README.txt's log step failed"
  host E 'mail\00101.MSG' 'mail\00101.CMP' || { cat "$work/host.out"; fail "the installed station failed in mode E"; }
  host D 'in\04711.CMP' 'in\04711.TXT' || { cat "$work/host.out"; fail "the installed station failed in mode D"; }
  grep -q '^/ACK' "$drive/BBS/mail/00101.MSG" || fail "the installed station sent no /ACK"
  grep -q '^QuilAck:' "$drive/BBS/ACKS.IMP" || fail "the installed station wrote no acknowledgement"
  [ "$(grep -c 'compressor status' "$drive/BBS/TAGREPLY.LOG")" = 2 ] || fail "the run log does not show both runs"
  if [ "$compressor" = "$stub" ]; then
    grep -q '^3 \[D\] \[in\\04711.CMP\] \[in\\04711.TXT\]' "$drive/BBS/COMPRESSOR.LOG" || fail "the host's compressor did not run"
  else
    [ "$(cat "$drive/BBS/TAIL.LOG")" = ' D in\04711.CMP in\04711.TXT' ] || fail "the host's DOS compressor did not run"
  fi
  bat "$undo" || { cat "$work/steps.out"; fail "README.txt's undo steps failed in cmd"; }
  cmp -s "$drive/BBS/PACKER.EXE" "$compressor" || fail "after the undo steps PACKER.EXE is not the host's compressor"
  for gone in TPK-COMP.EXE TAGREPLY.CFG TAGREPLY.LCK TAGREPLY.LOG; do
    [ ! -e "$drive/BBS/$gone" ] || fail "the undo steps left $gone"
  done
  echo "-- README.txt's steps installed a working station with $(basename "$compressor") as the host's compressor, and took it out again"
done

echo "-- the 32-bit Windows step took $(($(date +%s) - started)) s"
