#!/usr/bin/env bash
# The test command: installs what is missing, builds the suite under ASan+UBSan and runs it,
# then its display tests under a virtual X server, runs the fault runs of the device service client and of the classroom model, the fuzzers and
# the few tests that cannot run under a sanitizer, then builds the suite under TSan and runs the
# threaded tests. Ends with CTest's summary line.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)
build_tree() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

# Runs a command in a network and process namespace of its own, with a loopback and a /proc
# of its own: the service's fixed port there is free whatever runs beside it, and the
# library's clean-up, which ends every copy of the service's executable, sees only the copies
# of that run. Root needs no user namespace.
in_own_network() {
  local user_ns=()
  if [ "$(id -u)" -ne 0 ]; then
    user_ns=(--map-root-user)
  fi
  unshare "${user_ns[@]}" --net --pid --fork --kill-child --mount-proc \
    sh -c 'ip link set lo up && exec "$@"' sh "$@"
}
# Every suite runs so where the machine allows it.
own_network=0
runner=()
if in_own_network true 2>/dev/null; then
  own_network=1
  runner=(in_own_network)
fi

build_tree asan
"${runner[@]}" ctest --preset asan -j "$jobs" --no-tests=ignore

# The tests on a real display (label `xvfb`: native embedding, stacking, screenshots) run on
# one virtual X server; they take turns on it. Their screenshots go to build/asan/screenshots.
rm -rf build/asan/screenshots
mkdir -p build/asan/screenshots
# xvfb-run waits for the server's ready signal, which never reaches it as the first process
# of a pid namespace: a shell stays in front of it.
"${runner[@]}" bash -c 'xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --preset xvfb -j "$1" --no-tests=ignore; status=$?; exit "$status"' bash "$jobs"

# The fault runs (mostly spent waiting out receive time-outs) use the service's fixed port, like
# every test that starts the simulator. In namespaces of their own (each test in one, see
# scripts/in-own-namespace.sh) they run side by side and beside the fuzzers, the TSan build
# and the threaded tests; without them, the fault runs take turns and the threaded tests wait.
faults_log=build/asan/faults.log
"${runner[@]}" ctest --preset faults -j "$jobs" --no-tests=ignore >"$faults_log" 2>&1 &
faults_pid=$!
trap 'kill "$faults_pid" 2>/dev/null || true' EXIT
faults_status=0
tsan_status=0
wait_for_faults() {
  wait "$faults_pid" || faults_status=$?
  trap - EXIT
  cat "$faults_log"
}

# The libFuzzer targets of the client's parsers, 20 s each, from their own tree (build/fuzz).
bash scripts/fuzz.sh 20
build_tree tsan
if ((own_network)); then
  "${runner[@]}" ctest --preset tsan -j "$jobs" --no-tests=ignore >build/tsan/threads.log 2>&1 ||
    tsan_status=$?
  wait_for_faults
  cat build/tsan/threads.log
else
  wait_for_faults
  ctest --preset tsan -j "$jobs" --no-tests=ignore || tsan_status=$?
fi

# Tests that cannot run under a sanitizer (the web engine, for one) run from the release tree.
if ctest --test-dir build/asan -N -L nosan | grep -q "Total Tests: [1-9]"; then
  build_tree release
  "${runner[@]}" ctest --preset release-nosan -j "$jobs" --no-tests=ignore
fi
if ((faults_status != 0)); then
  echo "test: the fault runs FAILED (see above)"
fi
if ((tsan_status != 0)); then
  echo "test: the threaded tests under TSan FAILED (see above)"
fi
if ((faults_status != 0 || tsan_status != 0)); then
  exit 1
fi
