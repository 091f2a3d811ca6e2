#!/usr/bin/env bash
# Builds the library and decodes the bundled sample stream.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-example -DCMAKE_BUILD_TYPE=Release -DDALMER_BUILD_TESTS=OFF >/dev/null
cmake --build build-example -j "$(nproc)" --target decode_sample >/dev/null
build-example/examples/decode_sample examples/sample.kapro build-example/sample.raw
