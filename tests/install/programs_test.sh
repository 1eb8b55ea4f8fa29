#!/usr/bin/env bash
# programs_test.sh - what a user meets before the first request: every
# program answers --help and --version, and every manual page renders
# without a warning, names every option its program's --help lists, and
# (for the page made from the Markdown) is in step with its source.
#
#   programs_test.sh BIN_DIR SOURCE_DIR VERSION
set -euo pipefail
bin=$1 src=$2 version=$3
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

programs=(retrieval-server retrieval-build retrieval-host retrieval-remote retrieval)
# retrieval-zserver is built where YAZ is installed.
if [ -x "$bin/retrieval-zserver" ]; then programs+=(retrieval-zserver); fi
for p in "${programs[@]}"; do
  out=$("$bin/$p" --version 2>&1) || fail "$p --version: status $?"
  [ "$out" = "$p $version" ] || fail "$p --version says '$out'"
  help=$("$bin/$p" --help 2>/dev/null) || fail "$p --help: status $?"
  grep -qi '^usage: ' <<<"$help" || fail "$p --help: no usage line"
  # Every long option of the help text is in the manual page.
  page=$src/man/$p.1
  rendered=$(MANWIDTH=200 man -l "$page" 2>/dev/null)
  for opt in $(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
    grep -q -- "$opt" <<<"$rendered" || fail "$p: $opt of --help is not in $p.1"
  done
done

# Every sub-command of retrieval has its help, and its options are in the page.
rendered=$(MANWIDTH=200 man -l "$src/man/retrieval.1" 2>/dev/null)
for c in search show browse info build; do
  help=$("$bin/retrieval" "$c" --help 2>/dev/null) || fail "retrieval $c --help: status $?"
  grep -q "^usage: retrieval $c " <<<"$help" || fail "retrieval $c --help: no usage line"
  [ "$("$bin/retrieval" help "$c")" = "$help" ] || fail "retrieval help $c differs from retrieval $c --help"
  for opt in $(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
    grep -q -- "$opt" <<<"$rendered" || fail "retrieval $c: $opt of --help is not in retrieval.1"
  done
done

# The server takes --help and --version only as its first argument: before
# OK, nothing else written.
out=$("$bin/retrieval-server" --version </dev/null)
[ "$out" = "retrieval-server $version" ] || fail "retrieval-server --version wrote '$out'"
out=$("$bin/retrieval-server" --help </dev/null | head -1)
[ "$out" = "usage: retrieval-server [DIRECTORY]" ] || fail "retrieval-server --help wrote '$out'"
# Any other first argument is a folder (here: one that does not exist, so
# the server stays where it is and answers an empty line with NOP).
out=$(printf '\n' | "$bin/retrieval-server" ./--help)
[ "$out" = "$(printf 'OK\nNOP')" ] || fail "retrieval-server ./--help wrote '$out'"

# Every page renders without a warning.
for page in "$src"/man/*.[1-9]; do
  warnings=$(groff -t -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page") through man: $warnings"
done

# The query language page is the Markdown's, made by scripts/md2man.py.
made=$(python3 "$src/scripts/md2man.py" "$src/docs/query-language.md" retrieval-query 7 "$version" \
  "the query language of the retrieval engine")
[ "$made" = "$(cat "$src/man/retrieval-query.7")" ] ||
  fail "man/retrieval-query.7 is not made from docs/query-language.md: run scripts/md2man.py (see the page's first lines)"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "programs test passed"
