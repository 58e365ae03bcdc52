#!/bin/sh
# The window's alarm kept across SIGTERM (SDL's dummy video, so no display):
# - stopped while it stands by with an alarm set, the state is saved;
# - stopped with nothing set, nothing is; SIGUSR1 (show the window) ends nothing;
# - the next start after the alarm's time says it fell due and that it went
#   off, and when; the saved state is used once;
# - a start long after says the alarm was missed; a damaged file is said and
#   the run starts afresh.
# The saved host time is moved back instead of waiting.
# Arguments: the handheld launcher.
set -u
handheld=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/vigilo-kept-alarm-XXXXXX")
pid=
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
export XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
state=$work/state/vigilo/standby
clock="2026-12-17 06:28:00"
# Alarm Setup at 06:29 (now plus a minute), armed, stored, standby.
printf '10 press RTRIGGER\n12 press CIRCLE\n14 press SELECT\n' >"$work/set.txt"

# Starts the window in the background at speed 5; waits for what $1 names
# ("stick": the stick's line, "stored": the alarm time file written), then
# a second more, and sends SIGTERM; $status is its status.
stop_after() {
    what=$1
    shift
    "$handheld" --clock "$clock" --speed 5 "$@" 2>"$work/err.txt" &
    pid=$!
    for _ in $(seq 300); do
        case $what in
            stick) grep -q "memory stick" "$work/err.txt" 2>/dev/null && break ;;
            stored) [ -n "$(find "$work/data" -iname VGPoweroffSupport.Qor 2>/dev/null)" ] && break ;;
        esac
        sleep 0.1
    done
    sleep 1
    # SIGUSR1 shows a hidden window; it never ends the run.
    kill -USR1 $pid
    sleep 0.2
    kill -TERM $pid
    status=0
    wait $pid || status=$?
    pid=
}

# 1. Nothing set: the run ends as before and nothing is saved.
stop_after stick
[ $status -eq 130 ] || fail "no alarm: status $status, not 130: $(cat "$work/err.txt")"
[ ! -e "$state" ] || fail "no alarm: a state was saved: $(cat "$state")"

# 2. Standing by with the alarm set: saved, and said.
stop_after stored --script "$work/set.txt"
[ $status -eq 130 ] || fail "standing by: status $status, not 130: $(cat "$work/err.txt")"
grep -q "the alarm at 06:29 is kept: the handheld's state is saved in $state" "$work/err.txt" ||
    fail "standing by: stderr does not say the alarm is kept: $(cat "$work/err.txt")"
[ -f "$state" ] || { echo "FAIL: no state saved in $state; nothing more to test" >&2; exit 1; }
cp "$state" "$work/saved"

# The saved state with its host time moved back by $1 seconds.
aged() {
    saved=$(sed -n 's/^saved_at_us //p' "$work/saved")
    sed "s/^saved_at_us .*/saved_at_us $((saved - $1 * 1000000))/" "$work/saved" >"$state"
}
counter=$(sed -n 's/^counter //p' "$work/saved")
alarm=$(sed -n 's/^alarm //p' "$work/saved")
due=$(((alarm - counter) / 2)) # seconds from the stop to the alarm

# 3. Started 2.5 minutes after the alarm's time (the counter counts half
# seconds): it went off then, and says so.
aged $((due + 150))
# Caught up, it ends at once; a start that did not go on would run minutes.
timeout 60 "$handheld" --clock "$clock" --until $((due + 152)) 2>"$work/err.txt"
status=$?
[ $status -eq 0 ] || fail "after the alarm: status $status (124: still running after 60 s, the closed time not caught" \
    "up): $(cat "$work/err.txt")"
grep -q "the handheld goes on from its standby saved [0-9]* min ago.*the alarm at 06:29 fell due meanwhile" \
    "$work/err.txt" || fail "after the alarm: the start does not say it goes on: $(cat "$work/err.txt")"
grep -q "The alarm went off at 06:29, 2 min ago" "$work/err.txt" ||
    fail "after the alarm: it does not say when the alarm went off: $(cat "$work/err.txt")"
[ ! -e "$state" ] || fail "after the alarm: the state was not removed once used"

# 4. and 5. Long after, and a damaged file: said, and a fresh start.
# Each case: the state file's bytes (aged: the saved one 8 hours on) | what stderr says.
while IFS='|' read -r bytes says; do
    if [ "$bytes" = aged ]; then aged $((due + 8 * 3600)); else printf '%s\n' "$bytes" >"$state"; fi
    "$handheld" --virtual --until 1 2>"$work/err.txt"
    status=$?
    [ $status -eq 0 ] || fail "$bytes: status $status: $(cat "$work/err.txt")"
    grep -q "$says" "$work/err.txt" || fail "$bytes: stderr does not say \"$says\": $(cat "$work/err.txt")"
    [ ! -e "$state" ] || fail "$bytes: the state file was left"
done <<EOF2
aged|the alarm at 06:29 was missed: the handheld was closed 8 h 0[0-9] min.*starts afresh
garbage|the saved standby state $state is not one this handheld wrote.*it was removed, and the handheld starts afresh
EOF2

[ $failures -eq 0 ] || { echo "kept_alarm_test: $failures failures" >&2; exit 1; }
echo "kept_alarm_test: every case holds"
