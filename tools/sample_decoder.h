// sample_decoder.h - decoding a stream to exactly the samples it holds.
//
// The library's decode is called with a sample limit and gives what the
// stream holds up to that limit, the filler of the last reference interval
// included (interval_layout.h).  This layer turns that into exact answers:
//
// - Samples of up to 32 bits: the limit is --samples, else the header's
//   declared count, else none (every sample the stream holds).  Fewer
//   samples than the limit is an error; so is --samples above a declared
//   count.
// - Byte planes (32- and 64-bit samples): plane j holds byte j of every
//   sample, so interleaving needs the exact count N of samples: the planes
//   are decoded here as the stream of 8-bit samples that they are (P * N of
//   them) and interleaved by N, from the header's count, or from --samples
//   when the stream states none.  A count the stream cannot have (its planes
//   end in one interval, which bounds N), or no count when that bound leaves
//   more than one, is refused: a wrong N would scramble every sample.
//   --samples below a declared count gives the first samples.
//
// The library decodes one stream at a time per process and prints its
// messages on standard output; calls are serialised here, and the messages
// are caught and passed on as "kapro: NAME: decoder: ..." lines.
#ifndef KAPRO_SAMPLE_DECODER_H
#define KAPRO_SAMPLE_DECODER_H

#include <cstdint>
#include <string>

#include "buffer.h"
#include "output_writer.h"
#include "stream_header_info.h"

namespace kapro_cli {

// What kapro knows of a stream before decoding it.
struct StreamLayout {
  bool raw = false;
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

struct DecodedSamples {
  Buffer data;           // the samples; for byte planes, the planes one after another
  int64_t count = 0;     // samples to write
  int64_t per_plane = 0; // byte planes: samples in each plane
  int planes = 0;
  int sample_bytes = 1;
};

// Decodes the stream in[0, size) (after its header, if any: the library
// reads the header itself).  samples: --samples, or -1.  On failure prints
// "kapro: NAME: reason" (and the decoder's messages) and returns false.
bool decode_samples(const std::string& name, const uint8_t* in, int64_t size,
                    const StreamLayout& layout, int64_t samples, DecodedSamples& out);

// Writes the decoded samples (interleaving byte planes); swap_bytes reverses
// the bytes of every 2- or 4-byte sample first.
bool write_samples(DecodedSamples& d, bool swap_bytes, OutputWriter& to);

// Samples first to first + n - 1, interleaved when they are byte planes,
// into to (n * sample_bytes bytes).
void copy_samples(const DecodedSamples& d, int64_t first, int64_t n, uint8_t* to);

// One decode into out, which has room for `room` coded samples (bytes of
// planes for byte-plane streams), as the library gives it: the byte count,
// or a negative result.  For timing.
int64_t decode_once(const std::string& name, const StreamLayout& layout, const uint8_t* in,
                    int64_t size, uint8_t* out, int64_t room);

}  // namespace kapro_cli

#endif
