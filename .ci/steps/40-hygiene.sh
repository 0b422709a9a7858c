#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# 40-hygiene.sh - the manual pages lint clean, the includes of src/ point
# down its layers, every source, script and build file carries its licence
# line, no C++ file outside the byte scans' lane files asks which
# instruction set it is built for, every C++ file is in the tree's one
# style, and clang-tidy and cppcheck find nothing in src/.
set -euo pipefail
cd "$(dirname "$0")/../.."
export DEBIAN_FRONTEND=noninteractive

# clang-tidy 15 or later: the text files' fatal-error sites use
# std::source_location, which clang 14 cannot compile against libstdc++ 12.
apt-get install -y -qq --no-install-recommends mandoc clang-format clang-tidy-16 cppcheck >/dev/null
jobs=$(nproc)
status=0

# Every page in doc/, whoever added it.
echo "-- mandoc -Tlint"
if ! out=$(mandoc -Tlint -Wwarning doc/*.[1-9] 2>&1) || [ -n "$out" ]; then
  echo "$out"
  status=1
fi

# Every include in src/ points down the layers: the entry and the station
# check on top, the platform at the bottom. A folder may include its own
# files and those of any folder below it.
echo "-- include layers"
layers=(platform text config address "outgoing incoming" "frame check")
rank() {
  local i
  for i in "${!layers[@]}"; do
    for f in ${layers[$i]}; do [ "$f" = "$1" ] && { echo "$i"; return; }; done
  done
  echo 99
}
while IFS=: read -r file _ line; do
  from=$(rank "$(echo "$file" | cut -d/ -f2)")
  to=$(rank "$(echo "$line" | sed -E 's/.*#include "([^/"]+)\/.*/\1/')")
  if [ "$to" -gt "$from" ] || { [ "$to" -eq "$from" ] && [ "$(echo "$file" | cut -d/ -f2)" != "$(echo "$line" | sed -E 's/.*#include "([^/"]+)\/.*/\1/')" ]; }; then
    echo "$file includes upward: $line"
    status=1
  fi
done < <(grep -rn '#include "[a-z]*/' src)

# What only the station check asks of the system stays out of the filter:
# its header is included by the check and the platforms alone.
echo "-- the check's platform calls"
while IFS= read -r file; do
  case "$file" in src/check/* | src/platform/*) ;; *)
    echo "$file includes platform/platform_check.h, which only the station check may use"
    status=1 ;;
  esac
done < <(grep -rl '#include "platform/platform_check.h"' src)

# Every source, script and build file that git tracks carries the licence's
# SPDX line (JSON, which has no comments, and the station fixtures, which
# are data, aside).
echo "-- SPDX lines"
while IFS= read -r f; do
  case "$f" in tests/scenarios/* | */corpus/* | examples/station/*) continue ;; esac
  base=${f##*/}
  case "$f" in
    *.cpp | *.h | *.cmake | *.py | *.sh | doc/*.[1-9]) ;;
    *) case "$base" in
         CMakeLists.txt | .clang-format | .clang-tidy | .gitignore | .gitattributes) ;;
         *) [ "$(head -c 2 "$f")" = '#!' ] || continue ;;
       esac ;;
  esac
  if ! head -c 400 "$f" | grep -q 'SPDX-License-Identifier: MIT'; then
    echo "$f: no SPDX-License-Identifier line"
    status=1
  fi
done < <(git ls-files)

# The C++ files of the tree: those git knows, or all of them outside build/.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t cpp < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t cpp < <(find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sed 's|^\./||' | sort)
fi
# An instruction set is named in an `#if` only in the byte scans' lane
# files (one file per instruction set, src/text/line_scan-*.cpp) and in
# the file that picks one of them: anywhere else the condition would put an
# instruction set inside an algorithm, and a new one would mean edits all
# over the tree. Compiler and platform conditions are not looked at here.
echo "-- instruction-set conditions"
isa_lanes='^src/text/(line_scan-[a-z0-9]+\.cpp|line_scan_choice\.cpp)$'
isa_macro='__(SSE[0-9_]*|SSSE3|AVX[0-9A-Z_]*|MMX|FMA4?|F16C|BMI2?|LZCNT|POPCNT|AES|PCLMUL|SHA|x86_64|amd64|i[3-6]86'
isa_macro+='|ARM_NEON|ARM_FEATURE_[A-Z0-9_]+|ARM_ARCH[A-Z0-9_]*|aarch64|arm|arm64|thumb|powerpc(64)?|PPC(64)?|ALTIVEC'
isa_macro+='|VSX|riscv[a-z_]*|wasm_simd128|loongarch[a-z0-9_]*|mips)(__)?|_M_(X64|AMD64|IX86(_FP)?|ARM(64)?(EC)?|ARMT)'
isa_condition="^[[:space:]]*#[[:space:]]*(if|ifdef|ifndef|elif|elifdef|elifndef)([^A-Za-z0-9_].*)?[^A-Za-z0-9_]($isa_macro)([^A-Za-z0-9_]|\$)"
mapfile -t isa_checked < <(printf '%s\n' "${cpp[@]}" | grep -v -E "$isa_lanes")
while IFS= read -r hit; do
  echo "$hit: an instruction-set condition outside the byte scans' lane files"
  status=1
done < <(grep -n -E "$isa_condition" "${isa_checked[@]}" || true)

echo "-- clang-format over ${#cpp[@]} files"
clang-format --dry-run -Werror "${cpp[@]}" || status=1

# clang-tidy reads the compile commands of a build directory of its own.
# The Windows platform files cannot compile here and are left out.
build=build/tidy
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
mapfile -t program < <(printf '%s\n' "${cpp[@]}" | grep -E '^src/.*\.cpp$' | grep -v -e '_test\.cpp$' -e 'platform-win32\.cpp$' -e 'platform-win32-check\.cpp$')
mapfile -t unit_tests < <(printf '%s\n' "${cpp[@]}" | grep -E '^src/.*_test\.cpp$')
# The clang-tidy runs share one output, so the count at the start of a
# "N warnings generated." line can land on another such line.
tidy() {
  printf '%s\n' "$@" | xargs -P "$jobs" -n 1 clang-tidy-16 -p "$build" --quiet "${tidy_extra[@]}" 2>&1 \
    | grep -v -E '^[0-9]* *warnings? (and [0-9]+ errors? )?generated\.$'
}
echo "-- clang-tidy over ${#program[@]} program files"
tidy_extra=()
if ! tidy "${program[@]}" >"$build/tidy-program.log"; then :; fi
# The unit tests also drop three checks: a static table of cases that could
# throw while it is built only stops the test binary; the fixtures' helpers
# stay members so that every test calls them the same way; and every
# EXPECT_ expands into branches of its own, so a table-driven test reads as
# complex when it is not.
echo "-- clang-tidy over ${#unit_tests[@]} unit-test files"
tidy_extra=(--checks=-cert-err58-cpp,-readability-convert-member-functions-to-static,-readability-function-cognitive-complexity)
if ! tidy "${unit_tests[@]}" >"$build/tidy-tests.log"; then :; fi
for log in "$build/tidy-program.log" "$build/tidy-tests.log"; do
  if [ -s "$log" ]; then
    cat "$log"
    status=1
  fi
done

# useStlAlgorithm is cppcheck's taste, not a fault: the loops it names (six
# address segments, a hash over a file name) read plainer as loops, and
# clang-tidy's readability-use-anyofallof is off for the same reason.
echo "-- cppcheck"
mapfile -t sources < <(printf '%s\n' "${cpp[@]}" | grep -E '^(src|tests)/.*\.cpp$')
cppcheck --std=c++20 --enable=warning,style,performance,portability --library=googletest \
  --suppress=useStlAlgorithm --inline-suppr --error-exitcode=1 --quiet -j "$jobs" -I src "${sources[@]}" || status=1

[ "$status" -eq 0 ] && echo "-- pages, layers, licence lines, instruction sets, format, clang-tidy and cppcheck clean"
exit "$status"
