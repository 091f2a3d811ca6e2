# cmake -DTOOLCHAIN=FILE -P print-emulator.cmake prints the command line that
# runs the toolchain's programs on this machine (empty for none), for
# scripts that start cross-built programs themselves.
include(${TOOLCHAIN})
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " line)
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${line}")
