# Shared by the end-to-end tests of tests/e2e/updater and tests/e2e/window. Source it after ../lib.sh.
#
# nginx is started here rather than through lib.sh's start_nginx because these tests need their own
# locations (slow ones) and must be able to take the server down and bring it back on the same port.
# Programs under test run in process groups of their own; on exit every such group is killed and
# nginx is stopped, whatever the test did.

NGINX=${NGINX:-/usr/sbin/nginx}
HARNESS_GROUPS=()

# serve ROOT [LOCATIONS]: nginx on 127.0.0.1 serving ROOT; LOCATIONS is extra server-block text (for
# example a location with limit_rate). Sets PORT, BASE, ACCESS_LOG.
serve() {
    local root=$1 locations=${2:-}
    SERVER_DIR=$(mktemp -d /tmp/morix-e2e-nginx.XXXXXX)
    # nginx's workers run as an unprivileged user when started as root: they must reach the folder.
    chmod 755 "$SERVER_DIR"
    chmod -R a+rX "$root"
    local dir=$root
    while [ "$dir" != / ]; do chmod o+x "$dir" 2>/dev/null || true; dir=$(dirname "$dir"); done
    ACCESS_LOG=$SERVER_DIR/access.log
    # A test stopped from outside (CTest's timeout) cleans up too.
    trap harness_cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    for _ in $(seq 1 20); do
        PORT=$((20000 + RANDOM % 20000))
        # In the foreground, in a process group of its own: ending the group stops the server at once,
        # cutting the transfers under way.
        cat > "$SERVER_DIR/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $SERVER_DIR/nginx.pid;
error_log $SERVER_DIR/error.log;
events { worker_connections 64; }
http {
    access_log $ACCESS_LOG;
    client_body_temp_path $SERVER_DIR/body;
    proxy_temp_path $SERVER_DIR/proxy;
    fastcgi_temp_path $SERVER_DIR/fastcgi;
    uwsgi_temp_path $SERVER_DIR/uwsgi;
    scgi_temp_path $SERVER_DIR/scgi;
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:$PORT;
        root $root;
        $locations
    }
}
CONF
        if server_up_once; then
            BASE=http://127.0.0.1:$PORT
            return 0
        fi
    done
    fail "cannot start nginx: $(tail -n 3 "$SERVER_DIR/error.log" 2>/dev/null)"
}

# Starts nginx with the configuration written; true once it accepts connections, false when it ended
# (the port was taken).
server_up_once() {
    # Someone else listening there would answer in nginx's place.
    if (exec 3<> "/dev/tcp/127.0.0.1/$PORT") 2> /dev/null; then return 1; fi
    setsid "$NGINX" -c "$SERVER_DIR/nginx.conf" -e "$SERVER_DIR/error.log" > /dev/null 2>&1 < /dev/null &
    SERVER_GROUP=$!
    for _ in $(seq 1 200); do
        if (exec 3<> "/dev/tcp/127.0.0.1/$PORT") 2> /dev/null; then return 0; fi
        if ! kill -0 "$SERVER_GROUP" 2> /dev/null || [ -z "$(ps -o stat= -p "$SERVER_GROUP" | grep -v '^Z')" ]; then
            wait "$SERVER_GROUP" 2> /dev/null || true
            SERVER_GROUP=
            return 1
        fi
        sleep 0.02
    done
    return 1
}

# server_down: stops nginx at once: open connections are cut in the middle of their transfers.
server_down() {
    [ -n "${SERVER_GROUP:-}" ] || return 0
    kill -KILL -- "-$SERVER_GROUP" 2> /dev/null || true
    wait "$SERVER_GROUP" 2> /dev/null || true
    for _ in $(seq 1 100); do [ -z "$(living_in_group "$SERVER_GROUP")" ] && break; sleep 0.02; done
    SERVER_GROUP=
}

# server_up: starts nginx again with the same configuration, on the same port.
server_up() {
    for _ in $(seq 1 20); do
        server_up_once && return 0
        sleep 0.1
    done
    fail "cannot start nginx again on port $PORT: $(tail -n 3 "$SERVER_DIR/error.log")"
}

harness_cleanup() {
    local group
    for group in "${HARNESS_GROUPS[@]}"; do kill -KILL -- "-$group" 2>/dev/null || true; done
    [ -n "${SERVER_DIR:-}" ] || return 0
    server_down
    rm -rf "$SERVER_DIR"
}

