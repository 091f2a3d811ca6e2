// setup.cpp - derived values.  The code tables are constant (code_tables.h).
//
// Widths above 16 bits take 4-byte samples and 5-bit option IDs, widths of 8
// or less 1-byte samples and 3-bit IDs, the rest 2 bytes and 4-bit IDs; the
// no-compression ID is the all-ones ID.
#include "setup.h"

namespace dalmer {

void setup(decoder_state& s) {
  const int32_t n = s.bits_per_pixel;
  // In 64 bits: a raw scanline may be as long as int32_t allows.
  s.blocks_per_scanline =
      int32_t((int64_t(s.pixels_per_scanline) + s.pixels_per_block - 1) / s.pixels_per_block);
  if (n > 16) {
    s.bytes_per_pixel = 4;
    s.default_id = 31;
  } else if (n <= 8) {
    s.bytes_per_pixel = 1;
    s.default_id = 7;
  } else {
    s.bytes_per_pixel = 2;
    s.default_id = 15;
  }
  s.xmax = (int64_t(1) << n) - 1;
}

}  // namespace dalmer
