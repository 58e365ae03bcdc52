#!/bin/sh
# The front ends see the handheld through platform/host/ (and the button
# names in platform/include/): no file of theirs, tests aside, includes a
# device, the board, the kernel, the loader, the system menu or a library's
# own header.
# Argument: the source tree.
set -eu
root=$1
front=$root/platform/front
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*/)?(devices|machine|kernel|loader|vsh|libs|modules)/'
sources=$(find "$front" -path '*/tests' -prune -o \( -name '*.cpp' -o -name '*.hpp' \) -print)
if [ -z "$sources" ]; then
    echo "no source file under $front: the check finds nothing to read; fix its path" >&2
    exit 1
fi
inside=$(grep -HnE "$pattern" $sources || true)
if [ -n "$inside" ]; then
    echo "these front-end lines include a part of the handheld other than platform/host/ or platform/include/;" >&2
    echo "give the front end what it needs through a header in platform/host/:" >&2
    printf '%s\n' "$inside" >&2
    exit 1
fi
echo "front ends: $(printf '%s\n' "$sources" | wc -l) files include only the host interface and the API"
