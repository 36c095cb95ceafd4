#!/usr/bin/env bash
# Installs what is missing, then configures and builds into build/: every
# target, or only the targets named as arguments (e.g. VTRXuserList).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
targets=()
[ $# -eq 0 ] || targets=(--target "$@")
cmake --build "$root/build" -j "$(nproc)" "${targets[@]}"
