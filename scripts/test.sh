#!/usr/bin/env bash
# Installs what the build needs, builds everything into build-test/ (or
# $BUILD_DIR) with clang under AddressSanitizer and UndefinedBehaviorSanitizer
# (the fuzz targets and benchmarks too, so nothing is left unbuilt), and runs
# every test there. Extra arguments go to cmake.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh"
export BUILD_DIR=${BUILD_DIR:-$root/build-test}
CC=clang CXX=clang++ "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNWICK_SANITIZE=ON -DTARNWICK_FUZZ=ON "$@"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 900
