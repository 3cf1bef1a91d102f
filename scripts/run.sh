#!/usr/bin/env bash
# Sets up, builds the program (not the test suites) and launches Velmora.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh velmora
exec ./build/velmora
