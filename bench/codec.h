// codec.h - what the peer benchmark asks of every codec it times.
//
// A codec compresses a set's raw samples into a buffer of bound() bytes and
// decodes them back into a buffer of the raw size.  Whatever the codec needs
// besides (contexts, converted copies of the input, per-tile tables) it sets
// up in prepare(), which is not timed; encode() and decode() are the timed
// work and must not allocate.  The driver checks every decoded output
// against the raw samples.
#ifndef DALMER_BENCH_CODEC_H
#define DALMER_BENCH_CODEC_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sample_set.h"

namespace bench {

class Codec {
 public:
  virtual ~Codec() = default;
  virtual std::string name() const = 0;
  // False when the codec has no lossless coding of such samples.
  virtual bool supports(const SampleSet&) const { return true; }
  // Set up for this set; false on failure.
  virtual bool prepare(const SampleSet&) { return true; }
  virtual size_t bound(const SampleSet& set) const = 0;
  // The coded size, or a negative number on failure.
  virtual int64_t encode(const SampleSet& set, uint8_t* out, size_t capacity) = 0;
  // Decodes `size` coded bytes into out (set.raw.size() bytes); false on failure.
  virtual bool decode(const SampleSet& set, const uint8_t* in, size_t size, uint8_t* out) = 0;
};

using CodecList = std::vector<std::unique_ptr<Codec>>;

// Every codec built in, in table order: memcpy, the peers found at build
// time, then this library.
CodecList make_codecs();

// The codecs of each file, appended to list; each adds nothing when its
// library was not found at build time.
void add_memcpy(CodecList& list);
void add_cfitsio(CodecList& list);
void add_zstd(CodecList& list);
void add_lz4(CodecList& list);
void add_libdeflate(CodecList& list);
void add_dalmer(CodecList& list);

// Names of the peers that were not found at build time, for the report.
std::vector<std::string> missing_peers();

}  // namespace bench

#endif
