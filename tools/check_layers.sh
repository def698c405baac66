#!/bin/sh
# The program's folders form a stack: a file may include headers of its own
# folder and of folders lower down, never of a folder beside it or above it,
# so that no two folders depend on each other in a circle. The machine's
# headers (platform/) are for every folder; which of them the program_links test
# says. Lines in comments do not count.
#
#   check_layers.sh SOURCE_DIR FOLDER...   (the program's folders, as built)

# Lowest first; folders on one line are beside each other.
layers="input
diag config
video memory
image mouse text sound
filevue popup
game"

top=$1
shift
cd "$top" || exit 2
status=0
map=$(echo "$layers" | awk '{ for (i = 1; i <= NF; ++i) printf "%s=%d ", $i, NR - 1 }')
for d in "$@"; do
    case " $map" in
        *" $d="*) ;;
        *) echo "$d/: a program folder with no place in the stack (add it to the layers in $0)"; status=1 ;;
    esac
done
hits=$(for d in "$@"; do
    [ -d "$d" ] || continue
    find "$d" -type f | LC_ALL=C sort | while read -r f; do
        awk -v own="$d" -v map="$map" -v file="$f" '
        BEGIN {
            n = split(map, pairs, " ")
            for (i = 1; i <= n; ++i) { split(pairs[i], kv, "="); layer[kv[1]] = kv[2] + 0 }
            incomment = 0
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
        {
            s = code($0)
            if (!match(s, /^[ \t]*#[ \t]*include[ \t]*[<"][^>"]*[>"]/)) next
            inc = substr(s, RSTART, RLENGTH)
            quoted = index(inc, "\"") > 0
            sub(/^[^<"]*[<"]/, "", inc); sub(/[>"]$/, "", inc)
            path = inc
            while (substr(path, 1, 2) == "./") path = substr(path, 3)
            if (substr(path, 1, 3) == "../") {
                while (substr(path, 1, 3) == "../") path = substr(path, 4)
            } else if (index(path, "/") == 0) {
                next  # beside the including file, or a system header
            }
            dir = substr(path, 1, index(path, "/") - 1)
            if (dir == own || dir == "platform") next
            if (dir in layer) {
                if (layer[dir] < layer[own]) next
                printf "%s:%d: %s/ includes %s, which is %s\n", file, FNR, own, inc, \
                    layer[dir] == layer[own] ? "beside it" : "above it"
                next
            }
            if (quoted || dir == "tests" || dir == "tools" || dir == "bench") {
                printf "%s:%d: %s/ includes %s, from outside the program\n", file, FNR, own, inc
            }
        }
        ' "$f"
    done
done)
if [ -n "$hits" ]; then
    echo "includes against the stack (lowest first: $(echo "$layers" | awk '{ printf "%s%s", (NR > 1 ? " < " : ""), $0 }')):"
    echo "$hits"
    status=1
fi
[ $status -eq 0 ] && echo "layers: every program folder includes only itself and the folders below it"
exit $status
