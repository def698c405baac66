#!/bin/sh
# check_links.sh on small objects made here, and on the build's own objects
# with one planted that uses a layer above it: what it must find, and what
# it must leave alone.
#   check_links_test.sh CXX PLATFORM_OBJECTS PROGRAM_OBJECTS   (lists, one object a line)
cxx=$1 platform_list=$2 program_list=$3
check=$(cd "$(dirname "$0")" && pwd)/check_links.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/blip-links-test-XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT INT TERM
failures=0

# object NAME PATH TEXT: compiles TEXT into $work/NAME/t.dir/PATH.o, as CMake
# lays out a target's objects.
object() {
    src="$work/$1/src/$2"
    obj="$work/$1/t.dir/$2.o"
    mkdir -p "$(dirname "$src")" "$(dirname "$obj")"
    printf '%b' "$3" >"$src"
    "$cxx" -std=c++20 -O0 -c -x c++ "$src" -o "$obj" || exit 2
    echo "$obj" >>"$work/$1/list"
}

# expect NAME STATUS STACK LIST [TEXT]: check_links.sh on the objects of
# LIST must end with STATUS, and name TEXT when it fails.
expect() {
    out=$("$check" "$3" "@$4" 2>&1)
    got=$?
    if [ "$got" -ne "$2" ] || { [ -n "$5" ] && ! echo "$out" | grep -qF "$5"; }; then
        echo "FAIL $1: status $got, expected $2${5:+ naming $5}"
        echo "$out"
        failures=$((failures + 1))
    else
        echo "ok   $1"
    fi
}

# The machine's rooms: the run may use DOS, DOS not the run.
object down platform/core/clock.cpp 'int clock_now() { return 1; }\n'
object down platform/dos/dos.cpp 'int clock_now();\nint dos_time() { return clock_now(); }\n'
object down platform/run/record.cpp 'int dos_time();\nint record_time() { return dos_time(); }\n'
expect downward 0 platform "$work/down/list"

object up platform/run/replay.cpp 'bool replaying() { return false; }\n'
object up platform/dos/dos.cpp 'bool replaying();\nbool confined() { return replaying(); }\n'
expect upward_by_hand 1 platform "$work/up/list" "platform/dos/ uses replaying()"

object macro platform/run/replay.cpp 'bool replaying() { return false; }\n'
object macro platform/devices/vga.cpp '#define ASK(f) bool f(); bool ask() { return f(); }\nASK(replaying)\n'
expect upward_through_a_macro 1 platform "$work/macro/list" "uses replaying()"

# An inline function emitted in several rooms is the lower room's too.
object inline platform/core/a.cpp 'inline int twice(int x) { return 2 * x; }\nint (*keep_a)(int) = twice;\n'
object inline platform/run/b.cpp 'inline int twice(int x) { return 2 * x; }\nint (*keep_b)(int) = twice;\n'
object inline platform/core/c.cpp 'int twice(int);\nint four() { return twice(2); }\n'
expect inline_in_two_rooms 0 platform "$work/inline/list"

object stray platform/core/a.cpp 'int a() { return 1; }\n'
object stray platform/attic/b.cpp 'int a();\nint b() { return a(); }\n'
expect object_in_no_room 1 platform "$work/stray/list" "in no folder"

# The program's folders: beside is refused as much as above.
object beside image/lcr.cpp 'void mixer_play() {}\n'
object beside sound/pbdig.cpp 'void mixer_play();\nvoid pbdig_go() { mixer_play(); }\n'
expect program_beside 1 program "$work/beside/list" "sound/ uses mixer_play()"

# The build's own objects pass (the links_platform and links_program tests);
# with one planted object that calls the run from the core, or the game
# from the video folder, they do not.
cp "$platform_list" "$work/platform_planted"
object plant platform/core/planted.cpp 'void input_step();\nvoid planted() { input_step(); }\n'
cat "$work/plant/list" >>"$work/platform_planted"
expect platform_planted 1 platform "$work/platform_planted" "platform/core/ uses input_step() from platform/run/"
cp "$program_list" "$work/program_planted"
object plant_program video/planted.cpp 'void game_startup();\nvoid planted() { game_startup(); }\n'
cat "$work/plant_program/list" >>"$work/program_planted"
expect program_planted 1 program "$work/program_planted" "video/ uses game_startup() from game/"

exit $((failures > 0))
