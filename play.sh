#!/bin/sh
# Install what is missing, build, and start BLIP in a window.
BLIP_TOP=$(cd "$(dirname "$0")" && pwd)
. "$BLIP_TOP/tools/setup.sh"
# shellcheck disable=SC2086
blip_install $BLIP_GAME_PACKAGES || exit 1
mkdir -p "$BLIP_TOP/build"
# The game and its data only: no tests, so no GoogleTest either.
BLIP_TARGETS=blip
blip_build "$BLIP_TOP/build" -DBLIP_TESTS=OFF || exit 1
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ]; then
    echo "There is no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)."
    echo "BLIP is built in build/game. To run it without a window, give it a script:"
    echo "    cd build/game && BLIP_SCRIPT=my-script.txt ./blip"
    echo "(README.md describes the script commands), or run ./test.sh."
    exit 1
fi
cd "$BLIP_TOP/build/game" && exec ./blip
