#!/bin/sh
# Which part of the handheld may include which. Arguments: the source tree and
# the rule to check:
#   front    the front ends see the handheld through platform/host/ (and the
#            button names in platform/include/): no file of theirs includes a
#            device, the board, the kernel, the loader, the system menu or a
#            library's own header;
#   devices  a device includes no outside library's header (platform/libs/):
#            what a device and a library both need lives in platform/host/;
#   state    the kernel's and the devices' state include neither the board
#            (platform/machine/) nor the system calls (platform/calls/): the
#            calls sit above the state, in platform/calls/.
# Each rule reads only includes by a path relative to the file ("../libs/"):
# the build refuses the others ("libs/"), as each of these layers is a target
# whose include root holds only what it may include. Tests are left out.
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
    dir="$root/platform/devices $root/platform/kernel"
    pattern="${relative}(machine|calls)/"
    advice="these lines of the kernel's or a device's state include the board or the calls; put what needs the board in platform/calls/:"
    summary="include neither the board nor the calls" ;;
*)
    echo "unknown rule '$2': give front, devices or state" >&2
    exit 2 ;;
esac
# shellcheck disable=SC2086 # dir may name two folders; the tree's paths hold no spaces
sources=$(find $dir -path '*/tests' -prune -o -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print)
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
