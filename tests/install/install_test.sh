#!/usr/bin/env bash
# install_test.sh - libDalmer as a downstream project meets it.
#
# Installs the project into temporary prefixes and builds the C host of
# host/ against it:
#   shared  the default build, installed with GNUInstallDirs paths of its
#           own (the library, headers, programs and manual page must land
#           where they say); the host is built with find_package and with
#           pkg-config, and the library's SONAME, file names and run path
#           are checked with readelf
#   static  BUILD_SHARED_LIBS=OFF, configured without GoogleTest (a plain
#           configure must then succeed and leave the tests out); the host
#           is linked statically with find_package and with pkg-config
#   parent  the source tree taken in with add_subdirectory by parent/, which
#           checks that the parent's settings stay as they were
# and checks that the header, dalmer.pc, the CMake package and
# kapro --version all give the version of project() in CMakeLists.txt.
#
#   tests/install/install_test.sh
# Prints one line per failed check and "N passed, N failed" at the end;
# exits non-zero when a check failed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
. "$source_dir/scripts/dependencies.sh"
dalmer_require build install

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8

. "$source_dir/tests/support/check.sh"
# quiet LOG COMMAND...: runs the command with its output in LOG, shown when
# it fails.
quiet() {
  local log=$1
  shift
  if ! "$@" >"$log" 2>&1; then
    sed 's/^/    /' "$log" | tail -40
    return 1
  fi
}
contains() { grep -qF -- "$2" <<<"$1"; }
fails() { ! "$@" >/dev/null 2>&1; }

version=$(sed -nE 's/^project\(Dalmer VERSION ([0-9]+\.[0-9]+\.[0-9]+).*/\1/p' "$source_dir/CMakeLists.txt")
major=${version%%.*}
echo "install test of libDalmer $version in $work"

# --- the shared library, with installation directories of its own ----------
# The library directory is Debian's multiarch one, which find_package
# searches under a prefix (elsewhere lib64, searched there).
multiarch=$(cc -print-multiarch 2>/dev/null || true)
libdir=lib64
[ -z "$multiarch" ] || libdir=lib/$multiarch
shared=$work/shared
quiet "$work/shared-build.log" cmake -S "$source_dir" -B "$work/build-shared" -DCMAKE_BUILD_TYPE=Release \
  -DDALMER_BUILD_TESTS=OFF -DDALMER_BUILD_EXAMPLES=OFF \
  -DCMAKE_INSTALL_LIBDIR="$libdir" -DCMAKE_INSTALL_INCLUDEDIR=include/dalmer \
  -DCMAKE_INSTALL_BINDIR=programs -DCMAKE_INSTALL_MANDIR=doc/man
quiet "$work/shared-build.log" cmake --build "$work/build-shared" -j "$jobs"
# DESTDIR as a packager uses it: dalmer.pc must name the prefix, not DESTDIR.
quiet "$work/shared-install.log" env DESTDIR="$work/stage" \
  cmake --install "$work/build-shared" --prefix "$shared"
stage=$work/stage$shared
lib=$stage/$libdir

check "installed where GNUInstallDirs say" test -f "$stage/include/dalmer/dalmer.h" \
  -a -f "$stage/include/dalmer/dalmer_version.h" -a -x "$stage/programs/kapro" \
  -a -f "$stage/doc/man/man1/kapro.1" -a -f "$lib/cmake/Dalmer/DalmerConfig.cmake" \
  -a -f "$lib/cmake/Dalmer/DalmerConfigVersion.cmake" -a -f "$lib/pkgconfig/dalmer.pc"
check "libDalmer.so -> libDalmer.so.$major -> libDalmer.so.$version" \
  test "$(readlink "$lib/libDalmer.so")" = "libDalmer.so.$major" \
  -a "$(readlink "$lib/libDalmer.so.$major")" = "libDalmer.so.$version" -a -f "$lib/libDalmer.so.$version"
dynamic=$(readelf -d "$lib/libDalmer.so.$version")
check "SONAME libDalmer.so.$major" contains "$dynamic" "Library soname: [libDalmer.so.$major]"
check "run path of the installed library" contains "$dynamic" "Library runpath: [\$ORIGIN/../lib:\$ORIGIN/../opt/lib]"

