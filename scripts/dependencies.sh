# dependencies.sh - the Debian packages each job needs, in one place.
#
# Sourced by scripts/run-example.sh, scripts/test.sh, tests/install/ and
# .ci/run, which then call
#   dalmer_require GROUP...
# to make sure the packages of those groups are installed: as root on Debian
# the missing ones are installed with apt-get; otherwise the script stops and
# prints the exact command to run.  On a system without dpkg nothing is
# checked (the build then says what it lacks).
#
# To add a package, put it in the group of the job that needs it (or add a
# group, dalmer_packages_NAME, and require it where it is needed).

# Build the library, kapro and the examples: the main job.
dalmer_packages_build=(cmake make g++)
# The test suite: GoogleTest (its CMake package also names GoogleMock's
# files), nm and readelf for the export test, mandoc for the manual page,
# zstd and gzip as the references of the command-line tests.
dalmer_packages_test=(binutils libgtest-dev libgmock-dev mandoc zstd gzip)
# The install test: a C host built against the installed package.
dalmer_packages_install=(binutils pkgconf)
# Benchmarks: Google Benchmark, and the peers that peer_bench times (each
# left out when missing).
dalmer_packages_bench=(libbenchmark-dev pkgconf libcfitsio-dev libzstd-dev liblz4-dev libdeflate-dev)
# The benchmark's data sets (bench/make_datasets.sh): the converters.
dalmer_packages_bench_data=(python3-numpy python3-pil)
# Fuzz targets: clang with libFuzzer and the sanitizer run-times.
dalmer_packages_fuzz=(clang libclang-rt-14-dev)

dalmer_require() {
  local who group p
  who=$(basename "$0")
  local wanted=() missing=()
  for group in "$@"; do
    local -n dalmer_group_list="dalmer_packages_$group"
    wanted+=("${dalmer_group_list[@]}")
    unset -n dalmer_group_list
  done
  command -v dpkg-query >/dev/null 2>&1 || return 0
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      [[ " ${missing[*]} " == *" $p "* ]] || missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "$who: installing ${missing[*]}" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "$who: these Debian packages are missing; install them with" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    echo "and run $who again." >&2
    exit 1
  fi
}
