# i686-linux-gnu: little-endian, 32-bit.  An x86-64 kernel runs it natively
# (qemu-i386 hangs in thread creation); the target's own dynamic loader
# starts the test programs, so no 32-bit libraries need be installed on the
# host.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(DALMER_CROSS_TRIPLET i686-linux-gnu)
set(DALMER_CROSS_NATIVE_LOADER ld-linux.so.2)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
