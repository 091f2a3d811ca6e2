// decode_bench - decoding speed on synthetic data sets, against memcpy of the
// decoded bytes as a ceiling.  Throughput counts decoded (output) bytes.
//
//   build/bench/decode_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <dalmer.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "synthetic_sets.h"

namespace {

using dalmer_bench::SyntheticSet;

// Times the library's decoder on synthetic sets, with a plain memory copy beside it. Each decode
// benchmark calls prepare() to generate and encode its samples outside the timed loop, then
// decodes that one stream repeatedly into the same buffer. The benchmarks hold pointers into this
// array, so it must outlive them.
const SyntheticSet kSets[] = {dalmer_bench::kSmooth16, dalmer_bench::kNoise8, dalmer_bench::kSparse12,
                              dalmer_bench::kSmooth24, dalmer_bench::kSmall16};

struct Prepared {
  std::vector<uint8_t> coded;
  std::vector<uint8_t> out;
  int64_t samples;
};

Prepared prepare(const SyntheticSet& d) {
  // Rounds about 4 Mi samples down to whole scanlines: with a scanline of 1000, 4194304 / 1000 is
  // 4194, which gives 4194000 samples.
  const int64_t samples = int64_t(d.scanline) * (int64_t(1 << 22) / d.scanline);
  const std::vector<uint8_t> raw = dalmer_bench::synthetic_samples<std::mt19937>(d, samples);
  Prepared p;
  p.samples = samples;
  const int64_t bound = kapro_compress_bound(d.kapro_mask(), d.bits, d.block, d.scanline, samples);
  p.coded.resize(size_t(bound));
  const int64_t n = kapro_compress_memory(d.kapro_mask(), d.bits, d.block, d.scanline, raw.data(), samples,
                                          p.coded.data(), bound);
  if (n < 0) std::abort();
  // Cuts the buffer from the bound to the real stream length, because its size is later passed to
  // the decoder and used for the ratio.
  p.coded.resize(size_t(n));
  p.out.resize(raw.size());
  return p;
}

void BM_decode(benchmark::State& state, const SyntheticSet* d) {
  Prepared p = prepare(*d);
  int64_t bytes = 0;
  for (auto _ : state) {
    bytes = kapro_uncompress_memory(0, d->bits, d->block, d->scanline, p.coded.data(),
                                    int64_t(p.coded.size()), p.out.data(), p.samples);
    benchmark::DoNotOptimize(p.out.data());
  }
  // The loop keeps only the last call's return value, so this tests the decoded size once, outside
  // the timing.
  if (bytes != int64_t(p.out.size())) state.SkipWithError("decode failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
  state.counters["ratio"] = double(p.out.size()) / double(p.coded.size());
}

void BM_memcpy(benchmark::State& state) {
  std::vector<uint8_t> a(size_t(8) << 20, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    // Lets the address of b escape, so the compiler cannot drop the copy as unused.
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}

int register_all() {
  for (const SyntheticSet& d : kSets)
    benchmark::RegisterBenchmark((std::string("decode/") + d.name).c_str(), BM_decode, &d)
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("memcpy/8MiB", BM_memcpy)->Unit(benchmark::kMillisecond);
  return 0;
}
// The initialiser runs before main, so the benchmarks are registered by the time BENCHMARK_MAIN
// looks for them; it has to stay below kSets, which it reads.
const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
