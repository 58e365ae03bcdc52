#!/bin/sh
# The launcher's window on a virtual display (Xvfb):
# - started together with a fresh X server, again and again, it is a real
#   window every time, with the desktop entry's class and an icon;
# - with no display to show it on it stops with status 2 and says why, unless
#   SDL's off-screen driver was asked for by name;
# - with no sound device it says so in one line, whatever the sound libraries
#   would print;
# - F12 says where the screenshot went on stderr, nothing on stdout; the window
#   destroyed from outside (xdotool windowclose) ends the run as its close
#   button does: status 0, and no X error printed;
# - it opens at the size its settings file gives, reports the file's broken
#   lines with their line numbers, and leaves the file alone when nothing in
#   the window changed.
# Arguments: the handheld launcher.
set -u
handheld=$1
for tool in Xvfb xwininfo xprop xdotool; do
    command -v $tool >/dev/null ||
        { echo "window_test: $tool is missing; install it with: apt-get install xvfb x11-utils xdotool" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vigilo-window-test-XXXXXX")
xvfb=
cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The window keeps its memory stick under XDG_DATA_HOME, its settings under
# XDG_CONFIG_HOME.
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" LIBGL_ALWAYS_SOFTWARE=1
unset WAYLAND_DISPLAY SDL_VIDEODRIVER SDL_AUDIODRIVER

# A display number nobody uses.
free_display() {
    n=$((100 + $$ % 700))
    while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
    echo ":$n"
}
start_xvfb() {
    Xvfb "$1" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb=$!
}
stop_xvfb() {
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    xvfb=
}
# Waits up to 30 s, while the handheld ($1) runs, for its window on the X
# server with the desktop entry's class and a 64 x 64 icon; prints what it saw
# last. SDL may put a new window in place of the first (for another renderer):
# a window that goes away is looked for again.
wait_for_window() {
    i=0
    while [ $i -lt 300 ] && kill -0 "$1" 2>/dev/null; do
        # "0x200008 "Vigilo handheld": ("class" "class") ..." in the tree
        seen=$(xwininfo -root -tree 2>/dev/null | grep '"Vigilo handheld"' | head -1)
        if [ -n "$seen" ]; then
            id=$(echo "$seen" | awk '{print $1}')
            icon=$(xprop -id "$id" _NET_WM_ICON 2>/dev/null | head -2 | tr '\n' ' ')
            case $seen in
                *'("vigilo-handheld" "vigilo-handheld")'*)
                    case $icon in *'Icon (64 x 64)'*) echo "$seen; $icon"; return 0 ;; esac ;;
            esac
        fi
        sleep 0.1
        i=$((i + 1))
    done
    echo "${seen:-no window}; ${icon:-no icon}"
    return 1
}

# 1. A fresh X server and the handheld started together (the X server is not
# listening yet, or resets as its first clients, here xwininfo, leave), and
# the handheld started a second before its X server: every time a window on
# the X server, with the desktop entry's class and an icon.
for run in $(seq 1 "${STARTS:-5}") late; do
    display=$(free_display)
    [ $run = late ] || start_xvfb "$display"
    DISPLAY=$display SDL_AUDIODRIVER=dummy "$handheld" >"$work/out.txt" 2>"$work/err.txt" &
    pid=$!
    [ $run != late ] || { sleep 1; start_xvfb "$display"; }
    if seen=$(DISPLAY=$display wait_for_window $pid); then
        echo "start $run: $seen"
    else
        fail "start $run: no window on $display with the class vigilo-handheld and a 64 x 64 icon; saw: $seen;" \
            "stderr: $(cat "$work/err.txt")"
    fi
    kill -TERM $pid 2>/dev/null
    wait $pid
    status=$?
    [ $status -eq 130 ] || fail "start $run: ended with status $status after SIGTERM, not 130; stderr: $(cat "$work/err.txt")"
    stop_xvfb
done
grep -q '^StartupWMClass=vigilo-handheld$' "$(dirname "$0")/../vigilo-handheld.desktop.in" ||
    fail "the desktop entry's StartupWMClass is not the window's class vigilo-handheld"

# 2. No display to show the window on: status 2 and why, unless asked for by name.
# Each case: expected status | what stderr says (- for nothing) | the environment.
dead=$(free_display)
while IFS='|' read -r want text vars; do
    env -u DISPLAY $vars SDL_AUDIODRIVER=dummy "$handheld" --virtual --until 2 >"$work/out.txt" 2>"$work/err.txt"
    status=$?
    [ $status -eq "$want" ] || fail "$vars: status $status, not $want; stderr: $(cat "$work/err.txt")"
    [ "$text" = - ] || grep -q "$text" "$work/err.txt" || fail "$vars: stderr does not say \"$text\": $(cat "$work/err.txt")"
    [ "$want" -eq 0 ] || grep -q 'handheld --headless' "$work/err.txt" || fail "$vars: stderr does not say what to do instead"
done <<EOF
2|neither DISPLAY nor WAYLAND_DISPLAY is set|
2|no display answered within|DISPLAY=$dead
2|no display answered within|DISPLAY=$dead SDL_VIDEODRIVER=x11
0|-|SDL_VIDEODRIVER=offscreen
0|-|SDL_VIDEODRIVER=dummy
EOF

