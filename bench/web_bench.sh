#!/usr/bin/env bash
# The search page on 1,000,000 documents through lighttpd and the CGI
# (bench/web_bench.py). The database is built once into RT_WEB_BENCH_DATA
# (default: the build folder's bench_data/web). Prints figures, fails nothing.
#
#   bench/web_bench.sh [build-folder]        (RT_BENCH_DOCS=n for another size)
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
if ! command -v lighttpd >/dev/null 2>&1 && [ ! -x /usr/sbin/lighttpd ]; then
  echo "lighttpd is not installed: no page benchmark"
  exit 0
fi
docs=${RT_BENCH_DOCS:-1000000}
data=${RT_WEB_BENCH_DATA:-$build/bench_data/web$docs}
python3 "$(dirname "$0")/web_bench.py" "$build/bin" "$data" "$docs" || true
exit 0
