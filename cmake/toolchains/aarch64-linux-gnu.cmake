# aarch64-linux-gnu: little-endian, 64-bit, run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(DALMER_CROSS_TRIPLET aarch64-linux-gnu)
set(DALMER_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
