#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite in the
# normal build, and the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer. Exits non-zero on any failure; the last line is
# ctest's summary of the normal build.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/install-deps.sh || exit 1

status=0
summaries=()
run_suite() {  # name build-dir ctest-args... ; configure flags come from $flags
  local name=$1 dir=$2
  shift 2
  echo "== $name: configure and build"
  cmake -S . -B "$dir" -G Ninja $flags >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; status=1; return; }
  cmake --build "$dir" -j "$jobs" || { status=1; return; }
  echo "== $name: test"
  local log="$dir.ctest.log"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  summaries+=("$name: $(grep -E 'tests passed|tests failed' "$log" | tail -n 1)")
}

mkdir -p build
flags="-DOSTR_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite sanitizer build/asan -L unit
flags="-DOSTR_BUILD_GUI=ON ${OSTR_CMAKE_FLAGS:-}"
run_suite normal build/main

echo
for s in "${summaries[@]}"; do echo "$s"; done
last=$(grep -E 'tests passed|tests failed' build/main.ctest.log 2>/dev/null | tail -n 1)
[ -n "$last" ] && echo "$last"
exit $status
