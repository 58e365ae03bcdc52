#!/bin/sh
# The window's X server goes away under the running handheld (the session's
# end, where the X server often dies before SIGHUP comes, or a crash):
# - the run stops as on SIGHUP: status 130, one line saying the display went
#   away and what was kept, and nothing of Xlib's;
# - standing by with an alarm set, the state is saved, and the next start goes
#   on from it; with no alarm set nothing is saved.
# Arguments: the handheld launcher.
set -u
handheld=$1
for tool in Xvfb xwininfo; do
    command -v $tool >/dev/null ||
        { echo "display_lost_test: $tool is missing; install it with: apt-get install xvfb x11-utils" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vigilo-display-lost-XXXXXX")
xvfb=
pid=
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

export XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" \
    LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy
unset WAYLAND_DISPLAY SDL_VIDEODRIVER
state=$work/state/vigilo/standby
clock="2026-12-17 06:28:00"
# Alarm Setup at 06:29 (now plus a minute), armed, stored, standby.
printf '10 press RTRIGGER\n12 press CIRCLE\n14 press SELECT\n' >"$work/set.txt"

# Starts Xvfb on a display it picks; $display names it.
start_xvfb() {
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" </dev/null >"$work/xvfb.log" 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do
        grep -q '[0-9]' "$work/display" && break
        sleep 0.1
    done
    display=:$(tr -d '[:space:]' <"$work/display")
}

# Waits up to 30 s, while the handheld runs, for its window with a title
# starting with $1; says whether it came.
wait_for_title() {
    for _ in $(seq 300); do
        kill -0 "$pid" 2>/dev/null || return 1
        DISPLAY=$display xwininfo -root -tree 2>/dev/null | grep -qF "\"$1" && return 0
        sleep 0.1
    done
    return 1
}

# Each case: the launcher's script (- for none) | the window's title to wait
# for | what stderr says after the display went away | whether a state is saved.
while IFS='|' read -r script title says saved; do
    rm -f "$state"
    start_xvfb
    set -- --clock "$clock" --speed 5
    [ "$script" = - ] || set -- "$@" --script "$work/$script"
    DISPLAY=$display "$handheld" "$@" </dev/null 2>"$work/err.txt" &
    pid=$!
    wait_for_title "$title" || fail "$script: no window titled \"$title\" on $display: $(cat "$work/err.txt")"
    kill "$xvfb"
    wait "$xvfb"
    xvfb=
    for _ in $(seq 300); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && { fail "$script: still running 30 s after its X server went away"; kill -KILL "$pid"; }
    status=0
    wait "$pid" || status=$?
    pid=
    [ $status -eq 130 ] || fail "$script: status $status, not 130: $(cat "$work/err.txt")"
    grep -q "^handheld: the display $display went away (.*): the run stops as at the session's end; $says" \
        "$work/err.txt" || fail "$script: stderr does not say the display went away and \"$says\": $(cat "$work/err.txt")"
    ! grep -Eq 'X connection|XIO' "$work/err.txt" || fail "$script: Xlib's own line on stderr: $(cat "$work/err.txt")"
    if [ "$saved" = no ]; then
        [ ! -e "$state" ] || fail "$script: a state was saved: $(cat "$state")"
        continue
    fi
    [ -f "$state" ] || { fail "$script: no state saved in $state"; continue; }
    # The next start of the window (on SDL's dummy video: no display needed)
    # goes on from it, says so, and uses it once.
    SDL_VIDEODRIVER=dummy "$handheld" --virtual --until 1 </dev/null 2>"$work/err.txt"
    status=$?
    [ $status -eq 0 ] || fail "$script: the next start ended with status $status: $(cat "$work/err.txt")"
    grep -q "the handheld goes on from its standby saved [0-9]* s ago ($state); the alarm at 06:29 is set" \
        "$work/err.txt" || fail "$script: the next start does not go on from the saved standby: $(cat "$work/err.txt")"
    [ ! -e "$state" ] || fail "$script: the state was not removed once used"
done <<EOF
set.txt|Vigilo handheld - in standby, alarm at 06:29|the alarm at 06:29 is kept: the handheld's state is saved in $state|yes
-|Vigilo handheld|no alarm was set with the handheld off, so nothing is kept|no
EOF

[ $failures -eq 0 ] || { echo "display_lost_test: $failures failures" >&2; exit 1; }
echo "display_lost_test: every case holds"
