#!/bin/sh
# The program's folders form a stack, and so do the machine's rooms in
# platform/ (tools/layers.txt): a file may include headers of its own folder
# and of folders lower down, never of a folder beside it or above it, so
# that no two folders depend on each other in a circle. The program may
# include the machine's headers (platform/); which of them the compiler's
# include root and the program_links test say. The machine includes nothing
# of the program.
#
# Every include names its header by a plain path from the source root: an
# include through a macro, #include_next and a path with ".." are refused,
# since they could name any file. A line continued with a backslash counts
# as one line; lines in comments do not count. What slips past the
# preprocessor (a declaration written by hand) the link check catches
# (check_links.sh).
#
#   check_layers.sh SOURCE_DIR FOLDER...   (the program's folders, as built;
#                                           platform/ is checked when there)

here=$(cd "$(dirname "$0")" && pwd)
layers_file=${BLIP_LAYERS:-$here/layers.txt}
top=$1
shift
cd "$top" || exit 2
[ -r "$layers_file" ] || { echo "no stack file $layers_file"; exit 2; }

# "folder=level" pairs of one stack of the layers file.
stack_map() {
    awk -v want="[$1]" '
        /^#/ || /^[ \t]*$/ { next }
        /^\[/ { on = ($1 == want); next }
        on { for (i = 1; i <= NF; ++i) printf "%s=%d ", $i, level; ++level }
    ' "$layers_file"
}
stack_text() {
    awk -v want="[$1]" '
        /^#/ || /^[ \t]*$/ { next }
        /^\[/ { on = ($1 == want); next }
        on { printf "%s%s", (n++ ? " < " : ""), $0 }
    ' "$layers_file"
}
program_map=$(stack_map program)
platform_map=$(stack_map platform)
status=0
for d in "$@"; do
    case " $program_map" in
        *" $d="*) ;;
        *) echo "$d/: a program folder with no place in the stack (add it to $layers_file)"; status=1 ;;
    esac
done
# The program's view of the machine: headers under platform/include.
api=$( [ -d platform/include ] && cd platform/include && find . -type f | sed 's|^\./||' | tr '\n' ' ')

# check FILE MODE OWN: MODE is program or platform, OWN the file's folder.
check() {
    awk -v own="$3" -v mode="$2" -v file="$1" -v pmap="$program_map" -v mmap="$platform_map" -v api=" $api" '
    BEGIN {
        n = split(pmap, pairs, " ")
        for (i = 1; i <= n; ++i) { split(pairs[i], kv, "="); plevel[kv[1]] = kv[2] + 0 }
        n = split(mmap, pairs, " ")
        for (i = 1; i <= n; ++i) { split(pairs[i], kv, "="); mlevel[kv[1]] = kv[2] + 0 }
        incomment = 0; held = ""
    }
    # The line without its comments; string and character literals kept.
    function code(line,   out, i, n, c, q) {
        out = ""; n = length(line); i = 1
        while (i <= n) {
            if (incomment) {
                if (substr(line, i, 2) == "*/") { incomment = 0; i += 2 } else ++i
                continue
            }
            c = substr(line, i, 1)
            if (substr(line, i, 2) == "/*") { incomment = 1; i += 2; out = out " "; continue }
            if (substr(line, i, 2) == "//") break
            if (c == "\"" || c == "\047") {
                q = c; out = out c; ++i
                while (i <= n) {
                    c = substr(line, i, 1); out = out c; ++i
                    if (c == "\\") { out = out substr(line, i, 1); ++i; continue }
                    if (c == q) break
                }
                continue
            }
            out = out c; ++i
        }
        return out
    }
    # The machine folder a header of the machine is in: the longest folder
    # of the stack its path starts with ("" for none).
    function machine_folder(path,   f, best) {
        if (index(api, " " path " ") > 0) return "platform/include"
        best = ""
        for (f in mlevel) if (index(path, f "/") == 1 && length(f) > length(best)) best = f
        return best
    }
    function report(what) { printf "%s:%d: %s/ %s\n", file, line_no, own, what }
    {
        # A line ending in a backslash goes on on the next one.
        if (held == "") line_no = FNR
        if (substr($0, length($0), 1) == "\\") { held = held substr($0, 1, length($0) - 1); next }
        s = code(held $0)
        held = ""
        if (!match(s, /^[ \t]*#[ \t]*include/)) next
        rest = substr(s, RSTART + RLENGTH)
        if (rest ~ /^_next/) { report("uses #include_next"); next }
        if (!match(rest, /^[ \t]*[<"][^>"]*[>"]/)) { report("includes through a macro or a malformed name"); next }
        inc = substr(rest, RSTART, RLENGTH)
        quoted = index(inc, "\"") > 0
        sub(/^[^<"]*[<"]/, "", inc); sub(/[>"]$/, "", inc)
        path = inc
        if (path ~ /(^|\/)\.\.(\/|$)/) { report("includes " inc ", a path with .."); next }
        while (substr(path, 1, 2) == "./") path = substr(path, 3)
        if (index(path, "/") == 0) next  # beside the including file, or a system header
        dir = substr(path, 1, index(path, "/") - 1)
        if (mode == "program") {
            if (dir == own || dir == "platform") next
            if (dir in plevel) {
                if (plevel[dir] < plevel[own]) next
                report("includes " inc ", which is " (plevel[dir] == plevel[own] ? "beside it" : "above it"))
                next
            }
            if (quoted || dir == "tests" || dir == "tools" || dir == "bench" || dir == "fuzz")
                report("includes " inc ", from outside the program")
            next
        }
        to = dir == "platform" ? machine_folder(path) : ""
        if (to != "") {
            if (mlevel[to] <= mlevel[own]) next
            report("includes " inc ", which is in " to "/, above it")
            next
        }
        if (quoted || dir == "platform" || (dir in plevel) || dir == "tests" || dir == "tools" || dir == "bench" || dir == "fuzz")
            report("includes " inc ", from outside the machine")
    }
    ' "$1"
}

hits=$(for d in "$@"; do
    [ -d "$d" ] || continue
    find "$d" -type f | LC_ALL=C sort | while read -r f; do check "$f" program "$d"; done
done)
if [ -n "$hits" ]; then
    echo "includes against the program's stack (lowest first: $(stack_text program)):"
    echo "$hits"
    status=1
fi

if [ -d platform ]; then
    folders=$(echo "$platform_map" | tr ' ' '\n' | sed -n 's/=.*//p')
    hits=$(find platform -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.inc' \) | LC_ALL=C sort | while read -r f; do
        own=""
        for m in $folders; do
            case "$f" in "$m"/*) [ ${#m} -gt ${#own} ] && own=$m ;; esac
        done
        if [ -z "$own" ]; then
            echo "$f: a file of the machine in no room of the stack (add its folder to $layers_file)"
            continue
        fi
        check "$f" platform "$own"
    done)
    if [ -n "$hits" ]; then
        echo "includes against the machine's stack (lowest first: $(stack_text platform)):"
        echo "$hits"
        status=1
    fi
fi
[ $status -eq 0 ] && echo "layers: every file includes only its own folder and the folders below it"
exit $status
