#!/usr/bin/env bash
# Prints the sha256 of what the headless handheld writes in two fixed runs on
# virtual time, so that a change meant to keep the output can be checked: run
# it before and after, and compare (diff) the two lists.
#   1. the example night (examples/night.txt, README "An example night"): its
#      trace, its sound as FLAC and screenshots at 27340.01 s and 100 s;
#   2. a boot to the system menu (--boot): CROSS starts Vigilo, HOME asks it
#      to quit, back in the menu; its trace, its sound as WAV and two
#      screenshots.
# Each run takes a fresh copy of the image's memory stick (the headless
# default). The night's FLAC takes about a minute.
# Usage: tools/same_output.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
handheld=$build/bin/handheld
[ -x "$handheld" ] || {
    echo "same_output.sh: $handheld is missing; build it with: cmake --build $build --target handheld image" >&2
    exit 1
}
work=$(mktemp -d /tmp/vigilo-same-XXXXXX)
trap 'rm -rf "$work"' EXIT

run() {
    "$handheld" "$@" >"$work/out.txt" 2>&1 || {
        echo "same_output.sh: the run failed (status $?): $handheld $*" >&2
        cat "$work/out.txt" >&2
        exit 1
    }
}

run --headless --virtual --clock "2026-12-17 22:55:00" --script examples/night.txt \
    --trace "$work/night.trace" --audio-out "$work/night.flac" \
    --screenshot "27340.01:$work/night-ringing.png" --screenshot "100:$work/night-100.png"

cat >"$work/boot.txt" <<'SCRIPT'
# The system menu; CROSS starts Vigilo, HOME asks it to quit, the menu again.
3 shot @WORK@/boot-menu.png
4 press CROSS
12 shot @WORK@/boot-vigilo.png
14 home
16 press CROSS
22 quit
SCRIPT
sed -i "s|@WORK@|$work|g" "$work/boot.txt"
run --headless --virtual --boot --clock "2026-12-17 07:00:00" --script "$work/boot.txt" \
    --trace "$work/boot.trace" --audio-out "$work/boot.wav"

cd "$work"
sha256sum night.trace night.flac night-ringing.png night-100.png boot.trace boot.wav boot-menu.png boot-vigilo.png
