#!/usr/bin/env bash
# The headless updater on a small, nearly full file system: a tmpfs mounted in a private mount
# namespace (so nothing shows on the host and it goes away with the test), which needs root. For every
# case of the table the client folder lies on it, with just enough room left for one step of the
# update and not the next: a patch that cannot be downloaded, whose files do not fit, whose archive
# cannot be merged, or whose merged archive cannot be repacked. The update must say so in its log and
# on screen and exit 1; the client's archives must read back whole with their old or their new
# records, the registry must stay readable and name only what was installed, and no temporary file may
# stay. Once room is made, a second run must finish the update.
set -euo pipefail
MORIX=$1 UPDATE=$2 demo=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
source "$here/common.sh"
skip() {
    echo "SKIP: $*"
    exit 77
}
MiB=1048576

if [ -z "${MORIX_DISK_FAULTS_INNER:-}" ]; then
    [ "$(id -u)" -eq 0 ] || skip "mounting a small tmpfs needs root"
    command -v unshare > /dev/null || skip "unshare (util-linux) is missing"
    unshare -m true 2> /dev/null || skip "private mount namespaces are not allowed here (unshare -m failed)"

    rm -rf "$work" && mkdir -p "$work/server" "$work/src" "$work/base/Data" "$work/configs"
    start_nginx "$work/server"
    server=$work/server src=$work/src base=$work/base
    # The old client: 2 MiB of archive, a plain file the patches replace, one patch installed.
    for f in a b c d; do head -c $((MiB / 2)) /dev/urandom > "$src/old-$f.bin"; done
    mkdir -p "$src/base/data"
    for f in a b c d; do cp "$src/old-$f.bin" "$src/base/data/$f.bin"; done
    "$MORIX" grf build -o "$base/data.grf" "$src/base" > /dev/null
    printf 'old big file' > "$base/Data/big.bin"
    printf '[patchs]\r\np0.gpf=1\r\n' > "$base/MorixPatchsList.ini"

    # plain.gpf: a small file, then 1 MiB replacing Data/big.bin. merge.gpf: 1 MiB of archive replacing
    # data\a.bin and adding data\new.bin. repack.gpf: 256 KiB of archive replacing data\b.bin.
    head -c 100 /dev/urandom > "$src/small.txt"
    head -c "$MiB" /dev/urandom > "$src/big.bin"
    "$MORIX" patch build -o "$server/plain.gpf" --add "$src/small.txt=Data/small.txt" --add "$src/big.bin=Data/big.bin" > /dev/null
    mkdir -p "$src/merge/data" "$src/repack/data"
    head -c $((MiB / 2)) /dev/urandom > "$src/merge/data/a.bin"
    head -c $((MiB / 2)) /dev/urandom > "$src/merge/data/new.bin"
    "$MORIX" grf build -o "$src/merge.grf" "$src/merge" > /dev/null
    "$MORIX" patch build -o "$server/merge.gpf" --add "$src/merge.grf=data.grf" > /dev/null
    head -c $((MiB / 4)) /dev/urandom > "$src/repack/data/b.bin"
    "$MORIX" grf build -o "$src/repack.grf" "$src/repack" > /dev/null
    "$MORIX" patch build -o "$server/repack.gpf" --add "$src/repack.grf=data.grf" > /dev/null
    for p in plain merge repack; do
        printf '[options]\r\ndeny_play=0\r\n[patchs]\r\n%s/%s.gpf=1\r\n' "$BASE" "$p" > "$server/$p.ini"
        make_config "$demo" "$work/desc" "$BASE/$p.ini" "$work/configs/$p.vrk"
    done
    # What data.grf lists once a patch is merged, from the admin tool on an ordinary disk.
    for p in merge repack; do
        cp "$base/data.grf" "$work/$p-merged.grf"
        "$MORIX" grf merge "$work/$p-merged.grf" "$src/$p.grf" > /dev/null
    done
    chmod -R a+rX "$server"

    status=0
    MORIX_DISK_FAULTS_INNER=1 BASE=$BASE unshare -m --propagation private bash "$0" "$@" || status=$?
    exit "$status"
fi

# From here on, inside the private mount namespace.
server=$work/server src=$work/src base=$work/base mnt=$work/mnt
mkdir -p "$mnt"
mount -t tmpfs -o size=16m,mode=0755 morix-disk-faults "$mnt" 2> "$work/mount.err" ||
    skip "cannot mount a tmpfs: $(cat "$work/mount.err")"
grep -q " $mnt tmpfs " /proc/mounts || skip "the tmpfs does not show at $mnt"

