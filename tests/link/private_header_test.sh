#!/bin/sh
# The board's private headers (platform/machine/core.hpp, the core's run
# control, and board_record.hpp, the Board record whole) are included only by
# the board's own files in platform/machine/ and its real-time driver's
# (platform/machine/driver/), and the driver's own (driver/driver.hpp, the
# Machine's inside) only by the driver; the system calls and the system menu
# use board.hpp, tests and tools the Machine's public calls.
# Argument: the source tree.
set -eu
root=$1
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*/)?'
# Each rule: the headers' pattern, their names, the folder that alone may
# include them, and what to do instead.
check() {
    pattern="${include}($1)\.hpp[\">]"
    files=$(grep -rlE --include='*.c' --include='*.h' --include='*.cpp' --include='*.hpp' \
        --exclude-dir=build --exclude-dir=.git "$pattern" "$root") || true
    inside=$(printf '%s\n' "$files" | grep -c "^$root/$3/" || true)
    outside=$(printf '%s\n' "$files" | grep -v "^$root/$3/" | grep . || true)
    if [ "$inside" -eq 0 ]; then
        echo "no file in $root/$3/ includes $2: the check's pattern finds nothing; fix it" >&2
        exit 1
    fi
    if [ -n "$outside" ]; then
        echo "these files include $2, private to $3/; $4:" >&2
        printf '%s\n' "$outside" >&2
        exit 1
    fi
    echo "$2: included by $inside files, all in $3/"
}
check 'core|board_record' "core.hpp or board_record.hpp" platform/machine \
    "use machine/board.hpp or the Machine's public calls"
check driver "driver.hpp" platform/machine/driver \
    "the core asks its driver through Pacing (machine/pacing.hpp); anything else uses the Machine's public calls"
