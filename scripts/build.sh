#!/usr/bin/env bash
# Configures and builds into build/ (or $BUILD_DIR), with $JOBS jobs (default: all cores). Extra arguments go to cmake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
corpus=${TARNWICK_CORPUS:-}
if [ -z "$corpus" ] && [ -d "$root/../shared/corpus" ]; then corpus=$(cd "$root/../shared/corpus" && pwd); fi
cmake -S "$root" -B "$build" -G Ninja -DTARNWICK_CORPUS_DIR="$corpus" "$@" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}"
