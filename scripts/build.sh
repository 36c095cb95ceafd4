#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/: every
# target, or only the targets named as arguments (e.g. VTRXuserList).
# The number of jobs: CMAKE_BUILD_PARALLEL_LEVEL (CMake's own variable) or
# JOBS when set, otherwise one per processor (nproc).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-${JOBS:-$(nproc)}}"
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build "$root/build" -j "$jobs" "${targets[@]}"
