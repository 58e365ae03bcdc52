#!/bin/sh
# A device (platform/devices/, its tests aside) includes no outside library's
# header (platform/libs/): what a device and a library both need lives in
# platform/host/.
# Argument: the source tree.
set -eu
root=$1
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]'
sources=$(find "$root/platform/devices" -path "$root/platform/devices/tests" -prune -o \
    -type f \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' \) -print)
if [ -z "$sources" ]; then
    echo "no sources found in $root/platform/devices: check the source tree's path" >&2
    exit 1
fi
# shellcheck disable=SC2086 # the tree's paths hold no spaces
found=$(grep -HE "${include}([^\">]*/)?libs/" $sources || true)
if [ -n "$found" ]; then
    echo "these devices include a library's header; move what both need to platform/host/:" >&2
    printf '%s\n' "$found" >&2
    exit 1
fi
echo "platform/devices: $(printf '%s\n' "$sources" | wc -l) files, none includes a library's header"
