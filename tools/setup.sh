# Shared by play.sh and test.sh: make sure the packages the build needs are
# installed (installing them when run as root), then configure and build.
# Sourced, not run.

# What the game and its data need; the tests need the second list as well.
BLIP_GAME_PACKAGES="g++ cmake ninja-build pkg-config libsdl2-dev libpng-dev console-setup-linux"
# The fuzz targets test.sh builds need clang with libFuzzer and the sanitizer
# runtimes.
BLIP_TEST_PACKAGES="libgtest-dev libbenchmark-dev clang libclang-rt-14-dev"
# The window host is tested in a real X server with real key events.
BLIP_TEST_PACKAGES="$BLIP_TEST_PACKAGES xvfb xdotool"
# The key-to-photon measurement (bench/photon) presses keys through XTEST.
BLIP_TEST_PACKAGES="$BLIP_TEST_PACKAGES libxtst-dev"
# The browser build (web.sh) needs emscripten and Node.js; its tests drive
# Chromium through playwright-core from npm.
BLIP_WEB_PACKAGES="emscripten node-acorn nodejs"
BLIP_TEST_PACKAGES="$BLIP_TEST_PACKAGES $BLIP_WEB_PACKAGES npm chromium"

# blip_missing_packages PACKAGE...
blip_missing_packages() {
    missing=""
    for p in "$@"; do
        # Node.js builds of their own (as from NodeSource) carry npm inside
        # and conflict with Debian's npm package: the command is what counts.
        [ "$p" = npm ] && command -v npm >/dev/null 2>&1 && continue
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    echo "$missing"
}

# blip_install PACKAGE...
blip_install() {
    missing=$(blip_missing_packages "$@")
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" = 0 ]; then
        echo "Installing:$missing"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -q || return 1
        # shellcheck disable=SC2086
        apt-get install -y -q $missing || return 1
    else
        echo "BLIP needs these packages:$missing"
        echo "Install them with:"
        echo "    sudo apt-get install -y$missing"
        return 1
    fi
}

# blip_build DIR [cmake options...]; builds BLIP_TARGETS, or everything when
# that is empty.
blip_build() {
    dir=$1
    shift
    cmake -S "$BLIP_TOP" -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1 || {
        cat "$dir/configure.log"
        return 1
    }
    # shellcheck disable=SC2086
    ninja -C "$dir" $BLIP_TARGETS || return 1
}
