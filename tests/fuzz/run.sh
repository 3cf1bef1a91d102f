#!/usr/bin/env bash
# Builds the picture import's fuzz target in build-fuzz/ and runs it.
#   tests/fuzz/run.sh            bounded run of the test suite (60 s): new inputs go to
#                                build-fuzz/found/, the committed corpus is only read
#   tests/fuzz/run.sh SECONDS    a longer run that adds what it finds to tests/fuzz/corpus/
# A crash, a leak, a sanitizer report, an input that takes more than 2 GiB or more
# than 30 s (FUZZ_INPUT_TIMEOUT: the test command gives more on a busy machine)
# fails the run; the input is kept as build-fuzz/crashes/crash-… etc.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-60}"
clang=$(command -v clang-14 || command -v clang)
clangxx=$(command -v clang++-14 || command -v clang++)

cmake -S . -B build-fuzz -DVELMORA_FUZZ=ON -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$clang" -DCMAKE_CXX_COMPILER="$clangxx" >/dev/null
cmake --build build-fuzz --target velmora_picture_fuzz -j"${FUZZ_JOBS:-4}"

mkdir -p build-fuzz/found build-fuzz/crashes
if [ $# -eq 0 ]; then
  corpora=(build-fuzz/found tests/fuzz/corpus)
else
  corpora=(tests/fuzz/corpus)
fi
fuzzer=build-fuzz/tests/fuzz/velmora_picture_fuzz
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
if [ -z "${ASAN_OPTIONS:-}" ]; then
  export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
  # LeakSanitizer stops the process's threads the way a debugger does, which some
  # containers forbid: there the run goes on without leak checks instead of failing.
  probe=$("$fuzzer" -runs=0 tests/fuzz/corpus/seed-wide.png 2>&1 || true)
  case "$probe" in
    *"LeakSanitizer has encountered a fatal error"*)
      echo "LeakSanitizer cannot run here: fuzzing without leak checks"
      export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=0 ;;
  esac
fi
"$fuzzer" "${corpora[@]}" \
  -max_total_time="$seconds" -timeout="${FUZZ_INPUT_TIMEOUT:-30}" -rss_limit_mb=2048 -max_len=65536 \
  -artifact_prefix=build-fuzz/crashes/ -print_final_stats=1 -close_fd_mask=3
