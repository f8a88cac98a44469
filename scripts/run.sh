#!/usr/bin/env bash
# The main job: installs what is missing, builds the release tree and runs the console demo
# of the device service client against the device service simulator. Extra arguments go to
# the demo (for example --captures=5 or --duration=60; --help lists them).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

output="demo-output/$(date +%Y%m%d-%H%M%S)"
echo "run: the pages go to $output"
exec build/release/bin/pilot-demo --output="$output" "$@"
