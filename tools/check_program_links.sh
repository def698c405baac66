#!/bin/sh
# The program reaches the host only through the machine. Every symbol the
# program's library needs and does not define itself must be on the
# allow-list: a machine service or a pure runtime routine. A call to the
# host's C library (fopen, time, getenv, ...) or to a machine internal
# declared by hand shows up here however it was written.
#   check_program_links.sh LIBRARY ALLOW-LIST
set -eu
lib=$1
allow=$2
[ -r "$lib" ] || { echo "no library $lib"; exit 2; }
[ -r "$allow" ] || { echo "no allow-list $allow"; exit 2; }
tmp=$(mktemp -d "${TMPDIR:-/tmp}/blip-links-XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
nm -C --defined-only "$lib" > "$tmp/nm_defined"
nm -C --undefined-only "$lib" > "$tmp/nm_undefined"
sed -n 's/^[0-9a-fA-F]* [A-Za-z] //p' "$tmp/nm_defined" | sort -u > "$tmp/defined"
sed -n 's/^ *[Uw] //p' "$tmp/nm_undefined" | sort -u > "$tmp/undefined"
comm -23 "$tmp/undefined" "$tmp/defined" > "$tmp/needed"
# The program always needs the machine: an empty list means nm read nothing.
[ -s "$tmp/needed" ] || { echo "no undefined symbols found in $lib"; exit 2; }
awk -v allow="$allow" '
    BEGIN {
        while ((getline line < allow) > 0) {
            if (line ~ /^#/ || line == "") continue
            if (line ~ /\*$/) prefix[substr(line, 1, length(line) - 1)] = 1
            else exact[line] = 1
        }
    }
    {
        if ($0 in exact) next
        for (p in prefix) if (index($0, p) == 1) next
        print
        bad = 1
    }
    END { exit bad }
' "$tmp/needed" > "$tmp/outside" || {
    echo "the program needs symbols that are not machine services:"
    sed 's/^/  /' "$tmp/outside"
    echo "(reach the host through pc.h, dos.h and conio.h, or add a pure routine to $allow)"
    exit 1
}
echo "program links: $(wc -l < "$tmp/needed") symbols from outside, all on the allow-list"
