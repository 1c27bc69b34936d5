#!/usr/bin/env bash
# The real launcher window, offscreen, patching a client folder from nginx: from the window's first
# activation through the news page, the patch list, two downloads, plain files and an archive merged
# into the client's data.grf and repacked, to the end, where the window's picture is written and the
# launcher ends by itself. The whole log is compared line for line.
#
#   full_update.sh MORIX LAUNCHER DEMO WORK
set -euo pipefail
MORIX=$1 LAUNCHER=$2 demo=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
source "$here/../updater/harness.sh"

rm -rf "$work" && mkdir -p "$work/server" "$work/client" "$work/src"
server=$work/server client=$work/client src=$work/src
serve "$server"

# The client: the launcher, a configuration aimed at this server, and an archive with two files.
make_config "$demo" "$work/desc" "$client/Config.vrk" "$BASE/patchs.ini" "$BASE/news.html"
cp "$LAUNCHER" "$client/MorixPatcher"
mkdir -p "$src/base/data" "$client/Data"
printf 'old text' > "$src/base/data/old.txt"
printf 'kept' > "$src/base/data/kept.txt"
"$MORIX" grf build -o "$client/data.grf" "$src/base" > /dev/null
printf 'old sky' > "$client/Data/sky.bmp"

# The server: the news page; p1 with plain files (one replacing a client file named in another
# letter case, one in a new folder whose name holds a blank); p2 with an archive for data.grf (one
# file replacing an archived one named in another letter case, one added) and a plain file.
printf '<html><body><h1>Nouvelles</h1><p>Serveur de test.</p></body></html>\n' > "$server/news.html"
mkdir -p "$src/p1/DATA" "$src/p1/New Folder" "$src/grf/DATA"
printf 'new sky' > "$src/p1/DATA/SKY.BMP"
printf 'notes' > "$src/p1/New Folder/notes.txt"
printf 'read me' > "$src/p1/readme.txt"
"$MORIX" patch build -o "$server/p1.gpf" "$src/p1" > /dev/null
printf 'new text' > "$src/grf/DATA/OLD.TXT"
printf 'added' > "$src/grf/DATA/added.txt"
"$MORIX" grf build -o "$src/update.grf" "$src/grf" > /dev/null
printf 'second' > "$src/second.txt"
"$MORIX" patch build -o "$server/p2.gpf" --add "$src/update.grf=data.grf" --add "$src/second.txt=second.txt" > /dev/null
patch_list "$BASE/p1.gpf" "$BASE/p2.gpf" > "$server/patchs.ini"
grf_size=$(stat -c %s "$src/update.grf")

echo "== the launcher, offscreen"
start_group env QT_QPA_PLATFORM=offscreen "$client/MorixPatcher" > "$work/launcher.out" 2>&1 < /dev/null
launcher=$GROUP
wait_exit "$launcher" 60
[ "$RC" -eq 0 ] || fail "the launcher ended with exit code $RC"
wait_group_end "$launcher" 30

echo "== the client after the update"
[ "$(cat "$client/Data/sky.bmp")" = "new sky" ] || fail "Data/sky.bmp was not replaced"
[ ! -e "$client/DATA" ] || fail "a second folder DATA was made beside Data"
[ "$(cat "$client/New Folder/notes.txt")" = notes ] || fail "New Folder/notes.txt was not written"
[ "$(cat "$client/readme.txt")" = "read me" ] || fail "readme.txt was not written"
[ "$(cat "$client/second.txt")" = second ] || fail "second.txt was not written"
registry_is "$client" p1.gpf p2.gpf
left=$(cd "$client" && find . -name 'MorixTMP*' -o -name '*.part')
[ -z "$left" ] || fail "temporary files left: $left"

"$MORIX" grf verify "$client/data.grf" | grep -qx '3 of 3 files read back' || fail "data.grf does not read back whole"
"$MORIX" grf ls "$client/data.grf" > "$work/ls.txt"
grep -qx $'files\t3' "$work/ls.txt" || fail "data.grf: $(cat "$work/ls.txt")"
grep -qx $'wasted bytes\t0' "$work/ls.txt" || fail "data.grf was not repacked: $(cat "$work/ls.txt")"
"$MORIX" grf extract "$client/data.grf" -C "$work/extracted" > /dev/null
[ "$(cat "$work/extracted/data/OLD.TXT")" = "new text" ] || fail "the archived file was not replaced"
[ "$(cat "$work/extracted/data/added.txt")" = added ] || fail "the archived file was not added"
[ "$(cat "$work/extracted/data/kept.txt")" = kept ] || fail "an untouched archived file was lost"

echo "== the news page and the downloads reached the server"
for path in /news.html /patchs.ini /p1.gpf /p2.gpf; do
    [ "$(requests_for "$path")" -eq 1 ] || fail "$path requested $(requests_for "$path") times"
done

echo "== the picture of the window"
picture=$client/MorixPatcher-offscreen.png
[ -s "$picture" ] || fail "no picture of the window was written"
# The demo skin is 560 x 400 under a banner strip of 88 pixels.
[ "$(png_size "$picture")" = 560x488 ] || fail "the picture is $(png_size "$picture"), not the window's 560x488"

echo "== the whole log"
head -c 22 "$client/SelvarinPatcher.txt" | cmp -s - <(printf 'Selvarin Patcher Log\r\n') || fail "the log is not CR LF text"
cat > "$work/expected.log" <<LOG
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

Récupération des patchs disponibles (2) ...
  SERVER/p1.gpf
  SERVER/p2.gpf
Récupération des patchs disponibles terminée.

Installation des patchs (2) ...
  MorixTMPp1.gpf
    Extraction :  3 fichiers
      Lecture du fichier DATA\\SKY.BMP -> 7 octets.
        Ecriture du fichier vers SKY.BMP.
      Lecture du fichier New Folder\\notes.txt -> 5 octets.
        Ecriture du fichier vers notes.txt.
      Lecture du fichier readme.txt -> 7 octets.
        Ecriture du fichier vers readme.txt.
  MorixTMPp2.gpf
    Extraction :  2 fichiers
      Lecture du fichier data.grf -> $grf_size octets.
        Ecriture du fichier vers MorixTMPGRF_data.grf.
        Vérification de la version des fichiers GRF MorixTMPGRF_data.grf et data.grf ...
        Vérification de la version des fichiers GRF terminée.
        Fusion des fichiers GRF MorixTMPGRF_data.grf et data.grf ...
        Fusion des fichiers GRF terminée.
      Lecture du fichier second.txt -> 6 octets.
        Ecriture du fichier vers second.txt.
  Repack des fichiers GRF ...
    data.grf -> 3 fichiers :  Réussi.
  Repack des fichiers GRF terminée.
Installation terminée.

Fin du log.
LOG
log_text "$client" | sed "s|$BASE|SERVER|g" > "$work/actual.log"
diff -u "$work/expected.log" "$work/actual.log" || fail "the log differs from the expected text"
echo "launcher full update: ok"
