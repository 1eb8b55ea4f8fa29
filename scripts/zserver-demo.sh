#!/usr/bin/env bash
# Serves the sample database with retrieval-zserver on 127.0.0.1 and
# searches it with yaz-client, first over Z39.50, then over SRU: searches
# with Bib-1 attributes and named result sets, records as text, XML and
# Dublin Core, a scan with counts, a sort, CQL, and a diagnostic. The
# server is stopped at the end. ZSERVER_PORT chooses the port (9999).
set -euo pipefail
build=${1:-build}
bin="$build/bin"
port=${ZSERVER_PORT:-9999}
for program in retrieval-zserver retrieval-build; do
  if [ ! -x "$bin/$program" ]; then
    echo "$program was not built (retrieval-zserver needs libyaz-dev)" >&2
    exit 1
  fi
done
if ! command -v yaz-client >/dev/null; then
  echo "yaz-client is not installed (Debian package yaz)" >&2
  exit 1
fi
here=$(cd "$(dirname "$0")/.." && pwd)
db="$build/sample"
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$work"' EXIT

echo "== building the sample database into $db"
"$bin/retrieval-build" -q -o "$db" "$here/data/sample/packages.ini"

echo "== starting retrieval-zserver on tcp:127.0.0.1:$port"
"$bin/retrieval-zserver" -f "$here/data/sample/zserver.ini" -w "$db" -l "$work/server.log" \
  "tcp:127.0.0.1:$port" &
server=$!
for _ in $(seq 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  sleep 0.1
done

# client FILE: runs yaz-client with the commands of FILE and shows them
# with the answers.
client() {
  echo
  echo "== yaz-client $(head -1 "$1")"
  yaz-client -f "$1" | grep -v '^Elapsed'
}

cat > "$work/z3950" <<EOC
open tcp:127.0.0.1:$port/packages
find @attr 1=SE editors
find @and @attr 1=TX @attr 5=1 vim @set 1
format sutrs
show 1
format xml
elements B
show 1+2
elements dc
show 1
scan @attr 1=SE e
sort 1=4 >
elements B
show 1+3
find @attr 1=ES maybe
quit
EOC
client "$work/z3950"

cat > "$work/sru" <<EOC
open http://127.0.0.1:$port/packages
sru get 1.1
querytype cql
find dc.subject == editors and TX = vim*
schema dc
show 1
find SZ < 100
find nosuch.index = x
quit
EOC
client "$work/sru"
