#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# 30-windows.sh - the native Windows build: cross-built with MinGW-w64, its
# unit tests and the whole scenario table run under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
export DEBIAN_FRONTEND=noninteractive
started=$(date +%s)

# mandoc renders the manual pages for the zip, which every Windows build makes.
apt-get install -y -qq --no-install-recommends g++-mingw-w64-x86-64-posix wine wine64 googletest mandoc >/dev/null

# The tests run in a Wine prefix of their own inside the build tree; its
# wineserver is stopped whatever happens, so that no process outlives the step.
export WINEDEBUG=-all
export WINEPREFIX="$PWD/build/windows/tests/wine-prefix"
stop_wine() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT

# The toolchain runs Wine under `setarch x86_64 -R` (util-linux): with address
# randomisation on, Wine now and then fails to start a process, and the step
# would fail by chance. A step that hangs under Wine fails instead of using
# up CI's time.
timeout 900 cmake --workflow --preset windows

echo "-- the Windows step took $(($(date +%s) - started)) s"
