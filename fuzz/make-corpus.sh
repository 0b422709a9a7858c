#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# make-corpus.sh - writes the seed corpora in fuzz/corpus/ from the sample
# station and the end-to-end scenarios. Each seed is cut as the targets cut
# their inputs: control bytes first, then parts separated by two 0x1F bytes.
# Run from anywhere; the seeds are committed, so this runs only when they
# should change.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
corpus=fuzz/corpus
station=examples/station
scenarios=tests/scenarios
rm -rf "$corpus"

sep() { printf '\x1f\x1f'; }
# cat that gives nothing for a file that is not there
part() { if [ -f "$1" ]; then cat "$1"; fi; }

# fuzz_text_file: line ends (0 CR, 1 CR or LF), read limit, eight steps, file.
mkdir -p "$corpus/fuzz_text_file"
text_seed() {
  local name=$1 ends=$2 limit=$3 steps=$4 file=$5
  { printf "\\x$ends\\x$limit"; printf "$steps"; cat "$file"; } >"$corpus/fuzz_text_file/$name"
}
text_seed config-lines 01 00 '\x00\x01\x02\x03\x04\x00\x01\x05' $station/TAGREPLY.CFG
text_seed config-small-reads 01 07 '\x03\x00\x03\x01\x02\x04\x05\x00' $station/TAGREPLY.CFG
text_seed message 00 00 '\x01\x01\x01\x02\x01\x01\x03\x05' $station/mail/00101.MSG
text_seed message-byte-reads 00 01 '\x00\x03\x01\x02\x04\x00\x01\x05' $station/in/04711.TXT
text_seed subject-with-lf 00 03 '\x01\x00\x03\x02\x01\x01\x04\x00' $scenarios/incoming-subject-with-lf/before/EVIL.TXT
{ printf '\x00\x02\x00\x01\x03\x02\x00\x00\x00\x00'; printf 'SP QX1ABC\r\nline\r\r\n\n\x1a after'; } >"$corpus/fuzz_text_file/ctrl-z"

# fuzz_config: read limit, call sign, BBS address, configuration.
mkdir -p "$corpus/fuzz_config"
config_seed() {
  local name=$1 limit=$2 call=$3 address=$4 file=$5
  { printf "\\x$limit"; printf '%s' "$call"; sep; printf '%s' "$address"; sep; cat "$file"; } \
    >"$corpus/fuzz_config/$name"
}
config_seed sample-known 00 QX2DEF QY1BBS.#NRW.DEU.EU $station/TAGREPLY.CFG
config_seed sample-new 05 QX7NEW QY9XYZ.#BAY.DEU.EU $station/TAGREPLY.CFG
config_seed manual-list 00 QX2DEF QY2BBS.#SAW.SAA.DEU.EU $scenarios/outgoing-manual-list/before/TAGREPLY.CFG
config_seed no-ack-region 02 QX4JKL QY3BBS.#HH.DEU.EU $scenarios/outgoing-no-ack-region/before/TAGREPLY.CFG

# fuzz_address: read limit, address, no-acknowledgement list.
mkdir -p "$corpus/fuzz_address"
address_seed() {
  local name=$1 limit=$2 address=$3 list=$4
  { printf "\\x$limit"; printf '%s' "$address"; sep; printf "$list"; } >"$corpus/fuzz_address/$name"
}
address_seed region 00 'QY1BBS.#NRW.DEU.EU' '.EU\r\nQY2BBS\r\n'
address_seed bbs 03 'QY2BBS.#SAW.SAA.DEU.EU<QX9ZZB' 'qy2bbs\n\n.deu\n'
address_seed long-segments 00 'QY1BBS.#NRWXYZ.DEUTSCHLAND.EU.X.Y.Z.W' '.#NRWX\r\n.DEUTS\r\n'
address_seed lower-case 01 'qy1bbs.#nrw.deu.eu' '.#NRW\r'
address_seed ssid 00 'QY3K-8.#NCA.CA.US.NOAM' '.us\r\n'
address_seed junk-behind 02 'Qy2BBS-15.#SAW.DEU.EU.,[x]' 'QY2BBS\r\n'

