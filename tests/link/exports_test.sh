#!/bin/sh
# What a host program shows the guest modules it loads: every call the
# handheld's headers declare (noxmod.h belongs to a module, not to the
# handheld), the hooks its module linking expands to (the link header), no
# other C name but the C runtime's (a leading underscore, or data_start), and
# no host-internal (hh::) name at all.
# Arguments: nm include-dir link-header program...
set -eu
nm=$1 include=$2 link=$3
shift 3

work=$(mktemp -d "${TMPDIR:-/tmp}/vigilo-exports-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The declarations between PSP_API_BEGIN and PSP_API_END, one statement a
# line, comments and type definitions left out; a call's name is the last
# word before its first parenthesis. noxmod.h is skipped.
api_calls() {
    for h; do
        [ "$(basename "$h")" = noxmod.h ] && continue
        awk '/^PSP_API_BEGIN/ { on = 1; next } /^PSP_API_END/ { on = 0 } on' "$h"
    done | tr '\n' ' ' | sed 's|/\*[^*]*\*\{1,\}\([^/*][^*]*\*\{1,\}\)*/||g' | tr ';' '\n' |
        grep -v 'typedef\|[{}]' | grep '(' | cut -d'(' -f1 | awk '{ print $NF }' | tr -d '*' | sort -u
}
api_calls "$include"/*.h >"$work/console"
api_calls "$link" >"$work/hooks"
if [ ! -s "$work/hooks" ]; then
    echo "no hooks found between PSP_API_BEGIN and PSP_API_END in $link: check the link header's path" >&2
    exit 1
fi
if comm -12 "$work/console" "$work/hooks" | grep -q .; then
    echo "these hooks of $link are also declared among the console's calls in $include (declare each once):" >&2
    comm -12 "$work/console" "$work/hooks" | sed 's/^/  /' >&2
    exit 1
fi
sort -u "$work/console" "$work/hooks" >"$work/declared"
declared=$(wc -l <"$work/console")
if [ "$declared" -lt 50 ]; then
    echo "only $declared calls found in $include/*.h: the declarations are no longer between PSP_API_BEGIN and PSP_API_END" >&2
    exit 1
fi

status=0
for program; do
    name=$(basename "$program")
    "$nm" -D --defined-only "$program" >"$work/symbols" ||
        { echo "$program: nm could not read its dynamic symbol table; build it first" >&2; exit 1; }
    awk '{ print $NF }' "$work/symbols" | grep -v '^_Z\|^_\|@' | grep -vx data_start | sort -u >"$work/c_names"
    comm -23 "$work/declared" "$work/c_names" >"$work/missing"
    comm -13 "$work/declared" "$work/c_names" >"$work/extra"
    "$nm" -DC --defined-only "$program" | grep 'hh::' >"$work/internal" || true
    if [ -s "$work/missing" ]; then
        echo "$name does not export these calls of the handheld (does the .cpp that defines each include its header?):" >&2
        sed 's/^/  /' "$work/missing" >&2
        status=1
    fi
    if [ -s "$work/extra" ]; then
        echo "$name exports C names that neither $include nor $link declares (hide them or declare them there):" >&2
        sed 's/^/  /' "$work/extra" >&2
        status=1
    fi
    if [ -s "$work/internal" ]; then
        echo "$name exports host-internal names to its guests (build them with hidden visibility):" >&2
        sed 's/^/  /' "$work/internal" | head -20 >&2
        status=1
    fi
    console=$(comm -12 "$work/console" "$work/c_names" | wc -l)
    hooks=$(comm -12 "$work/hooks" "$work/c_names" | wc -l)
    echo "$name: $(wc -l <"$work/symbols") dynamic symbols, $console of them the console's calls, $hooks module-link hooks, $(wc -l <"$work/internal") host-internal"
done
exit $status
