# shellcheck shell=bash
# fuzz-common.sh - what the fuzzing scripts share, for sourcing from the
# root of the repository.
#
# fuzz_configure LABEL BUILD: configures the libFuzzer targets (clang,
#   AddressSanitizer and UBSan) in BUILD; says "LABEL: clang++ not found"
#   and fails without clang.
# fuzz_sanitizer_options: the sanitizers stop at the first finding (leak
#   checks stay on; the harnesses print their own report on a mismatch).
# fuzz_run_all LABEL SECONDS BUILD RUN_DIR TARGET=CORPUS...: runs every
#   target for SECONDS, all at once, each in RUN_DIR/TARGET on a copy of the
#   committed corpus fuzz/corpus/CORPUS; prints "LABEL: TARGET: ok, N
#   executions" or the failure with where its log and input are, and fails
#   when any target failed.
fuzz_configure() {
  local label=$1 build=$2
  if ! command -v clang++ >/dev/null; then
    echo "$label: clang++ not found" >&2
    return 1
  fi
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DDALMER_BUILD_FUZZ=ON -DDALMER_SANITIZE=ON -DDALMER_BUILD_TESTS=OFF >/dev/null
}

fuzz_sanitizer_options() {
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}abort_on_error=1:quarantine_size_mb=64"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}print_stacktrace=1:halt_on_error=1"
}

fuzz_run_all() {
  local label=$1 seconds=$2 build=$3 run_dir=$4
  shift 4
  local pids=() names=() pair t dir i execs status=0
  for pair in "$@"; do
    t=${pair%%=*}
    dir=$run_dir/$t
    rm -rf "$dir"
    mkdir -p "$dir/corpus" "$dir/artifacts"
    cp fuzz/corpus/"${pair#*=}"/* "$dir/corpus/"
    "$build/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 \
      -print_final_stats=1 -artifact_prefix="$dir/artifacts/" \
      "$dir/corpus" >"$dir/log" 2>&1 &
    pids+=($!)
    names+=("$t")
  done
  for i in "${!names[@]}"; do
    t=${names[$i]}
    dir=$run_dir/$t
    if wait "${pids[$i]}"; then
      execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log")
      echo "$label: $t: ok, ${execs:-?} executions"
    else
      status=1
      echo "$label: $t: FAILED (log and input in $dir/)"
      grep -E 'ERROR|runtime error|fuzz_[a-z0-9_]+:|SUMMARY' "$dir/log" | head -20 || true
      ls "$dir/artifacts/" || true
    fi
  done
  return $status
}
