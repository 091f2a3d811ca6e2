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
// with the next three bytes.  The compatibility decoder checks the count for
// form and skips it; the host interface uses it as the stream's length.
//
// The bits the decoder does not read (1-0 of the short form, 2-0 of the long
// form) carry this library's plane mark: 1 for 32-bit, 2 for 64-bit samples
// coded as 8-bit byte planes (the encoder writes it with width 8).
//
// A byte missing from the input counts as 0.  Mode 0 is entropy coding
// only, mode 1 predictive; others are refused after the whole size field is
// read.  Then the width is tested (this decoder's own rule): above 32 bits,
// or above 8 in a byte-plane call, samples do not fit what the engine writes.
//
// One parser serves both interfaces: parse_stream_header has no side
// effects (the header query, the host decoder), and read_stream_header
// replays its findings as the compatibility reader's messages, in the order
// that reader meets them.
#include "stream_header.h"

#include <dalmer.h>

#include "code_tables.h"
#include "messages.h"

namespace dalmer {

stream_header parse_stream_header(const uint8_t* in, int64_t size) {
  stream_header h;
  auto take = [&]() -> uint32_t {
    if (h.length >= size) {
      ++h.missing_bytes;
      return 0;
    }
    return in[h.length++];
  };
  uint32_t w = take() << 8;
  w |= take();
  uint32_t mode;
  int field_bytes = 2;
  if (w & 0x8000u) {
    h.form = 1;
    h.msb_first = int32_t((w >> 14) & 1);
    mode = (w >> 12) & 3;
    h.bits_per_pixel = short_header.v[(w >> 9) & 7];
    h.pixels_per_block = short_header.v[8 + ((w >> 6) & 7)];
    h.pixels_per_scanline = h.pixels_per_block * short_header.v[16 + ((w >> 2) & 15)];
    h.mode_bit = 2;
    h.width_bit = 4;
    const uint32_t mark = w & 3;
    if (h.bits_per_pixel == 8 && (mark == 1 || mark == 2)) h.planes = int(4 * mark);
  } else if (w & 0x6000u) {
    uint32_t t = w << 16;
    t |= take() << 8;
    t |= take();
    field_bytes = 4;
    if (w & 0x4000u) {
      h.form = 2;
      h.msb_first = int32_t((t >> 29) & 1);
      mode = (t >> 26) & 7;
      h.bits_per_pixel = int32_t((t >> 22) & 15) + 1;
      h.pixels_per_block = 2 * int32_t((t >> 17) & 31) + 2;
      h.pixels_per_scanline = int32_t((t >> 3) & 0x3FFF) + 1;
      h.mode_bit = 3;
      h.width_bit = 6;
      const uint32_t mark = t & 7;
      if (h.bits_per_pixel == 8 && (mark == 1 || mark == 2)) h.planes = int(4 * mark);
    } else {
      h.form = 3;
      h.msb_first = int32_t((t >> 28) & 1);
      mode = (t >> 25) & 7;
      h.bits_per_pixel = int32_t((t >> 19) & 63) + 1;
      h.pixels_per_block = 2 * int32_t((t >> 14) & 31) + 2;
      h.pixels_per_scanline = int32_t(t & 0x3FFF) + 1;
      h.mode_bit = 4;
      h.width_bit = 7;
    }
  } else {
    h.format_error = true;
    return h;
  }

  h.mode = int32_t(mode);
  h.size_bit = 8 * field_bytes;
  const uint32_t size_byte = take();
  if (size_byte == 0) {
    h.declared_samples = -1;
  } else if (size_byte & 0x80u) {
    h.declared_samples = int64_t(short_header.v[32 + (size_byte - 128)]) * h.pixels_per_scanline;
  } else if (size_byte & 0x40u) {
    uint32_t count = size_byte & 0x3Fu;
    for (int i = 0; i < 3; ++i) count = count << 8 | take();
    h.declared_samples = int64_t(count);
  } else {
    h.size_format_error = true;
    return h;
  }

  h.mode_error = mode > 1;
  return h;
}

int header_status(const stream_header& h, bool byte_planes, int64_t in_size, int64_t* error_bit) {
  int status = DALMER_OK;
  int64_t bit = -1;
  if (h.missing_bytes) {
    status = DALMER_ERROR_HEADER_TRUNCATED;
    bit = 8 * in_size;
  } else if (h.format_error) {
    status = DALMER_ERROR_HEADER_FORMAT;
    bit = 0;
  } else if (h.size_format_error) {
    status = DALMER_ERROR_HEADER_SIZE_FORMAT;
    bit = h.size_bit;
  } else if (h.mode_error) {
    status = DALMER_ERROR_HEADER_MODE;
    bit = h.mode_bit;
  } else if (header_width_refused(h, byte_planes)) {
    status = DALMER_ERROR_HEADER_WIDTH;
    bit = h.width_bit;
  }
  if (error_bit) *error_bit = bit;
  return status;
}

void read_stream_header(decoder_state& s, bool byte_plane_call) {
  const stream_header h = parse_stream_header(s.input_byte_data, s.input_byte_count);
  for (int i = 0; i < h.missing_bytes; ++i) announce(s, msg::header_premature_end);
  s.input_byte_data += h.length;
  s.input_byte_count -= h.length;
  if (h.format_error) {
    announce(s, msg::header_format);
    return;
  }
  s.msb_first = h.msb_first;
  s.bits_per_pixel = h.bits_per_pixel;
  s.pixels_per_block = h.pixels_per_block;
  s.pixels_per_scanline = h.pixels_per_scanline;
  if (h.size_format_error) {
    announce(s, msg::header_size_format);
    return;
  }
  if (h.mode_error) {
    announce(s, msg::header_mode);
  } else {
    s.compression_mode = h.mode;
  }
  if (header_width_refused(h, byte_plane_call)) announce(s, msg::header_width);
}

}  // namespace dalmer
