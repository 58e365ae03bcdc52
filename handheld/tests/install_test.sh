#!/bin/sh
# Installs the handheld from a configured build tree into a temporary prefix,
# stripped, and runs the installed command vigilo without options but
# --headless: it must find its image under the prefix, read the fonts through
# their links to the system's faces, show what the build tree's handheld
# shows and leave nothing behind. The desktop entry and the metainfo must
# validate, and tools/uninstall.sh must take away every installed file.
# Arguments: cmake build-dir
set -eu
cmake=$1 build=$2
tools=$(cd "$(dirname "$0")/../../tools" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/vigilo-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "$1" >&2; exit 1; }
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
image=${libdir:-lib}/vigilo

"$cmake" --install "$build" --prefix "$prefix" --strip >"$work/install.log" || { cat "$work/install.log"; exit 1; }
cp "$build/install_manifest.txt" "$work/manifest.txt"
entry=$prefix/share/applications/vigilo-handheld.desktop
metainfo=$prefix/share/metainfo/io.github.vigilo.handheld.metainfo.xml
for f in bin/vigilo "$image/ms0/PSP/GAME/Vigilo/EBOOT.prx" "$image/ms0/seplugins/VigiloPoweroffSupport.prx" \
         "$image/flash0/font/ltn0.pgf" share/applications/vigilo-handheld.desktop \
         share/icons/hicolor/scalable/apps/vigilo-handheld.svg share/man/man1/vigilo.1 \
         share/metainfo/io.github.vigilo.handheld.metainfo.xml share/doc/vigilo/examples/night.txt; do
    [ -e "$prefix/$f" ] || fail "not installed: $f"
done
[ ! -e "$prefix/bin/handheld" ] || fail "the command is installed as handheld, not vigilo"
[ ! -e "$prefix/share/vigilo" ] || fail "the image is installed under share/vigilo: its modules are built for this machine"
[ ! -e "$prefix/$image/ms0/seplugins/VGPoweroffSupport.Qor" ] || fail "an alarm time file was installed"
# The system fonts are links to the system's faces, which the handheld reads
# through them (the frame below has text).
for name in ltn0 ltn4 ltn8; do
    font=$prefix/$image/flash0/font/$name.pgf
    [ -L "$font" ] || fail "$font is not a link to the system's font"
    case $(readlink "$font") in /*/DejaVuSans*.ttf) ;; *) fail "$font leads to $(readlink "$font"), not a DejaVu face" ;; esac
done
# Stripped: no symbol table, no debug information.
for f in "$prefix/bin/vigilo" $(find "$prefix/$image" -name '*.prx'); do
    if readelf -S "$f" | grep -qE '\.(symtab|debug_info) '; then fail "$f is not stripped"; fi
done
# The desktop entry starts the installed command by its absolute path.
grep -qx "Exec=$prefix/bin/vigilo" "$entry" || fail "$entry does not start $prefix/bin/vigilo: $(grep ^Exec= "$entry")"
# The desktop entry and the metainfo follow their rules (make test installs the checkers).
desktop-file-validate "$entry" || fail "desktop-file-validate refused $entry"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate refused $metainfo"
grep -q "<launchable type=\"desktop-id\">$(basename "$entry")</launchable>" "$metainfo" ||
    fail "$metainfo does not launch $(basename "$entry")"
"$prefix/bin/vigilo" --version

mkdir "$work/tmp"
TMPDIR=$work/tmp "$prefix/bin/vigilo" --headless --virtual --clock "2026-12-17 07:00:00" --until 10 --screenshot "9:$work/shot.png" 2>"$work/stderr.txt" \
    || { cat "$work/stderr.txt"; exit 1; }
cat "$work/stderr.txt"
grep -q "a fresh copy of $prefix/$image/ms0," "$work/stderr.txt" || fail "the installed image was not used"
! grep -q "intraFontLoad" "$work/stderr.txt" || fail "the installed handheld could not load its fonts"
# The same frame as the build tree's handheld shows.
TMPDIR=$work/tmp "$build/bin/handheld" --headless --virtual --clock "2026-12-17 07:00:00" --until 10 --screenshot "9:$work/built.png" 2>/dev/null
cmp "$work/shot.png" "$work/built.png" || fail "the installed handheld showed another frame"
[ -z "$(ls -A "$work/tmp")" ] || fail "the temporary memory stick stayed"

# Uninstalling leaves no file, no link and no folder of ours.
"$tools/uninstall.sh" "$work/manifest.txt"
left=$(find "$prefix" ! -type d)
[ -z "$left" ] || fail "uninstall left: $left"
[ ! -e "$prefix/$image" ] && [ ! -e "$prefix/share/doc/vigilo" ] || fail "uninstall left the folders of vigilo"
echo "installed handheld ran"
