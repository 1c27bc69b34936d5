#!/usr/bin/env bash
# The whole update killed with SIGKILL at random instants, then run again normally, many times over.
#
#   kill_update.sh MORIX UPDATE DEMO WORK [ROUNDS=50] [MIB=2]
#
# The server (nginx) holds four patches: plain files, two archives merged into the client's data.grf
# (which is then repacked) and a new archive, MIB MiB of incompressible data in each big file, so a
# kill lands in the middle of a download, an extraction, a merge or a repack. Each round starts from
# a fresh copy of the old client, kills morix-update once or twice in a row (the second kill hits the
# run that resumes the first), then runs it to the end: it must succeed and leave the client equal to
# the one an uninterrupted update gives. Plain files are compared byte for byte; every archive must
# read back whole, list the same records with the same contents and carry no unused space (repacked),
# and byte equality of the archives is counted too.
set -euo pipefail
MORIX=$1 UPDATE=$2 demo=$3 work=$4 rounds=${5:-50} mib=${6:-2}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
source "$here/common.sh"

rm -rf "$work" && mkdir -p "$work/server" "$work/src"
start_nginx "$work/server"
server=$work/server src=$work/src
random_file() { mkdir -p "$(dirname "$1")" && head -c "$2" /dev/urandom > "$1"; }
big=$((mib * 1048576))

# The old client: its configuration, plain files, and data.grf with files the patches replace.
base=$work/base
mkdir -p "$base/Data"
make_config "$demo" "$work/desc" "$BASE/patchs.ini" "$base/Config.vrk"
printf 'old readme' > "$base/readme.txt"
random_file "$base/Data/replaced.bin" 100000
for f in a b c d; do random_file "$src/base/data/$f.bin" $((big / 2)); done
printf 'kept' > "$src/base/data/kept.txt"
"$MORIX" grf build -o "$base/data.grf" "$src/base" > /dev/null

# p1: plain files, one of them replacing an old one. p2: an archive merged into data.grf, replacing
# two files and adding two. p3: plain files and a second merge, replacing a file p2 brought. p4: an
# archive the client lacks, moved into place, and a file in a new folder.
random_file "$src/p1/Data/Texture/sky.bin" "$big"
random_file "$src/p1/Data/replaced.bin" $((big / 2))
printf 'new readme' > "$src/p1/readme.txt"
"$MORIX" patch build -o "$server/p1.gpf" "$src/p1" > /dev/null
random_file "$src/g2/data/a.bin" $((big / 2))
random_file "$src/g2/data/b.bin" $((big / 2))
random_file "$src/g2/data/new1.bin" "$big"
random_file "$src/g2/data/new2.bin" 5000
"$MORIX" grf build -o "$src/g2.grf" "$src/g2" > /dev/null
"$MORIX" patch build -o "$server/p2.gpf" --add "$src/g2.grf=data.grf" > /dev/null
random_file "$src/g3/data/new1.bin" "$big"
random_file "$src/g3/data/c.bin" 3000
"$MORIX" grf build -o "$src/g3.grf" "$src/g3" > /dev/null
random_file "$src/p3.bin" "$big"
"$MORIX" patch build -o "$server/p3.gpf" --add "$src/p3.bin=Data/p3.bin" --add "$src/g3.grf=data.grf" > /dev/null
random_file "$src/g4/music/theme.bin" "$big"
"$MORIX" grf build -o "$src/g4.grf" "$src/g4" > /dev/null
random_file "$src/p4.bin" 70000
"$MORIX" patch build -o "$server/p4.gpf" --add "$src/g4.grf=extra.grf" --add "$src/p4.bin=New Folder/p4.bin" > /dev/null
printf '[options]\r\ndeny_play=0\r\n[patchs]\r\n' > "$server/patchs.ini"
for p in p1 p2 p3 p4; do printf '%s/%s.gpf=1\r\n' "$BASE" "$p" >> "$server/patchs.ini"; done

# The files of a client, with their kind and permissions; the log differs from run to run.
tree_of() { (cd "$1" && find . -mindepth 1 ! -name SelvarinPatcher.txt -printf '%y %m %P\n' | sort); }
# An archive's listing without its offsets, which repacking may place differently.
records_of() { "$MORIX" grf ls "$1" | awk -F'\t' 'NF == 6 { $5 = ""; print; next } { print }'; }

echo "== the uninterrupted update"
# Three times: the shortest run sets the span the kills are spread over.
reference=$work/reference
duration_ms=
for _ in 1 2 3; do
    rm -rf "$reference" && cp -a "$base" "$reference"
    start=$(date +%s%N)
    run_update "$reference" "$work/reference.txt"
    took=$((($(date +%s%N) - start) / 1000000))
    [ "$RC" -eq 0 ] || fail "the uninterrupted update failed: $(cat "$work/reference.txt")"
    [ -n "$duration_ms" ] && [ "$duration_ms" -le "$took" ] || duration_ms=$took
