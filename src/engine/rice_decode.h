// rice_decode.h - the engine's entry.
#ifndef DALMER_ENGINE_RICE_DECODE_H
#define DALMER_ENGINE_RICE_DECODE_H

#include "decoder_state.h"

namespace dalmer {

// Decodes the coded bytes at s.input_byte_data into samples at s.bptr, at
// most s.output_pixel_count of them, until the end of the input or an error.
// Expects the set-up to have run (setup.h) and s.workspace to be set; leaves
// bptr, output_pixel_count, output_buffer_full, error_count, the input
// position and the interval variables for the caller.
void rice_decode(decoder_state& s);

}  // namespace dalmer

#endif
