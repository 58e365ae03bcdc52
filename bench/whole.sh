#!/usr/bin/env bash
# The whole process, headless on virtual time, with its peak memory:
#   1. the Time View for 10 virtual minutes: simulated seconds per wall second;
#   2. a night: arm for 8 hours ahead, SELECT, standby, the boot by the alarm,
#      1 minute of ringing, SQUARE: wall time, and whether the plugin rang.
# Each is held against a process that does only the floor's work of the frames
# it shows (bench/floor_process.cpp: clear, background copy, flip), run in the
# same round, so that the ratio reads the same on a faster or slower machine.
# The rounds repeat (WHOLE_REPS, default 3), the runs interleaved; each figure
# is the median with the min and max.
# Usage: bench/whole.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
reps=${WHOLE_REPS:-3}
handheld=$build/bin/handheld
floor=$build/bench/vigilo_floor
[ -x "$handheld" ] || { echo "whole.sh: $handheld is missing; build it with: make build PRESET=release" >&2; exit 1; }
[ -x "$floor" ] || { echo "whole.sh: $floor is missing; build it with: make bench" >&2; exit 1; }
[[ $reps =~ ^[1-9][0-9]*$ ]] || { echo "whole.sh: WHOLE_REPS=$reps is not a number of rounds (1 or more)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "whole.sh: /usr/bin/time is missing; install it with: apt-get install time" >&2; exit 1; }
command -v convert >/dev/null || { echo "whole.sh: ImageMagick's convert is missing; install imagemagick" >&2; exit 1; }

work=$(mktemp -d /tmp/vigilo-whole-XXXXXX)
trap 'rm -rf "$work"' EXIT

# A fresh copy of the staged memory stick and flash for each run.
stick() {
    rm -rf "$work/image"
    cp -r "$build/image" "$work/image"
}

# Runs a command under /usr/bin/time -v; sets wall (s, by the clock around it)
# and peak (KiB). The first round prints each command.
measure() {
    [ "$round" -gt 1 ] || echo "command: $*"
    local start end
    start=$(date +%s%N)
    /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/out.txt" 2>&1 || {
        echo "whole.sh: the run failed:" >&2
        cat "$work/out.txt" "$work/time.txt" >&2
        exit 1
    }
    end=$(date +%s%N)
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.3f", (b - a) / 1e9}')
    peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
}

mib() { awk -v k="$1" 'BEGIN {printf "%.1f", k / 1024}'; }
# verdict VALUE AIM OP, OP one of < <= >=
verdict() {
    awk -v v="$1" -v aim="$2" -v op="$3" \
        'BEGIN {ok = op == "<" ? v < aim : op == "<=" ? v <= aim : v >= aim; print ok ? "met" : "MISSED"}'
}
# The median, min and max of a list of numbers: "median min max".
stats() {
    tr ' ' '\n' <<<"$1" | grep . | sort -g |
        awk '{v[NR] = $1} END {m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f %.3f %.3f", m, v[1], v[NR]}'
}
field() { cut -d' ' -f"$2" <<<"$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
# One figure's walls against its floor's: NAME WALLS FLOOR_WALLS.
held() {
    local s f
    s=$(stats "$2")
    f=$(stats "$3")
    echo "  $1: median $(field "$s" 1) s (min $(field "$s" 2), max $(field "$s" 3));" \
         "floor process: median $(field "$f" 1) s (min $(field "$f" 2), max $(field "$f" 3));" \
         "$(ratio "$(field "$s" 1)" "$(field "$f" 1)")x the floor (of the minimums $(ratio "$(field "$s" 2)" "$(field "$f" 2)")x)"
}

# The frames each run shows: 600 s at 59.94 Hz; the night is on for about
# 11 s before its standby and 75 s from the boot by the alarm to its end.
tv_frames=35964
night_frames=5155

# The night. The stored alarm time 06:00 is where Alarm Setup starts, so that
# RTRIGGER, CIRCLE and SELECT arm it at 22:00 for 8 hours ahead. The alarm
# switches the handheld on just before 06:00:00 (28,800 s after power-on); the
# plugin reads the clock 7 s later and rings until SQUARE, 1 minute on.
cat >"$work/night.txt" <<'EOF'
8 press RTRIGGER
9 press CIRCLE
11 press SELECT
28870 down SQUARE
+0.5 up SQUARE
EOF
# The icon's vertical hand is opaque green while it rings; after SQUARE the
# system menu draws over it.
green() { case $(convert "$1" -format '%[hex:p{240,125}]' info:) in 00FF00*) echo yes ;; *) echo no ;; esac; }

tv_walls="" tv_floor="" night_walls="" night_floor="" tv_peak=0 night_peak=0
for round in $(seq "$reps"); do
    # 1. The Time View for 600 virtual seconds.
    stick
    measure "$handheld" --headless --virtual --ms0 "$work/image/ms0" --flash0 "$work/image/flash0" \
        --clock "2026-12-17 07:00:00" --until 600
    tv_walls+=" $wall"
    [ "$peak" -le "$tv_peak" ] || tv_peak=$peak
    measure "$floor" "$tv_frames"
    tv_floor+=" $wall"

    # 2. The night.
    stick
    printf 0600 >"$work/image/ms0/seplugins/VGPoweroffSupport.Qor"
    measure "$handheld" --headless --virtual --ms0 "$work/image/ms0" --flash0 "$work/image/flash0" \
        --clock "2026-12-17 22:00:00" --script "$work/night.txt" --until 28875 \
        --screenshot "28860:$work/ringing.png" --screenshot "28874:$work/after.png"
    night_walls+=" $wall"
    [ "$peak" -le "$night_peak" ] || night_peak=$peak
    rang=$(green "$work/ringing.png")
    [ "$(green "$work/after.png")" = no ] && dismissed=yes || dismissed=no
    [ "$rang$dismissed" = yesyes ] ||
        { echo "whole.sh: the night run did not ring and end as it should (rang: $rang, dismissed: $dismissed)" >&2; exit 1; }
    measure "$floor" "$night_frames"
    night_floor+=" $wall"
done

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); $reps rounds"
s=$(stats "$tv_walls")
speed=$(awk -v w="$(field "$s" 1)" 'BEGIN {printf "%.0f", 600 / w}')
r=$(ratio "$(field "$s" 1)" "$(field "$(stats "$tv_floor")" 1)")
echo "figure: Time View, 600 virtual s    ${speed}x real time (aim >= 150x: $(verdict "$speed" 150 '>=')), ${r}x the floor" \
     "(aim <= 0.5x: $(verdict "$r" 0.5 '<=')), peak $(mib "$tv_peak") MiB (aim < 64 MiB: $(verdict "$(mib "$tv_peak")" 64 '<'))"
held "Time View, $tv_frames frames" "$tv_walls" "$tv_floor"
s=$(stats "$night_walls")
r=$(ratio "$(field "$s" 1)" "$(field "$(stats "$night_floor")" 1)")
echo "figure: night (arm, standby 8 h, ring 1 min, SQUARE)    $(field "$s" 1) s wall (aim <= 0.3 s: $(verdict "$(field "$s" 1)" 0.3 '<='))," \
     "${r}x the floor, peak $(mib "$night_peak") MiB (aim < 64 MiB: $(verdict "$(mib "$night_peak")" 64 '<')), rang and dismissed: yes"
held "night, about $night_frames frames" "$night_walls" "$night_floor"
