#!/usr/bin/env bash
# Builds everything and runs every unit and end-to-end test. The number of
# jobs, for the build and for the tests alike: CTEST_PARALLEL_LEVEL (CTest's
# own variable) for the tests, CMAKE_BUILD_PARALLEL_LEVEL (CMake's) for the
# build, or JOBS for both, otherwise one per processor (nproc).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh"
cd "$root/build"
ctest --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-${JOBS:-$(nproc)}}" --timeout 300
