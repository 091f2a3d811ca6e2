// sample_decoder.h - decoding a stream to exactly the samples it holds.
//
// The library's host decode (dalmer_decode) writes what a stream holds, up
// to a count when one is known; without one, up to the end of its last
// reference interval, filler included (interval_layout.h).  This layer
// turns that into exact answers:
//
// - Samples of up to 32 bits: --samples gives the first N, the header's
//   count all of them; without either, every sample the stream holds.
//   Fewer samples than asked for is an error, and so is --samples above a
//   declared count.
// - Byte planes (32- and 64-bit samples): plane j holds byte j of every
//   sample, so interleaving needs the exact count N: the header's, or
//   --samples when the stream states none.  The planes are decoded here as
//   the stream of 8-bit samples that they are (P * N of them), which shows
//   in which reference interval they end: a --samples that cannot end
//   there, or no count when more than one can, is refused, because a wrong
//   N scrambles every sample.
//
// The host decode keeps no state between calls and prints nothing, so files
// decode on several threads at once; each thread keeps its own context.
#ifndef KAPRO_SAMPLE_DECODER_H
#define KAPRO_SAMPLE_DECODER_H

#include <dalmer.h>

#include <cstdint>
#include <string>

#include "buffer.h"
#include "output_writer.h"
#include "stream_header_info.h"

namespace kapro_cli {

// What kapro knows of a stream before decoding it.
struct StreamLayout {
  bool raw = false;
  int header_bytes = 0;
  bool msb_first = true, predictive = true;  // a raw stream's (else the header's)
  int coded_bits = 0;     // width of the coded samples: 8 for byte planes
  int block = 16;
  int64_t scanline = 0;
  int planes = 0;         // 4 or 8 for byte planes
  int64_t declared = -1;  // coded samples declared by the header, -1 none

  int sample_bytes() const {
    return planes ? planes : coded_bits <= 8 ? 1 : coded_bits <= 16 ? 2 : 4;
  }
  int sample_bits() const { return planes ? 8 * planes : coded_bits; }
};

StreamLayout layout_of(const HeaderInfo& h);

// The reason of a failed decode, for "kapro: NAME: ...".
std::string failure_text(const StreamLayout& s, int status, const dalmer_decode_result& r);
// "N samples" (of P bytes).
std::string count_text(int64_t n, int64_t planes);

struct DecodedSamples {
  Buffer data;           // the samples; for byte planes, the planes one after another
  int64_t count = 0;     // samples to write
  int64_t per_plane = 0; // byte planes: samples in each plane
  int planes = 0;
  int sample_bytes = 1;
  bool msb_first = true; // the order of the samples in data (byte planes: the stream's bit)
};

// Decodes the stream in[0, size).  samples: --samples, or -1.  msb_first:
// the byte order wanted (1 or 0), or -1 for the stream's.  end: when not
// null, a stream that declares its count (and no --samples) is decoded only
// to its own end, whose offset is stored there, so that streams written one
// after another decode one by one; otherwise it gets size.  On failure
// prints "kapro: NAME: reason" and returns false.
bool decode_samples(const std::string& name, const uint8_t* in, int64_t size,
                    const StreamLayout& layout, int64_t samples, int msb_first, DecodedSamples& out,
                    int64_t* end = nullptr);

// Writes the decoded samples, interleaving byte planes; swap_planes reverses
// the bytes of every interleaved sample (the other byte order).
bool write_samples(DecodedSamples& d, bool swap_planes, OutputWriter& to);

// Samples first to first + n - 1, interleaved when they are byte planes,
// into to (n * sample_bytes bytes).
void copy_samples(const DecodedSamples& d, int64_t first, int64_t n, uint8_t* to);

// One decode into out, which has room for `room` coded samples (bytes of
// planes for byte-plane streams): the bytes written, or -1.  For timing.
int64_t decode_once(const StreamLayout& layout, const uint8_t* in, int64_t size, uint8_t* out,
                    int64_t room);

}  // namespace kapro_cli

#endif
