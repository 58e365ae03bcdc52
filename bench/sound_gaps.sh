#!/usr/bin/env bash
# Gaps in the window's sound on a loaded host: the sleep alarm's tune as a
# PulseAudio null sink plays it, while every core is busy.
#
# The window runs on a desktop of its own (tests/support/desktop.sh: Xvfb and
# a private PulseAudio server with a null sink), with one busy loop per core
# beside it. A script arms an alarm a minute ahead and puts the handheld to
# sleep; the alarm wakes it and Vigilo rings its tune. parecord records the
# sink's monitor; from the moment the tune starts, SECONDS_OF_TUNE seconds of
# it are searched for gaps: runs of digital silence (every sample 0) longer
# than GAP_MS. The same is done with what the machine handed the window
# (--audio-out beside it), so that gaps the machine made are told from gaps
# the way to the sound device added; and with the same night on virtual time
# (headless), to show the tune's own silences.
# Usage: bench/sound_gaps.sh [BUILD_DIR]   (default build/release)
# Environment: SECONDS_OF_TUNE (default 60), GAP_MS (default 3), BUSY (busy
# loops; default one per core), KEEP=DIR to keep the recordings, STALL=SECONDS
# to stop the window (SIGSTOP) that long 20 s into the tune and say how long
# the sound took to come back.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
tune=${SECONDS_OF_TUNE:-60}
gap_ms=${GAP_MS:-3}
busy=${BUSY:-$(nproc)}
stall=${STALL:-}
handheld=$build/bin/handheld
[ -x "$handheld" ] || { echo "sound_gaps.sh: $handheld is missing; build it with: make build PRESET=release" >&2; exit 1; }
for tool in parecord od awk; do
    command -v $tool >/dev/null ||
        { echo "sound_gaps.sh: $tool is missing; install it with: apt-get install pulseaudio-utils coreutils gawk" >&2; exit 1; }
done

# On a desktop of its own, unless already on one.
if [ -z "${VIGILO_TEST_DESKTOP:-}" ]; then
    exec tests/support/desktop.sh run "$0" "$@"
fi
[ "${VIGILO_TEST_SOUND:-}" = pulseaudio ] ||
    { echo "sound_gaps.sh: no PulseAudio server started (see desktop.sh's line above); install pulseaudio" >&2; exit 1; }
export LIBGL_ALWAYS_SOFTWARE=1

work=$(mktemp -d /tmp/vigilo-gaps-XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    if [ -n "${KEEP:-}" ]; then mkdir -p "$KEEP" && cp "$work"/*.raw "$work"/*.log "$KEEP"/ 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# RTRIGGER opens Alarm Setup at the time plus a minute (22:57:00), CIRCLE arms
# it, START plays the confirmation sound and puts the handheld to sleep; the
# alarm wakes it 70 s after power-on and the tune rings until CIRCLE is held.
clock="2026-12-17 22:55:50"
printf '10 press RTRIGGER\n12 press CIRCLE\n14 press START\n' >"$work/night.txt"
until=$((70 + 15 + tune))
cp -r "$build/image" "$work/win"
cp -r "$build/image" "$work/virtual"

# Gaps in a raw recording (s16le stereo): from the first sound after the
# longest stretch of silence (the sleep), `tune` seconds; runs of zero samples
# in the left channel longer than gap_ms inside them.
left() { od -An -v -t d2 -w4 "$1" | awk '{print $1}'; }
gaps() {
    local start
    start=$(left "$1" | awk '$1 == 0 {run++; next} {if (run > best) {best = run; start = NR} run = 0}
        END {print start + 0}')
    [ "$start" -gt 0 ] || { echo "no sound after a silence"; return; }
    left "$1" | awk -v rate=44100 -v secs="$tune" -v gap="$gap_ms" -v start="$start" '
        BEGIN {end = start + secs * rate; limit = gap * rate / 1000}
        NR < start {next}
        NR > end {next}
        $1 == 0 {run++; next}
        {if (run > limit) {n++; total += run; if (run > longest) longest = run} run = 0; last = NR}
        END {printf "%d gaps over %d ms (%.0f ms in all, the longest %.1f ms) in %.1f s of the tune, which began %.1f s into the recording\n",
            n, gap, total * 1000 / rate, longest * 1000 / rate, (last - start) / rate, start / rate}'
}

# The reference: the same night on virtual time.
"$handheld" --headless --virtual --ms0 "$work/virtual/ms0" --flash0 "$work/virtual/flash0" --clock "$clock" \
    --script "$work/night.txt" --until "$until" --audio-out "$work/virtual.wav" >"$work/virtual.log" 2>&1 ||
    { echo "sound_gaps.sh: the virtual-time run failed:" >&2; tail -5 "$work/virtual.log" >&2; exit 1; }
# The samples follow the WAV header's "data" mark and the length after it.
raw() {
    local data
    data=$(grep -obUa data "$1.wav" | head -1 | cut -d: -f1)
    tail -c +$((data + 9)) "$1.wav" >"$1.raw"
}
raw "$work/virtual"
reference=$(gaps "$work/virtual.raw")

for _ in $(seq "$busy"); do
    (while :; do :; done) &
    pids+=($!)
done
parecord --raw --format=s16le --rate=44100 --channels=2 --device="$VIGILO_TEST_SINK.monitor" >"$work/window.raw" &
pids+=($!)
"$handheld" --ms0 "$work/win/ms0" --flash0 "$work/win/flash0" --clock "$clock" --script "$work/night.txt" \
    --until "$until" --audio-out "$work/handed.wav" >"$work/window.log" 2>&1 &
window=$!
if [ -n "$stall" ]; then
    # Stopped for the stall 20 s into the tune, then let go.
    sleep $((70 + 20))
    kill -STOP "$window"
    sleep "$stall"
    kill -CONT "$window"
fi
wait "$window" || { echo "sound_gaps.sh: the window failed:" >&2; tail -5 "$work/window.log" >&2; exit 1; }
for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
wait 2>/dev/null || true
pids=()

echo "sound: PulseAudio null sink, recorded from its monitor; $busy busy loops on $(nproc) cores"
grep -h "handheld:" "$work/window.log" | grep -v "memory stick" || true
raw "$work/handed"
echo "virtual time: $reference"
echo "handed to the window: $(gaps "$work/handed.raw")"
echo "figure: played by the window beside $busy busy loops: $(gaps "$work/window.raw")"
if [ -n "$stall" ]; then
    # The longest silence inside the tune is the stall's.
    longest=$(left "$work/window.raw" | awk -v rate=44100 -v from=$((70 * 44100)) '
        NR < from {next}
        $1 == 0 {run++; next}
        {if (run > best) best = run; run = 0}
        END {printf "%.2f", best / rate}')
    echo "figure: stopped ${stall} s in the tune: the longest silence played was $longest s, so the sound came back $(awk -v l="$longest" -v s="$stall" 'BEGIN {printf "%.2f", l - s}') s after the stop ended (the lead queued before it played on into the stop)"
fi
