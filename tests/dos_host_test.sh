#!/bin/sh
# SPDX-License-Identifier: MIT
# dos_host_test.sh - the Windows filter as a DOS host calls it under NTVDM:
# short DOS names with a drive and folders (C:\BBS\MAIL\00101.MSG), a path
# up from the station folder (..\MAIL\00101.MSG), a command tail of 126
# characters, the longest a DOS program is given. Beside them: the
# compressor in a station folder whose name holds a blank (its path must go
# quoted to the system), a read-only TAGREPLY.CFG, and "/?".
#   dos_host_test.sh STATION STUB PROGRAM [EMULATOR ...]
# Each case runs in a fresh copy of the sample station STATION on drive C
# of the Wine prefix WINEPREFIX, with the Win32 stand-in compressor STUB.
# With DOS_COMPRESSOR set to a 16-bit DOS program that writes its command
# tail to TAIL.LOG, one more case has that program as the compressor: Wine
# hands it to DOSBox, as 32-bit Windows hands it to NTVDM.
set -u
sample=$1
stub=$2
program=$3
shift 3
: "${WINEPREFIX:?the cases live on drive C of the Wine prefix WINEPREFIX}"
drive=$WINEPREFIX/drive_c
check=$(dirname "$program")/tagreply-check.exe
failures=0

fail() {
  printf '%s: %s\n' "$case" "$*"
  failures=$((failures + 1))
}

# A fresh station in C:\$1, with the stand-in compressor $2.
fresh() {
  rm -rf "$drive/$1"
  mkdir -p "$drive/$1"
  cp -R "$sample/." "$drive/$1/"
  cp "$2" "$drive/$1/TPK-COMP.EXE"
  station=$drive/$1
}

# Runs the filter in the folder $1 with the words after it; its standard
# output and error go to files beside the station.
run() {
  folder=$1
  shift
  (cd "$folder" && "$@" >"$drive/stdout" 2>"$drive/stderr")
  status=$?
}

# What a run that did its work and ran the compressor leaves.
worked() {
  [ "$status" -eq 0 ] || fail "exit status $status: $(cat "$drive/stdout" "$drive/stderr")"
  [ ! -s "$drive/stdout" ] || fail "standard output: $(cat "$drive/stdout")"
  [ ! -s "$drive/stderr" ] || fail "standard error: $(cat "$drive/stderr")"
}

compressor_got() {
  got=$(tr -d '\r' <"$1/COMPRESSOR.LOG" 2>/dev/null)
  [ "$got" = "$2" ] || fail "the compressor got \"$got\", expected \"$2\""
}

outgoing_done() {
  grep -q '^/ACK' "$1" || fail "no /ACK at the end of the message"
  recorded=$(tr -d '\r' <"$2/TAGREPLY.CFG" | grep -v -e '^#' -e '^$' | head -n 1)
  [ "$recorded" = "00101" ] || fail "recorded \"$recorded\" as the last message, expected 00101"
}

case='C:\BBS\MAIL\00101.MSG'
fresh BBS "$stub"
run "$station" "$@" "$program" E 'C:\BBS\MAIL\00101.MSG' 'C:\BBS\MAIL\00101.CMP'
worked
outgoing_done "$station/mail/00101.MSG" "$station"
compressor_got "$station" '3 [E] [C:\BBS\MAIL\00101.MSG] [C:\BBS\MAIL\00101.CMP]'

case='..\MAIL\00101.MSG'
fresh BBS/SYSTEM "$stub"
rm -rf "$drive/BBS/MAIL"
mv "$station/mail" "$drive/BBS/MAIL"
run "$station" "$@" "$program" E '..\MAIL\00101.MSG' '..\MAIL\00101.CMP'
worked
outgoing_done "$drive/BBS/MAIL/00101.MSG" "$station"
compressor_got "$station" '3 [E] [..\MAIL\00101.MSG] [..\MAIL\00101.CMP]'

