#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# (VTRX_SANITIZE) into build-sanitize/ and runs every unit and end-to-end
# test there. The first memory error, leak or undefined behaviour ends the
# program that has it, with its stack, and so fails its test. Tests that
# cannot run under the sanitizers are left out of that build by CMake.
# The number of jobs is taken as scripts/test.sh takes it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVTRX_SANITIZE=ON
cmake --build "$root/build-sanitize" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-${JOBS:-$(nproc)}}"
cd "$root/build-sanitize"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-${JOBS:-$(nproc)}}" --timeout 300
