#!/bin/sh
# check_layers.sh on small trees: what it must find, and what it must leave
# alone (comments, system headers, the machine's headers), in the program's
# folders and in the machine's rooms.
check=$(cd "$(dirname "$0")" && pwd)/check_layers.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/blip-layers-XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT INT TERM
failures=0

# run_case NAME FILE TEXT EXPECT FOLDER...: FILE of the tree NAME holds
# TEXT; check_layers.sh with the program's FOLDERs must end with EXPECT (0
# clean, 1 a finding).
run_case() {
    name=$1 file=$2 text=$3 expect=$4
    shift 4
    mkdir -p "$(dirname "$tree/$file")"
    printf '%b' "$text" >"$tree/$file"
    out=$("$check" "$tree" "$@" 2>&1)
    got=$?
    if [ "$got" -ne "$expect" ]; then
        echo "FAIL $name: status $got, expected $expect"
        echo "$out"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

# case_of NAME FILE TEXT EXPECT: a small tree of program folders.
case_of() {
    tree="$work/$1"
    mkdir -p "$tree/input" "$tree/video" "$tree/image" "$tree/sound" "$tree/game"
    printf '#pragma once\n' >"$tree/input/keyboard.h"
    printf '#include "input/keyboard.h"\n#include <cstdint>\n' >"$tree/video/modes.cpp"
    run_case "$@" input video image sound game
}

case_of downward game/draw.cpp '#include "video/modes.h"\n#include "input/keyboard.h"\n' 0
case_of machine_and_system image/lcr.cpp '#include "platform/pc.h"\n#include <cstring>\n#include "lcr.h"\n' 0
case_of upward video/modes.cpp '#include "game/draw.h"\n' 1
case_of upward_spaced video/modes.cpp '  #  include   "game/draw.h"\n' 1
case_of upward_angle video/modes.cpp '#include <game/draw.h>\n' 1
case_of upward_relative video/modes.cpp '#include "../game/draw.h"\n' 1
case_of upward_in_other_file video/vesa.inc '#include "game/settings.h"\n' 1
case_of beside image/lcr.cpp '#include "sound/mixer.h"\n' 1
case_of outside game/draw.cpp '#include "tests/e2e.h"\n' 1
case_of line_comment video/modes.cpp '// #include "game/draw.h"\nint x; // #include "game/draw.h"\n' 0
case_of block_comment video/modes.cpp '/* once\n#include "game/draw.h"\n*/ int x;\n' 0
case_of after_block_comment video/modes.cpp '/* a */ #include "game/draw.h"\n' 1
case_of in_a_string video/modes.cpp 'const char* s = "/* not a comment";\n#include "game/draw.h"\n' 1
# Paths that could name any file are refused, wherever they point.
case_of relative_downward game/draw.cpp '#include "../input/keyboard.h"\n' 1
case_of relative_inside game/draw.cpp '#include "./sub/../draw.h"\n' 1
case_of through_a_macro video/modes.cpp '#define DRAW "game/draw.h"\n#include DRAW\n' 1
case_of include_next video/modes.cpp '#include_next <cstdint>\n' 1
case_of continued video/modes.cpp '#include \\\n  "game/draw.h"\n' 1
case_of continued_downward game/draw.cpp '#include \\\n  "input/keyboard.h"\n' 0

# platform_case NAME FILE TEXT EXPECT: a small tree of the machine's rooms.
platform_case() {
    tree="$work/$1"
    mkdir -p "$tree/input" "$tree/platform/include/platform" "$tree/platform/core"
    printf '#pragma once\n' >"$tree/platform/include/platform/pc.h"
    printf '#pragma once\n#include "platform/pc.h"\n' >"$tree/platform/core/machine.h"
    run_case "$@" input
}

platform_case machine_downward platform/dos/dos.cpp '#include "platform/core/machine.h"\n#include "platform/pc.h"\n#include <sys/stat.h>\n' 0
platform_case run_on_the_machine platform/run/input.cpp '#include "platform/devices/kbc.h"\n#include "platform/dos/ems.h"\n' 0
platform_case window_host platform/hosts/window/video.cpp '#include "platform/run/replay.h"\n#include <SDL2/SDL.h>\n' 0
platform_case core_on_the_run platform/core/machine.cpp '#include "platform/run/replay.h"\n' 1
platform_case device_on_dos platform/devices/vga.cpp '#include "platform/dos/format.h"\n' 1
platform_case run_on_a_host platform/run/session.cpp '#include "platform/hosts/window/window.h"\n' 1
platform_case machine_on_the_program platform/dos/dos.cpp '#include "input/keyboard.h"\n' 1
platform_case machine_relative platform/core/cpu.cpp '#include "../devices/pic.h"\n' 1
platform_case unplaced_room platform/extra/thing.cpp '#include "platform/core/machine.h"\n' 1

# A program folder that is not in the stack.
tree="$work/unplaced"
mkdir -p "$tree/input" "$tree/net"
printf '#include "input/keyboard.h"\n' >"$tree/net/peer.cpp"
if "$check" "$tree" input net >/dev/null 2>&1; then
    echo "FAIL unplaced: a folder outside the stack passed"
    failures=$((failures + 1))
else
    echo "ok   unplaced"
fi

exit $((failures > 0))
