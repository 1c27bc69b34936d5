#!/usr/bin/env bash
# The headless updater killed with SIGKILL while it installs, then run again: the second run must
# finish the job, leaving the client as an uninterrupted update leaves it (files byte for byte, the
# archive's records and contents, the registry) with no temporary file behind. The installation's
# phase is read from the log, which reaches the file line by line: the kill is sent as soon as the
# case's line appears, and the log afterwards shows that the installation had not finished.
#
#   kill_during_install.sh MORIX UPDATE DEMO WORK
set -euo pipefail
MORIX=$1 UPDATE=$2 demo=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
source "$here/harness.sh"

rm -rf "$work" && mkdir -p "$work/server" "$work/src"
server=$work/server src=$work/src
serve "$server"
random_file() { mkdir -p "$(dirname "$1")" && head -c "$2" /dev/urandom > "$1"; }
mib=1048576

# The old client: data.grf with files the merge replaces and keeps, and an earlier patch recorded.
base=$work/base
mkdir -p "$base"
make_config "$demo" "$work/desc" "$base/Config.vrk" "$BASE/patchs.ini" "$BASE/news.html"
random_file "$src/base/data/replaced.bin" $((4 * mib))
random_file "$src/base/data/kept.bin" $((4 * mib))
"$MORIX" grf build -o "$base/data.grf" "$src/base" > /dev/null
printf '[patchs]\r\nold.gpf=1\r\n' > "$base/MorixPatchsList.ini"

# p1: plain files. p2: an archive merged into data.grf and a plain file. p3: a small plain file.
random_file "$src/p1/Data/one.bin" $((6 * mib))
random_file "$src/p1/Data/two.bin" $((6 * mib))
"$MORIX" patch build -o "$server/p1.gpf" "$src/p1" > /dev/null
random_file "$src/g2/data/replaced.bin" $((4 * mib))
random_file "$src/g2/data/added.bin" $((6 * mib))
"$MORIX" grf build -o "$src/g2.grf" "$src/g2" > /dev/null
random_file "$src/p2.bin" $((2 * mib))
"$MORIX" patch build -o "$server/p2.gpf" --add "$src/g2.grf=data.grf" --add "$src/p2.bin=p2.bin" > /dev/null
printf 'three' > "$src/p3.txt"
"$MORIX" patch build -o "$server/p3.gpf" --add "$src/p3.txt=Data/p3.txt" > /dev/null
patch_list "$BASE/p1.gpf" "$BASE/p2.gpf" "$BASE/p3.gpf" > "$server/patchs.ini"

# Every file of a client but the log, with its kind; an archive's listing without the offsets, which
# a repack may place differently.
tree_of() { (cd "$1" && find . -mindepth 1 ! -name SelvarinPatcher.txt -printf '%y %P\n' | sort); }
records_of() { "$MORIX" grf ls "$1" | awk -F'\t' 'NF == 6 { $5 = "" } { print }'; }

echo "== the uninterrupted update"
reference=$work/reference
cp -a "$base" "$reference"
timeout -k 5 120 "$UPDATE" --dir "$reference" > "$work/reference.out" 2>&1 || fail "the uninterrupted update failed: $(cat "$work/reference.out")"
registry_is "$reference" old.gpf p1.gpf p2.gpf p3.gpf
cmp -s "$reference/Data/one.bin" "$src/p1/Data/one.bin" || fail "reference: p1 not installed"
"$MORIX" grf extract "$reference/data.grf" -C "$work/reference.grf" > /dev/null
cmp -s "$work/reference.grf/data/added.bin" "$src/g2/data/added.bin" || fail "reference: the merge is missing"
grep -qx $'wasted bytes\t0' <("$MORIX" grf ls "$reference/data.grf") || fail "reference: data.grf was not repacked"

# name | the log line (ASCII) at which the kill is sent
cases=(
    "extracting-plain-files|        Ecriture du fichier vers one.bin."
    "merging-an-archive|        Fusion des fichiers GRF MorixTMPGRF_data.grf et data.grf ..."
    "repacking|  Repack des fichiers GRF ..."
)
# kill_at CLIENT LINE: runs the updater on CLIENT and kills it as soon as its log holds LINE; true
# when the kill landed (the updater had not ended by itself). The updater runs in slices of a few
# milliseconds and is stopped while its log is read, so it cannot get far past LINE before the kill.
kill_at() {
    local client=$1 line=$2
    start_group "$UPDATE" --dir "$client" > "$client.killed.out" 2>&1 < /dev/null
    local victim=$GROUP landed=1
    for _ in $(seq 1 20000); do
        kill -STOP -- "-$victim" 2> /dev/null || { landed=0; break; }
        if grep -qxF -- "$line"$'\r' "$client/SelvarinPatcher.txt" 2> /dev/null; then
            kill -KILL -- "-$victim"
            break
        fi
        kill -CONT -- "-$victim" 2> /dev/null || true
        [ -n "$(ps -o stat= -p "$victim" | grep -v '^Z')" ] || { landed=0; break; }
        sleep 0.002
    done
    wait_exit "$victim" 30
    [ "$landed" -eq 1 ] && [ "$RC" -eq 137 ]
}

for row in "${cases[@]}"; do
    IFS='|' read -r name line <<< "$row"
    echo "== killed while $name"
    client=$work/$name
    # On a busy machine the updater may still outrun the watch: that says nothing of the product,
    # so the kill is tried again on a fresh client.
    for attempt in 1 2 3 4; do
        rm -rf "$client" && cp -a "$base" "$client"
        kill_at "$client" "$line" && break
        echo "the updater ended before the kill; again"
        [ "$attempt" -lt 4 ] || fail "$name: the kill never landed before the updater ended"
    done
    # The kill landed inside the installation: the log stops before its end.
    expect_log "$client/SelvarinPatcher.txt" "Installation des patchs (3) ..."
    if log_text "$client" | grep -q '^Installation terminée\.$'; then fail "$name: the kill came after the installation"; fi

    timeout -k 5 120 "$UPDATE" --dir "$client" > "$work/$name.out" 2>&1 || fail "$name: the run after the kill failed: $(cat "$work/$name.out")"
    expect_log "$client/SelvarinPatcher.txt" "Fin du log."
    diff <(tree_of "$reference") <(tree_of "$client") > "$work/$name.tree.diff" ||
        fail "$name: the files differ from the uninterrupted update's: $(cat "$work/$name.tree.diff")"
    diff -r -q --exclude=SelvarinPatcher.txt --exclude=data.grf "$reference" "$client" > "$work/$name.diff" ||
        fail "$name: $(cat "$work/$name.diff")"
    "$MORIX" grf verify "$client/data.grf" > /dev/null || fail "$name: data.grf does not read back"
    diff <(records_of "$reference/data.grf") <(records_of "$client/data.grf") > "$work/$name.records.diff" ||
        fail "$name: data.grf lists other records than after an uninterrupted update: $(cat "$work/$name.records.diff")"
    "$MORIX" grf extract "$client/data.grf" -C "$work/$name.grf" > /dev/null
    diff -r -q "$work/reference.grf" "$work/$name.grf" || fail "$name: data.grf holds other contents"
    registry_is "$client" old.gpf p1.gpf p2.gpf p3.gpf
done
echo "kill during installation: ok"
