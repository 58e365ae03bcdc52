#!/bin/sh
# The window library (SDL) is loaded by the launcher built with the SDL front
# end and by nothing else: not by the guest modules, not by the tests of the
# handheld's core. ldd lists every shared object a file loads, its libraries'
# libraries included.
# Arguments: with|without launcher -- file...
set -eu
expect=$1 launcher=$2
shift 2
[ "$1" = -- ] && shift

loads_sdl() {
    out=$(ldd "$1" 2>&1) || { echo "ldd could not read $1: $out" >&2; exit 1; }
    printf '%s\n' "$out" | grep -q 'libSDL2'
}

status=0
if loads_sdl "$launcher"; then launcher_sdl=with; else launcher_sdl=without; fi
if [ "$launcher_sdl" != "$expect" ]; then
    echo "$(basename "$launcher") is built $expect the SDL front end but loads $launcher_sdl SDL" >&2
    status=1
fi
for file; do
    if loads_sdl "$file"; then
        echo "$(basename "$file") loads SDL:" >&2
        ldd "$file" | grep 'libSDL2' >&2
        status=1
    fi
done
[ $status = 0 ] && echo "SDL: launcher $launcher_sdl; none of the $# others"
exit $status
