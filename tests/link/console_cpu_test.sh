#!/bin/sh
# The guest code compiles for the handheld's own CPU, a little-endian MIPS
# (Allegrex, MIPS II with a single-precision FPU), with the console headers
# only: Vigilo (app/), the wake-alarm plugin (plugin/), what they share
# (common/) and the kernel alarm library (platform/modules/noxmod/). Syntax
# only: nothing is linked. Arguments: compiler source-dir
set -u
cxx=$1 src=$2

if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "$cxx: not found; install Debian's MIPS cross compiler: apt-get install g++-mipsel-linux-gnu (make deps does)" >&2
    exit 1
fi

status=0 count=0
for file in "$src"/app/*.cpp "$src"/plugin/*.cpp "$src"/common/*.cpp "$src"/platform/modules/noxmod/*.cpp; do
    [ -e "$file" ] || continue
    count=$((count + 1))
    if ! "$cxx" -std=c++20 -march=mips2 -mabi=eabi -mno-abicalls -fno-pic -msingle-float -G0 -fsyntax-only \
        -Wall -Wextra -Wno-unused-parameter \
        -I"$src/platform/include" -I"$src/common" -I"$src/app" -I"$src/plugin" "$file"; then
        echo "${file#"$src"/}: does not compile for the handheld's CPU (errors above)" >&2
        status=1
    fi
done
if [ "$count" -lt 10 ]; then
    echo "only $count guest sources found under $src: check the source directory" >&2
    exit 1
fi
echo "$count guest sources checked with $cxx"
exit $status
