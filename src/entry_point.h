// entry_point.h - one decode call on a decoder state, for each interface.
#ifndef DALMER_ENTRY_POINT_H
#define DALMER_ENTRY_POINT_H

#include <dalmer.h>

#include <cstdint>

#include "decoder_state.h"

namespace dalmer {

// The steps of kapro_uncompress_memory on the state s (see dalmer.h for the
// arguments and results).
int64_t decode_memory(decoder_state& s, uint32_t options_mask, int32_t bits_per_pixel,
                      int32_t pixels_per_block, int32_t pixels_per_scanline, const uint8_t* in,
                      int64_t in_bytes, uint8_t* out, int64_t out_pixels);

// The steps of dalmer_decode on the state s, whose workspace is set and
// whose sink is none.  The arguments are checked (host_api.cpp): params has
// known flags and order, counts of -1 or more, and bits_per_pixel 0, 32 or
// 64 with a header.  interval_bytes: room for one reference interval of
// 8-bit samples (the byte-plane path).  Fills r; returns a dalmer_status.
int decode_samples(decoder_state& s, const dalmer_decode_params& params, const uint8_t* in,
                   int64_t in_size, uint8_t* out, int64_t out_capacity, uint8_t* interval_bytes,
                   dalmer_decode_result& r);

}  // namespace dalmer

#endif
