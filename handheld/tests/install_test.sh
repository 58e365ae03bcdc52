#!/bin/sh
# Installs the handheld from a configured build tree into a temporary prefix
# and runs the installed handheld without options but --headless: it must
# find its image under the prefix, show what the build tree's handheld shows
# and leave nothing behind.
# Arguments: cmake build-dir
set -eu
cmake=$1 build=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/vigilo-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
for f in bin/handheld share/vigilo/ms0/PSP/GAME/Vigilo/EBOOT.prx share/vigilo/flash0/font/ltn0.pgf \
         share/applications/vigilo-handheld.desktop share/icons/hicolor/scalable/apps/vigilo-handheld.svg \
         share/man/man1/handheld.1; do
    [ -e "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
# The desktop entry follows the freedesktop rules (make installs the checker).
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/share/applications/vigilo-handheld.desktop" || exit 1
else
    echo "desktop-file-validate is missing (package desktop-file-utils): desktop entry not checked"
fi
[ ! -e "$prefix/share/vigilo/ms0/seplugins/VGPoweroffSupport.Qor" ] || { echo "an alarm time file was installed" >&2; exit 1; }
"$prefix/bin/handheld" --version

mkdir "$work/tmp"
TMPDIR=$work/tmp "$prefix/bin/handheld" --headless --virtual --clock "2026-12-17 07:00:00" --until 10 --screenshot "9:$work/shot.png" 2>"$work/stderr.txt" \
    || { cat "$work/stderr.txt"; exit 1; }
cat "$work/stderr.txt"
grep -q "a fresh copy of $prefix/share/vigilo/ms0," "$work/stderr.txt" || { echo "the installed image was not used" >&2; exit 1; }
# The same frame as the build tree's handheld shows.
TMPDIR=$work/tmp "$build/bin/handheld" --headless --virtual --clock "2026-12-17 07:00:00" --until 10 --screenshot "9:$work/built.png" 2>/dev/null
cmp "$work/shot.png" "$work/built.png" || { echo "the installed handheld showed another frame" >&2; exit 1; }
[ -z "$(ls -A "$work/tmp")" ] || { echo "the temporary memory stick stayed" >&2; exit 1; }
echo "installed handheld ran"
