# s390x-linux-gnu: big-endian, 64-bit, run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(DALMER_CROSS_TRIPLET s390x-linux-gnu)
set(DALMER_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
