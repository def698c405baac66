# Shared by play.sh and test.sh: make sure the packages the build needs are
# installed (installing them when run as root), then configure and build.
# Sourced, not run: sets BLIP_BUILD_DIR.

BLIP_PACKAGES="g++ cmake ninja-build pkg-config libsdl2-dev libpng-dev libgtest-dev libbenchmark-dev console-setup-linux xvfb xdotool"

blip_missing_packages() {
    missing=""
    for p in $BLIP_PACKAGES; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    echo "$missing"
}

blip_install() {
    missing=$(blip_missing_packages)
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

# blip_build DIR [cmake options...]
blip_build() {
    dir=$1
    shift
    cmake -S "$BLIP_TOP" -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1 || {
        cat "$dir/configure.log"
        return 1
    }
    ninja -C "$dir" || return 1
}
