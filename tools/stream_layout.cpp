// stream_layout.cpp - stream layouts, decode parameters and the texts of
// failed decodes.
#include "stream_layout.h"

namespace kapro_cli {

// Brings a parsed header or the --raw options to one StreamLayout, from which decode_params fills
// the library's parameters and failure_text words a failure. Both depend on as_raw(), so they
// agree on whether the decoder starts after the header. Here a missing count becomes -1, which
// keeps it apart from a declared 0.
StreamLayout layout_of(const HeaderInfo& h) {
  StreamLayout s;
  s.raw = false;
  s.header_bytes = h.length;
  s.msb_first = h.msb_first;
  s.predictive = h.predictive;
  s.coded_bits = h.bits;
  s.block = h.block;
  s.scanline = h.scanline;
  s.planes = h.planes;
  s.declared = h.count_declared ? h.declared : -1;
  return s;
}

StreamLayout raw_layout(const Options& o) {
  StreamLayout s;
  s.raw = true;
  s.msb_first = o.msb_first != 0;
  s.predictive = o.predictive != 0;
  // 64 bits give 8 planes of 8-bit coded samples; 16 bits give no planes and stay 16 bits wide.
  s.planes = o.bits == 32 || o.bits == 64 ? o.bits / 8 : 0;
  s.coded_bits = s.planes ? 8 : o.bits;
  s.block = o.block >= 0 ? o.block : 16;
  // Needs s.block set first: a block of 16 gives 2048. The product is taken in 64 bits so that a
  // large block can't overflow int.
  s.scanline = o.scanline >= 0 ? o.scanline : int64_t(128) * s.block;
  return s;
}

dalmer_decode_params decode_params(const StreamLayout& s, int64_t count, int64_t prefix, int order,
                                   bool stop) {
  dalmer_decode_params p;
  dalmer_decode_params_init(&p);
  p.flags = stop ? DALMER_STOP_AFTER_PREFIX : 0u;
  if (s.as_raw()) {
    p.flags |= DALMER_RAW | (s.predictive ? DALMER_PREDICTIVE : 0u) |
               (s.msb_first ? DALMER_MSB_FIRST : 0u);
    p.bits_per_pixel = s.coded_bits;
    p.pixels_per_block = s.block;
    p.pixels_per_scanline = int32_t(s.scanline);
  }
  p.output_order = order;
  p.sample_count = count;
  p.prefix = prefix;
  return p;
}

std::string failure_text(const StreamLayout& s, int status, const dalmer_decode_result& r) {
  if (status == DALMER_ERROR_OUT_OF_MEMORY) return "out of memory for the decoder";
  std::string t = std::string("not a valid stream: ") + dalmer_status_text(status);
  // The decoder counts bits from where it started, so a skipped header is added back: error_bit 85
  // after a 5-byte header is byte 10 + 5 = 15.
  if (r.error_bit >= 0)
    t += " (in the reference interval at byte " +
         std::to_string(r.error_bit / 8 + (s.as_raw() ? s.header_bytes : 0)) + ")";
  return t;
}

std::string count_text(int64_t n, int64_t planes) {
  return std::to_string(n) + (n == 1 ? " sample" : " samples") +
         (planes ? " of " + std::to_string(planes) + " bytes" : std::string());
}

}  // namespace kapro_cli
