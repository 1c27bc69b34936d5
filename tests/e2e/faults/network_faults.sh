#!/usr/bin/env bash
# The real headless updater against a misbehaving server on 127.0.0.1, next to nginx serving the
# ordinary files. For every fault of the table, on a fresh client: the update ends (no hang past the
# stall limit, no crash) with the exit code, status line and log line the fault calls for; the
# registry names only the patches really installed; no temporary or partial file stays behind. A
# second run against a sound server then brings the same client fully up to date, which shows that
# nothing the fault left behind misleads the next update.
set -euo pipefail
MORIX=$1 UPDATE=$2 FAULT_SERVER=$3 demo=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
# Stall faults fail after this many silent seconds rather than the default minute; a run still going
# long after that has hung.
stall=2 HANG_LIMIT=30
source "$here/common.sh"

rm -rf "$work" && mkdir -p "$work/server" "$work/src" "$work/cases"
start_nginx "$work/server"
server=$work/server

# Three patches of plain files; p2, the one the faults hit, is large enough to be cut mid-body.
mkdir -p "$work/src/p1/Data" "$work/src/p2/Data" "$work/src/p3"
head -c 65536 /dev/urandom > "$work/src/p1/Data/p1.bin"
head -c 524288 /dev/urandom > "$work/src/p2/Data/p2.bin"
printf 'third' > "$work/src/p3/p3.txt"
for p in p1 p2 p3; do "$MORIX" patch build -o "$server/$p.gpf" "$work/src/$p" > /dev/null; done
p2=$server/p2.gpf p2size=$(stat -c %s "$server/p2.gpf")
list() {  # list URL...: a patch list naming these patches
    printf '[options]\r\ndeny_play=0\r\n[patchs]\r\n'
    for url in "$@"; do printf '%s=1\r\n' "$url"; done
}
mkdir -p "$server/good"
list "$BASE/p1.gpf" "$BASE/p2.gpf" "$BASE/p3.gpf" > "$server/good/patchs.ini"
good_list=$server/good/patchs.ini listsize=$(stat -c %s "$good_list")

# Texts the product shows and logs (UTF-8 here).
p2_failed="Impossible de télécharger p2.gpf ! p2.gpf download failure !"
patch_logged="    Erreur :  Téléchargement échoué."
list_failed="Impossible de télécharger la liste des patchs ! Patch list download failure !"
list_logged="Récupération de la liste des patchs :  Erreur."
up_to_date="Le jeu est à jour. Bon jeu !"
list_read="Récupération de la liste des patchs terminée."

# name | what fails (the patch p2, or the patch list) | the fault server's reply | exit | shown | logged
cases=(
    "patch-reset-mid-body|patch|reset $p2 $((p2size / 2))|1|$p2_failed|$patch_logged"
    "patch-length-too-large|patch|short $p2 $((p2size + 4096))|1|$p2_failed|$patch_logged"
    "patch-length-one-terabyte|patch|short $p2 1099511627776|1|$p2_failed|$patch_logged"
    "patch-stall-mid-body|patch|stall $p2 $((p2size / 2))|1|$p2_failed|$patch_logged"
    "patch-stall-before-head|patch|stall-head|1|$p2_failed|$patch_logged"
    "patch-redirect-to-file|patch|redirect file:///etc/passwd|1|$p2_failed|$patch_logged"
    "patch-redirect-to-ftp|patch|redirect ftp://127.0.0.1:21/p2.gpf|1|$p2_failed|$patch_logged"
    "list-500|list|status 500|1|$list_failed|$list_logged"
    "list-random-bytes|list|random 65536 20240601|0|$up_to_date|$list_read"
    "list-random-bytes-with-nuls|list|random 4096 7|0|$up_to_date|$list_read"
    "list-redirect-to-file|list|redirect file:///etc/passwd|1|$list_failed|$list_logged"
    "list-redirect-to-ftp|list|redirect ftp://127.0.0.1:21/patchs.ini|1|$list_failed|$list_logged"
    "list-reset-mid-body|list|reset $good_list $((listsize / 2))|1|$list_failed|$list_logged"
    "list-length-too-large|list|short $good_list $((listsize + 100))|1|$list_failed|$list_logged"
    "list-stall-mid-body|list|stall $good_list $((listsize / 2))|1|$list_failed|$list_logged"
)

