#!/usr/bin/env bash
# What the window costs while it waits: the handheld process's share of one
# core (user + system time of all its threads) over a minute in each state:
#   timeview  Vigilo's Time View, the clock ticking;
#   asleep    armed 8 hours ahead and put to sleep (START);
#   standby   armed 8 hours ahead and put in standby (SELECT);
#   ringing   the wake-alarm plugin ringing: powered on in the stored alarm
#             minute into the system menu (--boot), as the alarm switches it
#             on, its icon over the menu, beeping;
#   hidden    as standby, then the window closed and the alarm kept: the
#             window hides until the alarm rings (close_window.py sends the
#             close a window manager would, xdotool answers the question).
# Each minute runs the window on a virtual display (Xvfb, Mesa's software
# rendering; SDL's dummy sound device unless SDL_AUDIODRIVER names another:
# make bench-window runs this inside tests/support/desktop.sh, whose
# PulseAudio null sink the window plays into) and, at the same time, the floor: the
# same state headless on the wall clock, which costs what the handheld itself
# costs. Prints every repetition, then the median, min and max of each.
# Usage: bench/window.sh [BUILD_DIR]   (default build/release)
# Environment: REPS (default 3), SECONDS_PER_RUN (default 60), STATES (default
# all: "timeview asleep standby ringing hidden"), SHOTS=DIR to keep a
# screenshot of the screen in each state.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
reps=${REPS:-3}
secs=${SECONDS_PER_RUN:-60}
settle=15 # power-on, start-up and the keys that reach the state
handheld=$build/bin/handheld
[ -x "$handheld" ] || { echo "window.sh: $handheld is missing; build it with: make build PRESET=release" >&2; exit 1; }
for tool in xvfb-run xwininfo xwd convert xdotool python3; do
    command -v $tool >/dev/null || { echo "window.sh: $tool is missing; install it with: apt-get install xvfb" \
        "xauth x11-utils x11-apps imagemagick xdotool python3" >&2; exit 1; }
done

# On a virtual display of its own, unless one is given.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}

work=$(mktemp -d /tmp/vigilo-window-XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "window.sh: stopped at line $LINENO: $BASH_COMMAND" >&2' ERR
tick=$(getconf CLK_TCK)

# A fresh copy of the staged image per run, with the alarm time $2 stored:
# 06:00, so that Alarm Setup opens there and CIRCLE arms it 8 hours after
# 22:00; 07:00 for the plugin to ring at a power-on at 07:00.
image() {
    rm -rf "$work/$1"
    cp -r "$build/image" "$work/$1"
    printf "$2" >"$work/$1/ms0/seplugins/VGPoweroffSupport.Qor"
}
printf '' >"$work/timeview.txt"
printf '' >"$work/ringing.txt"
printf '8 press RTRIGGER\n9 press CIRCLE\n11 press START\n' >"$work/asleep.txt"
printf '8 press RTRIGGER\n9 press CIRCLE\n11 press SELECT\n' >"$work/standby.txt"
cp "$work/standby.txt" "$work/hidden.txt"
read -ra states <<<"${STATES:-timeview asleep standby ringing hidden}"

cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
share() { awk -v a="$1" -v b="$2" -v t="$tick" -v s="$secs" 'BEGIN {printf "%.2f", 100 * (b - a) / t / s}'; }

# The title says which state the window shows: "asleep", "in standby" or neither.
title() { xwininfo -root -tree | grep -o '"Vigilo handheld[^"]*"' | head -1; }
window() { xwininfo -root -tree | grep '"Vigilo handheld' | grep -v 'an alarm is set' | awk '{print $1}' | head -1; }
mapped() { xwininfo -id "$(window)" | grep -q IsViewable; }
# The plugin's icon flickers (the Time View repaints every frame, the plugin
# draws over it every 26 ms): its top bar shows in some of 20 looks.
icon() {
    local w
    w=$(window)
    for _ in $(seq 20); do
        xwd -id "$w" -silent | convert xwd:- -crop 1x1+480+234 txt:- | grep -q '#00FF00' && return 0
        sleep 0.05
    done
    return 1
}
shows() {
    local t
    t=$(title)
    case "$1" in
    timeview) [[ -n $t && $t != *asleep* && $t != *standby* ]] ;;
    asleep) [[ $t == *asleep* ]] ;;
    standby) [[ $t == *"in standby"* ]] && mapped ;;
    ringing) [[ -n $t && $t != *asleep* && $t != *standby* ]] && icon ;;
    hidden) [[ $t == *"in standby"* ]] && ! mapped ;;
    esac
}
# Closes the window as a window manager would, and answers the question
# whether to keep the alarm with Return (Keep the alarm).
hide() {
    python3 bench/close_window.py "$(window)"
    local box=
    for _ in $(seq 20); do
        box=$(xwininfo -root -tree | awk '/"Vigilo handheld: an alarm is set"/ {print $1}')
        [ -n "$box" ] && break
        sleep 0.5
    done
    [ -n "$box" ] || { echo "window.sh: closing the window asked nothing; its output:" >&2; tail -5 "$work/win.log" >&2; exit 1; }
    xdotool windowfocus --sync "$box" key Return
}
expect_title() {
    shows "$1" && return 0
    echo "window.sh: the window should show the $1 state; its title is $(title || true); its output:" >&2
    tail -5 "$work/win.log" >&2
    exit 1
}
# A loaded host opens the window late: wait up to a minute for the state, then
# a few seconds more for it to settle.
wait_for() {
    for _ in $(seq 60); do shows "$1" && { sleep 3; return 0; }; sleep 1; done
    expect_title "$1"
}

