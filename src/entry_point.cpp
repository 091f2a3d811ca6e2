// entry_point.cpp - a decode call, step by step.
//
//  1. Load the state from the arguments: before anything can fail, the
//     error count, mode, byte order, parameters, input and
//     blocks_per_reference (128) are set.
//  2. A bits_per_pixel argument of 32 or 64 is a byte-plane call: replace the
//     scratch array, then decode with a working width of 8.
//  3. Unless the raw option is set, the stream header replaces the mode, the
//     byte order and the parameters.  After a header error: -4 at once.
//  4. Refuse parameters the engine cannot decode (parameter_validation.cpp).
//  5. Set-up; kapro_output_buffer_full becomes 0.
//  6. Run the engine into out, or into the scratch array and interleave.
// A call that fails before step 5 leaves the derived values and the flag as
// the previous call left them.
#include "entry_point.h"

#include <dalmer.h>

#include "byte_planes.h"
#include "engine/rice_decode.h"
#include "messages.h"
#include "parameter_validation.h"
#include "setup.h"
#include "stream_header.h"

namespace dalmer {

int64_t decode_memory(decoder_state& s, uint32_t options_mask, int32_t bits_per_pixel,
                      int32_t pixels_per_block, int32_t pixels_per_scanline, const uint8_t* in,
                      int64_t in_bytes, uint8_t* out, int64_t out_pixels) {
  s.compression_mode = (options_mask & KAPRO_PREDICTIVE) ? 1 : 0;
  s.error_count = 0;
  s.msb_first = (options_mask & KAPRO_MSB_FIRST) ? 1 : 0;
  s.bits_per_pixel = bits_per_pixel;
  s.pixels_per_block = pixels_per_block;
  s.pixels_per_scanline = pixels_per_scanline;
  s.blocks_per_reference = kBlocksPerReference;
  s.input_byte_data = in;
  s.input_byte_count = in_bytes < 0 ? 0 : in_bytes;  // a negative count is no input

  const bool byte_planes = bits_per_pixel == 32 || bits_per_pixel == 64;
  const int planes = bits_per_pixel / 8;
  if (byte_planes) {
    if (!replace_scratch_array(s, planes, out_pixels)) {
      announce(s, msg::out_of_memory);
      return KAPRO_OUT_OF_MEMORY;
    }
    s.bits_per_pixel = 8;
  }

  if (!(options_mask & KAPRO_RAW)) {
    read_stream_header(s, byte_planes);
    if (s.error_count) return KAPRO_DECODE_ERROR;
  }
  if (!validate_parameters(s)) return KAPRO_DECODE_ERROR;

  setup(s);
  s.output_buffer_full = 0;

  uint8_t* const target = byte_planes ? s.interleave_array : out;
  s.output_pixel_count = byte_planes ? planes * out_pixels : out_pixels;
  s.bptr = target;
  rice_decode(s);
  if (s.error_count) return KAPRO_DECODE_ERROR;
  const int64_t total = s.bptr - target;
  if (byte_planes) interleave_planes(target, total, planes, out);
  return total;
}

}  // namespace dalmer
