#!/usr/bin/env bash
# morix config preview renders the demo configuration's window without a display; the colour key's
# magenta corners come out transparent.
set -euo pipefail
morix=$1 demo=$2 work=$3 news=$4
rm -rf "$work" && mkdir -p "$work"
"$morix" config preview "$demo/Config.vrk" -o "$work/window.png" --news "$news" 2>"$work/stderr.txt" > "$work/out.txt"
grep -q "wrote $work/window.png (560 x 488)" "$work/out.txt"
# PNG header: width and height at bytes 16..23, colour type 6 (RGBA) at byte 25.
[ "$(od -An -tx1 -j16 -N8 "$work/window.png" | tr -d ' \n')" = "00000230000001e8" ]
[ "$(od -An -tu1 -j25 -N1 "$work/window.png" | tr -d ' ')" = 6 ]
# A configuration that cannot be read is refused and writes nothing.
printf 'not a configuration' > "$work/bad.vrk"
if "$morix" config preview "$work/bad.vrk" -o "$work/bad.png" 2>/dev/null; then exit 1; fi
[ ! -e "$work/bad.png" ]
echo "preview: ok"
