#!/usr/bin/env bash
# The headless updater patches a real client folder from nginx on 127.0.0.1: plain files, an archive
# merged into the client's and repacked, nothing to fetch, a failed download, a failed list, the
# recovery of an interrupted installation, and a new configuration followed by a second pass.
set -euo pipefail
morix=$1 update=$2 demo=$3 work=$4
source "$(dirname "$0")/lib.sh"

rm -rf "$work" && mkdir -p "$work/server" "$work/client" "$work/desc" "$work/src"
start_nginx "$work/server"
server=$work/server client=$work/client

# The client: a configuration pointing at this server, and an archive with two files.
cp "$demo/skin.bmp" "$demo/banner.png" "$work/desc/"
sed -e "s|^PatchListUrl = .*|PatchListUrl = \"$BASE/patchs.ini\"|" \
    -e "s|^NewsUrl = .*|NewsUrl = \"$BASE/news.html\"|" "$demo/config.toml" > "$work/desc/config.toml"
"$morix" config build "$work/desc/config.toml" -o "$client/Config.vrk" > /dev/null
mkdir -p "$work/src/base/data"
printf 'old text' > "$work/src/base/data/old.txt"
printf 'kept' > "$work/src/base/data/kept.txt"
"$morix" grf build -o "$client/data.grf" "$work/src/base" > /dev/null

# The server: p1 carries plain files, p2 an archive to merge into data.grf.
mkdir -p "$work/src/p1/Data/Texture" "$work/src/grf/DATA"
printf 'texture bytes' > "$work/src/p1/Data/Texture/sky.bmp"
printf 'read me' > "$work/src/p1/readme.txt"
"$morix" patch build -o "$server/p1.gpf" "$work/src/p1" > /dev/null
printf 'new text' > "$work/src/grf/DATA/OLD.TXT"
printf 'added' > "$work/src/grf/DATA/added.txt"
"$morix" grf build -o "$work/src/update.grf" "$work/src/grf" > /dev/null
"$morix" patch build -o "$server/p2.gpf" --add "$work/src/update.grf=data.grf" > /dev/null
printf '[options]\r\ndeny_play=0\r\n[patchs]\r\n%s/p1.gpf=1\r\n%s/p2.gpf=1\r\n' "$BASE" "$BASE" > "$server/patchs.ini"

echo "== a full update"
"$update" --dir "$client" > "$work/out1.txt" || fail "the first update failed: $(cat "$work/out1.txt")"
[ "$(cat "$client/Data/Texture/sky.bmp")" = "texture bytes" ] || fail "plain file not written"
[ "$(cat "$client/readme.txt")" = "read me" ] || fail "readme not written"
"$morix" grf extract "$client/data.grf" -C "$work/extracted" > /dev/null
# The merged names (DATA\OLD.TXT replaced data\old.txt) land in the existing data/ folder.
[ "$(cat "$work/extracted/data/OLD.TXT")" = "new text" ] || fail "merged file not replaced"
[ "$(cat "$work/extracted/data/added.txt")" = added ] || fail "merged file not added"
[ "$(cat "$work/extracted/data/kept.txt")" = kept ] || fail "untouched file lost"
"$morix" grf ls "$client/data.grf" | grep -qx $'wasted bytes\t0' || fail "data.grf was not repacked"
[ "$(cat "$client/MorixPatchsList.ini")" = "$(printf '[patchs]\r\np1.gpf=1\r\np2.gpf=1\r')" ] || fail "registry"
ls "$client" | grep -q '^MorixTMP' && fail "temporary files left: $(ls "$client")"
log=$client/SelvarinPatcher.txt
expect_log "$log" "Récupération des patchs disponibles (2) ..."
expect_log "$log" "  $BASE/p1.gpf"
expect_log "$log" "        Fusion des fichiers GRF MorixTMPGRF_data.grf et data.grf ..."
expect_log "$log" "    data.grf -> 3 fichiers :  Réussi."
expect_log "$log" "Fin du log."
head -c 25 "$log" | cmp - <(printf 'Selvarin Patcher Log\r\n---') || fail "log heading"
grep -q "Installation terminée. Bon jeu" "$work/out1.txt" || fail "final status not shown: $(cat "$work/out1.txt")"

