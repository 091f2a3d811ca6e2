#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UBSan) and runs
# each for a short while from the committed seed corpus, all at once;
# then replays every saved reproducer under fuzz/regressions/.  Exits non-zero
# when a target crashes, finds a mismatch or a reproducer still fails.
#   scripts/fuzz-smoke.sh [SECONDS_PER_TARGET]      (default 60)
# The build goes to build-fuzz/ (FUZZ_BUILD_DIR to change it); the committed
# corpus is only read: each run works on a copy in the build directory.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-build-fuzz}
targets=(fuzz_decode fuzz_differential fuzz_header fuzz_check_params fuzz_stages fuzz_roundtrip fuzz_portable
         fuzz_host fuzz_stream_info fuzz_stream)

if ! command -v clang++ >/dev/null; then
  echo "fuzz-smoke: clang++ not found" >&2
  exit 1
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDALMER_BUILD_FUZZ=ON -DDALMER_SANITIZE=ON -DDALMER_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

run_dir="$build/fuzz-smoke"
rm -rf "$run_dir"
mkdir -p "$run_dir"
# Leak checks stay on; the harness prints its own report on a mismatch.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}abort_on_error=1:quarantine_size_mb=64"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:halt_on_error=1"

pids=()
for t in "${targets[@]}"; do
  mkdir -p "$run_dir/$t/corpus" "$run_dir/$t/artifacts"
  cp fuzz/corpus/"$t"/* "$run_dir/$t/corpus/"
  "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
    -print_final_stats=1 -artifact_prefix="$run_dir/$t/artifacts/" \
    "$run_dir/$t/corpus" >"$run_dir/$t/log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$run_dir/$t/log")
    echo "fuzz-smoke: $t: ok, ${execs:-?} executions"
  else
    status=1
    echo "fuzz-smoke: $t: FAILED (log and input in $run_dir/$t/)"
    grep -E 'ERROR|runtime error|fuzz_[a-z_]+:|SUMMARY' "$run_dir/$t/log" | head -20 || true
    ls "$run_dir/$t/artifacts/" || true
  fi
done

# Saved reproducers of earlier findings must pass once they are fixed.
for t in "${targets[@]}"; do
  dir=fuzz/regressions/$t
  [ -d "$dir" ] || continue
  for f in "$dir"/*; do
    [ -f "$f" ] || continue
    if "$build/fuzz/$t" "$f" >"$run_dir/$t/replay.log" 2>&1; then
      echo "fuzz-smoke: $t: reproducer $f passes"
    else
      status=1
      echo "fuzz-smoke: $t: reproducer $f FAILS"
      grep -E 'ERROR|runtime error|fuzz_[a-z_]+:|SUMMARY' "$run_dir/$t/replay.log" | head -10 || true
    fi
  done
done
exit $status
