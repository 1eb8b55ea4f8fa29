#!/usr/bin/env bash
# install_test.sh - installs the build into a temporary prefix and uses the
# installation as a user would: the installed builder makes the sample
# database, the installed server answers a request on it, a small C program
# is built against the installation with pkg-config (shared and static) and
# with a CMake project through find_package (shared and static), and each
# searches the database through the conversion plug-ins. A staged install
# (DESTDIR) and a moved installation are checked too.
#
#   install_test.sh BUILD_DIR SOURCE_DIR BINDIR LIBDIR INCLUDEDIR MANDIR
#
# (the last four as the build's install layout names them, relative to the
# prefix).
set -euo pipefail
build=$1 src=$2 bindir=$3 libdir=$4 includedir=$5 mandir=$6
work=$(mktemp -d "${TMPDIR:-/tmp}/rt-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
here=$src/tests/install

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# expect NAME EXPECTED ACTUAL
expect() {
  if [ "$2" != "$3" ]; then
    printf 'FAIL: %s\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$3" >&2
    exit 1
  fi
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
  cat "$work/install.log"
  fail "cmake --install"
}

# What lands where.
for f in "$bindir"/retrieval "$bindir"/retrieval-server "$bindir"/retrieval-build "$bindir"/retrieval-host "$bindir"/retrieval-remote \
  "$libdir"/libretrieval.a "$libdir"/libretrieval.so "$libdir"/libretrieval.so.1 \
  "$libdir"/retrieval/libdatum.so "$libdir"/retrieval/libdatum-time.so "$libdir"/retrieval/libnummer.so \
  "$libdir"/retrieval/libnummer-wide.so "$libdir"/retrieval/libqvlong.so "$libdir"/retrieval/libbool.so \
  "$libdir"/retrieval/libbool-en.so "$libdir"/retrieval/libbool-ja.so \
  "$includedir"/retrieval/retrieval.h "$includedir"/retrieval/plugin.h "$includedir"/retrieval/open.h \
  "$includedir"/retrieval/english.h \
  "$libdir"/pkgconfig/retrieval.pc "$libdir"/cmake/retrieval/retrievalConfig.cmake \
  "$libdir"/cmake/retrieval/retrievalConfigVersion.cmake \
  "$mandir"/man1/retrieval-server.1 "$mandir"/man1/retrieval-build.1 "$mandir"/man1/retrieval-host.1 \
  "$mandir"/man1/retrieval-remote.1 "$mandir"/man1/retrieval.1 "$mandir"/man7/retrieval-query.7; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
soname=$(readelf -d "$prefix/$libdir/libretrieval.so" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
expect "SONAME" "libretrieval.so.1" "$soname"
# No installed text file points back into the build or source folder (the
# programs' debug information may).
if grep -rlIF -e "$build" -e "$src" "$prefix" >"$work/leaks"; then
  cat "$work/leaks" >&2
  fail "installed files name the build folder"
fi

# man finds the installed pages through the prefix.
MANPATH=$prefix/$mandir man -w retrieval-query >/dev/null 2>&1 || fail "man does not find retrieval-query(7)"

# A staged install: files under DESTDIR, retrieval.pc naming the real prefix.
DESTDIR=$work/stage cmake --install "$build" --prefix /opt/rt >"$work/stage.log" 2>&1 || {
  cat "$work/stage.log"
  fail "DESTDIR install"
}
[ -x "$work/stage/opt/rt/$bindir/retrieval-server" ] || fail "DESTDIR install: no retrieval-server"
grep -qx 'prefix=/opt/rt' "$work/stage/opt/rt/$libdir/pkgconfig/retrieval.pc" || fail "DESTDIR install: prefix of retrieval.pc"
grep -aqF "RT-INSTALLED-PLUGIN-DIR=/opt/rt/$libdir/retrieval/" "$work/stage/opt/rt/$libdir/libretrieval.a" ||
  fail "DESTDIR install: the plug-in folder in libretrieval.a"
rm -rf "$work/stage"

# The installed builder makes the sample database (its typed fields go
# through the installed plug-ins).
db=$work/db
"$prefix/$bindir/retrieval-build" -q -o "$db" "$src/data/sample/packages.ini" || fail "retrieval-build"

# The installed server answers a typed search.
answer=$(printf 'SHOW -f %s -s\n' "$src/data/sample/convert.ini" | "$prefix/$bindir/retrieval-server" "$db") ||
  fail "retrieval-server: $answer"
expect "installed server" "$(printf 'OK\nDA 313\nSZ 84\nTotal 23')" "$answer"

# The installed command for people finds the database by path from another
# folder and converts the typed key through the installed plug-in.
hits=$(cd / && "$prefix/$bindir/retrieval" search --syntax native --json --limit 0 "$db" 'ES=yes' |
  python3 -c 'import json, sys; print(json.load(sys.stdin)["hits"])') || fail "retrieval search"
expect "installed retrieval search" "23" "$hits"

# The search program's answer: the typed key is converted by FormatInput,
# the shown truth value by FormatOutput of libbool-en.so.
want=$(printf '23 hits\nPackage:      base-files\nEssential:    True')
run_search() {
  "$1" "$db" packages 'ES=yes'
}

export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
expect "pkg-config version" "1.0.0" "$(pkg-config --modversion retrieval)"
cc=${CC:-cc}
# Shared library through pkg-config.
$cc -o "$work/search-shared" "$here/search.c" $(pkg-config --cflags --libs retrieval) \
  -Wl,-rpath,"$prefix/$libdir" || fail "pkg-config: shared build"
expect "pkg-config shared" "$want" "$(run_search "$work/search-shared")"

# Static library through pkg-config --static, installed beside the programs.
$cc -o "$prefix/$bindir/search-static" "$here/search.c" $(pkg-config --cflags retrieval) \
  $(pkg-config --static --libs retrieval | sed 's/-lretrieval\b/-l:libretrieval.a/') || fail "pkg-config: static build"
if readelf -d "$prefix/$bindir/search-static" | grep -q 'libretrieval'; then fail "static program needs libretrieval.so"; fi
expect "pkg-config static" "$want" "$(run_search "$prefix/$bindir/search-static")"

# The same static program outside the installation: the configured prefix
# is not the one installed to, so only the folder that installing wrote into
# libretrieval.a leads to the plug-ins.
grep -aqF "RT-INSTALLED-PLUGIN-DIR=$prefix/$libdir/retrieval/" "$prefix/$libdir/libretrieval.a" ||
  fail "the installed libretrieval.a does not name $prefix/$libdir/retrieval"
mkdir -p "$work/elsewhere"
cp "$prefix/$bindir/search-static" "$work/elsewhere/"
expect "static program outside the prefix" "$want" "$(run_search "$work/elsewhere/search-static")"

# The Python package built against the installation (found through
# pkg-config) uses the installation's library.
if /usr/bin/python3 -c 'import cffi, ensurepip, setuptools' 2>/dev/null; then
  /usr/bin/python3 -m venv --system-site-packages "$work/venv"
  cp -r "$src/python" "$work/python"
  rm -rf "$work/python/build" "$work/python"/*.egg-info
  (cd "$work" && env -u RETRIEVAL_LIBRARY -u RETRIEVAL_INCLUDE \
    "$work/venv/bin/pip" install -q --no-build-isolation --no-index "$work/python") >"$work/pip.log" 2>&1 || {
    cat "$work/pip.log"
    fail "pip install of the Python package"
  }
  got=$(cd / && env -u RETRIEVAL_LIBRARY "$work/venv/bin/python" -c '
import sys, retrieval, retrieval._lib as l
with retrieval.open(sys.argv[1]) as db:
    print(l.LIBRARY, len(db.search("ES=yes", syntax="native")))' "$db") || fail "the Python package: $got"
  expect "Python package on the installation" "$prefix/$libdir/libretrieval.so.1 23" "$got"
else
  fail "the Python package test needs python3-cffi, python3-venv and python3-setuptools"
fi

# A CMake project with find_package.
cmake -S "$here/project" -B "$work/project" -DCMAKE_PREFIX_PATH="$prefix" -DSEARCH_SOURCE="$here/search.c" \
  -DCMAKE_BUILD_TYPE=Release >"$work/project.log" 2>&1 &&
  cmake --build "$work/project" >>"$work/project.log" 2>&1 || {
  cat "$work/project.log"
  fail "find_package project"
}
expect "find_package shared" "$want" "$(run_search "$work/project/search_shared")"
cp "$work/project/search_static" "$prefix/$bindir/"
expect "find_package static" "$want" "$(run_search "$prefix/$bindir/search_static")"

# A moved installation still finds its plug-ins.
mv "$prefix" "$work/moved"
expect "moved installation" "$want" "$(run_search "$work/moved/$bindir/search-static")"
mv "$work/moved" "$prefix"

# No program or library of the build or the installation names a run path
# folder that depends on the current folder: an empty entry or a relative
# one would let a library planted where the program runs be loaded.
for f in "$build"/bin/* "$build"/bin/examples/* "$prefix/$bindir"/* "$prefix/$libdir"/*.so* "$prefix/$libdir"/retrieval/*; do
  [ -f "$f" ] && head -c 4 "$f" | grep -q 'ELF' || continue
  runpath=$(readelf -d "$f" | sed -n 's/.*R\(UN\)\{0,1\}PATH.*\[\(.*\)\]/\2/p')
  [ -n "$runpath" ] || continue
  IFS=: read -r -a entries <<<"$runpath:"
  [ "${runpath: -1}" != ":" ] && [ "${runpath:0:1}" != ":" ] || fail "$f: empty run path entry in '$runpath'"
  for e in "${entries[@]}"; do
    case "$e" in
      '$ORIGIN'*|/*) ;;
      *) fail "$f: run path entry '$e' depends on the current folder" ;;
    esac
  done
  case "$runpath" in *::*) fail "$f: empty run path entry in '$runpath'" ;; esac
done

# The search page: installed with its configuration example, and it answers
# from the installation (its work folder made on the first request).
web=$prefix/share/retrieval/web
for f in search.cgi search_page.py retrieval_site.py highlight.py serve.py site.ini.example; do
  [ -e "$web/$f" ] || fail "search page not installed: $f"
done
ls "$web"/__pycache__/search_page.*.pyc >/dev/null 2>&1 || fail "search page modules not compiled"
printf '[site]\nserver = %s\ntmp = %s\n[database packages]\nfolder = %s\nfacets = SE\n' \
  "$prefix/$bindir/retrieval-server" "$work/web-tmp" "$db" >"$work/site.ini"
page=$(RT_WEB_CONFIG=$work/site.ini QUERY_STRING='a=search&q=editor' "$web/search.cgi")
case "$page" in *'Status: 200 OK'*'id="total">'*' hits<'*'<mark>'*'data-prefix="SE"'*) ;;
  *) fail "installed search page: $(printf '%s' "$page" | tail -c 300)" ;; esac
[ "$(stat -c %a "$work/web-tmp")" = 700 ] || fail "search page work folder not private"

echo "install test passed"
