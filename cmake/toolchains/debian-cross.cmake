# Shared part of the toolchain files for Debian's cross compilers: set
# DALMER_CROSS_TRIPLET (and CMAKE_SYSTEM_PROCESSOR) first, then include this.
#
# The target's libraries live under /usr/TRIPLET, where Debian's cross
# packages put them.  Test programs run through CMAKE_CROSSCOMPILING_EMULATOR,
# which ctest and gtest_discover_tests put in front of every target binary:
# qemu-user for other CPUs, or the target's own dynamic loader for a target
# the x86-64 kernel runs natively (i686).  A library cross-built for the
# target outside the sysroot is named by its package directory
# (-DGTest_DIR=PREFIX/lib/cmake/GTest), which find_package takes as it is.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${DALMER_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${DALMER_CROSS_TRIPLET}-g++)

set(DALMER_CROSS_SYSROOT /usr/${DALMER_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${DALMER_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(DALMER_CROSS_NATIVE_LOADER)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      ${DALMER_CROSS_SYSROOT}/lib/${DALMER_CROSS_NATIVE_LOADER} --library-path ${DALMER_CROSS_SYSROOT}/lib)
elseif(DALMER_CROSS_QEMU)
  find_program(DALMER_CROSS_QEMU_PROGRAM ${DALMER_CROSS_QEMU})
  if(DALMER_CROSS_QEMU_PROGRAM)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${DALMER_CROSS_QEMU_PROGRAM} -L ${DALMER_CROSS_SYSROOT})
  endif()
endif()
