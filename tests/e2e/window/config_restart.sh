#!/usr/bin/env bash
# A patch brings a new Config.vrk: the launcher window, offscreen, installs it and restarts; the
# restarted launcher runs a second update with the new configuration (another patch list, another
# news page, no banner) and every process ends by itself.
#
#   config_restart.sh MORIX LAUNCHER DEMO WORK
set -euo pipefail
MORIX=$1 LAUNCHER=$2 demo=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
source "$here/../updater/harness.sh"

rm -rf "$work" && mkdir -p "$work/server/second" "$work/client" "$work/src"
server=$work/server client=$work/client src=$work/src
serve "$server"

make_config "$demo" "$work/desc" "$client/Config.vrk" "$BASE/patchs.ini" "$BASE/news.html"
cp "$LAUNCHER" "$client/MorixPatcher"
# The new configuration: its own patch list and news page, and no banner, which makes its window
# (and so its picture) 88 pixels lower than the first one's.
make_config "$demo" "$work/desc2" "$src/Config.vrk" "$BASE/second/patchs.ini" "$BASE/second/news.html" \
    's|^BannerKind = .*|BannerKind = 0|' '/^BannerData = /d' 's|^StartCaption = .*|StartCaption = "Go"|'
cmp -s "$client/Config.vrk" "$src/Config.vrk" && fail "the two configurations are the same"

printf '<html><body>first</body></html>\n' > "$server/news.html"
printf '<html><body>second</body></html>\n' > "$server/second/news.html"
printf 'first' > "$src/first.txt"
"$MORIX" patch build -o "$server/p1.gpf" --add "$src/first.txt=first.txt" > /dev/null
"$MORIX" patch build -o "$server/cfg.gpf" --add "$src/Config.vrk=Config.vrk" > /dev/null
patch_list "$BASE/p1.gpf" "$BASE/cfg.gpf" > "$server/patchs.ini"
printf 'second' > "$src/second.txt"
"$MORIX" patch build -o "$server/second/second.gpf" --add "$src/second.txt=second.txt" > /dev/null
patch_list "$BASE/second/second.gpf" > "$server/second/patchs.ini"

echo "== the launcher, offscreen"
start_group env QT_QPA_PLATFORM=offscreen "$client/MorixPatcher" > "$work/launcher.out" 2>&1 < /dev/null
launcher=$GROUP
wait_exit "$launcher" 60
[ "$RC" -eq 0 ] || fail "the first launcher ended with exit code $RC"
# The restarted launcher belongs to the same process group: the group empties only once it ended.
wait_group_end "$launcher" 60

echo "== the new configuration took effect"
cmp -s "$client/Config.vrk" "$src/Config.vrk" || fail "Config.vrk was not replaced"
[ "$(cat "$client/first.txt")" = first ] || fail "the first update's plain file is missing"
[ "$(cat "$client/second.txt")" = second ] || fail "the restarted launcher did not install the new list's patch"
registry_is "$client" p1.gpf cfg.gpf second.gpf
for path in /news.html /patchs.ini /p1.gpf /cfg.gpf /second/news.html /second/patchs.ini /second/second.gpf; do
    [ "$(requests_for "$path")" -eq 1 ] || fail "$path requested $(requests_for "$path") times"
done
grep -q '"GET /second/patchs.ini' <(sed -n '/GET \/cfg.gpf/,$p' "$ACCESS_LOG") ||
    fail "the new patch list was not fetched after the configuration arrived"
left=$(cd "$client" && find . -name 'MorixTMP*' -o -name '*.part')
[ -z "$left" ] || fail "temporary files left: $left"

echo "== the restarted launcher's picture and log"
picture=$client/MorixPatcher-offscreen.png
[ -s "$picture" ] || fail "the restarted launcher wrote no picture"
[ "$(png_size "$picture")" = 560x400 ] || fail "the picture is $(png_size "$picture"), not the new configuration's 560x400"
cat > "$work/expected.log" <<'LOG'
Selvarin Patcher Log
-----------------

Initialisation de l'interface ...
Initialisation terminé.

Vérification des patchs non-installés ...
Vérification des patchs non-installés terminée.

Récupération de la page web ...
Récupération de la page web terminée.

Récupération de la liste des patchs ...
Récupération de la liste des patchs terminée.

Récupération des patchs disponibles (1) ...
  SERVER/second/second.gpf
Récupération des patchs disponibles terminée.

Installation des patchs (1) ...
  MorixTMPsecond.gpf
    Extraction :  1 fichiers
      Lecture du fichier second.txt -> 6 octets.
        Ecriture du fichier vers second.txt.
Installation terminée.

Fin du log.
LOG
log_text "$client" | sed "s|$BASE|SERVER|g" > "$work/actual.log"
diff -u "$work/expected.log" "$work/actual.log" || fail "the restarted launcher's log differs from the expected text"
echo "launcher restart after a new configuration: ok"
