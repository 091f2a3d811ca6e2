// sample_set.h - one benchmark data set: the samples of a raw file that
// bench/make_datasets.sh made, and what sets.tsv says about them.
#ifndef DALMER_BENCH_SAMPLE_SET_H
#define DALMER_BENCH_SAMPLE_SET_H

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct SampleSet {
  std::string name;
  std::string source;
  bool is_float = false;   // float32 / float64 bytes, coded by this library as byte planes
  int bits = 0;            // sample width (32 or 64 for floats)
  int bytes = 0;           // container: 1, 2 or 4 bytes (4 or 8 for floats), little-endian
  int scanline = 0;        // samples per scanline (cfitsio: samples per tile)
  int64_t samples = 0;
  std::vector<uint8_t> raw;  // samples * bytes
};

// The sets listed in DIR/sets.tsv, without their samples.  Exits with a
// message when the list cannot be read.
std::vector<SampleSet> list_sets(const std::string& dir);

// Reads DIR/NAME.raw into set.raw; false when the file is missing or short.
bool load_samples(const std::string& dir, SampleSet& set);

}  // namespace bench

#endif
