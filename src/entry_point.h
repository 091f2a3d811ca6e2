// entry_point.h - one decode call on a decoder state.
#ifndef DALMER_ENTRY_POINT_H
#define DALMER_ENTRY_POINT_H

#include <cstdint>

#include "decoder_state.h"

namespace dalmer {

// The steps of kapro_uncompress_memory on the state s (see dalmer.h for the
// arguments and results).
int64_t decode_memory(decoder_state& s, uint32_t options_mask, int32_t bits_per_pixel,
                      int32_t pixels_per_block, int32_t pixels_per_scanline, const uint8_t* in,
                      int64_t in_bytes, uint8_t* out, int64_t out_pixels);

}  // namespace dalmer

#endif
