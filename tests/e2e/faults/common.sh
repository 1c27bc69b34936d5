# Shared by the fault tests: the client's configuration, running the updater under a hang guard, and
# the checks every fault ends with. Source it after ../lib.sh.

# make_config DEMO DESC LIST_URL OUT: a Config.vrk whose patch list is LIST_URL and whose news page
# lies beside it, built from the demo description (its images are copied into DESC once).
make_config() {
    local demo=$1 desc=$2 list=$3 out=$4
    mkdir -p "$desc"
    [ -f "$desc/skin.bmp" ] || cp "$demo/skin.bmp" "$demo/banner.png" "$desc/"
    sed -e "s|^PatchListUrl = .*|PatchListUrl = \"$list\"|" \
        -e "s|^NewsUrl = .*|NewsUrl = \"${list%/*}/news.html\"|" "$demo/config.toml" > "$desc/config.toml"
    "$MORIX" config build "$desc/config.toml" -o "$out" > /dev/null
}

# run_update CLIENT OUT [OPTION...]: runs morix-update on CLIENT, its standard output in OUT and its
# errors in OUT.err, and sets RC. A run that outlives HANG_LIMIT seconds is a hang, and one that a
# signal ended is a crash: both fail the test here.
HANG_LIMIT=${HANG_LIMIT:-60}
run_update() {
    local client=$1 out=$2
    shift 2
    RC=0
    timeout --kill-after=5 "$HANG_LIMIT" "$UPDATE" --dir "$client" "$@" > "$out" 2> "$out.err" || RC=$?
    [ "$RC" -ne 124 ] && [ "$RC" -ne 137 ] || fail "morix-update hung (no end within $HANG_LIMIT s): $(tail -n 3 "$out")"
    [ "$RC" -lt 128 ] || fail "morix-update crashed (exit $RC): $(cat "$out.err")"
    if grep -qiE 'terminate called|sanitizer|segmentation|assert' "$out.err"; then fail "morix-update: $(cat "$out.err")"; fi
}

# no_leftovers CLIENT: no temporary or partial file anywhere in the client folder.
no_leftovers() {
    local left
    left=$(find "$1" \( -name 'MorixTMP*' -o -name '*.part' \) -printf '%P\n')
    [ -z "$left" ] || fail "temporary files left in $1: $left"
}

# shown OUT TEXT: the status line TEXT (UTF-8) was printed.
shown() {
    grep -qxF -- "$2" "$1" || fail "status line not shown: $2 (shown: $(tr '\n' '|' < "$1"))"
}

# registry_is CLIENT NAME...: MorixPatchsList.ini names exactly these patches, in this order.
registry_is() {
    local client=$1 expected="[patchs]" name
    shift
    for name in "$@"; do expected+=$'\r\n'"$name=1"; done
    expected+=$'\r'
    [ "$(cat "$client/MorixPatchsList.ini")" = "$expected" ] ||
        fail "registry of $client: $(tr '\r\n' '  ' < "$client/MorixPatchsList.ini") instead of: $*"
}

# log_text CLIENT: the update log in UTF-8 with LF line ends.
log_text() {
    iconv -f WINDOWS-1252 -t UTF-8 "$1/SelvarinPatcher.txt" | tr -d '\r'
}
