#!/usr/bin/env bash
# Configures and builds Velmora into build/ (the page first, then the program).
# With target names (e.g. "velmora") builds only those; with none, every
# target, the test suites included.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/node-env.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build -j"$(nproc)" "${targets[@]}"
