#!/usr/bin/env bash
# Runs the encoder's tests with each block coder below the best one this
# machine has, capped at build time (DALMER_ENCODER_VARIANT; the library
# reads no environment).  The default build runs the best coder and the
# portable build (DALMER_PORTABLE) the portable one; this covers the AVX2
# coder on a CPU with AVX-512.  Elsewhere there is nothing left to cover.
#   scripts/test-encoder-variants.sh [BUILD_DIR]      (default build-encoder-avx2)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-encoder-avx2}

case "$(uname -m)" in
  x86_64 | amd64) ;;
  *) echo "test-encoder-variants: no CPU-specific block coders on $(uname -m)"; exit 0 ;;
esac
# What the kernel reports: it lists the AVX-512 flags only when it saves the
# opmask and ZMM state.  The library checks CPUID and XGETBV itself.
flags=" $(grep -m1 '^flags' /proc/cpuinfo 2>/dev/null | cut -d: -f2) "
for f in avx2 bmi1 bmi2 abm popcnt avx512f avx512bw avx512vl avx512cd avx512vbmi avx512_vbmi2; do
  if [[ "$flags" != *" $f "* ]]; then
    echo "test-encoder-variants: the CPU lacks $f: the default build runs its best block coder"
    exit 0
  fi
done

echo "test-encoder-variants: avx2"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DDALMER_WERROR=ON -DDALMER_BUILD_TESTS=ON \
  -DDALMER_ENCODER_VARIANT=avx2 '-DDALMER_TEST_ONLY=/encoder[a-z_]*_test' >/dev/null
cmake --build "$build" -j "$(nproc)" --target dalmer_tests >/dev/null
"$build/tests/dalmer_tests" --gtest_brief=1
