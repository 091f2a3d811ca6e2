// parameter_validation.cpp - what the decoder refuses to decode.
//
// A raw call passes its parameters unchecked, and a header can state values
// that kapro_check_params would reject.  The engine decodes everything it
// soundly can: widths 1 to 32, any even block size from 2 to 64 (a reference
// interval of 128 blocks then fits the value array), any positive scanline.
// It refuses the rest here, before the set-up, so nothing is decoded and the
// output stays untouched.  Odd block sizes are refused: the second-extension
// option codes samples in pairs and cannot fill an odd block, and no header
// form can state one.  Header values always pass; the header reader itself
// refuses widths it cannot store (stream_header.cpp).
#include "parameter_validation.h"

#include "messages.h"

namespace dalmer {

bool validate_parameters(decoder_state& s) {
  const char* refusal = nullptr;
  if (s.bits_per_pixel < 1 || s.bits_per_pixel > 32) {
    refusal = msg::bad_bits_per_pixel;
  } else if (s.pixels_per_block < 2 || s.pixels_per_block > 64 || (s.pixels_per_block & 1)) {
    refusal = msg::bad_pixels_per_block;
  } else if (s.pixels_per_scanline < 1) {
    refusal = msg::bad_pixels_per_scanline;
  }
  if (!refusal) return true;
  announce(s, refusal);
  return false;
}

}  // namespace dalmer
