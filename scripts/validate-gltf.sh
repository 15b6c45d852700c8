#!/usr/bin/env bash
# Validates glTF files with the Khronos glTF validator (npm package pinned in
# tools/gltf-validator/package-lock.json, installed there on first use).
#   scripts/validate-gltf.sh [--quiet] [--no-warnings] FILE|FOLDER...
# Exits non-zero when any file has a validation error (or, with
# --no-warnings, a warning).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool="$root/tools/gltf-validator"
# Installed once, under a lock: tests run this script side by side, and on a
# fresh checkout several would otherwise run npm ci into one folder at once.
# The stamp is written after a whole install only.
if [ ! -f "$tool/node_modules/.tarnwick-installed" ]; then
  exec 9>"$tool/.install-lock"
  flock 9
  if [ ! -f "$tool/node_modules/.tarnwick-installed" ]; then
    (cd "$tool" && npm ci --no-audit --no-fund --silent >&2)
    touch "$tool/node_modules/.tarnwick-installed"
  fi
  exec 9>&-
fi
exec node "$tool/validate.js" "$@"
