#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# 60-bench.sh - runs the benchmark at its small sizes, so that it keeps
# working. Its figures are printed, never judged: only a benchmark that
# breaks (a failed build, a run that does not do its work) fails this step.
set -euo pipefail
cd "$(dirname "$0")/../.."
export DEBIAN_FRONTEND=noninteractive

apt-get install -y -qq --no-install-recommends python3 valgrind >/dev/null

# Debian's own interpreter; the driver needs nothing beyond its library.
timeout 900 /usr/bin/python3 bench/run --quick
