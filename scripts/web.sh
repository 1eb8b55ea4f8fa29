#!/usr/bin/env bash
# `make web`: builds the sample database and serves the search page on it
# with lighttpd on 127.0.0.1 (a free port unless PORT is set), printing the
# address. The site configuration is written into the build folder.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
for program in retrieval-server retrieval-build; do
  [ -x "$build/bin/$program" ] || { echo "$program was not built" >&2; exit 1; }
done
command -v lighttpd >/dev/null || [ -x /usr/sbin/lighttpd ] || { echo "lighttpd is not installed (apt-get install lighttpd)" >&2; exit 1; }
"$build/bin/retrieval-build" -q -o "$build/sample" "$here/data/sample/packages.ini"
mkdir -p "$build/web"
cat > "$build/web/site.ini" <<INI
; The search page's site configuration (see web/site.ini.example).
[site]
server = $build/bin/retrieval-server
title = Debian packages
[database packages]
folder = $build/sample
titlefield = 1
facets = SE PR
noun = package, packages
sorts = Package name, Installed size, Installation date
INI
exec python3 "$here/web/serve.py" "$build/web/site.ini" "$build/web" "${PORT:-0}"
