#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# 20-fuzz.sh - runs every fuzz target for a bounded time from its seed corpus.
#
# The targets run on the in-memory platform, built by the fuzz preset with
# clang 16 and libFuzzer (clang 14, Debian's default, has no
# std::source_location, which the fatal-error locations need). Each target
# first runs every seed of fuzz/corpus/<target>/, then mutates them for 60 s
# with a fixed seed. Any crash, leak, timeout, sanitizer report or broken
# invariant fails the step.
set -euo pipefail
cd "$(dirname "$0")/../.."
export DEBIAN_FRONTEND=noninteractive

missing=()
command -v clang++-16 >/dev/null || missing+=(clang-16)
compgen -G "/usr/lib/llvm-16/lib/clang/16/lib/linux/libclang_rt.fuzzer-*.a" >/dev/null || missing+=(libclang-rt-16-dev)
if ((${#missing[@]} > 0)); then
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

seconds=60
work=$(mktemp -d "${TMPDIR:-/tmp}/tagreply-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=()
# The targets as the build defines them: each runs its seed corpus as a test.
mapfile -t targets < <(ctest --test-dir build/fuzz -N | sed -nE 's/^ *Test +#[0-9]+: (fuzz_[a-z_]+)\.corpus$/\1/p')
((${#targets[@]} > 0)) || { echo "no fuzz targets in build/fuzz"; exit 1; }
for target in "${targets[@]}"; do
  mkdir -p "$work/$target/corpus" "$work/$target/found"
  cp fuzz/corpus/$target/* "$work/$target/corpus/"
  log=$work/$target/log
  status=0
  build/fuzz/fuzz/$target -seed=1 -max_total_time=$seconds -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/$target/found/" "$work/$target/corpus" >"$log" 2>&1 || status=$?
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
  echo "$target: ${runs:-?} executions in $seconds s"
  if ((status != 0)) || grep -qE 'ERROR: (libFuzzer|AddressSanitizer|LeakSanitizer)|runtime error:|invariant broken' "$log"; then
    failed+=("$target")
    grep -E -A12 'invariant broken|runtime error:|ERROR:' "$log" | head -40 || tail -40 "$log"
    for input in "$work/$target/found"/*; do
      [ -e "$input" ] || continue
      echo "-- input that broke $target (base64):"
      base64 "$input" | head -40
    done
  fi
done
if ((${#failed[@]} > 0)); then
  echo "fuzzing failed: ${failed[*]}"
  exit 1
fi
