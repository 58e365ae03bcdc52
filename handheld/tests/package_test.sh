#!/bin/sh
# Builds the Debian packages from a copy of the tree (tools/make_deb.sh, which
# fails on any lintian error or warning), checks what each holds, and runs
# the command vigilo from the unpacked package: it finds its image under
# /usr/lib/<triplet>/vigilo and reads the fonts through the package's links
# to fonts-dejavu-core.
# Arguments: work-dir (emptied first, removed after)
set -eu
work=$1
tools=$(cd "$(dirname "$0")/../../tools" && pwd)
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
fail() { echo "$1" >&2; exit 1; }

"$tools/make_deb.sh" "$work/out" "$work/build"
vigilo=$(ls "$work"/out/vigilo_*.deb)
dev=$(ls "$work"/out/libsonelle-dev_*.deb)
dpkg-deb -c "$vigilo" >"$work/vigilo.txt"
dpkg-deb -c "$dev" >"$work/dev.txt"
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
image=usr/lib/$triplet/vigilo
holds() { grep -qE " \./$2( |$)" "$work/$1.txt" || fail "$1 does not hold $2"; }
lacks() { ! grep -qE " \./$2" "$work/$1.txt" || fail "$1 holds $2"; }
for f in usr/bin/vigilo "$image/ms0/PSP/GAME/Vigilo/EBOOT.prx" "$image/ms0/PSP/GAME/Vigilo/NOXMOD.prx" \
         "$image/ms0/seplugins/VigiloPoweroffSupport.prx" usr/share/applications/vigilo-handheld.desktop \
         usr/share/metainfo/io.github.vigilo.handheld.metainfo.xml usr/share/man/man1/vigilo.1.gz \
         usr/share/doc/vigilo/copyright usr/share/icons/hicolor/scalable/apps/vigilo-handheld.svg; do
    holds vigilo "$f"
done
for name in ltn0 ltn4 ltn8; do
    grep -qE "^l.* \./$image/flash0/font/$name.pgf -> (\.\./)+share/fonts/truetype/dejavu/DejaVuSans" \
        "$work/vigilo.txt" || fail "vigilo: $name.pgf is not a relative link to a DejaVu face"
done
lacks vigilo usr/share/vigilo
lacks vigilo "usr/lib/$triplet/libsonelle"
for f in usr/include/sonelle.h "usr/lib/$triplet/libsonelle.a" "usr/lib/$triplet/pkgconfig/sonelle.pc" \
         "usr/lib/$triplet/cmake/Sonelle/SonelleConfig.cmake"; do
    holds dev "$f"
done
lacks dev usr/bin
dpkg-deb -f "$vigilo" Depends | grep -q fonts-dejavu-core || fail "vigilo does not depend on fonts-dejavu-core"

# The unpacked package runs, the system's fonts at their place beside it.
root=$work/root
dpkg-deb -x "$vigilo" "$root"
mkdir -p "$root/usr/share/fonts/truetype"
ln -s /usr/share/fonts/truetype/dejavu "$root/usr/share/fonts/truetype/dejavu"
mkdir "$work/tmp"
TMPDIR=$work/tmp "$root/usr/bin/vigilo" --headless --virtual --until 5 --screenshot "4:$work/shot.png" \
    2>"$work/stderr.txt" || { cat "$work/stderr.txt"; fail "the packaged vigilo failed"; }
cat "$work/stderr.txt"
grep -q "a fresh copy of $root/$image/ms0," "$work/stderr.txt" || fail "the packaged vigilo did not use its image"
! grep -q "intraFontLoad" "$work/stderr.txt" || fail "the packaged vigilo could not load its fonts"
[ -s "$work/shot.png" ] || fail "the packaged vigilo took no screenshot"
echo "packages built, lintian clean, vigilo runs from the package"