# 3. No sound device: one line, the reason in it, and nothing from the
# libraries behind SDL's drivers (alsa-lib, the PulseAudio client), nor from
# the window's tries every 2 s while the run lasts. The
# runtime folder is not ours, as with a user's environment kept under sudo.
runtime=/
if [ "$(id -u)" = 0 ]; then
    runtime=$work/runtime
    mkdir "$runtime" && chown 65534 "$runtime"
fi
display=$(free_display)
start_xvfb "$display"
# Each case: SDL's sound drivers | how long the run lasts. ALSA's driver looks
# for new devices every 5 s: the first run outlasts that. No D-Bus either: the
# desktop's notices are one line for each bus, and left out of the count.
desktop='^handheld: (no desktop notifications|the computer may go to sleep with an alarm set): '
while IFS='|' read -r drivers run; do
    env -u PULSE_SERVER DISPLAY="$display" SDL_AUDIODRIVER=$drivers ALSA_CARD=no-such-card XDG_RUNTIME_DIR="$runtime" \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-bus" \
        "$handheld" $run >"$work/out.txt" 2>"$work/err.txt"
    status=$?
    [ $status -eq 0 ] || fail "SDL_AUDIODRIVER=$drivers: status $status; stderr: $(cat "$work/err.txt")"
    [ "$(grep -Ec "$desktop" "$work/err.txt")" -eq 2 ] ||
        fail "SDL_AUDIODRIVER=$drivers: not one line for each missing bus: $(cat "$work/err.txt")"
    grep -Ev "$desktop" "$work/err.txt" >"$work/err-own.txt"
    mv "$work/err-own.txt" "$work/err.txt"
    others=$(grep -v '^handheld: memory stick ' "$work/err.txt")
    case $others in
        "handheld: no sound device ("*"); the window runs silent, says so, and tries again"*) ;;
        *) fail "SDL_AUDIODRIVER=$drivers: stderr is not one line saying the run is silent: $others" ;;
    esac
    [ "$(grep -vc '^handheld: memory stick ' "$work/err.txt")" -eq 1 ] ||
        fail "SDL_AUDIODRIVER=$drivers: more than one line besides the memory stick's: $others"
done <<EOF
pulseaudio,alsa|--until 6
alsa|--virtual --until 2
pulseaudio|--virtual --until 2
no-such-driver|--virtual --until 2
EOF
stop_xvfb

# 4. F12, then the window destroyed under the handheld.
mkdir "$work/pictures"
display=$(free_display)
start_xvfb "$display"
DISPLAY=$display SDL_AUDIODRIVER=dummy XDG_PICTURES_DIR="$work/pictures" "$handheld" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
if seen=$(DISPLAY=$display wait_for_window $pid); then
    id=$(echo "$seen" | awk '{print $1}')
    DISPLAY=$display xdotool windowfocus "$id" key F12
    i=0
    while [ $i -lt 100 ] && ! grep -q 'screenshot written to' "$work/err.txt"; do sleep 0.1; i=$((i + 1)); done
    DISPLAY=$display xdotool windowclose "$id"
    i=0
    while [ $i -lt 300 ] && kill -0 $pid 2>/dev/null; do sleep 0.1; i=$((i + 1)); done
    kill -0 $pid 2>/dev/null && { fail "windowclose: still running 30 s after its window was destroyed"; kill -9 $pid; }
    wait $pid
    status=$?
    [ $status -eq 0 ] || fail "windowclose: status $status, not 0; stderr: $(cat "$work/err.txt")"
    ! grep -Eq 'X Error|BadWindow|request' "$work/err.txt" || fail "windowclose: Xlib's error on stderr: $(cat "$work/err.txt")"
    grep -q "^handheld: screenshot written to $work/pictures/vigilo/vigilo-0001.png\$" "$work/err.txt" ||
        fail "F12: stderr does not say where the screenshot went: $(cat "$work/err.txt")"
    [ ! -s "$work/out.txt" ] || fail "the window's run wrote to stdout: $(cat "$work/out.txt")"
else
    fail "windowclose: no window to close on $display; saw: $seen; stderr: $(cat "$work/err.txt")"
    kill -9 $pid
    wait $pid
fi
stop_xvfb
# 5. The settings file: the window's size from it, a broken line reported
# with its file and line, the file untouched when nothing changed.
mkdir -p "$work/config/vigilo"
settings=$work/config/vigilo/settings.ini
printf '# mine\n[window]\nwidth = 800\nheight = 450\n[sound]\nvolume = loud\n' >"$settings"
cp "$settings" "$work/settings.before"
display=$(free_display)
start_xvfb "$display"
DISPLAY=$display SDL_AUDIODRIVER=dummy "$handheld" >"$work/out.txt" 2>"$work/err.txt" &
pid=$!
if seen=$(DISPLAY=$display wait_for_window $pid); then
    case $seen in *' 800x450+'*) ;; *) fail "settings: the window is not 800x450 as its settings say: $seen" ;; esac
else
    fail "settings: no window: $seen; stderr: $(cat "$work/err.txt")"
fi
kill -TERM $pid 2>/dev/null
wait $pid
stop_xvfb
grep -qF "handheld: $settings:6: volume = loud is not a whole number from 0 to 100 (per cent); the default 100 is used" \
    "$work/err.txt" || fail "settings: the broken volume is not reported with its line: $(cat "$work/err.txt")"
cmp -s "$settings" "$work/settings.before" || fail "settings: the file changed though nothing in the window did: $(cat "$settings")"

[ $failures -eq 0 ] || { echo "window_test: $failures failures" >&2; exit 1; }
echo "window_test: every case holds"
