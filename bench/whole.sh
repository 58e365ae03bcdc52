#!/usr/bin/env bash
# The whole process, headless on virtual time, with its peak memory:
#   1. the Time View for 10 virtual minutes: simulated seconds per wall second;
#   2. a night: arm for 8 hours ahead, SELECT, standby, the boot by the alarm,
#      1 minute of ringing, SQUARE: wall time, and whether the plugin rang.
# Usage: bench/whole.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
handheld=$build/bin/handheld
[ -x "$handheld" ] || { echo "whole.sh: $handheld is missing; build it with: make build PRESET=release" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "whole.sh: /usr/bin/time is missing; install it with: apt-get install time" >&2; exit 1; }
command -v convert >/dev/null || { echo "whole.sh: ImageMagick's convert is missing; install imagemagick" >&2; exit 1; }

work=$(mktemp -d /tmp/vigilo-whole-XXXXXX)
trap 'rm -rf "$work"' EXIT

# A fresh copy of the staged memory stick and flash for each run.
stick() {
    rm -rf "$work/image"
    cp -r "$build/image" "$work/image"
}

# Runs the handheld under /usr/bin/time -v; sets wall (s) and peak (KiB).
measure() {
    echo "command: $*"
    /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/out.txt" 2>&1 || {
        echo "whole.sh: the run failed:" >&2
        cat "$work/out.txt" "$work/time.txt" >&2
        exit 1
    }
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; printf "%.2f", s}' "$work/time.txt")
    peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
}

mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
verdict() { awk -v v="$1" -v aim="$2" -v op="$3" 'BEGIN {ok = op == "<" ? v < aim : v >= aim; print ok ? "met" : "MISSED"}'; }

# 1. The Time View for 600 virtual seconds.
stick
measure "$handheld" --headless --virtual --ms0 "$work/image/ms0" --flash0 "$work/image/flash0" \
    --clock "2026-12-17 07:00:00" --until 600
speed=$(awk -v w="$wall" 'BEGIN {printf "%.0f", 600 / w}')
echo "figure: Time View, 600 virtual s    ${wall} s wall = ${speed}x real time (aim >= 150x: $(verdict "$speed" 150 '>='))," \
     "peak $(mib "$peak") MiB (aim < 64 MiB: $(verdict "$(mib "$peak")" 64 '<'))"

# 2. The night. The stored alarm time 06:00 is where Alarm Setup starts, so
# that RTRIGGER, CIRCLE and SELECT arm it at 22:00 for 8 hours ahead. The
# alarm switches the handheld on just before 06:00:00 (28,800 s after power-on);
# the plugin reads the clock 7 s later and rings until SQUARE, 1 minute on.
stick
printf 0600 >"$work/image/ms0/seplugins/VGPoweroffSupport.Qor"
cat >"$work/night.txt" <<'EOF'
8 press RTRIGGER
9 press CIRCLE
11 press SELECT
28870 down SQUARE
+0.5 up SQUARE
EOF
measure "$handheld" --headless --virtual --ms0 "$work/image/ms0" --flash0 "$work/image/flash0" \
    --clock "2026-12-17 22:00:00" --script "$work/night.txt" --until 28875 \
    --screenshot "28860:$work/ringing.png" --screenshot "28874:$work/after.png"
# The icon's vertical hand is opaque green while it rings; after SQUARE the
# system menu draws over it.
green() { case $(convert "$1" -format '%[hex:p{240,125}]' info:) in 00FF00*) echo yes ;; *) echo no ;; esac; }
rang=$(green "$work/ringing.png")
[ "$(green "$work/after.png")" = no ] && dismissed=yes || dismissed=no
echo "figure: night (arm, standby 8 h, ring 1 min, SQUARE)    ${wall} s wall (aim < 2 s: $(verdict "$wall" 2 '<')),"   \
     "peak $(mib "$peak") MiB (aim < 64 MiB: $(verdict "$(mib "$peak")" 64 '<')), rang: $rang, dismissed: $dismissed"
[ "$rang$dismissed" = yesyes ] || { echo "whole.sh: the night run did not ring and end as it should" >&2; exit 1; }
