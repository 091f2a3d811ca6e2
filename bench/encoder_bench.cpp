// encoder_bench - encoding speed beside decoding speed on the same data, so
// that the ratio of the two can be read off.  Throughput counts the samples'
// (uncompressed) bytes in both directions.
//
//   build/bench/encoder_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <dalmer.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "synthetic_sets.h"

namespace {

using dalmer_bench::SyntheticSet;

// Times the encoder and the decoder on the same synthetic samples, registering an encode/ and a
// decode/ benchmark for each set. Both call prepare() outside the timed loop to generate the
// samples and code them once. BM_encode then codes the samples again into its own buffer, while
// BM_decode decodes the prepared stream and compares the result with the samples. The benchmarks
// keep pointers into this array until they run.
const SyntheticSet kSets[] = {dalmer_bench::kSmooth16, dalmer_bench::kNoise8, dalmer_bench::kSparse12,
                              dalmer_bench::kSmooth24, dalmer_bench::kPlanes64};

struct Prepared {
  std::vector<uint8_t> raw, coded, out;
  int64_t samples = 0;
  uint32_t mask = 0;
};

Prepared prepare(const SyntheticSet& d) {
  Prepared p;
  p.mask = d.kapro_mask();
  // Sizes the set by bytes, about 4 MiB, then rounds down to whole scanlines: 8-byte samples with
  // a scanline of 1000 give 524288, then 524 scanlines, so 524000 samples.
  p.samples = int64_t(d.scanline) * (int64_t(1 << 22) / d.sample_bytes() / d.scanline);
  p.raw = dalmer_bench::synthetic_samples<std::mt19937_64>(d, p.samples);
  const int64_t bound = kapro_compress_bound(p.mask, d.bits, d.block, d.scanline, p.samples);
  p.coded.resize(size_t(bound));
  const int64_t n = kapro_compress_memory(p.mask, d.bits, d.block, d.scanline, p.raw.data(),
                                          p.samples, p.coded.data(), bound);
  if (n < 0) std::abort();
  p.coded.resize(size_t(n));
  p.out.resize(p.raw.size());
  return p;
}

void BM_encode(benchmark::State& state, const SyntheticSet* d) {
  Prepared p = prepare(*d);
  // Allocates the full bound again, because prepare() has cut p.coded down to the length of its
  // stream.
  std::vector<uint8_t> out(size_t(
      kapro_compress_bound(p.mask, d->bits, d->block, d->scanline, p.samples)));
  for (auto _ : state) {
    const int64_t n = kapro_compress_memory(p.mask, d->bits, d->block, d->scanline, p.raw.data(),
                                            p.samples, out.data(), int64_t(out.size()));
    benchmark::DoNotOptimize(n);
    // Makes the compiler assume that memory is read and written here, so it cannot drop or merge
    // the work of separate iterations.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.raw.size()));
  state.counters["ratio"] = double(p.raw.size()) / double(p.coded.size());
}

void BM_decode(benchmark::State& state, const SyntheticSet* d) {
  Prepared p = prepare(*d);
  for (auto _ : state) {
    const int64_t n = kapro_uncompress_memory(0, d->bits, d->block, d->scanline, p.coded.data(),
                                              int64_t(p.coded.size()), p.out.data(), p.samples);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  // Compares once after the loop, so the check adds nothing to the timing; it sees the output of
  // the last iteration.
  if (p.out != p.raw) state.SkipWithError("decoded samples differ");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.raw.size()));
}

int register_all() {
  for (const SyntheticSet& d : kSets) {
    benchmark::RegisterBenchmark((std::string("encode/") + d.name).c_str(), BM_encode, &d)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("decode/") + d.name).c_str(), BM_decode, &d)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}
// Registration happens during static initialisation, ahead of BENCHMARK_MAIN, and must come after
// kSets in the file.
const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
