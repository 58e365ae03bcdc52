#!/bin/sh
# A program that calls exit(), _exit(), _Exit() or quick_exit(), from a thread
# or from a constructor while it is loaded, ends the run with status 3 and a
# message naming the call, and the temporary memory stick is removed. The
# launcher runs from an install-like tree whose image holds that program as
# Vigilo's EBOOT.prx, so that it makes its temporary stick from it.
# Arguments: handheld program, the program module, the image's flash0,
# the image's path relative to the launcher's folder
set -eu
handheld=$1 program=$2 flash0=$3 image=$4

work=$(mktemp -d "${TMPDIR:-/tmp}/vigilo-exit-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/bin/$image/ms0/PSP/GAME/Vigilo"
cp "$handheld" "$work/bin/handheld"
cp "$program" "$work/bin/$image/ms0/PSP/GAME/Vigilo/EBOOT.prx"
ln -s "$flash0" "$work/bin/$image/flash0"
ms0=$(cd "$work/bin/$image/ms0" && pwd -P)

for call in exit _exit _Exit quick_exit load; do
    mkdir "$work/tmp"
    status=0
    EXIT_PROGRAM_CALL=$call TMPDIR=$work/tmp "$work/bin/handheld" --headless --virtual --until 60 \
        --audio-out "$work/sound.wav" 2>"$work/stderr.txt" || status=$?
    fail() { echo "$call: $1" >&2; cat "$work/stderr.txt" >&2; exit 1; }
    grep -qF "fresh copy of $ms0," "$work/stderr.txt" || fail "the test's image was not used"
    [ "$status" = 3 ] || fail "status $status, not 3"
    name=$call
    [ "$call" = load ] && name=exit
    module='the module "ExitProgram"'
    [ "$call" = load ] && module="the module ms0:/PSP/GAME/Vigilo/EBOOT.prx"
    grep -q "$module (thread \"[^\"]*\") called $name(7)[^;]*; the run ends (status 3)" \
        "$work/stderr.txt" || fail "no message naming the module and the call"
    [ "$call" = load ] || grep -q "(thread \"quitter\") called $name(7)" "$work/stderr.txt" ||
        fail "the message does not name the thread"
    left=$(ls -A "$work/tmp")
    [ -z "$left" ] || fail "the temporary stick was left: $left"
    # The second of sound before a thread's call was captured whole: the RIFF
    # size is set, as the capture is completed, to the file's size less 8.
    if [ "$call" != load ]; then
        size=$(wc -c <"$work/sound.wav")
        riff=$(od -An -tu4 -j4 -N4 "$work/sound.wav" | tr -d ' ')
        [ "$riff" = $((size - 8)) ] || fail "the sound capture was not completed (RIFF size $riff, file $size bytes)"
    fi
    rm -rf "$work/tmp" "$work/sound.wav"
done
echo "exit, _exit, _Exit and quick_exit from a thread, and exit while loading, end the run with status 3"
