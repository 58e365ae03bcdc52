#!/bin/sh
# The board's private headers (platform/machine/machine_impl.hpp, the run
# control, and board_record.hpp, the Board record whole) are included only by
# the board's own files in platform/machine/; the system calls and the system
# menu use board.hpp, tests and tools the Machine's public calls.
# Argument: the source tree.
set -eu
root=$1
pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*/)?(machine_impl|board_record)\.hpp[">]'
files=$(grep -rlE --include='*.c' --include='*.h' --include='*.cpp' --include='*.hpp' \
    --exclude-dir=build --exclude-dir=.git "$pattern" "$root") || true
inside=$(printf '%s\n' "$files" | grep -c "^$root/platform/machine/" || true)
outside=$(printf '%s\n' "$files" | grep -v "^$root/platform/machine/" | grep . || true)
if [ "$inside" -eq 0 ]; then
    echo "no file in $root/platform/machine/ includes machine_impl.hpp or board_record.hpp: the check's pattern finds nothing; fix it" >&2
    exit 1
fi
if [ -n "$outside" ]; then
    echo "these files include the board's private header machine_impl.hpp or board_record.hpp; use machine/board.hpp or the Machine's public calls:" >&2
    printf '%s\n' "$outside" >&2
    exit 1
fi
echo "machine_impl.hpp, board_record.hpp: included by $inside files, all in platform/machine/"
