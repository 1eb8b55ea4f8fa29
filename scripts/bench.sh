#!/usr/bin/env bash
# Runs every benchmark program that was built; they print figures and fail nothing.
set -uo pipefail
build=${1:-build}
for b in "$build"/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" || true
done
