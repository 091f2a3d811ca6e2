// stream_header.h - the header that starts a stream without the raw option.
#ifndef DALMER_STREAM_HEADER_H
#define DALMER_STREAM_HEADER_H

#include <cstdint>

#include "decoder_state.h"

namespace dalmer {

// What a header says, read without side effects.  A byte missing from the
// input reads as 0 and is counted in missing_bytes; reading goes on as far
// as the form allows.
struct stream_header {
  int form = 0;  // 1 short, 2 long, 3 extended; 0: the first word has no form bits
  int32_t msb_first = 0, mode = 0;
  int32_t bits_per_pixel = 0, pixels_per_block = 0, pixels_per_scanline = 0;
  int planes = 0;  // 4 or 8: this library's plane mark (width 8 only), else 0
  int64_t declared_samples = -1;  // coded samples the size field declares, -1 none
  int64_t length = 0;             // bytes taken from the input
  int missing_bytes = 0;          // bytes needed past its end
  // The errors other than missing bytes, in the order the reader meets
  // them: a format error ends the reading, so does a size-format error; the
  // mode is tested after the whole size field.
  bool format_error = false, size_format_error = false, mode_error = false;
  // Stream bit offsets of the fields a refusal points at.
  int64_t size_bit = 0, mode_bit = 0, width_bit = 0;
};

// Reads the header at in[0, size).
stream_header parse_stream_header(const uint8_t* in, int64_t size);

// True when the header's width is more than the decoder can store: above 32
// bits, or above 8 bits when its samples are byte planes.
inline bool header_width_refused(const stream_header& h, bool byte_planes) {
  return h.form != 0 && !h.format_error && !h.size_format_error &&
         h.bits_per_pixel > (byte_planes ? 8 : 32);
}

// The first error of the header as a status code (DALMER_OK for none), and
// the stream bit where it was found.
int header_status(const stream_header& h, bool byte_planes, int64_t in_size, int64_t* error_bit);

// The compatibility reader, on the state: announces every error the header
// holds (each missing byte once, then the others in order), replaces
// msb_first, compression_mode, bits_per_pixel, pixels_per_block and
// pixels_per_scanline with the fields read and steps past the header.
// byte_plane_call: the planes hold one byte per sample, so a header width
// above 8 is refused.
void read_stream_header(decoder_state& s, bool byte_plane_call);

}  // namespace dalmer

#endif
