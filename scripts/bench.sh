#!/usr/bin/env bash
# Runs every benchmark program that was built, then every benchmark script
# bench/*_bench.sh; they print figures and fail nothing.
set -uo pipefail
build=${1:-build}
for b in "$build"/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || true
done
for s in "$(dirname "$0")"/../bench/*_bench.sh; do
  [ -x "$s" ] || continue
  echo "== $(basename "$s")"
  "$s" "$build" || true
done
