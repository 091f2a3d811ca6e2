// stream_layout.h - what kapro knows of a stream before decoding it, from
// its header or, for a --raw stream, from the options; and the texts of the
// decode's answers.
#ifndef KAPRO_STREAM_LAYOUT_H
#define KAPRO_STREAM_LAYOUT_H

#include <dalmer.h>

#include <cstdint>
#include <string>

#include "cli_options.h"
#include "stream_header_info.h"

namespace kapro_cli {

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
  // Byte planes and raw streams are decoded as raw streams of their coded
  // samples after the header (none for a raw stream).
  bool as_raw() const { return raw || planes; }
};

StreamLayout layout_of(const HeaderInfo& h);
// The layout of a --raw stream, from the options.
StreamLayout raw_layout(const Options& o);

// The library's decode parameters for the coded samples of s: `count`
// exactly (-1: none known) or the first `prefix` (-1: all), in `order`,
// stopping at the stream's end when `stop`.
dalmer_decode_params decode_params(const StreamLayout& s, int64_t count, int64_t prefix, int order,
                                   bool stop);

// The reason of a failed decode, for "kapro: NAME: ...".
std::string failure_text(const StreamLayout& s, int status, const dalmer_decode_result& r);
// "N samples" (of P bytes).
std::string count_text(int64_t n, int64_t planes);

}  // namespace kapro_cli

#endif
