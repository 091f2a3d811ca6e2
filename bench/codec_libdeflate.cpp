// codec_libdeflate.cpp - libdeflate at level 6 (raw deflate) on the raw
// bytes, one stream per set.
#include "codec.h"

#ifdef BENCH_HAVE_LIBDEFLATE
#include <libdeflate.h>

namespace bench {
namespace {

// Compresses the whole raw buffer as one deflate stream, with a compressor and a decompressor that
// are made in the constructor and reused by the timed calls.
class LibdeflateCodec : public Codec {
 public:
  LibdeflateCodec()
      : c_(libdeflate_alloc_compressor(6)), d_(libdeflate_alloc_decompressor()) {}
  ~LibdeflateCodec() override {
    libdeflate_free_compressor(c_);
    libdeflate_free_decompressor(d_);
  }
  std::string name() const override { return "libdeflate -6"; }
  size_t bound(const SampleSet& set) const override {
    return libdeflate_deflate_compress_bound(c_, set.raw.size());
  }
  int64_t encode(const SampleSet& set, uint8_t* out, size_t capacity) override {
    const size_t n = libdeflate_deflate_compress(c_, set.raw.data(), set.raw.size(), out,
                                                 capacity);
    // libdeflate returns 0 when the output does not fit, which becomes the interface's negative
    // failure value.
    return n ? int64_t(n) : -1;
  }
  bool decode(const SampleSet& set, const uint8_t* in, size_t size, uint8_t* out) override {
    size_t n = 0;
    // Because a pointer for the actual size is passed, a stream that decodes to fewer bytes still
    // reports success, so n must be compared with the raw size as well.
    return libdeflate_deflate_decompress(d_, in, size, out, set.raw.size(), &n) ==
               LIBDEFLATE_SUCCESS &&
           n == set.raw.size();
  }

 private:
  libdeflate_compressor* c_;
  libdeflate_decompressor* d_;
};

}  // namespace

void add_libdeflate(CodecList& list) { list.push_back(std::make_unique<LibdeflateCodec>()); }

}  // namespace bench
#else
namespace bench {
void add_libdeflate(CodecList&) {}
}  // namespace bench
#endif
