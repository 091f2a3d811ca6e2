#!/usr/bin/env bash
# Builds and installs the library and kapro into build-example/prefix, then
# decodes the bundled sample stream: its header, its samples (raw 16-bit,
# most significant byte first) and a 16-bit PGM image of it, one scanline
# per row.  Also runs the C example programs: decode_sample on the same
# stream, and host_decode, which decodes chunks on a pool of threads with the
# host interface (its own chunks, and the sample as one chunk).  Installs the
# packages the build needs when they are missing (see
# scripts/dependencies.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/dependencies.sh
dalmer_require build
out=build-example
cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=Release -DDALMER_BUILD_TESTS=OFF >/dev/null
cmake --build "$out" -j "$(nproc)" >/dev/null
cmake --install "$out" --prefix "$out/prefix" >/dev/null
sample=examples/gradient_256x64.kapro
"$out/prefix/bin/kapro" -lv "$sample"
"$out/prefix/bin/kapro" -t -v "$sample"
"$out/prefix/bin/kapro" -d -f -v "$sample" -o "$out/gradient.raw"
"$out/prefix/bin/kapro" -d -f "$sample" -o "$out/gradient.pgm"  # a .pgm name: a PGM image
"$out/examples/decode_sample" "$sample"
"$out/examples/host_decode"
"$out/examples/host_decode" "$sample"
echo "samples: $out/gradient.raw; image: $out/gradient.pgm (view it with any image viewer)"
