#!/usr/bin/env bash
# morix patch build, list and extract on a small client layout, run as the real program.
set -euo pipefail
morix=$1 work=$2
rm -rf "$work" && mkdir -p "$work/src/data/texture" "$work/src/BGM"
printf 'texture' > "$work/src/data/texture/sky.bmp"
printf 'music' > "$work/src/BGM/01.mp3"
printf 'exe' > "$work/extra.bin"

"$morix" patch build -o "$work/p.gpf" "$work/src" --add "$work/extra.bin=bin/Game.exe"
"$morix" patch list "$work/p.gpf" > "$work/list.txt"
diff -u - "$work/list.txt" <<'LIST'
5	BGM\01.mp3	BGM\01.mp3
7	data\texture\sky.bmp	data\texture\sky.bmp
3	bin\Game.exe	bin\Game.exe
3 entries, 15 bytes of data
LIST

"$morix" patch extract "$work/p.gpf" -C "$work/out" > /dev/null
cmp "$work/out/data/texture/sky.bmp" "$work/src/data/texture/sky.bmp"
cmp "$work/out/bin/Game.exe" "$work/extra.bin"

# Targets outside the client folder are refused when building.
if "$morix" patch build -o "$work/bad.gpf" --add "$work/extra.bin=../evil" 2>/dev/null; then exit 1; fi
[ ! -e "$work/bad.gpf" ]

# A damaged patch is reported, with the entry where it breaks.
head -c 70 "$work/p.gpf" > "$work/cut.gpf"
if "$morix" patch list "$work/cut.gpf" > /dev/null 2> "$work/err.txt"; then exit 1; fi
grep -q "damaged at entry 2 of 3" "$work/err.txt"
echo "patch commands: ok"
