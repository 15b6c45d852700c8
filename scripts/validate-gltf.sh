#!/usr/bin/env bash
# Validates glTF files with the Khronos glTF validator (npm package pinned in
# tools/gltf-validator/package-lock.json, installed there on first use).
#   scripts/validate-gltf.sh [--quiet] FILE|FOLDER...
# Exits non-zero when any file has a validation error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool="$root/tools/gltf-validator"
if [ ! -d "$tool/node_modules/gltf-validator" ]; then
  (cd "$tool" && npm ci --no-audit --no-fund --silent >&2)
fi
exec node "$tool/validate.js" "$@"