# fuzz_outgoing and fuzz_incoming: read limit, two bytes of free space (top
# bit: limited), then the command tail after the mode letter, the
# configuration, the message, the four logos, the acknowledgement file.
mkdir -p "$corpus/fuzz_outgoing" "$corpus/fuzz_incoming"
# A scenario's station is the shared one with its before/ over it, less
# the shared files its list "without" names.
station_part() {
  local folder=$1 file=$2
  if [ -f "$folder/$file" ] || [ "${folder##*/}" != before ]; then
    part "$folder/$file"
  elif ! grep -qxF "$file" "${folder%/before}/without" 2>/dev/null; then
    part "tests/base-station/$file"
  fi
}
station_seed() {
  local target=$1 name=$2 head=$3 tail=$4 folder=$5 message=$6
  {
    printf "$head"; printf '%s' "$tail"; sep
    station_part "$folder" TAGREPLY.CFG; sep
    station_part "$folder" "$message"; sep
    station_part "$folder" HEADER.LOG; sep
    station_part "$folder" NEWCOMER.LOG; sep
    station_part "$folder" KNOWN.LOG; sep
    station_part "$folder" ACKLOGO.LOG; sep
    station_part "$folder" ACKS.IMP
  } >"$corpus/$target/$name"
}
station_seed fuzz_outgoing sample-new '\x00\x00\x00' 'mail/00101.MSG 00101.CMP' $station mail/00101.MSG
station_seed fuzz_outgoing sample-known '\x05\x00\x00' 'mail/00102.MSG 00102.CMP' $station mail/00102.MSG
station_seed fuzz_outgoing sample-full-disk '\x00\x80\x60' 'mail/00101.MSG 00101.CMP' $station mail/00101.MSG
station_seed fuzz_outgoing new-recipient '\x00\x81\x00' '00123.MSG 00123.CMP' $scenarios/outgoing-new-then-known/before 00123.MSG
station_seed fuzz_outgoing manual-list '\x03\x00\x00' 'mail/00200.MSG 00200.CMP' $scenarios/outgoing-manual-list/before mail/00200.MSG
station_seed fuzz_outgoing sysop '\x00\x00\x00' '00131.MSG' $scenarios/outgoing-sysop/before 00131.MSG
station_seed fuzz_outgoing bulletin '\x00\x00\x00' '00130.MSG' $scenarios/outgoing-bulletin/before 00130.MSG
station_seed fuzz_outgoing no-ack-region '\x02\x80\x20' '00151.MSG' $scenarios/outgoing-no-ack-region/before 00151.MSG
station_seed fuzz_incoming sample '\x00\x00\x00' 'in/04711.CMP in/04711.TXT' $station in/04711.TXT
station_seed fuzz_incoming sample-full-disk '\x00\x80\x40' 'in/04711.CMP in/04711.TXT' $station in/04711.TXT
station_seed fuzz_incoming from-header '\x04\x00\x00' '1.CMP F.TXT' $scenarios/incoming-from-header/before F.TXT
station_seed fuzz_incoming routing-lines '\x00\x00\x00' '1.CMP R1.TXT' $scenarios/incoming-routing-lines/before R1.TXT
station_seed fuzz_incoming routing-colon '\x01\x80\x10' '2.CMP R2.TXT' $scenarios/incoming-routing-lines/before R2.TXT
station_seed fuzz_incoming subject-with-lf '\x00\x00\x00' '1.CMP EVIL.TXT' $scenarios/incoming-subject-with-lf/before EVIL.TXT
station_seed fuzz_incoming from-on-last-line '\x00\x00\x00' '1.CMP X5.TXT' $scenarios/incoming-from-on-last-line/before X5.TXT
station_seed fuzz_incoming not-acknowledged-ctrl-z-tail '\x00\x00\x00' '1.CMP X.TXT' \
  $scenarios/incoming-not-acknowledged-ctrl-z-tail/before X.TXT
station_seed fuzz_incoming home-bbs-empty '\x00\x00\x00' '1.CMP B1.TXT' $scenarios/incoming-home-bbs/before B1.TXT
station_seed fuzz_incoming home-bbs-ssid-excluded '\x00\x00\x00' '4.CMP B4.TXT' $scenarios/incoming-home-bbs/before B4.TXT
station_seed fuzz_incoming home-bbs-lower-case '\x02\x80\x10' '5.CMP B5.TXT' $scenarios/incoming-home-bbs/before B5.TXT
station_seed fuzz_incoming own-call-control '\x00\x00\x00' '1.CMP IN.TXT' $scenarios/incoming-own-call-control/before IN.TXT
