#!/bin/sh
# Install what is missing, build, and run every test: once in a normal build
# (warnings are errors) and once under AddressSanitizer and
# UndefinedBehaviorSanitizer (leaks checked too); then every fuzz target over
# its corpus and for a few seconds (clang with libFuzzer).
BLIP_TOP=$(cd "$(dirname "$0")" && pwd)
. "$BLIP_TOP/tools/setup.sh"
# shellcheck disable=SC2086
blip_install $BLIP_GAME_PACKAGES $BLIP_TEST_PACKAGES || exit 1
jobs=$(nproc 2>/dev/null || echo 2)
status=0
for variant in build build-asan; do
    dir="$BLIP_TOP/$variant"
    mkdir -p "$dir"
    opts="-DBLIP_TESTS=ON -DBLIP_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo"
    [ "$variant" = build-asan ] && opts="$opts -DBLIP_SANITIZE=ON"
    echo "== $variant"
    # shellcheck disable=SC2086
    blip_build "$dir" $opts || exit 1
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=1
done
echo "== build-web"
"$BLIP_TOP/tests/web/run.sh" "$BLIP_TOP/build" || status=1
echo "== build-fuzz"
dir="$BLIP_TOP/build-fuzz"
mkdir -p "$dir"
CC=clang CXX=clang++ cmake -S "$BLIP_TOP" -B "$dir" -G Ninja -DBLIP_FUZZ=ON -DBLIP_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
ninja -C "$dir" fuzz || exit 1
UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir "$dir" -L fuzz --output-on-failure -j "$jobs" || status=1
exit $status