# Move the staged tree to its prefix, as a package manager would.
mv "$stage" "$shared"
check "kapro finds the library by its run path" \
  contains "$("$shared/programs/kapro" --version)" "$version"
check "dalmer_version.h states the version" \
  contains "$(cat "$shared/include/dalmer/dalmer_version.h")" "#define DALMER_VERSION_STRING \"$version\""

export PKG_CONFIG_PATH=$shared/$libdir/pkgconfig
check "dalmer.pc is valid" pkg-config --validate dalmer
check "dalmer.pc names the prefix" test "$(pkg-config --variable=prefix dalmer)" = "$shared"
check "dalmer.pc version" test "$(pkg-config --modversion dalmer)" = "$version"

# find_package, with the version asked for.
host_find() {  # host_find NAME PREFIX VERSION
  quiet "$work/$1.log" cmake -S "$here/host" -B "$work/$1" -DCMAKE_PREFIX_PATH="$2" \
    -DDALMER_WANT_VERSION="$3" &&
    grep -qF "host: found Dalmer $version" "$work/$1.log" &&
    quiet "$work/$1.log" cmake --build "$work/$1" &&
    test "$("$work/$1/host")" = "host: ok $version"
}
check "host with find_package" host_find host-find "$shared" "$major.0"
check "find_package refuses another major version" \
  fails cmake -S "$here/host" -B "$work/host-wrong" -DCMAKE_PREFIX_PATH="$shared" \
  -DDALMER_WANT_VERSION="$((major + 1)).0"

# pkg-config, linked against libDalmer.so.
host_pkg_config() {
  # shellcheck disable=SC2046  # the flags are separate words
  quiet "$work/host-pc.log" cc -o "$work/host-pc" "$here/host/host.c" $(pkg-config --cflags --libs dalmer) \
    -Wl,-rpath,"$(pkg-config --variable=libdir dalmer)" &&
    readelf -d "$work/host-pc" | grep -qF "Shared library: [libDalmer.so.$major]" &&
    test "$("$work/host-pc")" = "host: ok $version"
}
check "host with pkg-config" host_pkg_config
unset PKG_CONFIG_PATH

# --- the static library, configured as a user without GoogleTest would ----
static=$work/static
quiet "$work/static-build.log" cmake -S "$source_dir" -B "$work/build-static" -DCMAKE_BUILD_TYPE=Release \
  -DBUILD_SHARED_LIBS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DDALMER_BUILD_EXAMPLES=OFF
check "tests off by default without GoogleTest" grep -q '^DALMER_BUILD_TESTS:BOOL=OFF$' "$work/build-static/CMakeCache.txt"
quiet "$work/static-build.log" cmake --build "$work/build-static" -j "$jobs"
quiet "$work/static-install.log" cmake --install "$work/build-static" --prefix "$static"
check "static build installs libDalmer.a and no shared library" \
  test -f "$static/lib/libDalmer.a" -a -z "$(find "$static" -name 'libDalmer.so*')"

no_shared_dalmer() { ! readelf -d "$1" | grep -q 'libDalmer'; }
check "static host with find_package" host_find host-static "$static" "$version"
check "static host needs no libDalmer.so" no_shared_dalmer "$work/host-static/host"
host_pkg_config_static() {
  # shellcheck disable=SC2046
  quiet "$work/host-pc-static.log" cc -static -o "$work/host-pc-static" "$here/host/host.c" \
    $(PKG_CONFIG_PATH=$static/lib/pkgconfig pkg-config --static --cflags --libs dalmer) &&
    no_shared_dalmer "$work/host-pc-static" &&
    test "$("$work/host-pc-static")" = "host: ok $version"
}
check "fully static host with pkg-config --static" host_pkg_config_static

# --- a subproject of a parent project --------------------------------------
host_parent() {
  quiet "$work/parent.log" cmake -S "$here/parent" -B "$work/parent" -DDALMER_SOURCE_DIR="$source_dir" &&
    quiet "$work/parent.log" cmake --build "$work/parent" -j "$jobs" &&
    test "$("$work/parent/host")" = "host: ok $version"
}
check "subproject leaves the parent's settings alone and builds only the library" host_parent

echo "install test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
