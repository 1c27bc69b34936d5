#!/usr/bin/env bash
# The example description builds a Config.vrk; what `show` prints of it builds the same bytes again.
set -euo pipefail
morix=$1 demo=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
"$morix" config build "$demo/config.toml" -o "$work/first.vrk"
"$morix" config show "$work/first.vrk" --extract "$work/images" -o "$work/shown.toml"
"$morix" config build "$work/shown.toml" -o "$work/second.vrk"
cmp "$work/first.vrk" "$work/second.vrk"
# Printed to standard output, the paths are absolute and work from anywhere.
"$morix" config show "$work/first.vrk" --extract "$work/images" > "$work/elsewhere.toml"
"$morix" config build "$work/elsewhere.toml" -o "$work/third.vrk"
cmp "$work/first.vrk" "$work/third.vrk"
echo "round trip: identical bytes"

# A description that cannot be built writes nothing, not even over an existing file.
sed 's/^LogEnabled = .*$//' "$demo/config.toml" > "$work/broken.toml"
cp "$demo/skin.bmp" "$demo/banner.png" "$work/"
echo "previous" > "$work/kept.vrk"
if "$morix" config build "$work/broken.toml" -o "$work/kept.vrk" 2> "$work/error.txt"; then
    echo "a broken description was built" >&2; exit 1
fi
grep -q "LogEnabled: missing" "$work/error.txt"
[ "$(cat "$work/kept.vrk")" = previous ]
"$morix" config build "$work/broken.toml" -o "$work/new.vrk" 2>/dev/null && exit 1
[ ! -e "$work/new.vrk" ]
echo "refusal: nothing written"
