#!/usr/bin/env bash
# A desktop for the window's tests and benchmarks: an X display (Xvfb, unless
# DISPLAY is set) and a real sound server: PulseAudio with a null sink named
# "test", private to DIR (its runtime folder and home there, so it neither
# meets nor sounds on a user's own server). When no server starts, SDL's disk
# sound driver stands in; SDL paces it at real time.
#
# Usage: desktop.sh start DIR   start them; DIR/env then holds the variables
#                               to use, one NAME=VALUE a line, no quoting
#        desktop.sh stop DIR    end what start started there, remove DIR
#        desktop.sh sound-stop DIR   end its PulseAudio server (as when the
#                               sound server dies) and wait until it is gone
#        desktop.sh sound-start DIR  start that server again as start did
#        desktop.sh run CMD...  start in a fresh folder, run CMD with the
#                               variables and VIGILO_TEST_DESKTOP naming the
#                               folder, stop; exits with CMD's status
# The variables: DISPLAY, SDL_AUDIODRIVER (pulseaudio or disk), PULSE_SERVER,
# SDL_DISKAUDIOFILE, and VIGILO_TEST_SOUND (pulseaudio or disk) with
# VIGILO_TEST_SINK (the sink; record its monitor, "test.monitor") for
# PulseAudio. start says on its output which sound it set up.
set -uo pipefail

die() {
    echo "desktop.sh: $*" >&2
    exit 1
}

stop() {
    local dir=$1
    [ -d "$dir" ] || return 0
    if [ -S "$dir/runtime/pulse/native" ]; then
        XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir" pulseaudio --kill 2>/dev/null || true
    fi
    if [ -f "$dir/xvfb.pid" ]; then
        kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
    fi
    rm -rf "$dir"
}

start_xvfb() {
    local dir=$1
    command -v Xvfb >/dev/null || die "Xvfb is missing and DISPLAY is unset; install it: apt-get install xvfb"
    # Xvfb picks a free display and writes its number when it is ready.
    setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" </dev/null >"$dir/xvfb.log" 2>&1 &
    echo $! >"$dir/xvfb.pid"
    for _ in $(seq 100); do
        grep -q '[0-9]' "$dir/display" 2>/dev/null && break
        kill -0 "$(cat "$dir/xvfb.pid")" 2>/dev/null || break
        sleep 0.1
    done
    grep -q '[0-9]' "$dir/display" ||
        die "Xvfb did not start (its log: $(tail -3 "$dir/xvfb.log" | tr '\n' ' ')); check $dir/xvfb.log"
    echo "DISPLAY=:$(tr -d '[:space:]' <"$dir/display")" >>"$dir/env"
}

# PulseAudio in the folder's own runtime directory, with the null sink
# "test"; says why not on failure.
pulseaudio_up() {
    local dir=$1
    command -v pulseaudio >/dev/null || { echo "pulseaudio is not installed (apt-get install pulseaudio)"; return 1; }
    mkdir -m 700 -p "$dir/runtime"
    if ! XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir" pulseaudio -n --daemonize=yes --exit-idle-time=-1 \
        --load="module-null-sink sink_name=test" --load=module-native-protocol-unix \
        </dev/null >"$dir/pulseaudio.log" 2>&1; then
        echo "pulseaudio did not start: $(grep -v 'not intended to be run as root' "$dir/pulseaudio.log" | tail -2 | tr '\n' ' ')"
        return 1
    fi
    local server="unix:$dir/runtime/pulse/native"
    if command -v pactl >/dev/null && ! PULSE_SERVER=$server pactl list short sinks 2>/dev/null | grep -q '\btest\b'; then
        echo "pulseaudio started but its null sink \"test\" does not answer"
        return 1
    fi
}

start_pulseaudio() {
    local dir=$1
    pulseaudio_up "$dir" || return 1
    {
        echo "SDL_AUDIODRIVER=pulseaudio"
        echo "PULSE_SERVER=unix:$dir/runtime/pulse/native"
        echo "VIGILO_TEST_SOUND=pulseaudio"
        echo "VIGILO_TEST_SINK=test"
    } >>"$dir/env"
}

has_pulseaudio() {
    grep -qx 'VIGILO_TEST_SOUND=pulseaudio' "$1/env" 2>/dev/null ||
        die "the desktop in $1 has no PulseAudio server (see its env; start it with desktop.sh start $1)"
}

sound_stop() {
    local dir=$1
    has_pulseaudio "$dir"
    XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir" pulseaudio --kill 2>/dev/null
    for _ in $(seq 100); do
        XDG_RUNTIME_DIR="$dir/runtime" HOME="$dir" pulseaudio --check 2>/dev/null || return 0
        sleep 0.05
    done
    die "the PulseAudio server in $dir/runtime did not end within 5 s; end it by hand (pulseaudio --kill with XDG_RUNTIME_DIR=$dir/runtime)"
}

sound_start() {
    local dir=$1 why
    has_pulseaudio "$dir"
    why=$(pulseaudio_up "$dir") || die "$why; see $dir/pulseaudio.log"
}

start() {
    local dir=$1
    stop "$dir"
    mkdir -p "$dir" || die "cannot create $dir"
    chmod 700 "$dir"
    : >"$dir/env"
    if [ -n "${DISPLAY:-}" ]; then
        echo "DISPLAY=$DISPLAY" >>"$dir/env"
        echo "desktop.sh: display $DISPLAY (given)"
    else
        start_xvfb "$dir"
        echo "desktop.sh: display $(grep DISPLAY= "$dir/env" | cut -d= -f2) (Xvfb)"
    fi
    local why
    if why=$(start_pulseaudio "$dir"); then
        echo "desktop.sh: sound through PulseAudio's null sink \"test\" (server in $dir/runtime)"
    else
        {
            echo "SDL_AUDIODRIVER=disk"
            echo "SDL_DISKAUDIOFILE=/dev/null"
            echo "VIGILO_TEST_SOUND=disk"
        } >>"$dir/env"
        echo "desktop.sh: sound through SDL's disk driver, paced at real time ($why)"
    fi
}

case "${1:-}" in
start) [ $# = 2 ] || die "usage: desktop.sh start DIR"; start "$2" ;;
stop) [ $# = 2 ] || die "usage: desktop.sh stop DIR"; stop "$2" ;;
sound-stop) [ $# = 2 ] || die "usage: desktop.sh sound-stop DIR"; sound_stop "$2" ;;
sound-start) [ $# = 2 ] || die "usage: desktop.sh sound-start DIR"; sound_start "$2" ;;
run)
    shift
    [ $# -gt 0 ] || die "usage: desktop.sh run CMD..."
    dir=$(mktemp -d /tmp/vigilo-desktop-XXXXXX) || die "cannot create a folder in /tmp"
    trap 'stop "$dir"' EXIT
    start "$dir" || exit 1
    set -a
    # shellcheck disable=SC1091
    . "$dir/env"
    set +a
    export VIGILO_TEST_DESKTOP=$dir
    "$@"
    ;;
*) die "usage: desktop.sh start DIR | stop DIR | sound-stop DIR | sound-start DIR | run CMD..." ;;
esac
