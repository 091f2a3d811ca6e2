// codec_memcpy.cpp - the ceiling: a copy of the raw bytes each way.
#include <cstring>

#include "codec.h"

namespace bench {
namespace {

class MemcpyCodec : public Codec {
 public:
  std::string name() const override { return "memcpy"; }
  size_t bound(const SampleSet& set) const override { return set.raw.size(); }
  int64_t encode(const SampleSet& set, uint8_t* out, size_t) override {
    std::memcpy(out, set.raw.data(), set.raw.size());
    return int64_t(set.raw.size());
  }
  bool decode(const SampleSet&, const uint8_t* in, size_t size, uint8_t* out) override {
    std::memcpy(out, in, size);
    return true;
  }
};

}  // namespace

void add_memcpy(CodecList& list) { list.push_back(std::make_unique<MemcpyCodec>()); }

}  // namespace bench
