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
# The test suite on other architectures (scripts/cross-test.sh): GoogleTest's
# sources to cross-build, and for each target its cross compiler and the
# emulator that runs it (i686 runs natively).
dalmer_packages_cross=(googletest)
dalmer_packages_cross_s390x=(g++-s390x-linux-gnu qemu-user)
dalmer_packages_cross_powerpc=(g++-powerpc-linux-gnu qemu-user)
dalmer_packages_cross_aarch64=(g++-aarch64-linux-gnu qemu-user)
dalmer_packages_cross_i686=(g++-i686-linux-gnu)
# The Python package's tests (python/test.sh).  Installed without
# recommends: those of Zarr and Dask would bring in HDF5, and with it
# packages this project must not install.
dalmer_packages_python=(python3-numpy python3-numcodecs python3-zarr python3-dask
                        python3-distributed python3-pytest python3-venv python3-pip)
dalmer_groups_without_recommends=" python "

dalmer_require() {
  local who group p
  who=$(basename "$0")
  local missing=() bare=()  # bare: to be installed without recommends
  command -v dpkg-query >/dev/null 2>&1 || return 0
  for group in "$@"; do
    local -n dalmer_group_list="dalmer_packages_$group"
    for p in "${dalmer_group_list[@]}"; do
      dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' && continue
      [[ " ${missing[*]} ${bare[*]} " == *" $p "* ]] && continue
      if [[ "$dalmer_groups_without_recommends" == *" $group "* ]]; then bare+=("$p"); else missing+=("$p"); fi
    done
    unset -n dalmer_group_list
  done
  [ $((${#missing[@]} + ${#bare[@]})) -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "$who: installing ${missing[*]} ${bare[*]}" >&2
    apt-get update -qq
    if [ ${#missing[@]} -gt 0 ]; then
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    fi
    if [ ${#bare[@]} -gt 0 ]; then
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${bare[@]}" >/dev/null
    fi
  else
    echo "$who: these Debian packages are missing; install them with" >&2
    [ ${#missing[@]} -gt 0 ] && echo "  sudo apt-get install ${missing[*]}" >&2
    [ ${#bare[@]} -gt 0 ] && echo "  sudo apt-get install --no-install-recommends ${bare[*]}" >&2
    echo "and run $who again." >&2
    exit 1
  fi
}
