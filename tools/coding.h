// coding.h - the coding parameters of a compression, and choosing them.
//
// A stream that kapro writes must decode back exactly with kapro -d.  The
// header can count at most 2^30 - 1 coded samples; a longer stream states no
// count and decodes to every sample it holds, up to the end of its last
// reference interval (interval_layout.h).  Such a stream is written only
// when that end is the end of the data; byte planes, which need their exact
// count to be interleaved, are never written without one.  Everything else
// is refused before any coding, with the ways around it.
#ifndef KAPRO_CODING_H
#define KAPRO_CODING_H

#include <cstdint>
#include <string>

namespace kapro_cli {

struct Coding {
  int bits = 16;
  int block = 16;
  int64_t scanline = 128 * 16;
  bool msb_first = true, predictive = true, raw = false;

  uint32_t mask() const;
  bool planes() const { return bits == 32 || bits == 64; }
  // Bytes per sample in the input: 1, 2, 4, or 4 and 8 for byte planes.
  int sample_bytes() const;
  // Samples the encoder codes for count input samples (planes: P each).
  int64_t coded(int64_t count) const { return planes() ? count * (bits / 8) : count; }
  // "16 bits, block 16, scanline 256, predictive, msb first"
  std::string describe() const;
};

// Why these parameters cannot be coded, or "".
std::string coding_problem(const Coding& c);
// Why kapro -d could not give exactly count samples back from the stream,
// or "".
std::string exactness_problem(const Coding& c, int64_t count);
// Does the stream's header state its sample count?  (Raw streams have no
// header; a header counts fewer than 2^30 coded samples.)
bool count_declared(const Coding& c, int64_t count);
// A raw stream stores no count: does decoding it need --samples to give
// exactly count samples?
bool raw_needs_count(const Coding& c, int64_t count);

// The free parameters, tried on pieces spread over the samples (at most
// about a megabyte of them), keeping those that code them smallest.
struct Choice {
  bool width = false;     // 8 or 16 bits (and the byte order, unless given)
  bool order = false;     // the byte order may change with the width
  bool block = false;     // every even block size from 2 to 64
  bool scanline = false;  // the scanline follows the block size (128 * J)
  bool mode = false;      // predictive or entropy coding only
};
// Where the trials read their slices of samples: `bytes` bytes at byte
// `offset` of the samples, or null when they cannot be read.
class SliceReader {
 public:
  virtual ~SliceReader() = default;
  virtual const uint8_t* slice(int64_t offset, int64_t bytes) = 0;
};
void choose_parameters(Coding& c, const Choice& free, SliceReader& samples, int64_t bytes);
void choose_parameters(Coding& c, const Choice& free, const uint8_t* data, int64_t bytes);

}  // namespace kapro_cli

#endif
