// api.cpp - the exported C interface over the process-wide decoder state.
//
// The decoder's state is one static instance of decoder_state with its
// workspace; nothing runs at load time (the state is constant-initialised,
// msb_first 1).  The four exported variables are the host's to read between
// calls, and as plain globals the host may also write them; each call takes
// them in, runs on the state and gives them back, so they behave exactly as
// if the engine worked on them directly.
#include <dalmer.h>

#include <cstdio>

#include "decoder_state.h"
#include "entry_point.h"

extern "C" {
DALMER_API int32_t kapro_output_buffer_full = 0;
DALMER_API int32_t pixels_per_reference = 0;
DALMER_API int32_t blocks_per_reference = 0;
DALMER_API int32_t pixels_to_process = 0;
}

namespace dalmer {
namespace {

// Every message is printed with a line-printing call; the texts end in a
// newline of their own, so an empty line follows each.
void print_line(void*, const char* text) { std::puts(text); }

engine_workspace process_workspace;
// Constant-initialised: nothing runs when the library is loaded.
decoder_state process_state(&process_workspace, print_line, nullptr);

}  // namespace
}  // namespace dalmer

extern "C" int64_t kapro_uncompress_memory(uint32_t options_mask, int32_t bits_per_pixel,
                                           int32_t pixels_per_block,
                                           int32_t pixels_per_scanline, const uint8_t* in,
                                           int64_t in_bytes, uint8_t* out, int64_t out_pixels) {
  dalmer::decoder_state& s = dalmer::process_state;
  s.output_buffer_full = kapro_output_buffer_full;
  s.pixels_per_reference = pixels_per_reference;
  s.blocks_per_reference = blocks_per_reference;
  s.pixels_to_process = pixels_to_process;
  const int64_t result = dalmer::decode_memory(s, options_mask, bits_per_pixel, pixels_per_block,
                                               pixels_per_scanline, in, in_bytes, out, out_pixels);
  kapro_output_buffer_full = s.output_buffer_full;
  pixels_per_reference = s.pixels_per_reference;
  blocks_per_reference = s.blocks_per_reference;
  pixels_to_process = s.pixels_to_process;
  return result;
}
