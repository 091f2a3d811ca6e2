# powerpc-linux-gnu: big-endian, 32-bit, run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(DALMER_CROSS_TRIPLET powerpc-linux-gnu)
set(DALMER_CROSS_QEMU qemu-ppc)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
