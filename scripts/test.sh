#!/usr/bin/env bash
# The test command: installs what is missing, builds the suite under ASan+UBSan and runs it,
# builds it under TSan and runs the threaded tests, then runs the few tests that cannot run
# under a sanitizer from the release build. Ends with CTest's summary line.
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
run_suite tsan tsan
run_suite release release-nosan
