#!/usr/bin/env bash
# Lists the #include "folder/..." lines between the tree's top-level folders
# (one line per pair: "export -> host 31") and fails naming the file and line
# of every include that goes against the layers below. An include of a file
# in the same folder, or one whose first part is no top-level folder (a local
# header, a library's), does not count.
#
# Given a build folder (check-layers.sh BUILD_DIR), it reads the link graph
# too: for each folder's library there (bin/libtw_FOLDER.so, the module
# bin/Tarnwick.dlu for plugin/, bin/granny2.dll for runtime/, the program
# bin/tarnwick for app/) the libraries it needs (its DT_NEEDED entries) and
# the project's symbols it calls, each of which must be defined by one of
# those; it fails on a library that needs, or calls into, a folder the
# layers do not put beneath it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=""
if [ $# -gt 0 ]; then
    build=$(cd "$1" && pwd)
fi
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
            # The one error type and the one comparison without case, headers
            # of the standard library alone, are used by the Granny runtime
            # and the platform layer beside format/ too.
            case "$from:$inc" in platform:format/Error.h | runtime:format/Error.h | platform:format/NoCase.h | runtime:format/NoCase.h) ok=1 ;; esac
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

[ -n "$build" ] || exit 0

# ---------------------------------------------------------------- link graph
bin="$build/bin"
folder_of() {
    case "$1" in
    libtw_*.so) local n=${1#libtw_} && echo "${n%.so}" ;;
    Tarnwick.dlu) echo plugin ;;
    granny2.dll) echo runtime ;;
    tarnwick) echo app ;;
    esac
}
binaries=()
for f in "$bin"/libtw_*.so "$bin"/Tarnwick.dlu "$bin"/granny2.dll "$bin"/tarnwick; do
    [ -e "$f" ] && binaries+=("$f")
