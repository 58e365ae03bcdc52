#!/usr/bin/env bash
# Runs every fuzz target for a bounded time and keeps what it finds.
# Usage: fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET] [TARGET...]
#
# Each target starts from its seeds (fuzz/seeds/<target>/), its kept crash
# inputs and the corpus it grew in earlier runs (BUILD_DIR/fuzz/corpus/).
# An input that crashes or breaks a target's check is copied into
# tests/fuzz-regressions/<target>/, where the replay test of the ordinary
# build runs it from then on. Exit status 1 when anything was found.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS] [TARGET...]}
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(png wav mp3 alarm_file_app alarm_file_plugin storage_path script)

found=0
for t in "${targets[@]}"; do
    exe=$build/fuzz/fuzz_$t
    [ -x "$exe" ] || { echo "fuzz/run.sh: $exe is missing; build it with: make fuzz" >&2; exit 2; }
    corpus=$build/fuzz/corpus/$t
    artifacts=$build/fuzz/artifacts/$t
    kept=tests/fuzz-regressions/$t
    mkdir -p "$corpus" "$artifacts"
    rm -f "$artifacts"/*
    dirs=("$corpus" "fuzz/seeds/$t")
    [ -d "$kept" ] && dirs+=("$kept")
    command=("$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
             -artifact_prefix="$artifacts/" "${dirs[@]}")
    echo "command: ${command[*]}"
    "${command[@]}" >"$build/fuzz/$t.log" 2>&1
    status=$?
    runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$build/fuzz/$t.log")
    cov=$(grep -o 'cov: [0-9]*' "$build/fuzz/$t.log" | tail -1)
    new=0
    for f in "$artifacts"/*; do
        [ -e "$f" ] || continue
        mkdir -p "$kept"
        cp "$f" "$kept/$(basename "$f")"
        new=$((new + 1))
    done
    if [ "$new" -gt 0 ] || [ "$status" -ne 0 ]; then
        found=1
        echo "fuzz: $t: FOUND $new input(s) in ${seconds} s (status $status), kept in $kept/; see $build/fuzz/$t.log"
        grep -m3 -E 'ERROR: |fuzz check failed|runtime error' "$build/fuzz/$t.log" | sed 's/^/    /'
    else
        echo "fuzz: $t: nothing found in ${seconds} s, ${runs:-?} inputs run, ${cov:-cov: ?} edges"
    fi
done
exit $found
