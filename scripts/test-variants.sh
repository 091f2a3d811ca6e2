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
  [avx512]="${avx2_set[*]} movbe avx512f avx512bw avx512vl avx512vbmi avx512_vbmi2 avx512_bitalg"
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
if ! command -v clang++ >/dev/null; then
  echo "test-variants: clang++ not found, no fuzzing" >&2
  exit 1
fi
build=${FUZZ_BUILD_DIR:-build-fuzz}
targets=()
for v in "${variants[@]}"; do targets+=("fuzz_$v"); done
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDALMER_BUILD_FUZZ=ON -DDALMER_SANITIZE=ON -DDALMER_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" >/dev/null
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}abort_on_error=1:quarantine_size_mb=64"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:halt_on_error=1"
pids=()
for t in "${targets[@]}"; do
  dir="$build/variants/$t"
  rm -rf "$dir"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp fuzz/corpus/fuzz_differential/* "$dir/corpus/"
  "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/" "$dir/corpus" >"$dir/log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    echo "test-variants: $t: ok, $(sed -n 's/^stat::number_of_executed_units: *//p' "$build/variants/$t/log") executions"
  else
    status=1
    echo "test-variants: $t: FAILED (log and input in $build/variants/$t/)"
    grep -E 'ERROR|runtime error|fuzz_[a-z0-9_]+:|SUMMARY' "$build/variants/$t/log" | head -20 || true
  fi
done
exit $status
