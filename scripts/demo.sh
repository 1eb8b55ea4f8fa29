#!/usr/bin/env bash
# Builds the sample database from data/sample with retrieval-build and runs
# requests on it through retrieval-server the way a web gateway does:
# start the server in the database's folder, wait for "OK", write one
# command line, read the whole answer, check the exit status. The settings
# of the requests are in data/sample: server.ini (German operator words, the
# defaults), english.ini (English ones) and convert.ini (typed fields).
set -euo pipefail
build=${1:-build}
bin="$build/bin"
for program in retrieval-server retrieval-build; do
  if [ ! -x "$bin/$program" ]; then
    echo "$program was not built" >&2
    exit 1
  fi
done
here=$(cd "$(dirname "$0")/.." && pwd)
db="$build/sample"
settings="$here/data/sample/server.ini"

echo "== building the sample database into $db"
"$bin/retrieval-build" -q -o "$db" "$here/data/sample/packages.ini"

failures=0
# request LINE: runs one request and prints the command line, the answer
# and the exit status.
request() {
  local line=$1 status=0
  echo
  echo "== request: $line"
  printf '%s\n' "$line" | "$bin/retrieval-server" "$db" || status=$?
  echo "== exit status: $status"
  [ "$status" -eq 0 ] || failures=$((failures + 1))
}

# SHOW: search TX=editor AND SE=editors, two documents (-m reads multi),
# fields of selfld (-l), as HTML entity text (-t).
request "SHOW -f $settings -m -l -t"
# SHOW statistics: hits per prefix and in total.
request "SHOW -f $settings -s"
# DISP: five entries of the index of SE from its first key on.
request "DISP -f $settings -c 5"
# ABSX: the position of the key "editors" in the index of SE.
request "ABSX -f $settings"

# The same kind of search with English operator words (settings in
# data/sample/english.ini: TX=editor OR vim, joined by AND with SE=editors).
request "SHOW -f $here/data/sample/english.ini -m -l"
request "SHOW -f $here/data/sample/english.ini -s"

# Conversion plug-ins (settings in data/sample/convert.ini): a search by a
# typed date range and a size range, shown with converted fields (size,
# Essential as True/False, installation time), and the index of
# installation times listed with converted keys.
request "SHOW -f $here/data/sample/convert.ini -m -l"
request "DISP -f $here/data/sample/convert.ini -n 10 -c 3"

exit "$failures"
