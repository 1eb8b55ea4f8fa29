#!/usr/bin/env bash
# Speed of whole retrieval-server requests (SHOW with two prefix searches and
# ten documents, DISP of 20 index entries) on a database of 1,000,000
# documents, each measured as a process from start to exit, next to the same
# requests answered by SQLite FTS5 through the sqlite3 shell started per
# request. Prints figures and fails nothing. Run by `make bench`.
#
#   bench/server_bench.sh [build-folder]      (RT_BENCH_DOCS=n for another size)
set -uo pipefail
build=${1:-build}
program="$build/bin/server_bench"
if [ ! -x "$program" ]; then
  echo "server_bench was not built (needs Google Benchmark)"
  exit 0
fi
# The comparison needs the sqlite3 shell; it is installed from Debian here
# and nowhere else.
if ! command -v sqlite3 >/dev/null 2>&1; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "== installing sqlite3 from Debian for the comparison"
    apt-get install -y -q sqlite3 >/dev/null || echo "sqlite3 could not be installed: no comparison"
  else
    echo "no sqlite3 program (install the Debian package sqlite3): no comparison"
  fi
fi
echo "== retrieval-server and sqlite3, one process per request"
"$program" --benchmark_counters_tabular=true || true
docs=${RT_BENCH_DOCS:-1000000}
data="$build/bench_data/server$docs"
if [ -d "$data" ]; then
  echo
  echo "== database files (bytes_read above is everything a request read, these included)"
  ls -l "$data"/bench.* | awk '{printf "  %-14s %12d\n", $NF, $5}' | sed "s|$data/||"
fi
exit 0
