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
data=$(cd "$build/bench_data/server$docs" 2>/dev/null && pwd)
if [ -n "$data" ]; then
  echo
  echo "== database files (bytes_read above is everything a request read, these included)"
  ls -l "$data"/bench.* | awk '{printf "  %-14s %12d\n", $NF, $5}' | sed "s|$data/||"
  # Where the bytes of one request come from: reads and writes per file.
  if command -v strace >/dev/null 2>&1; then
    for request in "SHOW -f $data/show.ini -c 10" "DISP -f $data/disp.ini -c 20"; do
      echo
      echo "== bytes per file of: ${request%% *} (calls, bytes)"
      printf '%s\n' "$request" |
        strace -qq -e trace=openat,read,pread64,write,pwrite64 -o "$data/strace.txt" \
          "$build/bin/retrieval-server" "$data" >/dev/null
      awk '
        /^openat\(/ { if (match($0, /"[^"]*"/)) name = substr($0, RSTART + 1, RLENGTH - 2);
                      n = split(name, part, "/"); fd = $NF; file[fd] = part[n]; next }
        /^(read|pread64|write|pwrite64)\(/ {
          call = substr($0, 1, index($0, "(") - 1); rest = substr($0, index($0, "(") + 1);
          fd = substr(rest, 1, index(rest, ",") - 1); f = (fd in file) ? file[fd] : "fd " fd;
          key = f " " call; calls[key]++; bytes[key] += $NF }
        END { for (k in calls) printf "  %-34s %6d %12d\n", k, calls[k], bytes[k] }' "$data/strace.txt" | sort
    done
  fi
fi
exit 0
