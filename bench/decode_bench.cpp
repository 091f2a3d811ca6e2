// decode_bench - decoding speed on synthetic data sets, against memcpy of the
// decoded bytes as a ceiling.  Throughput counts decoded (output) bytes.
//
//   build/bench/decode_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <dalmer.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct DataSet {
  const char* name;
  uint32_t mask;
  int bits, block, scanline;
  // Sample i of a scanline-major image.
  uint32_t (*sample)(int64_t i, int scanline, std::mt19937& rng);
};

const DataSet kSets[] = {
    {"smooth16_predictive", KAPRO_PREDICTIVE | KAPRO_MSB_FIRST, 16, 16, 1024,
     [](int64_t i, int w, std::mt19937& rng) {
       const double x = double(i % w), y = double(i / w);
       const double v = 30000 + 12000 * std::sin(x / 37.0) * std::cos(y / 23.0) + 3 * x +
                        std::normal_distribution<double>(0, 12)(rng);
       return uint32_t(std::max(0.0, std::min(65535.0, v)));
     }},
    {"noise8", 0, 8, 16, 4096, [](int64_t, int, std::mt19937& rng) { return uint32_t(rng() & 0xFF); }},
    {"sparse12_predictive", KAPRO_PREDICTIVE, 12, 32, 2048,
     [](int64_t i, int, std::mt19937& rng) {
       return uint32_t((i / 5000) % 7 == 0 ? 100 + rng() % 4 : 100);
     }},
    {"smooth24_predictive", KAPRO_PREDICTIVE, 24, 32, 4096,
     [](int64_t i, int w, std::mt19937& rng) {
       const double x = double(i % w);
       return uint32_t(8000000 + 5000 * std::sin(x / 50.0) + double(rng() % 2000));
     }},
    {"small16", 0, 16, 8, 512, [](int64_t, int, std::mt19937& rng) { return uint32_t(rng() % 3); }},
};

struct Prepared {
  std::vector<uint8_t> coded;
  std::vector<uint8_t> out;
  int64_t samples;
};

Prepared prepare(const DataSet& d) {
  const int64_t samples = int64_t(d.scanline) * (int64_t(1 << 22) / d.scanline);
  const int bytes = d.bits <= 8 ? 1 : d.bits <= 16 ? 2 : 4;
  std::vector<uint8_t> raw(size_t(samples * bytes));
  std::mt19937 rng(42);
  const bool msb = d.mask & KAPRO_MSB_FIRST;
  for (int64_t i = 0; i < samples; ++i) {
    const uint32_t v = d.sample(i, d.scanline, rng) & ((1u << d.bits) - 1);
    for (int b = 0; b < bytes; ++b)
      raw[size_t(i * bytes + b)] = uint8_t(v >> (8 * (msb ? bytes - 1 - b : b)));
  }
  Prepared p;
  p.samples = samples;
  const int64_t bound = kapro_compress_bound(d.mask, d.bits, d.block, d.scanline, samples);
  p.coded.resize(size_t(bound));
  const int64_t n = kapro_compress_memory(d.mask, d.bits, d.block, d.scanline, raw.data(), samples,
                                          p.coded.data(), bound);
  if (n < 0) std::abort();
  p.coded.resize(size_t(n));
  p.out.resize(raw.size());
  return p;
}

void BM_decode(benchmark::State& state, const DataSet* d) {
  Prepared p = prepare(*d);
  int64_t bytes = 0;
  for (auto _ : state) {
    bytes = kapro_uncompress_memory(0, d->bits, d->block, d->scanline, p.coded.data(),
                                    int64_t(p.coded.size()), p.out.data(), p.samples);
    benchmark::DoNotOptimize(p.out.data());
  }
  if (bytes != int64_t(p.out.size())) state.SkipWithError("decode failed");
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
  state.counters["ratio"] = double(p.out.size()) / double(p.coded.size());
}

void BM_memcpy(benchmark::State& state) {
  std::vector<uint8_t> a(size_t(8) << 20, 1), b(a.size());
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}

int register_all() {
  for (const DataSet& d : kSets)
    benchmark::RegisterBenchmark((std::string("decode/") + d.name).c_str(), BM_decode, &d)
        ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("memcpy/8MiB", BM_memcpy)->Unit(benchmark::kMillisecond);
  return 0;
}
const int registered = register_all();

}  // namespace

BENCHMARK_MAIN();
