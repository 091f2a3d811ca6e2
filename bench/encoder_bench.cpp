// encoder_bench - encoding speed beside decoding speed on the same data, so
// that the ratio of the two can be read off.  Throughput counts the samples'
// (uncompressed) bytes in both directions.
//
//   build/bench/encoder_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <dalmer.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

struct DataSet {
  const char* name;
  uint32_t mask;
  int bits, block, scanline;
  uint64_t (*sample)(int64_t i, int scanline, std::mt19937_64& rng);
};

const DataSet kSets[] = {
    {"smooth16_predictive", KAPRO_PREDICTIVE | KAPRO_MSB_FIRST, 16, 16, 1024,
     [](int64_t i, int w, std::mt19937_64& rng) -> uint64_t {
       const double x = double(i % w), y = double(i / w);
       const double v = 30000 + 12000 * std::sin(x / 37.0) * std::cos(y / 23.0) + 3 * x +
                        std::normal_distribution<double>(0, 12)(rng);
       return uint64_t(std::max(0.0, std::min(65535.0, v)));
     }},
    {"noise8", 0, 8, 16, 4096, [](int64_t, int, std::mt19937_64& rng) -> uint64_t { return rng(); }},
    {"sparse12_predictive", KAPRO_PREDICTIVE, 12, 32, 2048,
     [](int64_t i, int, std::mt19937_64& rng) -> uint64_t {
       return (i / 5000) % 7 == 0 ? 100 + rng() % 4 : 100;
     }},
    {"smooth24_predictive", KAPRO_PREDICTIVE, 24, 32, 4096,
     [](int64_t i, int w, std::mt19937_64& rng) -> uint64_t {
       return uint64_t(8000000 + 5000 * std::sin(double(i % w) / 50.0) + double(rng() % 2000));
     }},
    {"planes64_predictive", KAPRO_PREDICTIVE, 64, 16, 4096,
     [](int64_t i, int, std::mt19937_64& rng) -> uint64_t {
       return uint64_t(1) << 40 | uint64_t(i) * 3 | (rng() & 0xF);
     }},
};

struct Prepared {
  std::vector<uint8_t> raw, coded, out;
  int64_t samples = 0;
};

Prepared prepare(const DataSet& d) {
  Prepared p;
  const int planes = d.bits >= 32 ? d.bits / 8 : 0;
  const int bytes = planes ? planes : d.bits <= 8 ? 1 : d.bits <= 16 ? 2 : 4;
  p.samples = int64_t(d.scanline) * (int64_t(1 << 22) / bytes / d.scanline);
  p.raw.resize(size_t(p.samples * bytes));
  std::mt19937_64 rng(42);
  const bool msb = (d.mask & KAPRO_MSB_FIRST) && !planes;
  const uint64_t xmax = d.bits >= 64 ? ~uint64_t(0) : (uint64_t(1) << d.bits) - 1;
  for (int64_t i = 0; i < p.samples; ++i) {
    const uint64_t v = d.sample(i, d.scanline, rng) & xmax;
    for (int b = 0; b < bytes; ++b)
      p.raw[size_t(i * bytes + b)] = uint8_t(v >> (8 * (msb ? bytes - 1 - b : b)));
  }
  const int64_t bound = kapro_compress_bound(d.mask, d.bits, d.block, d.scanline, p.samples);
  p.coded.resize(size_t(bound));
  const int64_t n = kapro_compress_memory(d.mask, d.bits, d.block, d.scanline, p.raw.data(),
                                          p.samples, p.coded.data(), bound);
  if (n < 0) std::abort();
  p.coded.resize(size_t(n));
  p.out.resize(p.raw.size());
  return p;
}

void BM_encode(benchmark::State& state, const DataSet* d) {
  Prepared p = prepare(*d);
  std::vector<uint8_t> out(size_t(
      kapro_compress_bound(d->mask, d->bits, d->block, d->scanline, p.samples)));
  for (auto _ : state) {
    const int64_t n = kapro_compress_memory(d->mask, d->bits, d->block, d->scanline, p.raw.data(),
                                            p.samples, out.data(), int64_t(out.size()));
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.raw.size()));
  state.counters["ratio"] = double(p.raw.size()) / double(p.coded.size());
}

void BM_decode(benchmark::State& state, const DataSet* d) {
  Prepared p = prepare(*d);
  for (auto _ : state) {
    const int64_t n = kapro_uncompress_memory(0, d->bits, d->block, d->scanline, p.coded.data(),
                                              int64_t(p.coded.size()), p.out.data(), p.samples);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  if (p.out != p.raw) state.SkipWithError("decoded samples differ");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.raw.size()));
}

int register_all() {
  for (const DataSet& d : kSets) {
    benchmark::RegisterBenchmark((std::string("encode/") + d.name).c_str(), BM_encode, &d)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("decode/") + d.name).c_str(), BM_decode, &d)
        ->Unit(benchmark::kMillisecond);
  }
  return 0;
}
const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
