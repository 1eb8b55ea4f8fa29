#!/usr/bin/env bash
# Records what a build of the programs answers, so that two builds can be
# compared byte for byte (a refactoring must not change a single answer):
#
#   scripts/answers.sh BUILD WORK OUT
#
# Builds the sample database and random databases of every storage variant
# (scripts/random_db.py, fixed seeds) with BUILD/bin/retrieval-build into
# WORK, runs a set of SHOW, DISP and ABSX requests on each through
# BUILD/bin/retrieval-server the way a gateway does, and writes into OUT the
# answers with their exit statuses and the checksums of every database file.
# Use the same WORK for both builds (the database INI files hold absolute
# paths), then compare with `diff -r OUT1 OUT2`.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$2
out=$3
here=$(cd "$(dirname "$0")/.." && pwd)
bin="$build/bin"
rm -rf "$work" "$out"
mkdir -p "$work" "$out"
work=$(cd "$work" && pwd)

# ask DB NAME LINE [SETTINGS-TEXT]: one request on the database folder DB;
# the settings text (section "all") is written to a file named by -f.
ask() {
  local db=$1 name=$2 line=$3 settings=$4 status=0
  printf '[all]\n%s\n' "$settings" > "$work/$name.ini"
  line=${line//@S/$work/$name.ini}
  {
    printf '%s\n' "$line" | "$bin/retrieval-server" "$db" 2>&1 || status=$?
    echo "== exit status: $status"
  } > "$out/$name.txt"
}

# The sample database with the settings of the demo.
sample="$work/sample"
"$bin/retrieval-build" -q -o "$sample" "$here/data/sample/packages.ini"
for f in server english convert; do
  for opts in "-m -l -t" "-s" "-m -c 4 -n 3 -l" "-m -c 3"; do
    name="sample-$f-${opts// /}"
    ask "$sample" "$name" "SHOW -f $here/data/sample/$f.ini $opts" ""
  done
  ask "$sample" "sample-$f-disp" "DISP -f $here/data/sample/$f.ini -c 7" ""
  ask "$sample" "sample-$f-disp-n" "DISP -f $here/data/sample/$f.ini -n 4 -c 5" ""
  ask "$sample" "sample-$f-absx" "ABSX -f $here/data/sample/$f.ini" ""
done
common="qvdb=packages
operators=OR,AND,NOT,TO,*,?
selfld=1,2,6,9,12"
i=0
for q in "fields=PK
PK=vim*" "fields=TX
TX=lib* NOT perl" "fields=SZ
SZ=1000 TO 5000" "fields=TX SE
TX=?ditor
SE=editors OR text OR admin" "fields=PK
PK=IPK=mi*" "fields=MA
MA=debian*" "fields=VE
VE=1*"; do
  i=$((i + 1))
  ask "$sample" "sample-q$i-show" "SHOW -f @S -m -c 6 -l" "$common
$q"
  ask "$sample" "sample-q$i-stat" "SHOW -f @S -s" "$common
$q"
done
for idx in PK TX SE DA SZ VE; do
  ask "$sample" "sample-disp-$idx" "DISP -f @S -c 9 -t" "$common
qvidx=$idx"
  ask "$sample" "sample-absx-$idx" "ABSX -f @S" "$common
jumpkey=$idx=m"
done

# Random databases of every storage variant.
for variant in v3-lzw-little v2-none-big v1-code2-big v3-none-little; do
  for seed in 1 2; do
    d="$work/$variant-$seed"
    mkdir -p "$d"
    python3 "$here/scripts/random_db.py" "$seed" "$variant" "$d"
    "$bin/retrieval-build" -q "$d/build.ini" > "$out/$variant-$seed-build.txt" 2>&1
    db="$d/db"
    common="qvdb=rnd
operators=OR,AND,NOT,TO,*,?
selfld=1,2,3,4,5
multi=3"
    i=0
    for q in "fields=TX
TX=alpha OR beta" "fields=TX
TX=a*" "fields=YR
YR=1980 TO 2000" "fields=SE TX
SE=editors OR admin
TX=alpha OR beta NOT gamma" "fields=TI
TI=ITI=*" "fields=AU
AU=a* OR g*" "fields=TX
TX=Straße OR äpfel OR STRASSE" "fields=TX YR
TX=*
YR=2001"; do
      i=$((i + 1))
      ask "$db" "$variant-$seed-q$i-show" "SHOW -f @S -m -c 5 -n 2 -l" "$common
$q"
      ask "$db" "$variant-$seed-q$i-html" "SHOW -f @S -m -t" "$common
$q"
      ask "$db" "$variant-$seed-q$i-stat" "SHOW -f @S -s" "$common
$q"
    done
    for idx in TI TX SE YR AU ITI; do
      ask "$db" "$variant-$seed-disp-$idx" "DISP -f @S -c 12" "$common
qvidx=$idx"
      ask "$db" "$variant-$seed-dispn-$idx" "DISP -f @S -n 5 -m" "$common
qvidx=$idx"
      ask "$db" "$variant-$seed-absx-$idx" "ABSX -f @S" "$common
jumpkey=$idx=g"
    done
  done
done

# Checksums of every file the builder wrote.
(cd "$work" && find . -mindepth 2 -type f | sort | xargs sha256sum) > "$out/files.sha256"
