#!/usr/bin/env bash
# The main job: installs what is missing, builds the release tree and runs the system against
# the device service simulator.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

bin=build/release/bin
ipc_dir=$(mktemp -d /tmp/vell-run-XXXXXX)
trap 'rm -rf "$ipc_dir"' EXIT
export PENDRAKEL_VELL_IPC_DIR="$ipc_dir"

echo "run: starting the device service simulator for 5 seconds"
status=0
timeout --signal=TERM 5 "$bin/pilot/pilot.exe" --port=0 || status=$?
# timeout's 124 is the planned end of the run.
if [ "$status" -ne 0 ] && [ "$status" -ne 124 ]; then
  echo "run: the simulator failed with status $status" >&2
  exit "$status"
fi
echo "run: done"
