#!/usr/bin/env bash
# python_package.sh - the Python package as a user installs it: a virtual
# environment on Debian's Python with its site packages, the package
# installed offline from a copy of python/ against this build's library,
# then its pytest tests run with the environment's Python.
#
#   python_package.sh SYSTEM_PYTHON SOURCE_DIR BIN_DIR
set -euo pipefail
python=$1 src=$2 bin=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$python" -m venv --system-site-packages "$work/venv"
cp -r "$src/python" "$work/python"
rm -rf "$work/python/build" "$work/python"/*.egg-info
RETRIEVAL_LIBRARY="$bin/libretrieval.so.1" RETRIEVAL_INCLUDE="$src/include" \
  "$work/venv/bin/pip" install -q --no-build-isolation --no-index "$work/python"
# The installed package, not the source folder, is what the tests import.
cd "$work"
RT_BIN_DIR=$bin RT_DOCS=$src/docs/python.md \
  "$work/venv/bin/python" -m pytest -q -p no:cacheprovider "$src/python/tests"
