#!/usr/bin/env bash
# Builds the library and its tests (warnings as errors) and runs the suite.
#   scripts/test.sh [BUILD_DIR] [extra cmake arguments...]
# Installs the packages the tests need when they are missing (see
# scripts/dependencies.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/dependencies.sh
dalmer_require build test
build=${1:-build}
shift || true
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DDALMER_WERROR=ON -DDALMER_BUILD_TESTS=ON "$@" >/dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
