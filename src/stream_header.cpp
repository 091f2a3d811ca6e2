// stream_header.cpp - the stream header: a parameter field of 2 or 4 bytes and
// a size field of 1 or 4 bytes, big-endian.
//
// Parameter field, by the top bits of its first 16-bit word w:
//   short form (bit 15 set), 2 bytes: bit 14 byte order, 13-12 mode, 11-9
//     width index, 8-6 block index, 5-2 scanline multiplier index, all looked
//     up in short_header (code_tables.h).  Bit 14 is the byte order here, not
//     the long-form marker, because bit 15 is tested first.
//   long form (bits 15-14 = 01), 4 bytes t: bit 29 byte order, 28-26 mode,
//     25-22 width - 1, 21-17 block / 2 - 1, 16-3 scanline - 1.
//   extended form (bits 15-13 = 001), 4 bytes t: bit 28 byte order, 27-25
//     mode, 24-19 width - 1, 18-14 block / 2 - 1, 13-0 scanline - 1.
// Size field, by its first byte s: 0 declares nothing; bit 7 set declares
// short_header[32 + s - 128] scanlines; bits 7-6 = 01 a 30-bit sample count
// with the next three bytes.  The count is checked for form and skipped; it
// never limits the decode.
//
// A byte missing from the input counts as 0 and is announced each time.
// Mode 0 is entropy coding only, mode 1 predictive; others are refused after
// the whole size field is read.  Then the width is tested (this decoder's own
// rule): above 32 bits, or above 8 in a byte-plane call, samples do not fit
// what the engine writes.
#include "stream_header.h"

#include "code_tables.h"
#include "messages.h"

namespace dalmer {
namespace {

struct header_bytes {
  decoder_state& s;
  uint32_t take() {
    if (s.input_byte_count <= 0) {
      announce(s, msg::header_premature_end);
      return 0;
    }
    --s.input_byte_count;
    return *s.input_byte_data++;
  }
};

}  // namespace

void read_stream_header(decoder_state& s, bool byte_plane_call) {
  header_bytes in{s};
  uint32_t w = in.take() << 8;
  w |= in.take();
  uint32_t mode;
  if (w & 0x8000u) {
    s.msb_first = (w >> 14) & 1;
    mode = (w >> 12) & 3;
    s.bits_per_pixel = short_header.v[(w >> 9) & 7];
    s.pixels_per_block = short_header.v[8 + ((w >> 6) & 7)];
    s.pixels_per_scanline = s.pixels_per_block * short_header.v[16 + ((w >> 2) & 15)];
  } else if (w & 0x6000u) {
    uint32_t t = w << 16;
    t |= in.take() << 8;
    t |= in.take();
    if (w & 0x4000u) {
      s.msb_first = (t >> 29) & 1;
      mode = (t >> 26) & 7;
      s.bits_per_pixel = int32_t((t >> 22) & 15) + 1;
      s.pixels_per_block = 2 * int32_t((t >> 17) & 31) + 2;
      s.pixels_per_scanline = int32_t((t >> 3) & 0x3FFF) + 1;
    } else {
      s.msb_first = (t >> 28) & 1;
      mode = (t >> 25) & 7;
      s.bits_per_pixel = int32_t((t >> 19) & 63) + 1;
      s.pixels_per_block = 2 * int32_t((t >> 14) & 31) + 2;
      s.pixels_per_scanline = int32_t(t & 0x3FFF) + 1;
    }
  } else {
    announce(s, msg::header_format);
    return;
  }

  const uint32_t size_byte = in.take();
  if (size_byte != 0 && !(size_byte & 0x80u)) {
    if (!(size_byte & 0x40u)) {
      announce(s, msg::header_size_format);
      return;
    }
    for (int i = 0; i < 3; ++i) in.take();
  }

  if (mode <= 1) {
    s.compression_mode = int32_t(mode);
  } else {
    announce(s, msg::header_mode);
  }
  if (s.bits_per_pixel > (byte_plane_call ? 8 : 32)) announce(s, msg::header_width);
}

}  // namespace dalmer
