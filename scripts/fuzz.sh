#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under ASan and UBSan into
# build-fuzz/ (or $FUZZ_BUILD_DIR: a build tree already configured with
# TARNWICK_FUZZ=ON, such as scripts/test.sh's, is used as it is) and runs each
# for SECONDS (default 60), seeded from the game-file corpus when
# TARNWICK_CORPUS names it.
#   scripts/fuzz.sh SECONDS [TARGET...]   (no TARGET: all of them)
# New inputs go to <build>/corpus/, crashes to <build>/crashes/. Stops at the
# first failing target. Each target is also seeded with the inputs kept in
# fuzz/*/regressions/<target>/ (copy a crash there to keep it: ctest then runs
# it on every build), reads its dictionary fuzz/*/<target>.dict when there is
# one, and takes inputs up to its max_len: a few targets need inputs larger
# than 64 KiB to reach their reader's limits (nodes, budgets).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
only=("$@")
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
corpus=${TARNWICK_CORPUS:-}

# One line per target: its name and its seed folders under the corpus.
targets=(
  "fuzz_mdb mdb"
  "fuzz_platform platform"
  "fuzz_granny_convert gr2 skinned"
  "fuzz_granny_raw gr2 skinned"
  "fuzz_granny_write"
  "fuzz_gltf gltf"
  "fuzz_import mdb"
  "fuzz_oodle1 gr2 skinned"
  "fuzz_granny_import gr2 skinned"
  "fuzz_textures textures"
  "fuzz_terrain"
)

if [ ${#only[@]} -gt 0 ]; then
  chosen=()
  for o in "${only[@]}"; do
    found=
    for t in "${targets[@]}"; do [ "${t%% *}" = "$o" ] && chosen+=("$t") && found=1; done
    # A target named but not listed here would otherwise be passed over.
    [ -n "$found" ] || { echo "fuzz.sh: no fuzz target $o" >&2; exit 2; }
  done
  targets=("${chosen[@]}")
fi
# Largest input per target (default 64 KiB).
declare -A max_len=(
  [fuzz_gltf]=1048576
  [fuzz_granny_raw]=1048576
  [fuzz_mdb]=262144
)
names=()
for t in "${targets[@]}"; do names+=("${t%% *}"); done
if ! grep -q '^TARNWICK_FUZZ:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARNWICK_FUZZ=ON -DTARNWICK_SANITIZE=ON -DTARNWICK_TESTS=OFF -DTARNWICK_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target "${names[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for t in "${targets[@]}"; do
  name=${t%% *}
  seeds=${t#* }
  work="$build/corpus/$name"
  crashes="$build/crashes/$name"
  mkdir -p "$work" "$crashes"
  dirs=("$work")
  for seed in $seeds; do
    if [ -n "$corpus" ] && [ -d "$corpus/$seed" ]; then dirs+=("$corpus/$seed"); fi
  done
  for kept in "$root"/fuzz/*/regressions/"$name"; do
    if [ -d "$kept" ]; then dirs+=("$kept"); fi
  done
  extra=()
  for dict in "$root"/fuzz/*/"$name".dict; do
    if [ -f "$dict" ]; then extra+=("-dict=$dict"); fi
  done
  echo "== $name for ${seconds}s (seeds: ${dirs[*]}${extra[*]:+; ${extra[*]}})"
  set +e
  "$build/bin/$name" "${dirs[@]}" "${extra[@]}" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -max_len="${max_len[$name]:-65536}" -artifact_prefix="$crashes/" -print_final_stats=1 >"$build/$name.log" 2>&1
  status=$?
  set -e
  tail -n 8 "$build/$name.log"
  if [ "$status" -ne 0 ]; then
    echo "$name failed (status $status); inputs in $crashes" >&2
    exit "$status"
  fi
done