# The fault server answers /NAME/p2.gpf or /NAME/patchs.ini with each case's fault.
routes=$work/routes.txt
: > "$routes"
for row in "${cases[@]}"; do
    IFS='|' read -r name what reply _ <<< "$row"
    [ "$what" = patch ] && echo "/$name/p2.gpf $reply" >> "$routes" || echo "/$name/patchs.ini $reply" >> "$routes"
done
"$FAULT_SERVER" "$routes" "$work/fault.port" > "$work/fault.requests" 2> "$work/fault.err" &
fault_pid=$!
trap 'kill "$fault_pid" 2>/dev/null || true; stop_nginx' EXIT
for _ in $(seq 1 100); do [ -s "$work/fault.port" ] || sleep 0.1; done
[ -s "$work/fault.port" ] || fail "the fault server did not start: $(cat "$work/fault.err")"
FAULT=http://127.0.0.1:$(cat "$work/fault.port")

make_config "$demo" "$work/desc" "$BASE/good/patchs.ini" "$work/good.vrk"
# Every client starts with one patch already installed, which must stay recorded.
base_registry=$'[patchs]\r\np0.gpf=1\r\n'

for row in "${cases[@]}"; do
    IFS='|' read -r name what reply code status logged <<< "$row"
    echo "== $name ($reply)"
    client=$work/cases/$name/client
    mkdir -p "$client"
    printf '%s' "$base_registry" > "$client/MorixPatchsList.ini"
    if [ "$what" = patch ]; then
        mkdir -p "$server/$name"
        list "$BASE/p1.gpf" "$FAULT/$name/p2.gpf" "$BASE/p3.gpf" > "$server/$name/patchs.ini"
        make_config "$demo" "$work/desc" "$BASE/$name/patchs.ini" "$client/Config.vrk"
    else
        make_config "$demo" "$work/desc" "$FAULT/$name/patchs.ini" "$client/Config.vrk"
    fi

    run_update "$client" "$work/cases/$name/out.txt" --stall-seconds "$stall"
    [ "$RC" -eq "$code" ] || fail "$name: exit $RC instead of $code: $(cat "$work/cases/$name/out.txt")"
    shown "$work/cases/$name/out.txt" "$status"
    expect_log "$client/SelvarinPatcher.txt" "$logged"
    expect_log "$client/SelvarinPatcher.txt" "Fin du log."
    no_leftovers "$client"
    [ ! -e "$client/Data/p2.bin" ] && [ ! -e "$client/p3.txt" ] || fail "$name: a patch after the fault was installed"
    if [ "$what" = patch ]; then
        # p1 came before the fault: installed and recorded; p2 and p3 neither.
        cmp -s "$client/Data/p1.bin" "$work/src/p1/Data/p1.bin" || fail "$name: p1 not installed"
        registry_is "$client" p0.gpf p1.gpf
    else
        [ ! -e "$client/Data" ] || fail "$name: something was installed from a broken list"
        cmp -s <(printf '%s' "$base_registry") "$client/MorixPatchsList.ini" || fail "$name: the registry changed"
        if [ "$code" -eq 0 ]; then
            # Nothing to fetch: the list was read, found without patches, and the update ended there.
            [ "$(log_text "$client" | tail -n 3)" = "$(printf '%s\n\n%s' "$list_read" "Fin du log.")" ] ||
                fail "$name: log: $(log_text "$client" | tail -n 5)"
        fi
    fi

    # The same client against a sound server: everything the fault kept out arrives now.
    cp "$work/good.vrk" "$client/Config.vrk"
    run_update "$client" "$work/cases/$name/after.txt"
    [ "$RC" -eq 0 ] || fail "$name: the update after the fault failed: $(cat "$work/cases/$name/after.txt")"
    for p in p1/Data/p1.bin p2/Data/p2.bin p3/p3.txt; do
        cmp -s "$client/${p#*/}" "$work/src/$p" || fail "$name: ${p#*/} not installed by the update after the fault"
    done
    registry_is "$client" p0.gpf p1.gpf p2.gpf p3.gpf
    no_leftovers "$client"
done

# Every fault was really served: each route of the fault server was asked for.
kill "$fault_pid"
wait "$fault_pid" || fail "the fault server failed: $(cat "$work/fault.err")"
while read -r route _; do
    case $route in '#'* | '') continue ;; esac
    grep -q "^$route [1-9]" "$work/fault.requests" || fail "the fault at $route was never requested"
done < "$routes"
echo "network faults: ok (${#cases[@]} faults)"
