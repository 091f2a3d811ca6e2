// stream_header_info.cpp - the header query and kapro's words for its
// answers.
#include "stream_header_info.h"

#include <dalmer.h>

namespace kapro_cli {

// Turns the library's header query into a HeaderInfo, or into a one-line reason for the user. h is
// reset before the query, so a refusal leaves it at its defaults and only `why` carries the
// answer; on success `why` is left as it was. The switch returns on every status but DALMER_OK, so
// the copying below it runs only for an accepted header.
bool read_stream_header(const uint8_t* data, int64_t size, HeaderInfo& h, std::string& why) {
  h = HeaderInfo{};
  dalmer_stream_info info;
  const int status = dalmer_get_stream_info(data, size_t(size), &info);
  switch (status) {
    case DALMER_OK: break;
    case DALMER_ERROR_HEADER_TRUNCATED:
      why = "too short for a stream header";
      return false;
    case DALMER_ERROR_HEADER_FORMAT:
      why = "not a stream: no header form in the first two bytes (a raw stream needs --raw)";
      return false;
    case DALMER_ERROR_HEADER_SIZE_FORMAT:
      why = "unknown size field in the stream header";
      return false;
    case DALMER_ERROR_HEADER_MODE:
      why = "the stream header names coding mode " + std::to_string(info.mode) +
            ", which the decoder does not support";
      return false;
    case DALMER_ERROR_HEADER_WIDTH:
      why = "the stream header names a sample width of " + std::to_string(info.bits_per_pixel) +
            " bits, which the decoder does not support";
      return false;
    default:
      why = std::string("not a stream: ") + dalmer_status_text(status);
      return false;
  }
  h.form = info.header_form == DALMER_FORM_SHORT ? "short"
           : info.header_form == DALMER_FORM_LONG ? "long"
                                                  : "extended";
  h.length = info.header_bytes;
  h.msb_first = info.msb_first != 0;
  h.predictive = info.mode == 1;
  h.bits = info.bits_per_pixel;
  h.block = info.pixels_per_block;
  h.scanline = info.pixels_per_scanline;
  h.planes = info.planes;
  // A negative coded_samples means that no count was declared. declared is then 0, the same as for
  // a declared count of 0, so test count_declared first.
  h.count_declared = info.coded_samples >= 0;
  h.declared = h.count_declared ? info.coded_samples : 0;
  return true;
}

}  // namespace kapro_cli
