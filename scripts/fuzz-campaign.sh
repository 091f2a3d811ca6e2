#!/usr/bin/env bash
# A longer fuzzing campaign over the libFuzzer targets.
#   scripts/fuzz-campaign.sh [SECONDS_PER_TARGET] [WORKERS] [merge]
#     SECONDS_PER_TARGET  wall time of each target (default 300); 0 runs
#                         nothing and only reports on (and merges) the corpus
#                         of the last campaign
#     WORKERS             libFuzzer fork-mode workers per target (default 4)
#     merge               afterwards, add to the committed corpus under
#                         fuzz/corpus/ the inputs (of up to 1024 bytes) that
#                         reach new edges (libFuzzer -merge=1 with
#                         -use_counters=0, so only what is new gets in and the
#                         corpus stays small)
# Environment:
#   FUZZ_TARGETS   the targets to run (default: all seven)
#   FUZZ_PARALLEL  how many targets run at once (default: all of them)
#   FUZZ_BUILD_DIR build directory (default build-fuzz-campaign)
#   DALMER_FUZZ_AVOID  known findings to step around (see fuzz/fuzz_common.h)
#
# Each target works on build-fuzz-campaign/<target>/corpus, seeded from the
# committed corpus and kept between campaigns; crashes and mismatches land
# in build-fuzz-campaign/<target>/artifacts/.  At the end a table gives, per
# target, the executions, the CPU time, the coverage (edges and features of
# the minimized corpus), the corpus size and the findings.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-300}
workers=${2:-4}
merge=${3:-}
build=${FUZZ_BUILD_DIR:-build-fuzz-campaign}
read -r -a targets <<<"${FUZZ_TARGETS:-fuzz_decode fuzz_differential fuzz_header fuzz_check_params fuzz_stages fuzz_roundtrip fuzz_portable}"
parallel=${FUZZ_PARALLEL:-${#targets[@]}}

. scripts/fuzz-common.sh
fuzz_configure fuzz-campaign "$build"
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
fuzz_sanitizer_options

max_len() {
  case $1 in
    fuzz_header) echo 131 ;;
    fuzz_check_params) echo 32 ;;
    fuzz_stages) echo 1024 ;;
    *) echo 4096 ;;
  esac
}

run_target() {
  local t=$1 dir=$build/campaign/$1
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp -n fuzz/corpus/"$t"/* "$dir/corpus/" 2>/dev/null || true
  [ "$seconds" -gt 0 ] || return 0
  (
    TIMEFORMAT="real %R user %U sys %S"
    time "$build/fuzz/$t" -fork="$workers" -ignore_crashes=1 -max_total_time="$seconds" \
      -timeout=10 -rss_limit_mb=2560 -max_len="$(max_len "$t")" \
      -artifact_prefix="$dir/artifacts/" "$dir/corpus" >"$dir/log" 2>&1 || true
  ) 2>"$dir/time"
}

echo "fuzz-campaign: ${targets[*]}: ${seconds}s each, $workers workers, $parallel at once"
running=0
for t in "${targets[@]}"; do
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

printf '\n%-18s %12s %10s %8s %8s %8s %9s %8s\n' target executions cpu-s edges features corpus corpus-kb findings
total_cpu=0
for t in "${targets[@]}"; do
  dir=$build/campaign/$t
  # Fork mode reports "#EXECS: cov: E ft: F corp: N ..." as it goes.
  execs=$(grep -oE '^#[0-9]+: cov:' "$dir/log" | tail -1 | tr -dc 0-9)
  read -r _ _ _ user _ sys <"$dir/time"
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.0f", u + s }')
  total_cpu=$((total_cpu + cpu))
  # Minimize the corpus and measure it.
  rm -rf "$dir/minimized"
  mkdir -p "$dir/minimized"
  "$build/fuzz/$t" -merge=1 -max_len="$(max_len "$t")" "$dir/minimized" "$dir/corpus" >"$dir/merge.log" 2>&1 || true
  cov=$("$build/fuzz/$t" -runs=0 -max_len="$(max_len "$t")" "$dir/minimized" 2>&1 | grep -E 'INITED|DONE' | tail -1)
  edges=$(sed -nE 's/.*cov: ([0-9]+).*/\1/p' <<<"$cov")
  features=$(sed -nE 's/.*ft: ([0-9]+).*/\1/p' <<<"$cov")
  files=$(find "$dir/minimized" -type f | wc -l)
  kb=$(du -sk --apparent-size "$dir/minimized" | cut -f1)
  findings=$(find "$dir/artifacts" -type f | wc -l)
  printf '%-18s %12s %10s %8s %8s %8s %9s %8s\n' "$t" "${execs:-?}" "$cpu" "${edges:-?}" \
    "${features:-?}" "$files" "$kb" "$findings"
done
echo "total CPU time: ${total_cpu}s ($(awk -v c="$total_cpu" 'BEGIN { printf "%.2f", c / 3600 }') CPU-hours)"

for t in "${targets[@]}"; do
  dir=$build/campaign/$t
  if [ -n "$(ls -A "$dir/artifacts" 2>/dev/null)" ]; then
    echo "findings of $t (in $dir/artifacts/):"
    ls -l "$dir/artifacts/"
  fi
done

if [ "$merge" = merge ]; then
  for t in "${targets[@]}"; do
    before=$(find fuzz/corpus/"$t" -type f | wc -l)
    "$build/fuzz/$t" -merge=1 -use_counters=0 -max_len=1024 fuzz/corpus/"$t" \
      "$build/campaign/$t/minimized" >"$build/campaign/$t/merge-committed.log" 2>&1
    after=$(find fuzz/corpus/"$t" -type f | wc -l)
    echo "fuzz-campaign: $t: $((after - before)) new corpus files ($(du -sk --apparent-size fuzz/corpus/"$t" | cut -f1) kB now)"
  done
fi