done
registry_is "$reference" p1.gpf p2.gpf p3.gpf p4.gpf
cmp -s "$reference/Data/Texture/sky.bin" "$src/p1/Data/Texture/sky.bin" || fail "reference: p1 not installed"
"$MORIX" grf ls "$reference/data.grf" | grep -qx $'wasted bytes\t0' || fail "reference: data.grf not repacked"
for archive in data.grf extra.grf; do
    "$MORIX" grf extract "$reference/$archive" -C "$work/reference.$archive" > /dev/null
done
cmp -s "$work/reference.data.grf/data/new1.bin" "$src/g3/data/new1.bin" || fail "reference: the second merge lost"
no_leftovers "$reference"
echo "uninterrupted update: ${duration_ms} ms"

# The phase of the update a killed run had reached, from the last lines of its log (written line by
# line without buffering, so it is complete up to the kill).
phase_of() {
    local log=$1/SelvarinPatcher.txt text last resumed=
    [ -s "$log" ] || { echo starting; return; }
    text=$(iconv -f WINDOWS-1252 -t UTF-8 "$log" | tr -d '\r' | grep -v '^$')
    last=$(tail -n 1 <<< "$text")
    if grep -q '^Installation des patchs non-install' <<< "$text" &&
        ! grep -q '^Installation des patchs non-install.* terminée' <<< "$text"; then
        resumed=" (resuming)"
    fi
    if [ "$last" = "Fin du log." ]; then echo "after the end"
    elif grep -q 'Repack des fichiers GRF \.\.\.' <<< "$text" && ! grep -q 'Repack des fichiers GRF terminée' <<< "$text"; then
        echo "repacking$resumed"
    elif [[ $last == *"fichiers GRF"* ]]; then echo "merging$resumed"
    elif grep -q '^Installation des patchs' <<< "$text"; then echo "installing$resumed"
    elif grep -q '^Récupération des patchs disponibles' <<< "$text"; then echo downloading
    else echo starting
    fi
}

declare -A phases=()
kills=0 landed=0 survived=0 identical=0
# Kills are spread evenly over a window as long as a whole run. The machine's load changes how long a
# run takes, so the window shrinks after a kill that came too late and grows back after one in time.
window_ms=$duration_ms
for round in $(seq 1 "$rounds"); do
    client=$work/client
    rm -rf "$client" && cp -a "$base" "$client"
    round_phases=()
    for _ in $(seq 1 $((1 + RANDOM % 2))); do
        delay_ms=$(((RANDOM * 32768 + RANDOM) % (window_ms + 1)))
        "$UPDATE" --dir "$client" > "$work/killed.txt" 2>&1 &
        pid=$!
        sleep "$((delay_ms / 1000)).$(printf '%03d' $((delay_ms % 1000)))"
        kill -KILL "$pid" 2>/dev/null || true
        status=0
        { wait "$pid"; } 2> /dev/null || status=$?
        kills=$((kills + 1))
        if [ "$status" -eq 137 ]; then
            phase=$(phase_of "$client")
            [ "$phase" = "after the end" ] || landed=$((landed + 1))
            window_ms=$((window_ms * 21 / 20 > duration_ms ? duration_ms : window_ms * 21 / 20))
        else
            phase="after the exit"
            window_ms=$((window_ms * 4 / 5))
        fi
        phases[$phase]=$((${phases[$phase]:-0} + 1))
        round_phases+=("$phase")
    done
    phase=$(IFS=,; echo "${round_phases[*]}")

    run_update "$client" "$work/completed.txt"
    [ "$RC" -eq 0 ] || fail "round $round: the run after the kill ($phase) failed: $(cat "$work/completed.txt")"
    diff <(tree_of "$reference") <(tree_of "$client") > "$work/tree.diff" ||
        fail "round $round (killed while $phase): the files differ from the uninterrupted update: $(cat "$work/tree.diff")"
    diff -r -q --exclude=SelvarinPatcher.txt --exclude='*.grf' "$reference" "$client" > "$work/content.diff" ||
        fail "round $round (killed while $phase): $(cat "$work/content.diff")"
    same=1
    for archive in data.grf extra.grf; do
        "$MORIX" grf verify "$client/$archive" > /dev/null 2>&1 || fail "round $round ($phase): $archive does not read back"
        diff <(records_of "$reference/$archive") <(records_of "$client/$archive") > "$work/records.diff" ||
            fail "round $round (killed while $phase): $archive lists other records: $(cat "$work/records.diff")"
        rm -rf "$work/extracted" && "$MORIX" grf extract "$client/$archive" -C "$work/extracted" > /dev/null
        diff -r -q "$work/reference.$archive" "$work/extracted" > /dev/null ||
            fail "round $round (killed while $phase): $archive holds other contents"
        cmp -s "$reference/$archive" "$client/$archive" || same=0
    done
    survived=$((survived + 1))
    identical=$((identical + same))
done

# A failed round ends the test: every kill of the rounds counted here was survived.
echo "kills: $kills, landed mid-work: $landed, survived: $landed of $landed (rounds: $survived of $rounds)"
echo "archives byte for byte equal to the uninterrupted update's: $identical of $rounds rounds"
for phase in "${!phases[@]}"; do echo "  killed while $phase: ${phases[$phase]}"; done | sort
echo "kill test: ok"
