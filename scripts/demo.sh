#!/usr/bin/env bash
# Runs the main job on the bundled sample: starts retrieval-server the way a
# web gateway does and prints its answer.
set -euo pipefail
build=${1:-build}
bin="$build/bin"
if [ ! -x "$bin/retrieval-server" ]; then
  echo "retrieval-server was not built" >&2
  exit 1
fi
echo "== DEBG request"
printf 'DEBG\n' | "$bin/retrieval-server"
echo
echo "== exit status: $?"
