#!/bin/sh
# Removes what "cmake --install" (make install) last installed from a build
# tree: each file and link its install_manifest.txt lists, then the folders of
# our own (vigilo, Sonelle) that were left empty. Other folders (bin, share)
# stay, empty or not.
# Usage: tools/uninstall.sh build/release/install_manifest.txt
set -eu
manifest=$1
[ -f "$manifest" ] || {
    echo "uninstall: $manifest is missing: nothing was installed from that build tree (make install writes it)" >&2
    exit 1
}
removed=0
while IFS= read -r f || [ -n "$f" ]; do
    [ -n "$f" ] || continue
    if [ -e "$f" ] || [ -L "$f" ]; then
        rm -f "$f" || { echo "uninstall: cannot remove $f; run make uninstall as the user that installed it" >&2; exit 1; }
        removed=$((removed + 1))
    fi
    # Our own folders, deepest first, while empty.
    d=$(dirname "$f")
    while :; do
        case $d in
        */vigilo | */vigilo/* | */Sonelle | */Sonelle/*) rmdir "$d" 2>/dev/null || break ;;
        *) break ;;
        esac
        d=$(dirname "$d")
    done
done <"$manifest"
echo "uninstall: removed $removed files listed in $manifest"
