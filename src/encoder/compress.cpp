// compress.cpp - the encoder's exported functions.
//
// kapro_compress_memory checks its arguments, writes the stream header
// (unless the raw option is set) and codes the samples with the source that
// reads their layout.  All of its state lives in the call's own objects, so
// calls may run at the same time on different threads; nothing is
// allocated, and the stack use is a few hundred bytes.
#include "compress.h"

#include <dalmer.h>

#include "bit_writer.h"
#include "encoder_params.h"
#include "header_writer.h"
#include "sample_source.h"
#include "stream_coder.h"

namespace dalmer {
namespace enc {
namespace {

// The run-time width cannot be a template argument, so it picks one of two instantiations here: 25
// bits takes true, 26 takes false. Both are built for each source type.
template <class Source>
coding_status code_with(const encoder_params& p, const Source& source, BitWriter& w) {
  if (p.bits <= 25) {
    stream_coder<Source, true> coder(p, source, w);
    return coder.run();
  }
  stream_coder<Source, false> coder(p, source, w);
  return coder.run();
}

coding_status code_samples(const encoder_params& p, const uint8_t* in, BitWriter& w) {
  // Planes are tested first because p.sample_bytes is then 4 or 8, which the switch below would
  // take for plain 4-byte samples. The last field is true only when the caller's byte order
  // differs from the header's; make_params sets the two equal, and only host_params changes that.
  if (p.planes)
    return code_with(p, plane_source{in, p.samples, p.planes, p.input_msb_first != p.msb_first}, w);
  switch (p.sample_bytes) {
    case 1:
      // A single byte has no byte order, so input_msb_first is not consulted.
      return code_with(p, direct_source<1, false>{in}, w);
    case 2:
      return p.input_msb_first ? code_with(p, direct_source<2, true>{in}, w)
                               : code_with(p, direct_source<2, false>{in}, w);
    // Reached with 4, which make_params gives to widths 17 to 31.
    default:
      return p.input_msb_first ? code_with(p, direct_source<4, true>{in}, w)
                               : code_with(p, direct_source<4, false>{in}, w);
  }
}

}  // namespace

int64_t compress(const encoder_params& p, const uint8_t* in, uint8_t* out, int64_t out_bytes) {
  int64_t pos = 0;
  if (!p.raw) {
    // Built in a local buffer because the length is known only afterwards; an output too small for
    // the header is left untouched, and a null out with out_bytes 0 is never dereferenced here.
    uint8_t header[kMaxHeaderBytes];
    const int len = write_header(p, header);
    if (out_bytes < len) return KAPRO_OUTPUT_TOO_SMALL;
    for (int i = 0; i < len; ++i) out[i] = header[i];
    pos = len;
  }

  BitWriter w(out, out_bytes, pos);
  switch (code_samples(p, in, w)) {
    case coding_status::sample_too_large:
      return KAPRO_SAMPLE_TOO_LARGE;
    case coding_status::output_full:
      return KAPRO_OUTPUT_TOO_SMALL;
    case coding_status::ok:
      break;
  }
  const int64_t written = w.finish();
  // Asked after finish, so that running out of room on the last bits is reported even though the
  // coder returned ok.
  if (w.overflowed()) return KAPRO_OUTPUT_TOO_SMALL;
  return written;
}

}  // namespace enc
}  // namespace dalmer

extern "C" DALMER_API int64_t kapro_compress_memory(uint32_t options_mask,
                                                    int32_t bits_per_pixel,
                                                    int32_t pixels_per_block,
                                                    int32_t pixels_per_scanline,
                                                    const uint8_t* in, int64_t in_pixels,
                                                    uint8_t* out, int64_t out_bytes) {
  using namespace dalmer::enc;
  encoder_params p;
  if (!make_params(options_mask, bits_per_pixel, pixels_per_block, pixels_per_scanline,
                   in_pixels, p))
    return KAPRO_INVALID_PARAMETER;
  // A null pointer passes only with a count of zero; make_params has already turned down a
  // negative in_pixels.
  if ((in == nullptr && in_pixels > 0) || out_bytes < 0 || (out == nullptr && out_bytes > 0))
    return KAPRO_INVALID_PARAMETER;
  return compress(p, in, out, out_bytes);
}

extern "C" DALMER_API int64_t kapro_compress_bound(uint32_t options_mask,
                                                   int32_t bits_per_pixel,
                                                   int32_t pixels_per_block,
                                                   int32_t pixels_per_scanline,
                                                   int64_t in_pixels) {
  using namespace dalmer::enc;
  encoder_params p;
  if (!make_params(options_mask, bits_per_pixel, pixels_per_block, pixels_per_scanline,
                   in_pixels, p))
    return KAPRO_INVALID_PARAMETER;
  const int64_t bound = compressed_size_bound(p);
  // For 16 samples of 8 bits with block and scanline 16, one block takes 3 + 128 = 131 bits, so
  // the bound is 8 + 17 = 25 bytes.
  return bound < 0 ? KAPRO_INVALID_PARAMETER : bound;
}
