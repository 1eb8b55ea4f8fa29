#!/usr/bin/env bash
# The builder at scale: builds databases of 1,000,000 generated records of
# about 700 bytes (and, with RT_BENCH_BIG=1, of 10,000,000: about 7 GB) with
# the default memory budget and prints the time and the peak memory of each
# build, so the growth with the input can be seen. With RT_BUILD_BASELINE
# set to another retrieval-build, that program builds the same records
# first, for a comparison. Records and databases go to RT_SCALE_DIR (default
# BUILD/bench_data/scale) and are removed afterwards. Fails nothing.
#   bench/build_scale_bench.sh [BUILD]
set -uo pipefail
build=${1:-build}
bin=$(cd "$build/bin" && pwd)
dir=${RT_SCALE_DIR:-$build/bench_data/scale}
sizes="1000000"
[ "${RT_BENCH_BIG:-0}" = 1 ] && sizes="1000000 10000000"
[ -x "$bin/gen_records" ] || { echo "gen_records not built"; exit 0; }
mkdir -p "$dir"
cat > "$dir/scale.ini" <<INI
[DATABASE]
Name=scale
Output=db
Input=records.txt
[STORAGE]
Compression=lzw
Summaries=yes
[FIELDS]
F1=TI, TI, 'TI: '
F2=AU, AU, 'AU: '
F3=YR, YR, 'YR: '
F4=AB, AB, 'AB: '
[PREFIXES]
P1=TI, Title and abstract words, SF, TI+AB, cut=words
P2=AU, Authors, S, AU, cut=items
P3=YR, Year, S, YR, cut=whole
INI
run() {  # label program
  rm -rf "$dir/db"
  local t
  t=$( { /usr/bin/time -f "%e %M" nice "$2" -q "$dir/scale.ini" >/dev/null; } 2>&1 | tail -1)
  set -- "$1" $t
  printf '%-34s %8.1f s %8.0f MB peak\n' "$1" "$2" "$(( $3 / 1024 ))"
}
for n in $sizes; do
  "$bin/gen_records" "$n" > "$dir/records.txt"
  echo "$n records, $(( $(stat -c %s "$dir/records.txt") >> 20 )) MB of input:"
  [ -n "${RT_BUILD_BASELINE:-}" ] && run "  baseline" "$RT_BUILD_BASELINE"
  run "  retrieval-build (512 MB budget)" "$bin/retrieval-build"
  rm -rf "$dir/db" "$dir/records.txt"
done
rm -rf "$dir"