case='C:\BBS\IN\04711.TXT'
fresh BBS "$stub"
run "$station" "$@" "$program" D 'C:\BBS\IN\04711.CMP' 'C:\BBS\IN\04711.TXT'
worked
grep -q '^QuilAck:' "$station/ACKS.IMP" 2>/dev/null || fail "no acknowledgement in ACKS.IMP"
compressor_got "$station" '3 [D] [C:\BBS\IN\04711.CMP] [C:\BBS\IN\04711.TXT]'

# 1 + 21 + 21 + 40 + 39 characters and four blanks: 126.
case='a command tail of 126 characters'
word4=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD
word5=EFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFG
fresh BBS "$stub"
run "$station" "$@" "$program" E 'C:\BBS\MAIL\00101.MSG' 'C:\BBS\MAIL\00101.CMP' $word4 $word5
worked
outgoing_done "$station/mail/00101.MSG" "$station"
compressor_got "$station" "5 [E] [C:\\BBS\\MAIL\\00101.MSG] [C:\\BBS\\MAIL\\00101.CMP] [$word4] [$word5]"

# An unquoted path would start C:\BBS.EXE, which takes the rest of the
# path as its first word (where no folder C:\BBS stands in the way).
case='a station folder with a blank in its name'
rm -rf "$drive/BBS"
fresh 'BBS STATION' "$stub"
cp "$stub" "$drive/BBS.EXE"
run "$station" "$@" "$program" E 'mail\00101.MSG' 'mail\00101.CMP'
rm -f "$drive/BBS.EXE"
worked
compressor_got "$station" '3 [E] [mail\00101.MSG] [mail\00101.CMP]'

# Wine keeps a file's read-only attribute as its write bits: this is
# "attrib +r TAGREPLY.CFG".
case='a read-only TAGREPLY.CFG'
fresh BBS "$stub"
chmod a-w "$station/TAGREPLY.CFG"
run "$station" "$@" "$program" E 'mail\00101.MSG' 'mail\00101.CMP'
[ "$status" -eq 5 ] || fail "exit status $status, expected 5"
grep -q '^Runtime error 005 at ' "$drive/stdout" || fail "standard output: $(cat "$drive/stdout")"
cmp -s "$sample/TAGREPLY.CFG" "$station/TAGREPLY.CFG" || fail "the configuration changed"
[ "$(stat -c %a "$station/TAGREPLY.CFG")" = 444 ] || fail "the configuration lost its read-only mark"
chmod u+w "$station/TAGREPLY.CFG"

for helped in "$program" "$check"; do
  case="$(basename "$helped") /?"
  fresh BBS "$stub"
  run "$station" "$@" "$helped" '/?'
  [ "$status" -eq 0 ] || fail "exit status $status"
  grep -q '^usage: ' "$drive/stdout" || fail "no usage: $(cat "$drive/stdout")"
  [ ! -e "$station/COMPRESSOR.LOG" ] || fail "the compressor ran"
done

if [ -n "${DOS_COMPRESSOR:-}" ]; then
  # DOSBox trims the blanks at the end of the tail, and prints its own
  # greeting on the standard output that the filter shares with it.
  case='a 16-bit DOS compressor'
  fresh BBS "$DOS_COMPRESSOR"
  run "$station" "$@" "$program" E 'C:\BBS\MAIL\00101.MSG' 'C:\BBS\MAIL\00101.CMP'
  [ "$status" -eq 0 ] || fail "exit status $status: $(cat "$drive/stdout" "$drive/stderr")"
  ! grep -q 'Runtime error' "$drive/stdout" || fail "standard output: $(cat "$drive/stdout")"
  ! grep -q '^tagreply: ' "$drive/stderr" || fail "standard error: $(cat "$drive/stderr")"
  outgoing_done "$station/mail/00101.MSG" "$station"
  tail=$(cat "$station/TAIL.LOG" 2>/dev/null)
  [ "$tail" = ' E C:\BBS\MAIL\00101.MSG C:\BBS\MAIL\00101.CMP' ] || fail "the DOS compressor got the tail \"$tail\""
fi

rm -rf "$drive/BBS" "$drive/BBS STATION" "$drive/stdout" "$drive/stderr"
[ "$failures" -eq 0 ] || exit 1
