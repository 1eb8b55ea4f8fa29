#!/usr/bin/env bash
# Runs the fuzz targets built by `make fuzz`.
#   scripts/fuzz.sh ci   [build-dir]  each target for a fixed number of inputs
#   scripts/fuzz.sh long [build-dir]  each target for an hour (FUZZ_SECONDS)
#   scripts/fuzz.sh run  [build-dir] TARGET SECONDS   one target
# Each run starts from the seed corpus in tests/fuzz/corpus/<target> (read
# only) and a scratch corpus in $FUZZ_WORK (default: a fresh temporary
# folder); crashes are written to $FUZZ_WORK/<target>/. A found input ends the
# run with a non-zero status; keep it in the seed corpus once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
# Absolute paths: a target may change its folder (it builds its database in
# a temporary one) before libFuzzer reads the dictionary and corpora.
root=$(pwd)
mode=${1:-ci}
build=$(cd "${2:-build-fuzz}" && pwd)
work=${FUZZ_WORK:-$(mktemp -d /tmp/rt-fuzz-work-XXXXXX)}
targets=(query dbfile dbini codec profile server message block)

run_one() {
  local t=$1; shift
  local bin="$build/bin/fuzz_$t"
  [ -x "$bin" ] || { echo "missing $bin (make fuzz)"; return 1; }
  mkdir -p "$work/$t"
  local args=(-artifact_prefix="$work/$t/" -timeout=20 -rss_limit_mb=4096 -malloc_limit_mb=2048)
  [ -f "$root/tests/fuzz/dict/$t.dict" ] && args+=(-dict="$root/tests/fuzz/dict/$t.dict")
  # The server writes messages on standard error; libFuzzer keeps its own
  # and the sanitizers' reports on a copy of it.
  [ "$t" = server ] && args+=(-close_fd_mask=2)
  mkdir -p "$root/tests/fuzz/corpus/$t"
  echo "== fuzz_$t $*"
  "$bin" "${args[@]}" "$@" "$work/$t/corpus" "$root/tests/fuzz/corpus/$t" 2>&1 | tail -n 5
  return "${PIPESTATUS[0]}"
}

for t in "${targets[@]}"; do mkdir -p "$work/$t/corpus"; done
case "$mode" in
  ci)
    for t in "${targets[@]}"; do run_one "$t" -runs="${FUZZ_RUNS:-3000}" -max_total_time=60; done ;;
  long)
    for t in "${targets[@]}"; do run_one "$t" -max_total_time="${FUZZ_SECONDS:-3600}"; done ;;
  run)
    run_one "$3" -max_total_time="$4" ;;
  *)
    echo "usage: $0 ci|long|run [build-dir] [target seconds]"; exit 2 ;;
esac
echo "fuzz work folder: $work"
