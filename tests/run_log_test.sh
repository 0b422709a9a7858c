#!/bin/sh
# SPDX-License-Identifier: MIT
# run_log_test.sh - runs that end together each leave one whole line in the
# station's run log.
#   run_log_test.sh WORK STUB PROGRAM
# Many runs start at once, each with arguments of its own several hundred
# characters long, so that a line written in pieces would show as torn.
set -u
work=$1
stub=$2
program=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
cp "$stub" TPK-COMP.EXE
: >TAGREPLY.LOG

runs=40
filler=$(printf '%0250d' 0 | tr 0 x)
i=1
while [ "$i" -le "$runs" ]; do
  "$program" e "run$i" "$filler" "$filler" "$filler" &
  i=$((i + 1))
done
wait

status=0
lines=$(wc -l <TAGREPLY.LOG)
if [ "$lines" -ne "$runs" ]; then
  echo "run log holds $lines lines, expected $runs"
  status=1
fi
pattern="^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} \"e run[0-9]+ $filler $filler $filler\" mode \"e\": compressor only; compressor status 0\$"
torn=$(grep -c -v -E "$pattern" TAGREPLY.LOG)
if [ "$torn" -ne 0 ]; then
  echo "$torn lines of the run log are not whole:"
  grep -v -E "$pattern" TAGREPLY.LOG | cut -c1-120
  status=1
fi
i=1
while [ "$i" -le "$runs" ]; do
  if [ "$(grep -c "\"e run$i " TAGREPLY.LOG)" -ne 1 ]; then
    echo "run $i did not leave exactly one line"
    status=1
  fi
  i=$((i + 1))
done
exit "$status"
