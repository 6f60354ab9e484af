#!/usr/bin/env bash
# A private PostgreSQL server for the tests.
#   pg-test-server.sh start [STATEFILE]  makes a folder, initdb, starts the server with its socket
#                                        in that folder and a free port on 127.0.0.1; prints the
#                                        folder (and writes it to STATEFILE when given)
#   pg-test-server.sh stop FOLDER|STATEFILE   stops it at once and removes the folder
# As root the server runs as nobody: initdb refuses root. Durability is off: the data is thrown away.
set -euo pipefail

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bin" ] || { echo "no PostgreSQL server installed (/usr/lib/postgresql/*/bin)" >&2; exit 2; }

as_owner() {
    if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

case "${1:-}" in
start)
    dir=$(mktemp -d /tmp/qelvo-pg.XXXXXX)
    chmod 755 "$dir"
    [ "$(id -u)" -eq 0 ] && chown nobody:nogroup "$dir"
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    if ! as_owner "$bin/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1; then
        cat "$dir/initdb.log" >&2; exit 1
    fi
    opts="-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c synchronous_commit=off"
    opts="$opts -c full_page_writes=off -c max_connections=200 -c shared_buffers=64MB"
    if ! as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 -o "$opts" start >/dev/null; then
        cat "$dir/server.log" >&2; exit 1
    fi
    echo "$port" >"$dir/port"
    [ -n "${2:-}" ] && echo "$dir" >"$2"
    echo "$dir"
    ;;
stop)
    target=${2:?folder or state file}
    dir=$target
    [ -f "$target" ] && dir=$(cat "$target") && rm -f "$target"
    case "$dir" in /tmp/qelvo-pg.*) ;; *) echo "not a test server folder: $dir" >&2; exit 2 ;; esac
    [ -d "$dir/data" ] && as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$dir"
    ;;
*)
    echo "usage: $0 start [STATEFILE] | stop FOLDER|STATEFILE" >&2; exit 2
    ;;
esac
