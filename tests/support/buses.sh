#!/usr/bin/env bash
# D-Bus for the desktop front end's tests: a session bus and a system bus of
# their own (dbus-daemon with configuration files written here, not the
# system's), with python3-dbusmock's notification daemon on the session bus
# and its login manager (logind) on the system bus, each logging the calls it
# takes.
#
# Usage: buses.sh start DIR   start them; in DIR: session_bus and system_bus
#                             (the sockets), notifications.log and logind.log
#        buses.sh stop DIR    end what start started there, remove DIR
set -uo pipefail

die() {
    echo "buses.sh: $*" >&2
    exit 1
}

# A Python that has dbusmock (Debian's, when another python3 comes first).
python=
for p in python3 /usr/bin/python3; do
    if "$p" -c 'import dbusmock' 2>/dev/null; then
        python=$p
        break
    fi
done

stop() {
    local dir=$1
    [ -d "$dir" ] || return 0
    for pid in "$dir"/*.pid; do
        [ -f "$pid" ] && kill "$(cat "$pid")" 2>/dev/null
    done
    rm -rf "$dir"
}

# A bus of type $2 listening on DIR/$2_bus, anyone may own any name.
start_bus() {
    local dir=$1 type=$2
    cat >"$dir/$type.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>$type</type>
  <listen>unix:path=$dir/${type}_bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
    # It forks once it listens, and has written its pid by then.
    dbus-daemon --config-file="$dir/$type.conf" --fork --print-pid=3 3>"$dir/$type-bus.pid" >"$dir/$type-bus.log" 2>&1 ||
        die "dbus-daemon did not start a $type bus: $(tr '\n' ' ' <"$dir/$type-bus.log"); check $dir/$type.conf"
}

# python3-dbusmock's template $3 on the bus $2, logging to DIR/$4.log; waits
# until it owns its name $5.
start_mock() {
    local dir=$1 type=$2 template=$3 log=$4 name=$5
    local address="unix:path=$dir/${type}_bus"
    local flag=--session
    [ "$type" = system ] && flag=--system
    DBUS_SESSION_BUS_ADDRESS=$address DBUS_SYSTEM_BUS_ADDRESS=$address setsid "$python" -m dbusmock $flag \
        --template "$template" -l "$dir/$log.log" </dev/null >"$dir/$log.out" 2>&1 &
    echo $! >"$dir/$log.pid"
    "$python" - "$address" "$name" "$(cat "$dir/$log.pid")" <<'PY' || die "dbusmock's $template did not come up on the $type bus: $(tail -3 "$dir/$log.out" | tr '\n' ' ')"
import dbus, os, sys, time
bus = dbus.bus.BusConnection(sys.argv[1])
for _ in range(300):
    if bus.name_has_owner(sys.argv[2]):
        sys.exit(0)
    try:
        os.kill(int(sys.argv[3]), 0)
    except OSError:
        sys.exit(1)
    time.sleep(0.1)
sys.exit(1)
PY
}

start() {
    local dir=$1
    stop "$dir"
    command -v dbus-daemon >/dev/null || die "dbus-daemon is missing; install it: apt-get install dbus-daemon"
    [ -n "$python" ] || die "no python3 has dbusmock; install it: apt-get install python3-dbusmock"
    mkdir -p "$dir" || die "cannot create $dir"
    chmod 700 "$dir"
    start_bus "$dir" session
    start_bus "$dir" system
    start_mock "$dir" session notification_daemon notifications org.freedesktop.Notifications
    start_mock "$dir" system logind logind org.freedesktop.login1
    echo "buses.sh: session and system buses in $dir, with dbusmock's notification daemon and logind"
}

case "${1:-}" in
start) [ $# = 2 ] || die "usage: buses.sh start DIR"; start "$2" ;;
stop) [ $# = 2 ] || die "usage: buses.sh stop DIR"; stop "$2" ;;
*) die "usage: buses.sh start DIR | stop DIR" ;;
esac
