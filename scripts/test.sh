#!/usr/bin/env bash
# Sets up, builds and runs every test layer: the page's lint (ESLint and
# Prettier), the native suites (CTest), the page suites (Vitest, against the
# production plug-ins) and the end-to-end scenarios in the real window. Needs
# no display: it starts Xvfb itself.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
source scripts/node-env.sh
bash scripts/build.sh

# Tests never touch the real home folder.
scratch=$(mktemp -d)
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_STATE_HOME="$scratch/state"
export XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"

xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if [ -e "/tmp/.X11-unix/X$n" ]; then export DISPLAY=":$n"; break; fi
    kill "$xvfb_pid" 2>/dev/null || true; xvfb_pid=""
  done
fi

# The test command's own parallelism is what the machine has free, read again
# before each layer (tests/machine.js): on a machine that other work keeps
# busy, more jobs than free cores only share them, and every one of them is
# slower for it; on one whose cores are all taken, as many as add an eighth to
# its load. A native test's time limit grows with how many times over the
# cores are taken, so that it stops a hang, not a busy machine; so does the
# time one fuzz input may take. The page suites size their workers themselves
# (vitest.config.js).
jobs_for() { node tests/machine.js jobs "$1"; }
status=0
echo "== page lint"
npm run --silent lint || status=1
echo "== native suites"
jobs=$(jobs_for 8) slowdown=$(node tests/machine.js slowdown)
echo "$jobs jobs, time limit $((300 * slowdown)) s a test (load $(cut -d' ' -f1-4 /proc/loadavg), $(nproc) cores)"
(cd build && ctest --output-on-failure -j"$jobs" --timeout $((300 * slowdown))) || status=1
echo "== page suites"
npx vitest run --config vitest.config.js || status=1
echo "== end-to-end scenarios"
npx vitest run --config tests/e2e/vitest.config.js || status=1
echo "== picture import fuzzing (60 s)"
FUZZ_JOBS=$(jobs_for 4) FUZZ_INPUT_TIMEOUT=$((30 * $(node tests/machine.js slowdown))) bash tests/fuzz/run.sh || status=1
bash scripts/test-package.sh || status=1
exit $status
