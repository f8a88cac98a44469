#!/usr/bin/env bash
# The test command: installs what is missing, builds the suite under ASan+UBSan and runs it,
# runs the few tests that cannot run under a sanitizer from the release build, then builds the
# suite under TSan and runs the threaded tests. Ends with CTest's summary line.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
  local configure=$1 test=$2
  cmake --preset "$configure" >/dev/null
  cmake --build --preset "$configure" -j "$jobs"
  ctest --preset "$test" -j "$jobs" --no-tests=ignore
}

run_suite asan asan
# The libFuzzer targets of the client's parsers, 20 s each, from their own tree (build/fuzz).
bash scripts/fuzz.sh 20
# Tests that cannot run under a sanitizer (the web engine, for one) run from the release tree.
if ctest --test-dir build/asan -N -L nosan | grep -q "Total Tests: [1-9]"; then
  run_suite release release-nosan
fi
run_suite tsan tsan
