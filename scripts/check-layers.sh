#!/usr/bin/env bash
# Lists the #include "folder/..." lines between the tree's top-level folders
# (one line per pair: "export -> host 31") and fails naming the file and line
# of every include that goes against the layers below. An include of a file
# in the same folder, or one whose first part is no top-level folder (a local
# header, a library's), does not count.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# What each folder may include, besides itself. Arrows point down only: a
# plug-in never includes plugin/ (the module above the plug-ins) or another
# plug-in; the program's libraries (gltf/ textures/ install/, then session/,
# then batch/) sit above the module, app/ on top.
lower="format platform resources"
declare -A allowed=(
    [format]=""
    [platform]=""
    [runtime]=""
    [resources]=""
    [host]="$lower"
    [granny]="$lower"
    [common]="granny host $lower"
    [import]="common granny host $lower"
    [export]="common granny host $lower"
    [utility]="common host $lower"
    [modifier]="common host $lower"
    [plugin]="export import utility modifier common granny host $lower"
    [gltf]="host $lower"
    [textures]="$lower"
    [install]="$lower"
    [session]="gltf textures install plugin export import utility modifier common granny host $lower"
    [batch]="session gltf textures install plugin export import utility modifier common granny host $lower"
    [app]="batch session gltf textures install plugin export import utility modifier common granny host $lower runtime"
)
# Tests, benchmarks and fuzzers may include anything beneath app/ and each
# other's support files.
for harness in tests bench fuzz; do
    allowed[$harness]="${allowed[app]} tests bench fuzz"
done

# The tree's C and C++ files: those git knows or would add, or, outside a
# checkout, every one outside the build folders.
sources() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c' '*.hpp'
    else
        find . -path './build*' -prune -o -path '*/node_modules' -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.hpp' \) -print | sed 's#^\./##'
    fi
}

declare -A count=()
failures=0
while IFS= read -r file; do
    from=${file%%/*}
    [ "$from" = "$file" ] && continue # a file at the top
    while IFS=: read -r line inc; do
        case "$inc" in ./* | ../*) inc=$(realpath -m --relative-to=. "$(dirname "$file")/$inc") ;; esac
        to=${inc%%/*}
        [ "$to" = "$inc" ] && continue
        [ "$to" = "$from" ] && continue
        [ -d "$to" ] || continue
        count["$from -> $to"]=$((${count["$from -> $to"]:-0} + 1))
        ok=0
        if [ -n "${allowed[$from]+set}" ]; then
            for a in ${allowed[$from]}; do
                [ "$a" = "$to" ] && ok=1
            done
            # The one error type, a header of the standard library alone, is
            # used by the Granny runtime and the platform layer beside format/ too.
            case "$from:$inc" in platform:format/Error.h | runtime:format/Error.h) ok=1 ;; esac
        else
            ok=1 # a folder the table does not know (not C++): nothing to check
        fi
        if [ $ok = 0 ]; then
            echo "$file:$line: includes \"$inc\" ($from -> $to goes against the layers)" >&2
            failures=$((failures + 1))
        fi
    done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file" |
        sed -E 's/^([0-9]+):[^"]*"([^"]+)".*/\1:\2/' || true)
done < <(sources)

for pair in "${!count[@]}"; do
    echo "$pair ${count[$pair]}"
done | sort | column -t
if [ $failures -gt 0 ]; then
    echo "layers: $failures include(s) against the layers" >&2
    exit 1
fi
echo "layers: every include follows the layers"
