#!/bin/bash
# Every code block the guide marks with "<!-- quoted from PATH -->" must stand
# in that file word for word, so the guide's examples cannot drift from the
# programs the tests build and run.
# usage: guidequote.sh GUIDE SOURCE_DIR
set -euo pipefail
guide=$1 root=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
awk -v dir="$tmp" '
    /^<!-- quoted from [^ ]+ -->$/ { n++; print $4 > (dir "/" n ".path"); close(dir "/" n ".path"); want = 1; next }
    want && /^```/ { want = 0; inside = 1; printf "" > (dir "/" n ".block"); next }
    inside && /^```$/ { inside = 0; close(dir "/" n ".block"); next }
    inside { print >> (dir "/" n ".block") }
' "$guide"
count=0 bad=0
for p in "$tmp"/*.path; do
    [ -e "$p" ] || break
    path=$(cat "$p")
    block=$(cat "${p%.path}.block")
    count=$((count + 1))
    if [ ! -f "$root/$path" ]; then
        echo "guide quotes $path, which does not exist"; bad=1; continue
    fi
    text=$(cat "$root/$path")
    if [ -z "$block" ] || [[ "$text" != *"$block"* ]]; then
        echo "guide's quote of $path (block $count) is not in the file as it stands"; bad=1
    fi
done
[ "$count" -gt 0 ] || { echo "guide quotes no example"; exit 1; }
[ "$bad" -eq 0 ] && echo "guide quotes $count blocks, all as they stand in their files"
exit $bad
