#!/usr/bin/env bash
# Builds the peer benchmark, makes the data sets and runs it pinned to one
# core; the tables go to standard output and to build-bench/peer_bench.md.
#   bash bench/run.sh [peer_bench options, e.g. --sets speech16,ccd16 --repeats 9]
# BENCH_CPU picks the core (default 2).  The packages it needs (the peers'
# libraries, and python3-numpy and python3-pil for the data sets) are listed
# in scripts/dependencies.sh, which installs them when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/dependencies.sh
dalmer_require build bench bench_data
build=build-bench
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DDALMER_BUILD_BENCH=ON \
  -DDALMER_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 8 --target peer_bench >/dev/null
bash bench/make_datasets.sh "$build/data"
taskset -c "${BENCH_CPU:-2}" "$build/bench/peer_bench" --data "$build/data" "$@" |
  tee "$build/peer_bench.md"
