#!/bin/sh
# run.sh TARGET SECONDS DIR...: every input in the DIRs once, then SECONDS of
# fuzzing from them. New inputs go to a scratch folder, removed afterwards.
# The targets work in a folder of their own, so every path is made absolute.
target=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
seconds=$2
shift 2
dirs=""
for d in "$@"; do
    [ -d "$d" ] && dirs="$dirs $(cd "$d" && pwd)"
done
# The targets write a file or two for every input: memory is faster than a disk.
base=${TMPDIR:-/tmp}
[ -z "$TMPDIR" ] && [ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
scratch=$(mktemp -d "$base/blip-fuzz-run.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir "$scratch/new"
export TMPDIR="$scratch"
opts="-close_fd_mask=1 -timeout=20 -rss_limit_mb=2048 -artifact_prefix=$scratch/ -print_final_stats=1"
fail() {
    for a in "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* "$scratch"/oom-*; do
        [ -f "$a" ] || continue
        echo "== $a (hex):"
        od -A d -t x1 "$a" | head -40
    done
    exit 1
}
echo "== $(basename "$target"): every input once"
# shellcheck disable=SC2086
"$target" $opts -runs=0 $dirs || fail
echo "== $(basename "$target"): $seconds s of fuzzing"
# shellcheck disable=SC2086
"$target" $opts -max_total_time="$seconds" "$scratch/new" $dirs || fail
