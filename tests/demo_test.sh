#!/bin/sh
# SPDX-License-Identifier: MIT
# demo_test.sh - the README's first command keeps working.
#   demo_test.sh DEMO STATIONS
# Runs the demo with its station copies in the empty folder STATIONS: the
# received message gets its acknowledgement, the demo's stand-in compressor
# is called, and the copy is gone at the end unless --keep was given.
set -u
demo=$1
stations=$2
rm -rf "$stations"
mkdir -p "$stations"
export TMPDIR="$stations"

check() {
  if ! out=$("$demo" "$@" 2>&1); then
    echo "$out"
    echo "demo $* failed"
    exit 1
  fi
  for line in '    QuilAck:Your antenna' '    TPK-COMP.EXE D in/04711.CMP in/04711.TXT'; do
    if ! printf '%s\n' "$out" | grep -qxF "$line"; then
      printf '%s\n' "$out"
      echo "demo $*: no line \"$line\""
      exit 1
    fi
  done
}

check
if [ -n "$(ls -A "$stations")" ]; then
  echo "the demo left its station copy behind:"
  ls -A "$stations"
  exit 1
fi
check --keep
kept=$(ls -A "$stations")
if [ -z "$kept" ] || [ ! -f "$stations/$kept/ACKS.IMP" ]; then
  echo "demo --keep did not keep its station copy"
  exit 1
fi
rm -rf "$stations"