free_bytes() { echo $(($(stat -f -c '%a * %S' "$mnt"))); }
# leave_free BYTES: fills the file system with a ballast file until BYTES stay free.
leave_free() {
    local ballast=$(($(free_bytes) - $1))
    [ "$ballast" -gt 0 ] || fail "the tmpfs is too small to leave $1 bytes free"
    fallocate -l "$ballast" "$mnt/ballast" 2> /dev/null || head -c "$ballast" /dev/zero > "$mnt/ballast"
}
# An archive's records without their offsets and without the unused space, which depend on whether
# it was repacked.
records_of() { "$MORIX" grf ls "$1" | awk -F'\t' '/^wasted bytes/ { next } NF == 6 { $5 = "" } { print }'; }

size() { stat -c %s "$server/$1.gpf"; }
data_size=$(stat -c %s "$base/data.grf")
download_failed="Erreur :  Téléchargement échoué."
write_failed="Ecriture du fichier :  Erreur."
merge_failed="Fusion des fichiers GRF :  Erreur."
repack_failed="data.grf -> 4 fichiers :  Erreur."
# The free space of each case: the patch file fits but not its extraction; patch and extraction fit
# but not the merge, which appends as much again; the merge fits but not a whole copy of data.grf.
# name | patch | free bytes | logged (without its indent) | data.grf after the fault (old or new) | registry after the fault
cases=(
    "download-does-not-fit|plain|$((MiB / 2))|$download_failed|old|p0.gpf"
    "plain-file-does-not-fit|plain|$(($(size plain) * 3 / 2))|$write_failed|old|p0.gpf"
    "merge-does-not-fit|merge|$(($(size merge) * 5 / 2))|$merge_failed|old|p0.gpf"
    "repack-does-not-fit|repack|$(($(size repack) * 3 + data_size / 2))|$repack_failed|new|p0.gpf repack.gpf"
)

for row in "${cases[@]}"; do
    IFS='|' read -r name patch room logged archive registry <<< "$row"
    echo "== $name ($patch.gpf, $room bytes free)"
    rm -rf "${mnt:?}"/*
    client=$mnt/client out=$work/$name
    cp -a "$base" "$client"
    cp "$work/configs/$patch.vrk" "$client/Config.vrk"
    leave_free "$room"

    run_update "$client" "$out.txt"
    [ "$RC" -eq 1 ] || fail "$name: exit $RC instead of 1: $(cat "$out.txt" "$out.txt.err")"
    log_text "$client" | grep -qF -- "$logged" || fail "$name: the log lacks: $logged"
    expect_log "$client/SelvarinPatcher.txt" "Fin du log."
    if [ "$name" = download-does-not-fit ]; then
        shown "$out.txt" "Impossible de télécharger $patch.gpf ! $patch.gpf download failure !"
    else
        grep -qF "The update is incomplete" "$out.txt.err" || fail "$name: the failure is not shown: $(cat "$out.txt.err")"
    fi
    "$MORIX" grf verify "$client/data.grf" > /dev/null || fail "$name: data.grf does not read back"
    if [ "$archive" = old ]; then
        cmp -s "$client/data.grf" "$base/data.grf" || fail "$name: data.grf changed: $("$MORIX" grf ls "$client/data.grf")"
    else
        diff <(records_of "$work/$patch-merged.grf") <(records_of "$client/data.grf") ||
            fail "$name: data.grf does not list the merged records"
    fi
    # shellcheck disable=SC2086 # the names are words
    registry_is "$client" $registry
    [ "$(cat "$client/Data/big.bin")" = "old big file" ] || fail "$name: Data/big.bin was damaged"
    no_leftovers "$client"

    echo "   room made: the update again"
    rm "$mnt/ballast"
    run_update "$client" "$out.again.txt"
    [ "$RC" -eq 0 ] || fail "$name: the update with room failed: $(cat "$out.again.txt" "$out.again.txt.err")"
    registry_is "$client" p0.gpf "$patch.gpf"
    "$MORIX" grf verify "$client/data.grf" > /dev/null || fail "$name: data.grf does not read back after the update"
    case $patch in
        plain) cmp -s "$client/Data/big.bin" "$src/big.bin" && cmp -s "$client/Data/small.txt" "$src/small.txt" ||
                   fail "$name: the plain files were not installed" ;;
        *) diff <(records_of "$work/$patch-merged.grf") <(records_of "$client/data.grf") ||
               fail "$name: data.grf does not list the merged records after the update" ;;
    esac
    if [ "$patch" = merge ]; then
        "$MORIX" grf ls "$client/data.grf" | grep -qx $'wasted bytes\t0' || fail "$name: data.grf was not repacked"
    fi
    no_leftovers "$client"
done
echo "disk faults: ok (${#cases[@]} cases)"
