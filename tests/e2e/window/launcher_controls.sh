#!/usr/bin/env bash
# The server and the client folders for launcher_controls_test, which presses the launcher window's
# quit button during a download and its start button after updates that allow or deny play.
#
#   launcher_controls.sh MORIX UPDATER TEST_PROGRAM DEMO WORK
set -euo pipefail
MORIX=$1 updater=$2 program=$3 demo=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib.sh"
source "$here/../updater/harness.sh"

rm -rf "$work" && mkdir -p "$work/server" "$work/src"
server=$work/server src=$work/src
# big.gpf comes at 64 KiB/s while the file "slow" lies in the server's folder, so a quit lands in
# its download; removing the file mends the server.
serve "$server" 'location = /big.gpf { if (-f $document_root/slow) { set $limit_rate 64k; } }'
touch "$server/slow"

printf '<html><body>news</body></html>\n' > "$server/news.html"
printf 'small' > "$src/small.txt"
"$MORIX" patch build -o "$server/small.gpf" --add "$src/small.txt=small.txt" > /dev/null
head -c 2000000 /dev/urandom > "$src/big.bin"
"$MORIX" patch build -o "$server/big.gpf" --add "$src/big.bin=big.bin" > /dev/null
patch_list "$BASE/small.gpf" "$BASE/big.gpf" > "$server/quit.ini"
patch_list "$BASE/small.gpf" > "$server/allow.ini"
patch_list "$BASE/small.gpf" | sed 's/^deny_play=0/deny_play=1/' > "$server/deny.ini"
grep -q '^deny_play=1' "$server/deny.ini" || fail "deny.ini does not deny play"

# quit/: one patch installed earlier; allow/ and deny/: a game that records its arguments.
for client in quit allow deny; do
    mkdir -p "$work/$client"
    make_config "$demo" "$work/desc-$client" "$work/$client/Config.vrk" "$BASE/$client.ini" "$BASE/news.html" \
        's|^GameExe = .*|GameExe = "game.sh"|' 's|^GameParams = .*|GameParams = "-1rag1"|'
done
printf '[patchs]\r\nold.gpf=1\r\n' > "$work/quit/MorixPatchsList.ini"
for client in allow deny; do
    printf '#!/bin/sh\necho "$@" > "$(dirname "$0")/game-started.txt"\n' > "$work/$client/game.sh"
    chmod +x "$work/$client/game.sh"
done

# The test program and every window it starts run in one process group, ended on exit.
start_group env MORIX_E2E_WORK="$work" MORIX_E2E_UPDATER="$updater" MORIX_E2E_ACCESS_LOG="$ACCESS_LOG" \
    MORIX_E2E_SLOW="$server/slow" MORIX_E2E_BIG="$src/big.bin" "$program"
tests=$GROUP
wait_exit "$tests" 120
status=$RC
wait_group_end "$tests" 30
exit "$status"
