#!/usr/bin/env bash
# Cross-builds the library, kapro and the whole test suite for other
# architectures with Debian's cross compilers and runs the suite there, the
# command-line tests included; then checks that streams written on this
# machine (x86-64 Debian) decode byte for byte on the target, and the other
# way round.
#
#   scripts/cross-test.sh [ARCH...]      ARCH: s390x powerpc aarch64 i686
#                                        (default: all four)
#
# s390x and powerpc are big-endian (64- and 32-bit), aarch64 little-endian
# 64-bit; they run under qemu-user.  i686 runs natively on an x86-64 kernel,
# started by its own dynamic loader from the cross compiler's libraries.
# GoogleTest is cross-built from Debian's googletest sources.  Missing
# packages are installed with apt-get when run as root, otherwise the script
# stops with the command to run.
#
# Builds go to build-cross/ARCH (CROSS_BUILD_DIR to change the root).
# DALMER_CASES, when set, is passed to the seeded tests (fewer random cases
# under emulation).  CROSS_JOBS sets the build and test parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."

root=$(realpath -m "${CROSS_BUILD_DIR:-build-cross}")
jobs=${CROSS_JOBS:-$(nproc)}
archs=("$@")
[ ${#archs[@]} -gt 0 ] || archs=(s390x powerpc aarch64 i686)

triplet_of() {
  case "$1" in
    s390x | powerpc | aarch64 | i686) echo "$1-linux-gnu" ;;
    *)
      echo "cross-test: unknown architecture $1 (s390x, powerpc, aarch64, i686)" >&2
      exit 2
      ;;
  esac
}

# The Debian packages a run needs (scripts/dependencies.sh).
. scripts/dependencies.sh
groups=(build test cross)
for arch in "${archs[@]}"; do
  triplet_of "$arch" >/dev/null
  groups+=("cross_$arch")
done
dalmer_require "${groups[@]}"

host=$(uname -m)
summary=()
status=0

# check_streams "FROM to TO" CHECKER...: runs the checker, which prints its
# table, and notes the outcome for the summary.
check_streams() {
  local direction=$1
  shift
  echo "== interchange: streams from $direction"
  if "$@"; then
    summary+=("$direction: 0 differences")
  else
    summary+=("$direction: DIFFERENCES")
    status=1
  fi
}

# This machine's writer and checker of interchange streams, and its streams.
native=$root/native
echo "== $host: interchange programs"
cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release -DDALMER_WERROR=ON -DDALMER_BUILD_TESTS=ON >/dev/null
cmake --build "$native" -j "$jobs" --target interchange_write interchange_check >/dev/null
native_streams=$root/streams-$host
rm -rf "$native_streams"
mkdir -p "$native_streams"
"$native/tests/interchange/interchange_write" "$native_streams"

for arch in "${archs[@]}"; do
  triplet=$(triplet_of "$arch")
  toolchain=$PWD/cmake/toolchains/$triplet.cmake
  dir=$root/$arch
  read -r -a emulator <<<"$(cmake -DTOOLCHAIN="$toolchain" -P cmake/toolchains/print-emulator.cmake)"
  if [ "$arch" != i686 ] && [ ${#emulator[@]} -eq 0 ]; then
    echo "cross-test: no emulator for $arch" >&2
    exit 1
  fi

  started=$SECONDS
  echo "== $arch: GoogleTest"
  gtest=$dir/googletest
  if [ ! -f "$gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$dir/googletest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest" \
      -DCMAKE_INSTALL_LIBDIR=lib >/dev/null
    cmake --build "$dir/googletest-build" -j "$jobs" >/dev/null
    cmake --install "$dir/googletest-build" >/dev/null
  fi

  echo "== $arch: library, kapro and tests"
  cmake -S . -B "$dir/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DDALMER_WERROR=ON -DDALMER_BUILD_TESTS=ON -DGTest_DIR="$gtest/lib/cmake/GTest" >/dev/null
  cmake --build "$dir/build" -j "$jobs" >/dev/null

  built=$SECONDS
  echo "== $arch: test suite"
  if ctest --test-dir "$dir/build" --output-on-failure -j "$jobs"; then
    result=passed
  else
    result=FAILED
    status=1
  fi
  summary+=("$arch: test suite $result (build $((built - started)) s, tests $((SECONDS - built)) s)")

  # Streams of this machine checked on the target, and the other way round.
  check_streams "$host to $arch" "${emulator[@]}" "$dir/build/tests/interchange/interchange_check" \
    "$native_streams"
  target_streams=$dir/streams-$arch
  rm -rf "$target_streams"
  mkdir -p "$target_streams"
  "${emulator[@]}" "$dir/build/tests/interchange/interchange_write" "$target_streams"
  check_streams "$arch to $host" "$native/tests/interchange/interchange_check" "$target_streams"
done

echo "== summary"
printf '%s\n' "${summary[@]}"
exit $status
