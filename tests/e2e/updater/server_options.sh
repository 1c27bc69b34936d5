#!/usr/bin/env bash
# The patch list's [options] read by the real headless updater against nginx: deny_play forbids
# playing but not patching; deny_getpatch=1 fetches nothing. For each case of the table, on a fresh
# client that already has one patch recorded: the exit code, which patches reached the client (from
# nginx's access log), the registry, the status shown, the log's end, and that the game was never
# started.
#
#   server_options.sh MORIX UPDATE DEMO WORK
set -euo pipefail
MORIX=$1 UPDATE=$2 demo=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
source "$here/harness.sh"

rm -rf "$work" && mkdir -p "$work/server" "$work/src"
server=$work/server src=$work/src
serve "$server"
printf 'patched' > "$src/p1.txt"
"$MORIX" patch build -o "$work/p1.gpf" --add "$src/p1.txt=p1.txt" > /dev/null

updated="Installation terminée. Bon jeu !"
nothing="Le jeu est à jour. Bon jeu !"
# name | the [options] lines | exit code | p1.gpf fetched (0 or 1) | the status shown when the update ends
cases=(
    "play-allowed|deny_play=0|0|1|$updated"
    "play-denied|deny_play=1|0|1|$updated"
    "patches-allowed|deny_play=0 deny_getpatch=0|0|1|$updated"
    "patches-denied|deny_play=0 deny_getpatch=1|0|0|$nothing"
    "patches-and-play-denied|deny_play=1 deny_getpatch=1|0|0|$nothing"
)

for row in "${cases[@]}"; do
    IFS='|' read -r name options code fetched shown <<< "$row"
    echo "== $name"
    mkdir -p "$server/$name"
    cp "$work/p1.gpf" "$server/$name/p1.gpf"
    { printf '[options]\r\n'; for o in $options; do printf '%s\r\n' "$o"; done
      printf '[patchs]\r\n%s/%s/p1.gpf=1\r\n' "$BASE" "$name"; } > "$server/$name/patchs.ini"
    client=$work/clients/$name
    mkdir -p "$client"
    make_config "$demo" "$work/desc" "$client/Config.vrk" "$BASE/$name/patchs.ini" "$BASE/news.html" \
        's|^GameExe = .*|GameExe = "game.sh"|'
    printf '#!/bin/sh\ntouch "$(dirname "$0")/game-started"\n' > "$client/game.sh"
    chmod +x "$client/game.sh"
    printf '[patchs]\r\nold.gpf=1\r\n' > "$client/MorixPatchsList.ini"

    rc=0
    timeout -k 5 60 "$UPDATE" --dir "$client" > "$work/$name.out" 2>&1 || rc=$?
    [ "$rc" -eq "$code" ] || fail "$name: exit code $rc instead of $code: $(cat "$work/$name.out")"
    [ "$(requests_for "/$name/patchs.ini")" -eq 1 ] || fail "$name: the patch list was not fetched once"
    [ "$(requests_for "/$name/p1.gpf")" -eq "$fetched" ] || fail "$name: p1.gpf fetched $(requests_for "/$name/p1.gpf") times, not $fetched"
    if [ "$fetched" -eq 1 ]; then
        [ "$(cat "$client/p1.txt")" = patched ] || fail "$name: p1.gpf was not installed"
        registry_is "$client" old.gpf p1.gpf
    else
        [ ! -e "$client/p1.txt" ] || fail "$name: p1.gpf was installed"
        registry_is "$client" old.gpf
        [ "$(log_text "$client" | tail -n 3)" = "$(printf 'Récupération de la liste des patchs terminée.\n\nFin du log.')" ] ||
            fail "$name: the log does not end after the list: $(log_text "$client" | tail -n 3)"
    fi
    grep -qxF -- "$shown" "$work/$name.out" || fail "$name: [$shown] not shown: $(cat "$work/$name.out")"
    expect_log "$client/SelvarinPatcher.txt" "Fin du log."
    [ ! -e "$client/game-started" ] || fail "$name: the updater started the game"
    left=$(cd "$client" && find . -name 'MorixTMP*' -o -name '*.part')
    [ -z "$left" ] || fail "$name: temporary files left: $left"
done
echo "server options: ok"
