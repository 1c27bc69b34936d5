#!/usr/bin/env bash
# A patch brings a new launcher executable: the hand-over across real processes, offscreen. The old
# launcher (A) writes MorixTMP_MorixPatcher (B) and starts it with UPDATE_1 and its own path; B copies
# itself over A's file and starts that file (C) with UPDATE_2 and B's path; C deletes B and runs a
# normal update. The old launcher still has a patch to install after the new executable, so it is
# busy while B runs: C must not start before A has ended, or two launchers would install the same
# patch into the same archives at once (on Windows the running A's file cannot be replaced, which
# keeps them apart). A is frozen for a moment while B waits, to give an early C every chance to
# show.
#
#   self_update.sh MORIX LAUNCHER DEMO WORK
set -euo pipefail
MORIX=$1 LAUNCHER=$2 demo=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
source "$here/../updater/harness.sh"

# A blank in the client's path: every path travels as one argument.
client="$work/client folder"
rm -rf "$work" && mkdir -p "$work/server" "$client" "$work/src"
server=$work/server src=$work/src
serve "$server"

make_config "$demo" "$work/desc" "$client/Config.vrk" "$BASE/patchs.ini" "$BASE/news.html"
cp "$LAUNCHER" "$client/MorixPatcher"
mkdir -p "$src/base/data"
printf 'old text' > "$src/base/data/old.txt"
"$MORIX" grf build -o "$client/data.grf" "$src/base" > /dev/null

# The new launcher: the built one with bytes appended (an ELF file ignores trailing data), so it runs
# and differs from the old one.
cp "$LAUNCHER" "$src/new-launcher"
printf '\nnew launcher build\n' >> "$src/new-launcher"
"$MORIX" patch build -o "$server/exe.gpf" --add "$src/new-launcher=MorixPatcher" > /dev/null
# The patch after it: a plain file and an archive merged into data.grf.
mkdir -p "$src/grf/data"
head -c 4000000 /dev/urandom > "$src/grf/data/big.bin"
printf 'new text' > "$src/grf/data/old.txt"
"$MORIX" grf build -o "$src/update.grf" "$src/grf" > /dev/null
head -c 4000000 /dev/urandom > "$src/later.bin"
"$MORIX" patch build -o "$server/later.gpf" --add "$src/later.bin=later.bin" --add "$src/update.grf=data.grf" > /dev/null
patch_list "$BASE/exe.gpf" "$BASE/later.gpf" > "$server/patchs.ini"
printf '<html><body>news</body></html>\n' > "$server/news.html"

echo "== the old launcher, offscreen"
start_group env QT_QPA_PLATFORM=offscreen "$client/MorixPatcher" > "$work/launcher.out" 2>&1 < /dev/null
old=$GROUP
# The command lines of the group's living processes.
commands() { ps -e -o pgid=,stat=,args= | awk -v g="$1" '$1 == g && $2 !~ /^Z/' | sed -E 's/^ *[0-9]+ +[^ ]+ +//'; }
# Watches the group until the old launcher A has ended, recording every command line seen. C (the
# launcher file started with UPDATE_2) must not appear while A lives. When B is seen while A still
# runs, A is stopped for a second, which gives an early C time to show.
: > "$work/seen.txt"
early=
for _ in $(seq 1 3000); do
    commands "$old" > "$work/now.txt"
    cat "$work/now.txt" >> "$work/seen.txt"
    [ -n "$(ps -o stat= -p "$old" | grep -v '^Z')" ] || break
    if grep -qF "/MorixPatcher UPDATE_2 " "$work/now.txt"; then
        early=$(grep -F "UPDATE_2" "$work/now.txt")
        break
    fi
    if [ ! -e "$work/frozen" ] && grep -qF "MorixTMP_MorixPatcher UPDATE_1" "$work/now.txt" && kill -STOP "$old" 2>/dev/null; then
        touch "$work/frozen"
        for _ in $(seq 1 20); do
            commands "$old" > "$work/now.txt"
            cat "$work/now.txt" >> "$work/seen.txt"
            if grep -qF "/MorixPatcher UPDATE_2 " "$work/now.txt"; then
                early=$(grep -F "UPDATE_2" "$work/now.txt")
                break
            fi
            sleep 0.05
        done
        kill -CONT "$old" 2> /dev/null || true  # A may have ended just before the stop
        [ -z "$early" ] || break
    fi
    sleep 0.02
done
[ -z "$early" ] || fail "the replaced launcher started while the old one still ran: $early"
wait_exit "$old" 60
[ "$RC" -eq 0 ] || fail "the old launcher ended with exit code $RC"
# B, then C, go on after A: keep recording until the group is empty.
for _ in $(seq 1 1200); do
    commands "$old" > "$work/now.txt"
    cat "$work/now.txt" >> "$work/seen.txt"
    [ -s "$work/now.txt" ] || break
    sleep 0.05
done
wait_group_end "$old" 1
# Both hand-over steps ran with the paths as single arguments.
grep -qxF "$client/MorixTMP_MorixPatcher UPDATE_1 $client/MorixPatcher" "$work/seen.txt" ||
    fail "B was not started as MorixTMP_MorixPatcher UPDATE_1 <A's path>: $(sort -u "$work/seen.txt")"
grep -qxF "$client/MorixPatcher UPDATE_2 $client/MorixTMP_MorixPatcher" "$work/seen.txt" ||
    fail "C was not started as MorixPatcher UPDATE_2 <B's path>: $(sort -u "$work/seen.txt")"

echo "== the launcher was replaced and the temporary copy is gone"
cmp -s "$client/MorixPatcher" "$src/new-launcher" || fail "the launcher file is not the new executable"
[ -x "$client/MorixPatcher" ] || fail "the new launcher lost its executable bit"
[ ! -e "$client/MorixTMP_MorixPatcher" ] || fail "the temporary copy MorixTMP_MorixPatcher was not deleted"
left=$(cd "$client" && find . -name 'MorixTMP*' -o -name '*.part')
[ -z "$left" ] || fail "temporary files left: $left"

echo "== the patch after the new launcher, installed once"
cmp -s "$client/later.bin" "$src/later.bin" || fail "later.bin was not installed"
"$MORIX" grf verify "$client/data.grf" | grep -qx '2 of 2 files read back' || fail "data.grf does not read back whole"
"$MORIX" grf extract "$client/data.grf" -C "$work/extracted" > /dev/null
cmp -s "$work/extracted/data/big.bin" "$src/grf/data/big.bin" || fail "data.grf lacks the merged file"
[ "$(cat "$work/extracted/data/old.txt")" = "new text" ] || fail "data.grf holds the old text"
registry_is "$client" exe.gpf later.gpf
[ "$(requests_for /patchs.ini)" -eq 2 ] || fail "the patch list was fetched $(requests_for /patchs.ini) times, not once per launcher"
for path in /exe.gpf /later.gpf; do
    [ "$(requests_for "$path")" -eq 1 ] || fail "$path requested $(requests_for "$path") times"
done

echo "== the new launcher ran a normal update after the old one had finished"
[ -s "$client/MorixPatcher-offscreen.png" ] || fail "the new launcher wrote no picture"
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

Fin du log.
LOG
log_text "$client" > "$work/actual.log"
diff -u "$work/expected.log" "$work/actual.log" || fail "the new launcher's log differs from a run with nothing left to do"
echo "launcher self-update hand-over: ok"
