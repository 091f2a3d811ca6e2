// host_call.h - the host-interface parameters that fuzz_host and
// fuzz_stream read from their first three control bytes and the decode
// input of fuzz_common.h (see fuzz_host.cpp for the bytes):
//
//   byte 0  bits 0-1: the output byte order; bit 2: DALMER_STOP_AFTER_PREFIX;
//           bits 5-6, for streams with a header: the width argument
//   byte 1  the exact sample count
//   byte 2  the prefix
#ifndef DALMER_FUZZ_HOST_CALL_H
#define DALMER_FUZZ_HOST_CALL_H

#include <dalmer.h>

#include "fuzz_common.h"
#include "support/host_params.h"

namespace dalmer_fuzz {

inline dalmer_decode_params host_params(const Call& c, uint8_t b0, uint8_t b1, uint8_t b2) {
  dalmer_decode_params p;
  dalmer_decode_params_init(&p);
  if (c.raw()) {
    dalmer_host::set_raw_stream(p, c.mask, c.width, c.block, c.scanline);
  } else {
    switch ((b0 >> 5) & 3) {
      case 0: p.bits_per_pixel = c.byte_planes() ? c.width : 0; break;
      case 1: p.bits_per_pixel = 0; break;
      case 2: p.bits_per_pixel = c.width == 64 ? 64 : 32; break;
      default: p.bits_per_pixel = 16; break;
    }
  }
  p.output_order = b0 & 3;
  if (b0 & 4) p.flags |= DALMER_STOP_AFTER_PREFIX;
  if (b1 < 0x80) p.sample_count = -1;
  else if (b1 < 0xC0) p.sample_count = c.out_pixels;
  else if (b1 < 0xF0) p.sample_count = b1 - 0xC0;
  else p.sample_count = b1 % 3 == 0 ? kI64Max / 8 : b1 % 3 == 1 ? kI64Max / 8 + 1 : -2;
  if (b2 < 0x80) p.prefix = -1;
  else if (b2 < 0xC0) p.prefix = c.out_pixels < 0 ? c.out_pixels : c.out_pixels / 2;
  else p.prefix = b2 - 0xC0;
  return p;
}

}  // namespace dalmer_fuzz

#endif
