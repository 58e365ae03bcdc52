#!/bin/sh
# Command-line checks of sonelle_play: errors on bad input, and a played
# file rendered through libmikmod's WAV disk writer.
# Argument: path of sonelle_play
set -u
play=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/sonelle-example-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# expect STATUS TEXT -- ARGS...: exit status and a piece of stderr.
expect() {
    status=$1 text=$2
    shift 3
    "$play" "$@" >"$work/out" 2>"$work/err"
    got=$?
    if [ "$got" -ne "$status" ] || ! grep -qF -- "$text" "$work/err"; then
        echo "FAIL: sonelle_play $*: status $got (want $status), stderr:" >&2
        cat "$work/err" >&2
        failures=$((failures + 1))
    fi
}

expect 1 "$work/nope.wav: no such file" -- "$work/nope.wav"
expect 2 "usage:" --
expect 2 "--volume needs a whole number" -- --volume 300 x.wav
expect 2 "--pan needs a whole number" -- --pan left x.wav
expect 2 "missing value for option: --pan" -- x.wav --pan
expect 2 "unknown option: --loud" -- --loud x.wav

# 0.1 s of 16-bit mono silence-free data: every sample is 0x4040.
{
    printf 'RIFF\044\042\000\000WAVEfmt \020\000\000\000\001\000\001\000'
    printf '\104\254\000\000\210\130\001\000\002\000\020\000data\000\042\000\000'
    head -c 8704 /dev/zero | tr '\000' '\100'
} >"$work/dc.wav"
echo "not a wav" >"$work/text.wav"
expect 1 "$work/text.wav: cannot be played" -- --driver wav --params "file=$work/o1.wav" "$work/text.wav"

"$play" --volume 200 --pan 30 --driver wav --params "file=$work/out.wav" "$work/dc.wav"
status=$?
size=$(wc -c <"$work/out.wav" 2>/dev/null || echo 0)
if [ "$status" -ne 0 ] || [ "$size" -le 44 ]; then
    echo "FAIL: playing dc.wav: status $status, output $size bytes" >&2
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "sonelle_play checks passed"
exit "$failures"
