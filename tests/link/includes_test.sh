#!/bin/sh
# Which part of the handheld may include which. Arguments: the source tree and
# the rule to check:
#   front    the front ends see the handheld through platform/host/ (and the
#            button names in platform/include/): no file of theirs includes a
#            device, the board, the kernel, the loader, the system menu or a
#            library's own header;
#   devices  a device includes no outside library's header (platform/libs/):
#            what a device and a library both need lives in platform/host/;
#   state    the kernel's, the devices' and the loader's state include neither
#            the board (platform/machine/), the system calls
#            (platform/calls/) nor the system menu (platform/vsh/): those sit
#            above the state;
#   board    the board's public header (platform/machine/board.hpp) includes
#            no part's header (devices/, kernel/, loader/) and names the parts
#            only, so that a change to one device's header rebuilds only the
#            calls that include it;
#   core     the core (platform/machine/, but driver/) includes nothing of its
#            real-time driver (platform/machine/driver/), the target above it:
#            what it asks of the driver it asks through machine/pacing.hpp.
# The front, devices and state rules read only includes by a path relative to
# the file ("../libs/"): the build refuses the others ("libs/"), as each of
# these layers is a target whose include root holds only what it may include.
# The core rule reads every include of a folder driver/: the build refuses
# "machine/driver/...", but a path relative to a file of the core reaches it
# ("driver/inbox.hpp"). The board rule reads every include, as the calls'
# include root shows those parts to board.hpp. Tests are left out.
set -eu
root=$1
relative='^[[:space:]]*#[[:space:]]*include[[:space:]]*"\.\./([^">]*/)?'
case $2 in
front)
    dir=$root/platform/front
    pattern="${relative}(devices|machine|kernel|loader|vsh|libs|modules)/"
    advice="these front-end lines include a part of the handheld other than platform/host/ or platform/include/; give the front end what it needs through a header in platform/host/:"
    summary="include only the host interface and the API" ;;
devices)
    dir=$root/platform/devices
    pattern="${relative}libs/"
    advice="these devices include a library's header; move what both need to platform/host/:"
    summary="include no library's header" ;;
state)
    dir="$root/platform/devices $root/platform/kernel $root/platform/loader"
    pattern="${relative}(machine|calls|vsh)/"
    advice="these lines of the kernel's, a device's or the loader's state include the board, the calls or the system menu; give the state what it needs as a parameter or a member, and put what needs the board in platform/calls/ or platform/machine/:"
    summary="include neither the board, the calls nor the system menu" ;;
board)
    dir=$root/platform/machine/board.hpp
    pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*/)?(devices|kernel|loader)/'
    advice="the board's public header includes a part's header, so that every system call rebuilds when that part changes; declare the part by name (struct Audio;) in board.hpp and include its header in the calls that use it:"
    summary="names the parts without including their headers" ;;
core)
    dir=$root/platform/machine
    depth='-maxdepth 1'
    pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*/)?driver/'
    advice="these lines of the core include its real-time driver, which sits above it; ask the driver through Pacing (machine/pacing.hpp), which the driver implements:"
    summary="include nothing of the real-time driver" ;;
*)
    echo "unknown rule '$2': give front, devices, state, board or core" >&2
    exit 2 ;;
esac
# shellcheck disable=SC2086 # dir may name two folders; the tree's paths hold no spaces
sources=$(find $dir ${depth:-} -path '*/tests' -prune -o -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print)
if [ -z "$sources" ]; then
    echo "no source file under $dir: the check finds nothing to read; fix its path" >&2
    exit 1
fi
# shellcheck disable=SC2086 # the tree's paths hold no spaces
found=$(grep -HnE "$pattern" $sources || true)
if [ -n "$found" ]; then
    echo "$advice" >&2
    printf '%s\n' "$found" >&2
    exit 1
fi
echo "$(printf "%s" "$dir" | sed "s|$root/||g"): $(printf '%s\n' "$sources" | wc -l) files $summary"
