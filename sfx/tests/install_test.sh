#!/bin/sh
# Installs Sonelle from a configured build tree into a temporary prefix,
# then builds and runs a C program against it through find_package(Sonelle)
# and through pkg-config.
# Arguments: cmake build-dir consumer-source-dir generator cc cflags ldflags
set -eu
cmake=$1 build=$2 consumer=$3 generator=$4 cc=$5 cflags=$6 ldflags=$7

work=$(mktemp -d "${TMPDIR:-/tmp}/sonelle-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake" --install "$build" --component Sonelle --prefix "$prefix" >"$work/install.log"

echo "== find_package(Sonelle)"
"$cmake" -S "$consumer" -B "$work/build" -G "$generator" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >"$work/configure.log" \
    || { cat "$work/configure.log"; exit 1; }
"$cmake" --build "$work/build" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
"$work/build/consumer" "file=$work/a.wav"

echo "== pkg-config sonelle"
pcdir=$(dirname "$(find "$prefix" -name sonelle.pc)")
flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs --static sonelle)
echo "$flags"
case " $flags " in *" -lmikmod "*) ;; *) echo "no -lmikmod in pkg-config flags" >&2; exit 1 ;; esac
# shellcheck disable=SC2086 # flags are meant to split
"$cc" $cflags "$consumer/main.c" -o "$work/consumer-pc" $ldflags $flags
"$work/consumer-pc" "file=$work/b.wav"
