// stream_header_info.h - what a stream's header says, from the library's
// header query (dalmer_get_stream_info), with kapro's reasons for a refusal.
#ifndef KAPRO_STREAM_HEADER_INFO_H
#define KAPRO_STREAM_HEADER_INFO_H

#include <cstdint>
#include <string>

namespace kapro_cli {

struct HeaderInfo {
  const char* form = "";  // "short", "long" or "extended"
  int length = 0;         // bytes, 3 to 8
  bool msb_first = false;
  bool predictive = false;
  int bits = 0;           // the header's width (8 for byte planes)
  int block = 0;
  int scanline = 0;
  int planes = 0;         // 4 or 8 for a byte-plane stream, else 0
  bool count_declared = false;
  int64_t declared = 0;   // coded samples (plane samples for byte planes)

  // Bytes per sample as kapro writes them: 1, 2, 4, or the plane count.
  int sample_bytes() const { return planes ? planes : bits <= 8 ? 1 : bits <= 16 ? 2 : 4; }
  // The sample width of the samples themselves: 32 or 64 for byte planes.
  int sample_bits() const { return planes ? 8 * planes : bits; }
};

// Reads the header at the start of data.  Returns false with a reason in
// `why` when the decoder would refuse it.
bool read_stream_header(const uint8_t* data, int64_t size, HeaderInfo& h, std::string& why);

}  // namespace kapro_cli

#endif