# start_group COMMAND...: runs COMMAND in a new session and process group (its id is the command's
# pid), so that everything it starts, whatever becomes of its parent, can be found and ended. Sets
# GROUP.
start_group() {
    setsid "$@" &
    GROUP=$!
    HARNESS_GROUPS+=("$GROUP")
}

# living_in_group PGID: the processes of that group that still run (zombies have ended; nobody may
# reap orphans here, so they are left out).
living_in_group() {
    ps -e -o pid=,pgid=,stat=,args= | awk -v g="$1" '$2 == g && $3 !~ /^Z/'
}

# wait_exit PID SECONDS: waits for the group leader PID started by start_group and sets RC to its
# exit status; fails (after killing its group) when it outlives SECONDS.
wait_exit() {
    local pid=$1 limit=$2 waited=0
    while kill -0 "$pid" 2>/dev/null && [ -n "$(ps -o stat= -p "$pid" | grep -v '^Z')" ]; do
        if [ "$waited" -ge $((limit * 20)) ]; then
            kill -KILL -- "-$pid" 2>/dev/null || true
            fail "process $pid still running after $limit s"
        fi
        sleep 0.05
        waited=$((waited + 1))
    done
    RC=0
    wait "$pid" || RC=$?
}

# wait_group_end PGID SECONDS: every process of the group has ended within SECONDS.
wait_group_end() {
    local group=$1 limit=$2
    for _ in $(seq 1 $((limit * 20))); do
        [ -z "$(living_in_group "$group")" ] && return 0
        sleep 0.05
    done
    local left
    left=$(living_in_group "$group")
    kill -KILL -- "-$group" 2>/dev/null || true
    fail "processes still running after $limit s: $left"
}

# make_config DEMO DESC OUT LIST_URL NEWS_URL [SED-EXPRESSION...]: a Config.vrk built from the demo
# description with these addresses, each further sed expression applied to the description.
make_config() {
    local demo=$1 desc=$2 out=$3 list=$4 news=$5
    shift 5
    mkdir -p "$desc"
    cp "$demo/skin.bmp" "$demo/banner.png" "$desc/"
    local edits=(-e "s|^PatchListUrl = .*|PatchListUrl = \"$list\"|" -e "s|^NewsUrl = .*|NewsUrl = \"$news\"|")
    for expression in "$@"; do edits+=(-e "$expression"); done
    sed "${edits[@]}" "$demo/config.toml" > "$desc/config.toml"
    "$MORIX" config build "$desc/config.toml" -o "$out" > /dev/null
}

# patch_list URL...: a patch list text naming these patches, play allowed.
patch_list() {
    printf '[options]\r\ndeny_play=0\r\n[patchs]\r\n'
    for url in "$@"; do printf '%s=1\r\n' "$url"; done
}

# registry_is CLIENT NAME...: MorixPatchsList.ini holds exactly these names, in this order (byte for
# byte, CR LF line ends).
registry_is() {
    local client=$1 expected
    shift
    expected=$(printf '[patchs]\r\n'; for name in "$@"; do printf '%s=1\r\n' "$name"; done; printf x)
    [ "$(cat "$client/MorixPatchsList.ini"; printf x)" = "$expected" ] ||
        fail "registry of $client is [$(tr '\r\n' '|#' < "$client/MorixPatchsList.ini")], expected: $*"
}

# log_text CLIENT: the update log in UTF-8 with LF line ends.
log_text() {
    iconv -f WINDOWS-1252 -t UTF-8 "$1/SelvarinPatcher.txt" | tr -d '\r'
}

# requests_for PATH: how many requests for PATH nginx has answered.
requests_for() {
    grep -c "\"GET $1 HTTP" "$ACCESS_LOG" || true
}

# png_size FILE: "WIDTHxHEIGHT" read from a PNG file's header; fails when FILE is no PNG.
png_size() {
    [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$1 is not a PNG file"
    local w h
    w=$(od -An -tu4 --endian=big -j16 -N4 "$1" | tr -d ' ')
    h=$(od -An -tu4 --endian=big -j20 -N4 "$1" | tr -d ' ')
    echo "${w}x${h}"
}