echo "== nothing to fetch"
"$update" --dir "$client" > "$work/out2.txt" || fail "the second update failed"
[ "$(iconv -f WINDOWS-1252 -t UTF-8 "$log" | tr -d '\r' | tail -n 3)" = "$(printf 'Récupération de la liste des patchs terminée.\n\nFin du log.')" ] \
    || fail "nothing-to-fetch log: $(tail -n 3 "$log")"
grep -q "Le jeu est à jour" "$work/out2.txt" || fail "status 6 not shown"

echo "== a patch that cannot be downloaded"
printf 'p3' > "$work/src/p3.txt"
"$morix" patch build -o "$server/p4.gpf" --add "$work/src/p3.txt=p4.txt" > /dev/null
printf '[options]\r\ndeny_play=0\r\n[patchs]\r\n%s/p1.gpf=1\r\n%s/missing.gpf=1\r\n%s/p4.gpf=1\r\n' "$BASE" "$BASE" "$BASE" > "$server/patchs.ini"
if "$update" --dir "$client" > "$work/out3.txt"; then fail "a failed download reported success"; fi
expect_log "$log" "    Erreur :  Téléchargement échoué."
[ ! -e "$client/p4.txt" ] || fail "a patch after the failed one was installed"
grep -q "missing.gpf" "$client/MorixPatchsList.ini" && fail "the failed patch was recorded"
grep -q "missing.gpf download failure" "$work/out3.txt" || fail "failure not shown: $(cat "$work/out3.txt")"

echo "== a patch list that cannot be downloaded"
rm "$server/patchs.ini"
if "$update" --dir "$client" > "$work/out4.txt"; then fail "a failed list download reported success"; fi
expect_log "$log" "Récupération de la liste des patchs :  Erreur."
grep -q "Patch list download failure" "$work/out4.txt" || fail "list failure not shown"

echo "== recovery of an interrupted installation, then a new configuration"
printf 'recovered' > "$work/src/rec.txt"
"$morix" patch build -o "$client/MorixTMPrec.gpf" --add "$work/src/rec.txt=rec.txt" > /dev/null
printf '[patchs]\r\np1.gpf=1\r\np2.gpf=1\r\nrec.gpf=1\r\n' > "$client/MorixPatchsList.ini"
sed -e 's|^StartCaption = .*|StartCaption = "Go"|' "$work/desc/config.toml" > "$work/desc/new.toml"
"$morix" config build "$work/desc/new.toml" -o "$work/src/Config.vrk" > /dev/null
"$morix" patch build -o "$server/cfg.gpf" --add "$work/src/Config.vrk=Config.vrk" > /dev/null
printf '[options]\r\ndeny_play=0\r\n[patchs]\r\n%s/cfg.gpf=1\r\n' "$BASE" > "$server/patchs.ini"
"$update" --dir "$client" > "$work/out5.txt" || fail "update with a new configuration failed: $(cat "$work/out5.txt")"
[ "$(cat "$client/rec.txt")" = recovered ] || fail "the pending patch was not installed"
cmp "$client/Config.vrk" "$work/src/Config.vrk" || fail "the configuration was not replaced"
grep -q "updating again" "$work/out5.txt" || fail "no second pass after the new configuration"
expect_log "$log" "Fin du log."

echo "== --play starts the game as the start button would"
printf '#!/bin/sh\nprintf "%%s|" "$@" > "%s/played.txt"\n' "$client" > "$client/SelvarinGame.exe"
chmod +x "$client/SelvarinGame.exe"
"$update" --dir "$client" --play > "$work/out6.txt" || fail "--play failed: $(cat "$work/out6.txt")"
for _ in $(seq 50); do [ -s "$client/played.txt" ] && break; sleep 0.1; done
[ "$(cat "$client/played.txt" 2>/dev/null)" = "-1rag1|" ] || fail "the game was not started with its parameters"
printf '[options]\r\ndeny_play=1\r\n' > "$server/patchs.ini"
if "$update" --dir "$client" --play > "$work/out7.txt" 2>&1; then fail "--play started a game the server forbids"; fi
grep -q "does not allow" "$work/out7.txt" || fail "refused play not explained"
echo "headless update: ok"
