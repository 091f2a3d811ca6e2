#!/usr/bin/env bash
# Runs every CPU-specific engine variant that this machine can run through
# the differential tests and a short run of the differential fuzz target,
# each variant forced at build time (DALMER_FORCE_VARIANT; the library reads
# no environment).  The default build runs the best variant, the portable
# build the baseline; this covers the others.  Variants the CPU lacks are
# skipped.
#   scripts/test-variants.sh [SECONDS_OF_FUZZING]      (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

# What the kernel reports: it lists the AVX-512 flags only when it saves the
# opmask and ZMM state.  The library checks CPUID and XGETBV itself.
flags=" $(grep -m1 '^flags' /proc/cpuinfo 2>/dev/null | cut -d: -f2) "
has() {
  for f in "$@"; do
    [[ "$flags" == *" $f "* ]] || return 1
  done
}
avx2_set=(avx2 bmi1 bmi2 abm popcnt)
declare -A needs=(
  [avx2]="${avx2_set[*]}"
  [avx512]="${avx2_set[*]} movbe avx512f avx512bw avx512vl avx512vbmi avx512_vbmi2 avx512_bitalg gfni"
)
case "$(uname -m)" in
  x86_64 | amd64) ;;
  *) echo "test-variants: no CPU-specific variants on $(uname -m)"; exit 0 ;;
esac

variants=()
for v in avx2 avx512; do
  # shellcheck disable=SC2086
  if has ${needs[$v]}; then variants+=("$v"); else echo "test-variants: $v skipped (the CPU lacks it)"; fi
done
[ ${#variants[@]} -gt 0 ] || exit 0

# The differential suite (the library's entry points against the reference
# model, the stream decoder's too) and every generated case at the edge of
# guard pages.
for v in "${variants[@]}"; do
  build=build-variant-$v
  echo "test-variants: $v"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DDALMER_WERROR=ON -DDALMER_FORCE_VARIANT="$v" \
    '-DDALMER_TEST_ONLY=/(differential|guard_page|engine_variant|stream_decoder)_test' >/dev/null
  cmake --build "$build" -j "$(nproc)" --target dalmer_tests >/dev/null
  "$build/tests/dalmer_tests" --gtest_brief=1 --gtest_filter='Differential.*:GuardPage.*:EngineVariant.*:StreamDecoder.*'
done

# The differential fuzz target on each, from the seed corpus of
# fuzz_differential, all at once.
. scripts/fuzz-common.sh
build=${FUZZ_BUILD_DIR:-build-fuzz}
fuzz_configure test-variants "$build"
targets=()
for v in "${variants[@]}"; do targets+=("fuzz_$v"); done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >/dev/null
fuzz_sanitizer_options
runs=()
for t in "${targets[@]}"; do runs+=("$t=fuzz_differential"); done
fuzz_run_all test-variants "$seconds" "$build" "$build/variants" "${runs[@]}"
