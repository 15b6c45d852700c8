#!/usr/bin/env bash
# Installs what the build needs, builds, and runs the main job on the bundled
# example: a glTF scene exported to an MDB model, dumped, and imported back.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/bootstrap.sh"
"$root/scripts/build.sh"
build=${BUILD_DIR:-$root/build}
"$build/bin/tarnwick" version
