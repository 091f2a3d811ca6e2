// codec_zstd.cpp - zstd at levels 1 and 3 on the raw bytes, one frame per set.
#include "codec.h"

#ifdef BENCH_HAVE_ZSTD
#include <zstd.h>

namespace bench {
namespace {

// Compresses the raw buffer into one zstd frame at the level given to the constructor, so two
// objects serve as two codecs. The contexts live as long as the object, which spares the timed
// calls from creating them.
class ZstdCodec : public Codec {
 public:
  explicit ZstdCodec(int level) : level_(level), c_(ZSTD_createCCtx()), d_(ZSTD_createDCtx()) {}
  ~ZstdCodec() override {
    ZSTD_freeCCtx(c_);
    ZSTD_freeDCtx(d_);
  }
  std::string name() const override { return "zstd -" + std::to_string(level_); }
  size_t bound(const SampleSet& set) const override { return ZSTD_compressBound(set.raw.size()); }
  int64_t encode(const SampleSet& set, uint8_t* out, size_t capacity) override {
    const size_t n = ZSTD_compressCCtx(c_, out, capacity, set.raw.data(), set.raw.size(), level_);
    // zstd returns its error codes in the same size_t as the size, so ZSTD_isError must be asked
    // before the value is used.
    return ZSTD_isError(n) ? -1 : int64_t(n);
  }
  bool decode(const SampleSet& set, const uint8_t* in, size_t size, uint8_t* out) override {
    const size_t n = ZSTD_decompressDCtx(d_, out, set.raw.size(), in, size);
    return !ZSTD_isError(n) && n == set.raw.size();
  }

 private:
  int level_;
  ZSTD_CCtx* c_;
  ZSTD_DCtx* d_;
};

}  // namespace

void add_zstd(CodecList& list) {
  // The level becomes part of name(), and peer_bench looks up "zstd -1" by that exact text.
  list.push_back(std::make_unique<ZstdCodec>(1));
  list.push_back(std::make_unique<ZstdCodec>(3));
}

}  // namespace bench
#else
namespace bench {
void add_zstd(CodecList&) {}
}  // namespace bench
#endif
