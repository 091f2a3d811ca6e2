// stream_header.h - the header that starts a stream without the raw option.
#ifndef DALMER_STREAM_HEADER_H
#define DALMER_STREAM_HEADER_H

#include "decoder_state.h"

namespace dalmer {

// Reads the header at s.input_byte_data, replaces msb_first,
// compression_mode, bits_per_pixel, pixels_per_block and pixels_per_scanline
// with its fields and steps past it.  Errors are announced (error_count
// rises); the caller then stops.  byte_plane_call: the planes hold one byte
// per sample, so a header width above 8 is refused.
void read_stream_header(decoder_state& s, bool byte_plane_call);

}  // namespace dalmer

#endif
