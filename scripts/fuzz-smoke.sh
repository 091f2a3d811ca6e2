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

. scripts/fuzz-common.sh
fuzz_configure fuzz-smoke "$build"
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

run_dir="$build/fuzz-smoke"
rm -rf "$run_dir"
mkdir -p "$run_dir"
fuzz_sanitizer_options
status=0
runs=()
for t in "${targets[@]}"; do runs+=("$t=$t"); done
fuzz_run_all fuzz-smoke "$seconds" "$build" "$run_dir" "${runs[@]}" || status=1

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
