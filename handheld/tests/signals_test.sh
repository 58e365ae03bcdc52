#!/bin/sh
# SIGHUP (a closed terminal) and SIGTERM end a run as Ctrl-C does: status 130,
# and the temporary memory stick removed.
# Arguments: the handheld program
set -eu
handheld=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/vigilo-signals-XXXXXX")
trap 'rm -rf "$work"' EXIT

for sig in HUP TERM INT; do
    mkdir "$work/tmp"
    TMPDIR=$work/tmp "$handheld" --headless --until 120 2>"$work/stderr.txt" &
    pid=$!
    # Up and running once it has said which stick it uses.
    for _ in $(seq 100); do
        grep -q "memory stick" "$work/stderr.txt" 2>/dev/null && break
        sleep 0.1
    done
    sleep 0.5
    kill -s "$sig" "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" = 130 ] || { echo "SIG$sig: status $status, not 130" >&2; cat "$work/stderr.txt" >&2; exit 1; }
    left=$(ls -A "$work/tmp")
    [ -z "$left" ] || { echo "SIG$sig: the temporary stick was left: $left" >&2; exit 1; }
    rm -rf "$work/tmp"
done
echo "SIGHUP, SIGTERM and SIGINT end the run with status 130 and remove the temporary stick"
