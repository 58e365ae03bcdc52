#!/bin/sh
# Builds the Debian packages (vigilo, libsonelle-dev) with dpkg-buildpackage
# in a copy of the tree, so that the tree stays as it is, puts the .deb files
# in OUT and checks them with lintian: any error or warning fails.
# Usage: tools/make_deb.sh OUT [WORK]
# WORK, a folder the copy is built in (emptied first, removed after); without
# it a temporary one. A fixed WORK keeps the compiler's paths, and so ccache's
# hits, from one build to the next.
set -eu
out=$1
work=${2:-}
src=$(cd "$(dirname "$0")/.." && pwd)
for tool in dpkg-buildpackage dh lintian; do
    command -v $tool >/dev/null || {
        echo "make_deb.sh: $tool is missing; install it with: apt-get install dpkg-dev debhelper lintian" >&2
        exit 1
    }
done
if [ -z "$work" ]; then
    work=$(mktemp -d "${TMPDIR:-/tmp}/vigilo-deb-XXXXXX")
else
    rm -rf "$work"
    mkdir -p "$work"
fi
trap 'rm -rf "$work"' EXIT
copy=$work/vigilo

# The tree's files as they are now, changes not yet committed included; no
# build output. Without git, everything but build/ and .git/.
mkdir "$copy"
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$src" ls-files -z --cached --others --exclude-standard |
        (cd "$src" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\n" "$f"; done' sh) |
        tar -C "$src" -cf - -T - | tar -C "$copy" -xf -
else
    tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf -
fi

echo "Building the packages in $copy (log: $work/build.log)"
(cd "$copy" && DEB_BUILD_OPTIONS="parallel=${PARALLEL:-4} ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1 || {
    tail -60 "$work/build.log" >&2
    echo "make_deb.sh: dpkg-buildpackage failed in $copy (the end of its log is above)" >&2
    exit 1
}
mkdir -p "$out"
for f in "$work"/*.deb "$work"/*.changes "$work"/*.buildinfo; do
    [ -e "$f" ] && cp "$f" "$out/"
done
debs=$(cd "$work" && ls *.deb)
echo "lintian on $debs:"
(cd "$work" && lintian --fail-on error,warning --info $debs) || {
    echo "make_deb.sh: lintian found errors or warnings (above) in the packages in $out" >&2
    exit 1
}
echo "lintian: no error, no warning"
for f in $debs; do echo "$out/$f"; done
