// codec_dalmer.cpp - this library: predictive coding, J = 16, the set's
// scanline, a stream header; floats as 32- or 64-bit byte planes.
#include <dalmer.h>

#include "codec.h"

namespace bench {
namespace {

// Wraps the library's one-shot memory calls in the Codec interface, keeping no state between
// calls; a stream can be read back only because encode() and decode() pass the same bits, block
// size and scanline.
constexpr int kBlock = 16;

class DalmerCodec : public Codec {
 public:
  std::string name() const override { return "libDalmer"; }
  size_t bound(const SampleSet& set) const override {
    const int64_t b = kapro_compress_bound(KAPRO_PREDICTIVE, set.bits, kBlock, set.scanline,
                                           set.samples);
    // A negative bound becomes 0, since a plain cast to size_t would ask the caller for an
    // enormous buffer.
    return b < 0 ? 0 : size_t(b);
  }
  int64_t encode(const SampleSet& set, uint8_t* out, size_t capacity) override {
    return kapro_compress_memory(KAPRO_PREDICTIVE, set.bits, kBlock, set.scanline,
                                 set.raw.data(), set.samples, out, int64_t(capacity));
  }
  bool decode(const SampleSet& set, const uint8_t* in, size_t size, uint8_t* out) override {
    const int64_t n = kapro_uncompress_memory(0, set.bits, kBlock, set.scanline, in,
                                              int64_t(size), out, set.samples);
    // Any negative result also fails this comparison, so errors need no test of their own.
    return n == int64_t(set.raw.size());
  }
};

}  // namespace

void add_dalmer(CodecList& list) { list.push_back(std::make_unique<DalmerCodec>()); }

}  // namespace bench