done
if [ ${#binaries[@]} -eq 0 ]; then
    echo "layers: $bin holds no library of the project (build it first)" >&2
    exit 1
fi
# Which of the project's binaries define each dynamic symbol (several do for
# inline functions, and the program holds copies of data it refers to).
declare -A defined_by=()
for f in "${binaries[@]}"; do
    name=$(basename "$f")
    while read -r sym; do
        defined_by[$sym]+=" $name"
    done < <(nm -D --defined-only --format=posix "$f" 2>/dev/null | awk '$2 ~ /[TDBRVWiu]/ && $1 !~ /@/ {print $1}')
done
link_failures=0
declare -A edges=()
for f in "${binaries[@]}"; do
    name=$(basename "$f")
    from=$(folder_of "$name")
    needed=$(readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    declare -A needs=()
    for n in $needed; do
        needs[$n]=1
        to=$(folder_of "$n")
        [ -n "$to" ] || continue
        edges["$from -> $to"]=1
        ok=0
        for a in ${allowed[$from]:-}; do
            [ "$a" = "$to" ] && ok=1
        done
        # The error type's functions, beside format/ (see above).
        case "$from:$to" in platform:format | runtime:format) ok=1 ;; esac
        if [ $ok = 0 ]; then
            echo "$name: links $n ($from -> $to goes against the layers)" >&2
            link_failures=$((link_failures + 1))
        fi
    done
    # Every symbol of the project it calls comes from a library it needs (a
    # call left for the program or the module to resolve is an upward call).
    while read -r sym; do
        owners=${defined_by[$sym]:-}
        [ -n "$owners" ] || continue
        found=0
        for owner in $owners; do
            if [ "$owner" = "$name" ] || [ -n "${needs[$owner]:-}" ]; then
                found=1
            fi
        done
        if [ $found = 0 ]; then
            echo "$name: calls $sym, defined in$owners, which it does not link" >&2
            link_failures=$((link_failures + 1))
        fi
    done < <(nm -D --undefined-only --format=posix "$f" 2>/dev/null | awk '{print $1}')
    unset needs
done
for pair in "${!edges[@]}"; do
    echo "link: $pair"
done | sort | column -t
if [ $link_failures -gt 0 ]; then
    echo "layers: $link_failures link(s) against the layers" >&2
    exit 1
fi
echo "layers: every library links only the layers beneath it"

# ------------------------------------------------------------ local binding
# A library linked with -Bsymbolic (flag SYMBOLIC) uses its own definition
# of every symbol it defines. Each symbol stays one object in the process
# only while no program holds a copy of a library's data (a copy
# relocation: the programs are compiled as position-independent code) and
# no library defines a writable object that others may define as well (a
# weak one: a static of an inline function or a template that the compiler
# did not give the loader's unique binding). Programs are the executables
# in bin/ (the program, tests, benchmarks).
symbolic=()
for f in "$bin"/libtw_*.so "$bin"/Tarnwick.dlu; do
    [ -e "$f" ] && readelf -dW "$f" | grep -q -E '\(FLAGS\).*SYMBOLIC|\(SYMBOLIC\)' && symbolic+=("$f")
done
if [ ${#symbolic[@]} -gt 0 ]; then
    declare -A library_data=()
    bind_failures=0
    for f in "${symbolic[@]}"; do
        name=$(basename "$f")
        while read -r sym; do
            library_data[$sym]=$name
        done < <(nm -D --defined-only --format=posix "$f" | awk '$2 ~ /[BDRVu]/ {print $1}')
        # Weak objects in writable sections (not those made read-only after
        # relocation).
        while read -r section sym; do
            echo "$name: defines the writable weak object $sym (in $section), which each library bound to itself would copy" >&2
            bind_failures=$((bind_failures + 1))
        done < <(readelf -SW "$f" | sed -n 's/^ *\[ *\([0-9]*\)\] \([^ ]*\) .*/\1 \2/p' |
            awk 'NR==FNR {sec[$1]=$2; next} $5=="WEAK" && $4=="OBJECT" && ($7 in sec) {
                     s=sec[$7]; if (s ~ /^\.(data|bss|tdata|tbss)($|\.)/ && s !~ /^\.data\.rel\.ro/) print s, $8 }' \
                - <(readelf -W --dyn-syms "$f"))
    done
    for f in "$bin"/*; do
        [ -f "$f" ] && [ -x "$f" ] && readelf -lW "$f" 2>/dev/null | grep -q INTERP || continue
        while read -r sym; do
            owner=${library_data[${sym%%@*}]:-}
            [ -n "$owner" ] || continue
            echo "$(basename "$f"): holds a copy of ${sym%%@*} from $owner (a copy relocation: build the programs as position-independent code)" >&2
            bind_failures=$((bind_failures + 1))
        done < <(readelf -rW "$f" | awk '$3=="R_X86_64_COPY" {print $5}')
    done
    if [ $bind_failures -gt 0 ]; then
        echo "layers: $bind_failures symbol(s) a library bound to itself would duplicate" >&2
        exit 1
    fi
    echo "layers: ${#symbolic[@]} libraries bound to their own symbols, none duplicated"
fi

# ------------------------------------------------- statics of inline code
# A static of an inline function or a template (a name _ZZ... or its guard
# _ZGVZ...) compiled into several of the project's binaries is one object
# only while each exports it: one that a binary keeps local or hidden (as
# hiding inline functions could make it) is a second copy. Statics of
# functions with internal linkage are each their own and are not counted.
statics=$(for f in "${binaries[@]}"; do
    readelf -sW "$f" 2>/dev/null | awk -v f="$(basename "$f")" '
        /^Symbol table / { tab = $3 }
        $4 == "OBJECT" && $7 != "UND" && $8 ~ /^_Z(Z|GVZ)/ && $8 !~ /^_Z(Z|GVZ)L/ && $8 !~ /_GLOBAL__N_/ {
            name = $8; sub(/@.*/, "", name)
            kept = ($5 == "LOCAL" || $6 != "DEFAULT") ? "kept" : "exported"
            print name, f, kept
        }'
done | sort -u)
# Names in more than one binary, with the binaries that keep theirs.
copies=$(echo "$statics" | awk 'NF == 3 {
        if (!(($1, $2) in seen)) { seen[$1, $2] = 1; count[$1]++ }
        if ($3 == "kept") kept[$1] = kept[$1] " " $2
    }
    END { for (n in kept) if (count[n] > 1) print n ":" kept[n] }')
if [ -n "$copies" ]; then
    while IFS=: read -r name where; do
        echo "$name: a static of inline code kept to itself by$where, though other binaries hold it too" >&2
    done <<<"$copies"
    echo "layers: $(echo "$copies" | wc -l) static(s) of inline code duplicated between binaries" >&2
    exit 1
fi
echo "layers: statics of inline code are one object for all binaries"
