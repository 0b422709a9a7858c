#!/bin/sh
# SPDX-License-Identifier: MIT
# break_test.sh - a user break while the compressor runs ends the filter at
# once with status 255.
#   break_test.sh WORK STUB [EMULATOR ...] PROGRAM
# The program runs in a fresh station folder WORK with the stub compressor,
# told to take its time; the break comes once the compressor has started.
set -u
work=$1
stub=$2
shift 2
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
cp "$stub" TPK-COMP.EXE
: >SLOW

# Output to a file: the compressor lives on for a while after the break and
# must not hold the test's own output open.
"$@" e >output 2>&1 &
filter=$!
waited=0
while [ ! -s COMPRESSOR.LOG ] && [ "$waited" -lt 300 ]; do
  sleep 0.1
  waited=$((waited + 1))
done
if [ ! -s COMPRESSOR.LOG ]; then
  echo "the compressor never started"
  kill "$filter"
  exit 1
fi
kill -INT "$filter"
wait "$filter"
status=$?
if [ "$status" -ne 255 ]; then
  echo "exit status $status after the break, expected 255"
  cat output
  exit 1
fi
if [ -s output ]; then
  echo "the break printed something:"
  cat output
  exit 1
fi
