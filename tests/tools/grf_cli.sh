#!/usr/bin/env bash
# morix grf build, ls, merge, repack, verify and extract, run as the real program.
set -euo pipefail
morix=$1 work=$2
rm -rf "$work" && mkdir -p "$work/a/data" "$work/b/DATA" "$work/korean"
printf 'old' > "$work/a/data/same.txt"
printf 'kept' > "$work/a/data/kept.txt"
printf 'new' > "$work/b/DATA/SAME.TXT"
printf 'hello' > "$work/korean/안녕.txt"

"$morix" grf build -o "$work/target.grf" "$work/a" > /dev/null
"$morix" grf build -o "$work/source.grf" "$work/b" > /dev/null
"$morix" grf merge "$work/target.grf" "$work/source.grf" > /dev/null
"$morix" grf ls "$work/target.grf" > "$work/ls.txt"
grep -q '^files	2$' "$work/ls.txt"          # the merged file replaced its case-insensitive match
grep -q '^wasted bytes	[1-9]' "$work/ls.txt"  # the replaced data is now unused
"$morix" grf repack "$work/target.grf" > /dev/null
"$morix" grf ls "$work/target.grf" | grep -q '^wasted bytes	0$'
"$morix" grf verify "$work/target.grf" | grep -q '^2 of 2 files read back$'
"$morix" grf extract "$work/target.grf" -C "$work/out" > /dev/null
# Folders are matched without letter case, as the client does: DATA\SAME.TXT lands in data/.
[ "$(cat "$work/out/data/SAME.TXT")" = new ]
[ "$(cat "$work/out/data/kept.txt")" = kept ]

# Names travel as Korean code-page bytes and come back as the same UTF-8 file names.
"$morix" grf build -o "$work/korean.grf" "$work/korean" > /dev/null
"$morix" grf extract "$work/korean.grf" -C "$work/kout" > /dev/null
[ "$(cat "$work/kout/안녕.txt")" = hello ]

# A damaged archive is refused with the file named, and the target of a failed merge is unchanged.
head -c 50 "$work/source.grf" > "$work/cut.grf"
cp "$work/target.grf" "$work/before.grf"
if "$morix" grf merge "$work/target.grf" "$work/cut.grf" 2> "$work/err.txt"; then exit 1; fi
grep -q "cut.grf" "$work/err.txt"
cmp "$work/target.grf" "$work/before.grf"
echo "grf commands: ok"
