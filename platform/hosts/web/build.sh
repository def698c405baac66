#!/bin/sh
# Builds the browser build into DIR (default build-web/ of the source tree):
# DIR/site/ (the page) and DIR/blip_node.js (the headless host for Node.js).
# The data files come from the native build whose game/ folder is NATIVE_GAME.
#   platform/hosts/web/build.sh NATIVE_GAME [DIR]
top=$(cd "$(dirname "$0")/../../.." && pwd)
native=$1
dir=${2:-$top/build-web}
[ -n "$native" ] || { echo "usage: $0 NATIVE_GAME [DIR]" >&2; exit 2; }
native=$(cd "$native" && pwd) || exit 1
mkdir -p "$dir"
# emscripten's optimizer needs Debian's acorn; emcmake would run tools
# under Node.js with a flag Node.js no longer knows, so the toolchain file
# is named directly, and the fetch that Node.js has now is kept out of
# the way of emscripten's loader.
export NODE_PATH=/usr/share/nodejs
cmake -S "$top" -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake \
    "-DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/node;--no-experimental-fetch" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-O2 -DBLIP_WERROR=ON \
    -DBLIP_NATIVE_GAME="$native" >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
ninja -C "$dir" site blip_node
