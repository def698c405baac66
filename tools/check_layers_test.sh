#!/bin/sh
# check_layers.sh on small trees: what it must find, and what it must leave
# alone (comments, system headers, the machine's headers).
check=$(cd "$(dirname "$0")" && pwd)/check_layers.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/blip-layers-XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT INT TERM
failures=0

# case_of NAME FILE TEXT EXPECT: a small tree of program folders where FILE
# holds TEXT; check_layers.sh must end with EXPECT (0 clean, 1 a finding).
case_of() {
    name=$1 file=$2 text=$3 expect=$4
    tree="$work/$name"
    mkdir -p "$tree/input" "$tree/video" "$tree/image" "$tree/sound" "$tree/game"
    printf '#pragma once\n' >"$tree/input/keyboard.h"
    printf '#include "input/keyboard.h"\n#include <cstdint>\n' >"$tree/video/modes.cpp"
    printf '%b' "$text" >"$tree/$file"
    out=$("$check" "$tree" input video image sound game 2>&1)
    got=$?
    if [ "$got" -ne "$expect" ]; then
        echo "FAIL $name: status $got, expected $expect"
        echo "$out"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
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
