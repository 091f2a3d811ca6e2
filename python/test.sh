#!/usr/bin/env bash
# Runs the Python package's tests (pytest, Debian's /usr/bin/python3) against
# the libDalmer of a build tree, which is configured and built when needed:
#   bash python/test.sh [BUILD_DIR]        (default: build)
# Extra arguments after BUILD_DIR go to pytest (e.g. -k codec).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
py=/usr/bin/python3
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target Dalmer -j 8 >/dev/null
DALMER_LIBRARY="$(cd "$build/src" && pwd)/libDalmer.so" \
  "$py" -m pytest -q -p no:cacheprovider python/tests "$@"
