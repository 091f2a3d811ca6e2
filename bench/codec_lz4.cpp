// codec_lz4.cpp - lz4 (the default, fastest level) on the raw bytes, one
// block per set.
#include "codec.h"

#ifdef BENCH_HAVE_LZ4
#include <lz4.h>

namespace bench {
namespace {

// Compresses the whole raw buffer as one lz4 block through stateless calls; the block does not
// record its decoded size, so decode() takes that from the set.
class Lz4Codec : public Codec {
 public:
  std::string name() const override { return "lz4"; }
  bool supports(const SampleSet& set) const override {
    // lz4 takes sizes as int, and this limit lies below the largest int, so it also keeps the
    // casts of the raw size in the other methods lossless.
    return set.raw.size() <= size_t(LZ4_MAX_INPUT_SIZE);
  }
  size_t bound(const SampleSet& set) const override {
    return size_t(LZ4_compressBound(int(set.raw.size())));
  }
  int64_t encode(const SampleSet& set, uint8_t* out, size_t capacity) override {
    const int n = LZ4_compress_default(reinterpret_cast<const char*>(set.raw.data()),
                                       reinterpret_cast<char*>(out), int(set.raw.size()),
                                       int(capacity));
    // lz4 returns 0 when the output does not fit, which must become negative to count as a
    // failure.
    return n > 0 ? n : -1;
  }
  bool decode(const SampleSet& set, const uint8_t* in, size_t size, uint8_t* out) override {
    const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(in),
                                      reinterpret_cast<char*>(out), int(size),
                                      int(set.raw.size()));
    return n == int(set.raw.size());
  }
};

}  // namespace

void add_lz4(CodecList& list) { list.push_back(std::make_unique<Lz4Codec>()); }

}  // namespace bench
#else
namespace bench {
void add_lz4(CodecList&) {}
}  // namespace bench
#endif
