#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# 10-faults.sh - the station's guarantees under failing disks, kills,
# power cuts, concurrent runs, hostile input and a station folder shared
# with another user (tests/faults/). Builds the program as it
# ships, with the release preset (the package's build, hardened), and runs
# the seven scripts against it; any failure fails the step. The kill trials
# are seeded, so every run of this step draws the same trials.
set -euo pipefail
cd "$(dirname "$0")/../.."
export DEBIAN_FRONTEND=noninteractive

apt-get install -y -qq --no-install-recommends strace python3 util-linux >/dev/null

cmake --preset release >/dev/null
cmake --build --preset release --target tagreply stub_compressor name_swapper >/dev/null

program=build/release/tagreply
stub=build/release/tests/stub_compressor
swapper=build/release/tests/name_swapper
failed=""
for script in inject crash powercut concurrency bad_input hostile_folder; do
  echo "-- tests/faults/$script.py"
  if ! timeout 600 /usr/bin/python3 "tests/faults/$script.py" "$program" "$stub"; then
    failed="$failed $script"
  fi
done
echo "-- tests/faults/shared_folder.py"
if ! timeout 600 /usr/bin/python3 tests/faults/shared_folder.py "$program" "$stub" "$swapper"; then
  failed="$failed shared_folder"
fi
if [ -n "$failed" ]; then
  echo "fault tests failed:$failed"
  exit 1
fi
