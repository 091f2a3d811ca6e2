// host_params.h - small pieces of the host interface's parameters that the
// tests and the fuzz targets build alike: the machine's own byte order (what
// DALMER_ORDER_NATIVE means), and a raw stream described as the
// compatibility call describes it.
//
// Header only: the ThreadSanitizer build compiles no file of tests/support.
#ifndef DALMER_TESTS_HOST_PARAMS_H
#define DALMER_TESTS_HOST_PARAMS_H

#include <dalmer.h>

#include <cstdint>
#include <cstring>

namespace dalmer_host {

// True on a big-endian machine.
inline bool native_msb_first() {
  const uint16_t one = 1;
  uint8_t first;
  std::memcpy(&first, &one, 1);
  return first == 0;
}

// p describes the raw stream of kapro_uncompress_memory's options mask
// (KAPRO_PREDICTIVE, KAPRO_MSB_FIRST), width, block size and scanline; its
// flags become those of that stream alone.
inline void set_raw_stream(dalmer_decode_params& p, uint32_t options_mask, int32_t bits, int32_t block,
                           int32_t scanline) {
  p.flags = DALMER_RAW | ((options_mask & KAPRO_PREDICTIVE) ? DALMER_PREDICTIVE : 0u) |
            ((options_mask & KAPRO_MSB_FIRST) ? DALMER_MSB_FIRST : 0u);
  p.bits_per_pixel = bits;
  p.pixels_per_block = block;
  p.pixels_per_scanline = scanline;
}

}  // namespace dalmer_host

#endif
