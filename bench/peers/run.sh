#!/usr/bin/env bash
# Per-request comparison of retrieval-server with SQLite FTS5: every request
# is a fresh process that opens the database, runs one search, prints the hit
# count and the first 10 documents and exits, the way a gateway starts the
# server. Two corpora: the Debian package records of this machine and a
# generated corpus of 1,000,000 records. Hit counts of both sides are checked
# equal; medians per query, their geometric means and the /bin/true floor
# are printed. Prints figures and fails nothing but a broken set-up.
#
#   bench/peers/run.sh [build-folder]
#
# RT_PEERS_DATA  cache folder for corpora and databases (default
#                ~/.cache/retrieval-peers); made once, kept for later runs
# RT_PEERS_DOCS  records of the generated corpus (default 1000000)
# RT_PEERS_ROUNDS  timed runs per request (default 20)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
data=${RT_PEERS_DATA:-${XDG_CACHE_HOME:-$HOME/.cache}/retrieval-peers}
docs=${RT_PEERS_DOCS:-1000000}
rounds=${RT_PEERS_ROUNDS:-20}
mkdir -p "$data/bin"
data=$(cd "$data" && pwd)

for program in retrieval-server retrieval-build; do
  [ -x "$build/bin/$program" ] || { echo "$build/bin/$program was not built" >&2; exit 1; }
done

# The SQLite side is a small C program on libsqlite3 (Debian: libsqlite3-dev).
if [ ! -e /usr/include/sqlite3.h ] && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
  echo "== installing libsqlite3-dev from Debian for the comparison"
  apt-get install -y -q libsqlite3-dev >/dev/null
fi
cc -O2 -o "$data/bin/fts_query" "$here/fts_query.c" -lsqlite3
cc -O2 -o "$data/bin/runner" "$here/runner.c"

# The Debian records: the package lists of apt, else the dpkg status file.
debian="$data/debian"
if [ ! -e "$debian/fts.db" ]; then
  mkdir -p "$debian"
  : > "$debian/Packages"
  for f in /var/lib/apt/lists/*_Packages*; do
    case "$f" in
      *.lz4) lz4 -dc "$f" >> "$debian/Packages" ;;
      *.gz) gzip -dc "$f" >> "$debian/Packages" ;;
      *.xz) xz -dc "$f" >> "$debian/Packages" ;;
      *_Packages) cat "$f" >> "$debian/Packages" ;;
    esac
    printf '\n' >> "$debian/Packages"
  done
  [ -s "$debian/Packages" ] || cp /var/lib/dpkg/status "$debian/Packages"
  python3 "$here/prepare.py" debian "$debian" "$debian/Packages"
fi
synthetic="$data/synthetic$docs"
if [ ! -e "$synthetic/fts.db" ]; then
  echo "== generating $docs records (once)"
  python3 "$here/prepare.py" synthetic "$synthetic" "$docs"
fi

for corpus in "$debian" "$synthetic"; do
  # The engine's database is built again whenever the builder has changed.
  if [ ! -e "$corpus/db/retrieve.ini" ] || [ "$build/bin/retrieval-build" -nt "$corpus/db/retrieve.ini" ]; then
    echo "== building the engine's database in $corpus/db"
    (cd "$corpus" && "$build/bin/retrieval-build" -q -o db desc.ini)
  fi
done

run() {
  local corpus=$1 queries=$2 title=$3
  local out="$corpus/out"
  rm -rf "$out"
  mkdir -p "$out"
  python3 "$here/peers.py" jobs "$corpus" "$queries" "$build/bin/retrieval-server" "$data/bin/fts_query" "$out/jobs"
  "$data/bin/runner" "$out/jobs" "$out" "$rounds" > "$out/times"
  echo
  echo "== $title: one process per request, medians of $rounds runs (round robin)"
  python3 "$here/peers.py" report "$corpus" "$queries" "$out" "$out/times"
}
run "$debian" "$here/debian.queries" "Debian package records ($(grep -c '^Package:' "$debian/records.txt"))"
run "$synthetic" "$here/synthetic.queries" "generated records ($docs)"

# The same queries in one process: the search, the step and 10 documents,
# without the start-up.
if [ -x "$build/bin/peers_inproc" ]; then
  echo
  echo "== in process, after the start-up: search, step and 10 documents (generated records)"
  "$build/bin/peers_inproc" "$synthetic/db" syn AB "$here/synthetic.queries"
  echo
  echo "== in process (Debian package records)"
  "$build/bin/peers_inproc" "$debian/db" deb TX "$here/debian.queries"
  # Where a fresh process spends its time in the library: each call of one
  # rare-word request, timed in a child that has opened nothing yet.
  rare=$(awk -F'\t' '$1 == "rare1" {print $2}' "$here/synthetic.queries")
  echo
  "$build/bin/peers_inproc" --phases "$synthetic/db" syn AB "$rare" 200
fi

# The plain syntax: translation cost, and two-word phrases (rare, middle,
# common pairs of the generated records) against the AND of their words;
# the same phrases and ANDs through FTS5 for comparison (its column ab
# holds title and abstract as one text, so a phrase may span the two).
if [ -x "$build/bin/peers_phrase" ]; then
  echo
  echo "== plain syntax in process (generated records)"
  (cd "$synthetic/db" && TMP="${TMP:-/tmp}" "$build/bin/peers_phrase" . syn 5 mirune silolo mizolo pokalo kakalo lokalo)
  echo "   FTS5 counts, us (median of 5):"
  for q in '"mirune silolo"' 'mirune silolo' '"mizolo pokalo"' 'mizolo pokalo' '"kakalo lokalo"' 'kakalo lokalo'; do
    python3 - "$synthetic/fts.db" "$q" <<'PY'
import sqlite3, sys, time
db = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True)
times = []
for _ in range(5):
    t = time.perf_counter()
    n = db.execute("select count(*) from fts where fts match ?", ("{ti ab}: (%s)" % sys.argv[2],)).fetchone()[0]
    times.append((time.perf_counter() - t) * 1e6)
print("  %-32s %10.1f %9d" % (sys.argv[2], sorted(times)[2], n))
PY
  done
fi
