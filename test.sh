#!/bin/sh
# Install what is missing, build, and run every test: once in a normal build
# (warnings are errors) and once under AddressSanitizer and
# UndefinedBehaviorSanitizer.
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
    ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir "$dir" --output-on-failure -j "$jobs" || status=1
done
exit $status
