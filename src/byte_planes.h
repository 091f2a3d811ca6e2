// byte_planes.h - the path of 32- and 64-bit samples.
#ifndef DALMER_BYTE_PLANES_H
#define DALMER_BYTE_PLANES_H

#include <cstdint>

#include "decoder_state.h"

namespace dalmer {

// Releases the previous scratch array and allocates one of planes *
// out_pixels bytes.  False (nothing allocated) when that fails, when
// out_pixels is negative or when the size does not fit.
bool replace_scratch_array(decoder_state& s, int planes, int64_t out_pixels);

// Interleaves the planes the engine wrote into the scratch array: byte j of
// every output sample, counted from its lowest address, comes from plane j.
// `total` is the number of bytes decoded; a last incomplete sample is dropped.
void interleave_planes(const uint8_t* scratch, int64_t total, int planes, uint8_t* out);

}  // namespace dalmer

#endif
