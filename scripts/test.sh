#!/usr/bin/env bash
# The test command: installs what is missing, builds the suite under ASan+UBSan and runs it,
# runs the fault runs of the device service client, the fuzzers and the few tests that cannot
# run under a sanitizer, then builds the suite under TSan and runs the threaded tests. Ends
# with CTest's summary line.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
build_tree() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

build_tree asan
ctest --preset asan -j "$jobs" --no-tests=ignore

# The fault runs (about 11 minutes, mostly spent waiting out receive time-outs) hold the
# service's fixed port, like every test that starts the simulator; the fuzzers and the TSan
# build use no port, so they go on beside them.
faults_log=build/asan/faults.log
ctest --preset faults --no-tests=ignore >"$faults_log" 2>&1 &
faults_pid=$!
trap 'kill "$faults_pid" 2>/dev/null || true' EXIT
# The libFuzzer targets of the client's parsers, 20 s each, from their own tree (build/fuzz).
bash scripts/fuzz.sh 20
build_tree tsan
faults_status=0
wait "$faults_pid" || faults_status=$?
trap - EXIT
cat "$faults_log"

# Tests that cannot run under a sanitizer (the web engine, for one) run from the release tree.
if ctest --test-dir build/asan -N -L nosan | grep -q "Total Tests: [1-9]"; then
  build_tree release
  ctest --preset release-nosan -j "$jobs" --no-tests=ignore
fi
ctest --preset tsan -j "$jobs" --no-tests=ignore
if ((faults_status != 0)); then
  echo "test: the fault runs FAILED (see above)"
  exit "$faults_status"
fi
