#!/usr/bin/env bash
# cli_bench.sh - what a person's command costs beside the gateway's: one
# fresh process per request, `retrieval search` against `retrieval-server`
# (SHOW of the same search) and `sqlite3` on the FTS5 table of the same
# records, each printing the hit count and the first 10 documents; then the
# Python package's db.search + 10 records in process beside the C library
# (peers_inproc). Uses the Debian corpus of the peer comparison
# (bench/peers/run.sh) and hyperfine. Prints figures; fails nothing.
#
#   bench/cli_bench.sh [build-folder]
#
# RT_PEERS_DATA  the corpus folder (default ~/.cache/retrieval-peers); its
#                debian/db and debian/fts.db must exist (bench/peers/run.sh)
# PYTHON_VENV    a virtual environment with the package installed (else the
#                Python part is skipped with a note)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
data=${RT_PEERS_DATA:-${XDG_CACHE_HOME:-$HOME/.cache}/retrieval-peers}
corpus=$data/debian
[ -e "$corpus/db/retrieve.ini" ] && [ -e "$corpus/fts.db" ] || {
  echo "no Debian corpus in $corpus: run bench/peers/run.sh first" >&2
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=$(sed -n 's/^\([^;[][^=]*\)=.*\.ini$/\1/p' "$corpus/db/retrieve.ini" | grep -v INIPATH | head -1)

# Median and minimum wall time and the mean user+system time of each command.
report() {
  python3 -c '
import json, sys
for r in json.load(open(sys.argv[1]))["results"]:
    print("  %-34s median %6.2f ms  min %6.2f ms  user+sys %5.2f ms" % (r["command"], r["median"] * 1e3,
          r["min"] * 1e3, (r["user"] + r["system"]) * 1e3))' "$1"
}

echo "== one process per request (hyperfine, warm cache)"
for word in python zebra; do
  a=$("$build/bin/retrieval" search --json --syntax native -n 0 "$corpus/db" "TX=$word" |
    python3 -c 'import json, sys; print(json.load(sys.stdin)["hits"])')
  b=$(sqlite3 "$corpus/fts.db" "SELECT count(*) FROM fts WHERE fts MATCH '$word'")
  echo "  hits of $word: retrieval $a, sqlite3 $b"
done
for word in python zebra; do
  printf '[all]\nqvdb=%s\nfields=TX\nTX=%s\noperators=OR,AND,NOT,TO,*,?\n' "$name" "$word" >"$work/$word.ini"
  sql="SELECT count(*) FROM fts WHERE fts MATCH '$word'; SELECT d.pkg, d.version, d.section, d.size, d.maintainer, d.descr FROM docs d WHERE d.id IN (SELECT rowid FROM fts WHERE fts MATCH '$word' ORDER BY rowid LIMIT 10);"
  hyperfine -N --warmup 5 --runs 60 --style basic \
    -n "retrieval search ($word)" "$build/bin/retrieval search --syntax native -n 10 $corpus/db TX=$word" \
    -n "retrieval search --json ($word)" "$build/bin/retrieval search --json --syntax native -n 10 $corpus/db TX=$word" \
    -n "retrieval-server SHOW ($word)" "sh -c 'printf \"SHOW -f $work/$word.ini -c 10\\n\" | $build/bin/retrieval-server $corpus/db'" \
    -n "sqlite3 ($word)" "sqlite3 $corpus/fts.db \"$sql\"" --export-json "$work/$word.json" >/dev/null 2>&1
  report "$work/$word.json"
done
echo "(the retrieval-server line includes one sh and printf per run: compare with sh -c true)"
hyperfine -N --warmup 5 --runs 60 --style basic -n "sh -c printf|true" "sh -c 'printf x | true'" \
  --export-json "$work/sh.json" >/dev/null 2>&1
report "$work/sh.json"

echo
echo "== in process: search + 10 records, medians"
printf 'q1\tpython\tfts\tpython\nq2\tzebra\tfts\tzebra\n' >"$work/queries"
"$build/bin/peers_inproc" "$corpus/db" "$name" TX "$work/queries" 50 | sed 's/^/C library (formatted text): /'
if [ -n "${PYTHON_VENV:-}" ] && [ -x "$PYTHON_VENV/bin/python" ]; then
  "$PYTHON_VENV/bin/python" "$here/python_search.py" "$corpus/db" TX=python TX=zebra
else
  echo "(set PYTHON_VENV to a virtual environment with the package to time Python)"
fi
