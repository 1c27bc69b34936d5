# Shared by the end-to-end tests: a real nginx on 127.0.0.1 serving a folder, and small helpers.
# Source it; call start_nginx DIR (sets PORT and BASE), and stop_nginx is run on exit.

NGINX=${NGINX:-/usr/sbin/nginx}

start_nginx() {
    local root=$1
    NGINX_DIR=$(mktemp -d /tmp/morix-nginx.XXXXXX)
    # nginx's workers run as an unprivileged user when started as root: they must reach the folder.
    chmod 755 "$NGINX_DIR"
    chmod -R a+rX "$root"
    local dir=$root
    while [ "$dir" != / ]; do chmod o+x "$dir" 2>/dev/null || true; dir=$(dirname "$dir"); done
    for attempt in $(seq 1 20); do
        PORT=$((20000 + RANDOM % 20000))
        cat > "$NGINX_DIR/nginx.conf" <<CONF
daemon on;
worker_processes 1;
pid $NGINX_DIR/nginx.pid;
error_log $NGINX_DIR/error.log;
events { worker_connections 64; }
http {
    access_log $NGINX_DIR/access.log;
    client_body_temp_path $NGINX_DIR/body;
    proxy_temp_path $NGINX_DIR/proxy;
    fastcgi_temp_path $NGINX_DIR/fastcgi;
    uwsgi_temp_path $NGINX_DIR/uwsgi;
    scgi_temp_path $NGINX_DIR/scgi;
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:$PORT;
        root $root;
    }
}
CONF
        if "$NGINX" -c "$NGINX_DIR/nginx.conf" -e "$NGINX_DIR/error.log" 2>/dev/null; then
            BASE=http://127.0.0.1:$PORT
            trap stop_nginx EXIT
            return 0
        fi
    done
    echo "cannot start nginx" >&2
    cat "$NGINX_DIR/error.log" >&2 || true
    return 1
}

stop_nginx() {
    [ -f "$NGINX_DIR/nginx.pid" ] && kill "$(cat "$NGINX_DIR/nginx.pid")" 2>/dev/null || true
    rm -rf "$NGINX_DIR"
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# expect_log FILE LINE: the log (Windows-1252, CR LF) holds LINE, given in UTF-8.
expect_log() {
    iconv -f WINDOWS-1252 -t UTF-8 "$1" | tr -d '\r' | grep -qxF -- "$2" || fail "log $1 lacks: $2"
}
