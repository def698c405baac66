#!/bin/sh
# The layer rule at the link: an object may use symbols defined in its own
# folder and in folders lower down, never in a folder beside it or above
# it. What the compiler was shown does not matter here (a macro include, a
# relative path, a declaration written by hand): what an object needs is what
# nm says it needs.
#
#   check_links.sh [--graph] STACK OBJECT...
#
# STACK: program or platform, a stack of tools/layers.txt (BLIP_LAYERS names
# another file). OBJECT: an object file, or @FILE for a file that lists
# object files, one a line. An object's folder is read from its path below
# the target's folder, as CMake lays them out (CMakeFiles/TARGET.dir/FOLDER/
# file.cpp.o); the longest folder of the stack that starts that path is the
# object's. An object in no folder of the stack is an error. Symbols defined
# in none of the objects (the C and C++ runtime, the machine for the
# program) are not this check's business.
#
# --graph: print, for every pair of folders, how many symbols one uses from
# the other ("FROM -> TO COUNT", upward pairs marked), then check as usual.
graph=0
if [ "$1" = "--graph" ]; then
    graph=1
    shift
fi
[ $# -ge 2 ] || { echo "usage: $0 [--graph] STACK OBJECT..."; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
layers_file=${BLIP_LAYERS:-$here/layers.txt}
[ -r "$layers_file" ] || { echo "no stack file $layers_file"; exit 2; }
# The stack as "lowest,next,...", folders on one level separated by spaces.
layers=$(awk -v want="[$1]" '
    /^#/ || /^[ \t]*$/ { next }
    /^\[/ { on = ($1 == want); next }
    on { printf "%s%s", (n++ ? "," : ""), $0 }
' "$layers_file")
[ -n "$layers" ] || { echo "no stack [$1] in $layers_file"; exit 2; }
shift
tmp=$(mktemp -d "${TMPDIR:-/tmp}/blip-links-XXXXXX") || exit 2
trap 'rm -rf "$tmp"' EXIT INT TERM

for a in "$@"; do
    case "$a" in
        @*) [ -r "${a#@}" ] || { echo "no list ${a#@}"; exit 2; }; grep -v '^$' "${a#@}" ;;
        *) echo "$a" ;;
    esac
done >"$tmp/objects" || exit 2
count=$(wc -l <"$tmp/objects")
[ "$count" -gt 0 ] || { echo "no objects"; exit 2; }
# One line per object: its path, then nm's lines for it.
while read -r o; do
    [ -r "$o" ] || { echo "no object $o" >&2; exit 2; }
    echo "@ $o"
    nm -C "$o" || exit 2
done <"$tmp/objects" >"$tmp/nm" || exit 2

awk -v layers="$layers" -v graph="$graph" '
BEGIN {
    nl = split(layers, lv, ",")
    for (i = 1; i <= nl; ++i) {
        nf = split(lv[i], fs, " ")
        for (j = 1; j <= nf; ++j) { level[fs[j]] = i; folders[++nfolders] = fs[j] }
    }
    bad = 0
}
# The folder of an object: its path after the target folder, matched against
# the longest folder name of the layers.
function folder_of(path,   rel, k, best, f) {
    rel = path
    k = index(rel, ".dir/")
    while (k > 0) { rel = substr(rel, k + 5); k = index(rel, ".dir/") }
    while (substr(rel, 1, 2) == "./") rel = substr(rel, 3)
    best = ""
    for (k = 1; k <= nfolders; ++k) {
        f = folders[k]
        if ((rel == f || index(rel, f "/") == 1) && length(f) > length(best)) best = f
    }
    return best
}
/^@ / {
    obj = substr($0, 3)
    cur = folder_of(obj)
    if (cur == "") {
        printf "0 %s: an object in no folder of the layers\n", obj
        bad = 1
    }
    next
}
cur == "" { next }
# nm -C: "ADDRESS TYPE NAME" for a definition, "         U NAME" for a use.
{
    if (match($0, /^ *[Uw] /)) {
        name = substr($0, RLENGTH + 1)
        uses[cur SUBSEP name] = obj
        next
    }
    if (!match($0, /^[0-9a-fA-F]+ [A-Za-z] /)) next
    type = substr($0, RLENGTH - 1, 1)
    if (type !~ /[TDBRVWuGSi]/) next  # lower case t, d, b, r: local to the object
    name = substr($0, RLENGTH + 1)
    defined[name] = defined[name] " " cur
}
END {
    for (key in uses) {
        split(key, ku, SUBSEP)
        user = ku[1]; name = ku[2]
        if (!(name in defined)) continue
        # A symbol defined in several folders (an inline function, a
        # template) is fine when one of them is the user or below it.
        n = split(defined[name], ds, " ")
        own = 0; below = ""; worst = ""
        for (i = 1; i <= n; ++i) {
            d = ds[i]
            if (d == user) own = 1
            else if (level[d] < level[user]) { if (below == "" || level[d] > level[below]) below = d }
            else if (worst == "") worst = d
        }
        if (own) continue
        if (below != "") {
            if (graph) pair[user " -> " below]++
            continue
        }
        if (graph) pair[user " -> " worst]++
        upward[worst] = 1
        how = level[worst] == level[user] ? "beside it" : "above it"
        printf "2 %s/ uses %s from %s/, which is %s (%s)\n", user, name, worst, how, uses[key]
        bad = 1
    }
    if (graph) {
        for (p in pair) {
            split(p, pp, " -> ")
            how = level[pp[2]] > level[pp[1]] ? "  upward" : level[pp[2]] == level[pp[1]] ? "  beside" : ""
            printf "1   %-18s -> %-18s %4d%s\n", pp[1], pp[2], pair[p], how
        }
    }
    exit bad
}
' "$tmp/nm" >"$tmp/out"
status=$?
sort "$tmp/out" | cut -c3-
if [ $status -eq 0 ]; then
    echo "links: $count objects use symbols only from their own folder and the folders below it"
else
    echo "symbols used against the stack (lowest first: $(echo "$layers" | sed 's/,/ < /g'))"
fi
exit $status
