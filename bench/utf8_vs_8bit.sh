#!/usr/bin/env bash
# The cost of a UTF-8 database against an 8-bit one on the same ASCII
# records: the generated corpus of the peer comparison (1,000,000 records by
# default) built twice with the same description, once CharSet=ANSI and
# once CharSet=UTF-8, then every query of bench/peers/synthetic.queries
# timed in process on both (peers_inproc: the prefix search, the AND step
# and the first 10 formatted documents). Prints build times, file sizes and
# per-query medians side by side; fails nothing but a broken set-up.
#
#   bench/utf8_vs_8bit.sh [build-folder]
#
# RT_PEERS_DATA  folder of the peer comparison's corpora (made by
#                bench/peers/run.sh or `make bench-peers`)
# RT_PEERS_DOCS  records of the generated corpus (default 1000000)
# RT_PEERS_ROUNDS  timed runs per query (default 20)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
data=${RT_PEERS_DATA:-${XDG_CACHE_HOME:-$HOME/.cache}/retrieval-peers}
docs=${RT_PEERS_DOCS:-1000000}
rounds=${RT_PEERS_ROUNDS:-20}
corpus="$data/synthetic$docs"
[ -e "$corpus/records.txt" ] || { echo "no corpus in $corpus (run bench/peers/run.sh once)" >&2; exit 1; }
for program in retrieval-build peers_inproc; do
  [ -x "$build/bin/$program" ] || { echo "$build/bin/$program was not built" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/utf8-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

for set in ANSI UTF-8; do
  dir="$work/$set"
  mkdir -p "$dir"
  sed -e "s|^CharSet=.*|CharSet=$set|" -e "s|^Input=.*|Input=$corpus/records.txt|" -e "s|^Output=.*|Output=$dir|" \
    "$corpus/desc.ini" > "$dir/desc.ini"
  start=$(date +%s.%N)
  "$build/bin/retrieval-build" -q "$dir/desc.ini"
  end=$(date +%s.%N)
  printf '%-6s build %6.1f s   ' "$set" "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')"
  for f in "$dir"/syn.*; do printf '%s %s  ' "${f##*.}" "$(du -k "$f" | cut -f1)K"; done
  echo
done

echo "left ANSI, right UTF-8:"
paste <("$build/bin/peers_inproc" "$work/ANSI" syn AB "$here/peers/synthetic.queries" "$rounds") \
      <("$build/bin/peers_inproc" "$work/UTF-8" syn AB "$here/peers/synthetic.queries" "$rounds")