declare -A win floor
for rep in $(seq "$reps"); do
    for state in "${states[@]}"; do
        alarm=0600 clock="2026-12-17 22:00:00"
        args=()
        # Powered on into the system menu, as the alarm switches it on, whose
        # plugin list starts the wake-alarm plugin.
        [ "$state" = ringing ] && alarm=0700 clock="2026-12-17 07:00:00" args=(--boot)
        image "win" $alarm && image "floor" $alarm
        args+=(--clock "$clock" --script "$work/$state.txt")
        "$handheld" --ms0 "$work/win/ms0" --flash0 "$work/win/flash0" "${args[@]}" >"$work/win.log" 2>&1 &
        w=$!
        "$handheld" --headless --ms0 "$work/floor/ms0" --flash0 "$work/floor/flash0" "${args[@]}" \
            --until $((settle + secs + 120)) >"$work/floor.log" 2>&1 &
        f=$!
        pids=("$w" "$f")
        sleep "$settle"
        if [ "$state" = hidden ]; then
            wait_for standby
            hide
        fi
        wait_for "$state"
        w0=$(cpu "$w") f0=$(cpu "$f")
        sleep "$secs"
        w1=$(cpu "$w") f1=$(cpu "$f")
        expect_title "$state"
        if [ -n "${SHOTS:-}" ] && [ "$rep" = 1 ]; then
            mkdir -p "$SHOTS"
            xwd -root -silent | convert xwd:- "$SHOTS/window-$state.png"
        fi
        kill "$w" "$f" 2>/dev/null || true
        wait "$w" "$f" 2>/dev/null || true
        pids=()
        win[$state]+="$(share "$w0" "$w1") "
        floor[$state]+="$(share "$f0" "$f1") "
        echo "run $rep, $state: window $(share "$w0" "$w1") %, headless $(share "$f0" "$f1") % of one core"
    done
done

# median, min and max of a list of numbers
stats() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{v[NR] = $1} END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.2f %% (min %.2f, max %.2f)", m, v[1], v[NR]}'; }
median() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{v[NR] = $1} END {print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
verdict() { awk -v v="$(median "$1")" -v aim="$2" 'BEGIN {print v <= aim ? "met" : "MISSED"}'; }
echo "renderer: Mesa software (LIBGL_ALWAYS_SOFTWARE=1) on Xvfb; sound: SDL $SDL_AUDIODRIVER; $reps x $secs s"
for state in "${states[@]}"; do
    aim=1
    [ "$state" = timeview ] || [ "$state" = ringing ] && aim=5
    echo "figure: $state    window ${win[$state]:+$(stats "${win[$state]}")} (aim <= $aim %: $(verdict "${win[$state]}" $aim)), headless $(stats "${floor[$state]}")"
done
# Hidden, the window costs no more than shown.
if [ -n "${win[hidden]:-}" ] && [ -n "${win[standby]:-}" ]; then
    echo "figure: hidden standby $(median "${win[hidden]}") % vs shown $(median "${win[standby]}") %:" \
        "$(awk -v h="$(median "${win[hidden]}")" -v s="$(median "${win[standby]}")" 'BEGIN {print h <= s ? "met" : "MISSED"}')"
fi
