// version.cpp - the library's version, from the header generated at build time.
#include <dalmer.h>

extern "C" uint32_t dalmer_version(void) { return DALMER_VERSION_NUMBER; }
