#!/usr/bin/env bash
# The protocol's cost, on the generated corpus of 1,000,000 records of the
# per-request comparison (bench/peers, made there once into RT_PEERS_DATA):
#  1. one Z39.50 session doing search + present of 10 records per exchange
#     (zbench.c, a ZOOM client), next to the library in process doing the
#     same searches and 10 formatted documents (peers_inproc);
#  2. SRU searchRetrieve requests per second (10 records each) with 1 and 2
#     concurrent clients, next to the command server started afresh per
#     request (SHOW -c 10), as a gateway runs it (rate.py).
# The server listens on 127.0.0.1 only and is stopped at the end. Prints
# figures; fails only on a broken set-up.
#
#   bench/zserver/run.sh [build-folder]
#
# RT_PEERS_DATA    the corpora folder (default ~/.cache/retrieval-peers)
# RT_ZBENCH_ROUNDS exchanges per query (default 50)
# RT_ZBENCH_SECONDS seconds per request-rate run (default 5)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
data=${RT_PEERS_DATA:-${XDG_CACHE_HOME:-$HOME/.cache}/retrieval-peers}
db="$data/synthetic1000000/db"
rounds=${RT_ZBENCH_ROUNDS:-50}
seconds=${RT_ZBENCH_SECONDS:-5}
for program in retrieval-zserver retrieval-server peers_inproc; do
  [ -x "$build/bin/$program" ] || { echo "$build/bin/$program was not built" >&2; exit 1; }
done
[ -e "$db/retrieve.ini" ] || { echo "no corpus in $db: run make bench-peers once" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
cc -O2 -o "$work/zbench" "$here/zbench.c" $(pkg-config --cflags --libs yaz)

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$build/bin/retrieval-zserver" -w "$db" -l "$work/server.log" "tcp:127.0.0.1:$port" &
server=$!
for _ in $(seq 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  sleep 0.1
done

echo "== load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "== Z39.50, one session: search + present 10 (SUTRS) per exchange, $rounds rounds"
echo "query     median us     min us       hits"
"$work/zbench" "127.0.0.1:$port/syn" "$here/queries" "$rounds"
echo
echo "== the library in process: the search and 10 formatted documents"
awk -F'\t' '!/^#/ && NF == 4 {print $1 "\t" $2 "\tfts\t-"}' "$here/queries" > "$work/inproc.queries"
"$build/bin/peers_inproc" "$db" syn AB "$work/inproc.queries" "$rounds"
echo
echo "== requests per second, $seconds s each"
python3 "$here/rate.py" sru "$port" syn "$here/queries" "$seconds"
mkdir -p "$work/settings"
python3 "$here/rate.py" server "$build/bin/retrieval-server" "$db" syn "$here/queries" "$seconds" "$work/settings"
echo
echo "== load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
