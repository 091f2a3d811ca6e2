// block_census.cpp - the mix of coding options in each data set's stream.
//
// Codes every set as peer_bench does (predictive, J = 16, the set's scanline,
// a stream header; floats as byte planes), decodes the stream with the
// tests' reference model and prints, per set, the share of blocks of each
// option: zero-block runs, second extension, fundamental sequence, split
// samples by parameter k, no compression; the blocks that open a reference
// interval; and the blocks holding an FS codeword of 32 or more zeros, which
// the vector decoders leave to the scalar one.  This says which blocks a
// data set sends off the engine's fast path, and how often.
//
//   block_census --data DIR [--sets a,b]
#include <dalmer.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/reference_model.h"
#include "sample_set.h"

namespace {

constexpr int kBlock = 16;

bool listed(const std::string& sets, const std::string& name) {
  if (sets.empty()) return true;
  return ("," + sets + ",").find("," + name + ",") != std::string::npos;
}

double share(int64_t part, int64_t whole) { return whole > 0 ? 100.0 * double(part) / double(whole) : 0.0; }

}  // namespace

int main(int argc, char** argv) {
  std::string dir, sets;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--data") && i + 1 < argc) {
      dir = argv[++i];
    } else if (!std::strcmp(argv[i], "--sets") && i + 1 < argc) {
      sets = argv[++i];
    } else {
      std::fprintf(stderr, "usage: block_census --data DIR [--sets a,b]\n");
      return 2;
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "block_census: --data DIR is needed (bench/make_datasets.sh makes it)\n");
    return 2;
  }

  std::printf("Share of blocks, %% (predictive, J = %d; a zero-block run counts each of its blocks)\n\n", kBlock);
  std::printf("| set | blocks | zero | zero-block run length | 2nd ext | FS | k 1-2 | k 3-5 | k 6-8 | k 9-12 | k 13+ "
              "| no compression | first of an interval | FS codeword of 32+ zeros |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (bench::SampleSet& set : bench::list_sets(dir)) {
    if (!listed(sets, set.name)) continue;
    if (!bench::load_samples(dir, set)) {
      std::fprintf(stderr, "block_census: %s: samples missing\n", set.name.c_str());
      return 1;
    }
    const int64_t bound = kapro_compress_bound(KAPRO_PREDICTIVE, set.bits, kBlock, set.scanline, set.samples);
    std::vector<uint8_t> coded(size_t(bound > 0 ? bound : 0));
    const int64_t size = kapro_compress_memory(KAPRO_PREDICTIVE, set.bits, kBlock, set.scanline, set.raw.data(),
                                               set.samples, coded.data(), int64_t(coded.size()));
    if (size <= 0) {
      std::fprintf(stderr, "block_census: %s: the encoder refused the set (%lld)\n", set.name.c_str(),
                   static_cast<long long>(size));
      return 1;
    }
    dalmer_model::ProcessState state;
    const dalmer_model::CallResult r =
        dalmer_model::decode(state, 0, set.bits, kBlock, set.scanline, coded.data(), size, nullptr, set.samples);
    if (r.result < 0) {
      std::fprintf(stderr, "block_census: %s: the model refused the stream (%lld)\n", set.name.c_str(),
                   static_cast<long long>(r.result));
      return 1;
    }
    const dalmer_model::BlockCensus& c = r.census;
    int64_t split[5] = {};
    int64_t split_all = 0;
    for (int k = 1; k < 32; ++k) {
      split[k <= 2 ? 0 : k <= 5 ? 1 : k <= 8 ? 2 : k <= 12 ? 3 : 4] += c.split[k];
      split_all += c.split[k];
    }
    const int64_t blocks = c.zero_blocks + c.second_extension + c.fs + c.no_compression + split_all;
    std::printf("| %s | %lld | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.2f | %.3f |\n",
                set.name.c_str(), static_cast<long long>(blocks), share(c.zero_blocks, blocks),
                c.zero_runs > 0 ? double(c.zero_blocks) / double(c.zero_runs) : 0.0,
                share(c.second_extension, blocks), share(c.fs, blocks), share(split[0], blocks),
                share(split[1], blocks), share(split[2], blocks), share(split[3], blocks), share(split[4], blocks),
                share(c.no_compression, blocks), share(c.reference_blocks, blocks),
                share(c.long_codewords, blocks));
  }
  return 0;
}
