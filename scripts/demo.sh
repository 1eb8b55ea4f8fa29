#!/usr/bin/env bash
# Runs retrieval-server the way a web gateway does (one command line on its
# standard input) with a DEBG request and prints its answer and exit status.
set -euo pipefail
build=${1:-build}
bin="$build/bin"
if [ ! -x "$bin/retrieval-server" ]; then
  echo "retrieval-server was not built" >&2
  exit 1
fi
echo "== DEBG request"
status=0
printf 'DEBG\n' | "$bin/retrieval-server" || status=$?
echo
echo "== exit status: $status"
exit "$status"
