#!/usr/bin/env bash
# A patch that cannot be downloaded, with the real headless updater against nginx: the list names
# p1, p2 and p3, and p2 fails. For each fault of the table, on a fresh client that already has one
# patch recorded: the run fails (exit 1, p2 named in the status line and the log's error line); p1 is
# installed and recorded, while the registry holds neither p2 nor p3 and p3 is never requested;
# nothing partial stays behind. Once the server is mended, the next run fetches p2 and p3 (and not p1
# again) and installs them.
#
#   failed_patch.sh MORIX UPDATE DEMO WORK
set -euo pipefail
MORIX=$1 UPDATE=$2 demo=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
source "$here/harness.sh"

rm -rf "$work" && mkdir -p "$work/server" "$work/src"
server=$work/server src=$work/src
# The cut case's p2 comes at 64 KiB/s while the file "slow" lies beside it, so the server can be
# stopped in the middle of its body.
serve "$server" 'location = /cut/p2.gpf { if (-f $document_root/cut/slow) { set $limit_rate 64k; } }'

printf 'one' > "$src/p1.txt"
head -c 2000000 /dev/urandom > "$src/p2.bin"
printf 'three' > "$src/p3.txt"
for p in p1 p2 p3; do
    [ "$p" = p2 ] && from="$src/p2.bin=Data/p2.bin" || from="$src/$p.txt=$p.txt"
    "$MORIX" patch build -o "$work/$p.gpf" --add "$from" > /dev/null
done

# missing: the server answers 404 for p2 (the file is not there).
fault_missing() { rm "$server/missing/p2.gpf"; }
mend_missing() { cp "$work/p2.gpf" "$server/missing/p2.gpf"; }
# cut: p2's transfer is under way (its partial file has grown) when the server goes down.
fault_cut() { touch "$server/cut/slow"; }
during_cut() {
    local part=$1/MorixTMPp2.gpf.part
    for _ in $(seq 1 1000); do
        [ "$(stat -c %s "$part" 2> /dev/null || echo 0)" -gt 0 ] && { server_down; return 0; }
        sleep 0.01
    done
    fail "cut: p2's download never started"
}
mend_cut() { rm "$server/cut/slow"; server_up; }

# name | run while the updater runs (or -) | p2 requests nginx logged after the failed run
cases=(
    "missing|-|1"
    "cut|during_cut|0"
)
failed="Impossible de télécharger p2.gpf ! p2.gpf download failure !"
for row in "${cases[@]}"; do
    IFS='|' read -r name during p2_logged <<< "$row"
    echo "== $name"
    mkdir -p "$server/$name"
    cp "$work/p1.gpf" "$work/p2.gpf" "$work/p3.gpf" "$server/$name/"
    patch_list "$BASE/$name/p1.gpf" "$BASE/$name/p2.gpf" "$BASE/$name/p3.gpf" > "$server/$name/patchs.ini"
    client=$work/clients/$name
    mkdir -p "$client"
    make_config "$demo" "$work/desc" "$client/Config.vrk" "$BASE/$name/patchs.ini" "$BASE/news.html"
    printf '[patchs]\r\nold.gpf=1\r\n' > "$client/MorixPatchsList.ini"
    "fault_$name"

    start_group "$UPDATE" --dir "$client" > "$work/$name.out" 2>&1 < /dev/null
    updater=$GROUP
    [ "$during" = - ] || "$during" "$client"
    wait_exit "$updater" 60
    [ "$RC" -eq 1 ] || fail "$name: exit code $RC instead of 1: $(cat "$work/$name.out")"
    grep -qxF -- "$failed" "$work/$name.out" || fail "$name: the failure was not shown: $(cat "$work/$name.out")"
    expect_log "$client/SelvarinPatcher.txt" "    Erreur :  Téléchargement échoué."
    expect_log "$client/SelvarinPatcher.txt" "Fin du log."
    [ "$(cat "$client/p1.txt")" = one ] || fail "$name: p1, before the failed patch, was not installed"
    [ ! -e "$client/Data/p2.bin" ] && [ ! -e "$client/p3.txt" ] || fail "$name: a patch from the failed one on was installed"
    registry_is "$client" old.gpf p1.gpf
    [ "$(requests_for "/$name/p2.gpf")" -eq "$p2_logged" ] || fail "$name: p2 requests: $(requests_for "/$name/p2.gpf")"
    [ "$(requests_for "/$name/p3.gpf")" -eq 0 ] || fail "$name: p3 was fetched after the failed p2"
    left=$(cd "$client" && find . -name 'MorixTMP*' -o -name '*.part')
    [ -z "$left" ] || fail "$name: left behind: $left"

    echo "== $name: the server mended"
    "mend_$name"
    rc=0
    timeout -k 5 60 "$UPDATE" --dir "$client" > "$work/$name.mended.out" 2>&1 || rc=$?
    [ "$rc" -eq 0 ] || fail "$name: the run after mending failed (exit $rc): $(cat "$work/$name.mended.out")"
    cmp -s "$client/Data/p2.bin" "$src/p2.bin" || fail "$name: p2 was not installed"
    [ "$(cat "$client/p3.txt")" = three ] || fail "$name: p3 was not installed"
    registry_is "$client" old.gpf p1.gpf p2.gpf p3.gpf
    [ "$(requests_for "/$name/p1.gpf")" -eq 1 ] || fail "$name: p1 was fetched again"
    [ "$(requests_for "/$name/p2.gpf")" -eq $((p2_logged + 1)) ] || fail "$name: p2 requests: $(requests_for "/$name/p2.gpf")"
    [ "$(requests_for "/$name/p3.gpf")" -eq 1 ] || fail "$name: p3 requests: $(requests_for "/$name/p3.gpf")"
    left=$(cd "$client" && find . -name 'MorixTMP*' -o -name '*.part')
    [ -z "$left" ] || fail "$name: left behind: $left"
done
echo "failed patch download: ok"
