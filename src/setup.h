// setup.h - the values derived from the working parameters before a run.
#ifndef DALMER_SETUP_H
#define DALMER_SETUP_H

#include "decoder_state.h"

namespace dalmer {

// blocks_per_scanline (rounded up), bytes_per_pixel, default_id and xmax from
// bits_per_pixel, pixels_per_block and pixels_per_scanline (already valid).
void setup(decoder_state& s);

}  // namespace dalmer

#endif
