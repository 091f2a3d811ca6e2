// stream_bench - the stream decoder and encoder against the one-shot calls
// on the same streams.  Throughput counts decoded (sample) bytes.
//
//   build/bench/stream_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// For each synthetic data set: dalmer_decode of the whole stream, then
// dalmer_stream_decode with the input in pieces of 64 KiB (and of 4 KiB and
// 1 MiB) and the output leaving in 64 KiB pieces into the same full-size
// buffer the one-shot decode writes, so both move the same bytes; then
// dalmer_encode and dalmer_stream_encode with 64 KiB pieces.  The issue asks
// that 64 KiB pieces cost at most 10 % more than the one-shot decode:
// decode_overhead/SET/65536 takes the two turn about and reports the
// overhead of the fastest runs, which a shared machine disturbs least.
#include <benchmark/benchmark.h>
#include <dalmer.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "synthetic_sets.h"

namespace {

using dalmer_bench::SyntheticSet;

const SyntheticSet kSets[] = {dalmer_bench::kSmooth16, dalmer_bench::kNoise8, dalmer_bench::kSparse12,
                              dalmer_bench::kSmooth24, dalmer_bench::kSmall16};

struct Prepared {
  dalmer_encode_params params;
  std::vector<uint8_t> raw;
  std::vector<uint8_t> coded;
  std::vector<uint8_t> out;
};

Prepared& prepared(const SyntheticSet& d) {
  static std::vector<Prepared> cache(sizeof kSets / sizeof kSets[0]);
  Prepared& p = cache[size_t(&d - kSets)];
  if (!p.coded.empty()) return p;
  const int64_t samples = int64_t(d.scanline) * (int64_t(1 << 22) / d.scanline);
  p.raw = dalmer_bench::synthetic_samples<std::mt19937>(d, samples);
  p.params = {d.dalmer_flags(), d.bits, d.block, d.scanline, DALMER_ORDER_STREAM};
  p.coded.resize(dalmer_encode_bound(&p.params, size_t(samples)));
  size_t n = 0;
  if (dalmer_encode(&p.params, p.raw.data(), size_t(samples), p.coded.data(), p.coded.size(), &n) != DALMER_OK)
    std::abort();
  p.coded.resize(n);
  p.out.resize(p.raw.size());
  return p;
}

void BM_decode_one_shot(benchmark::State& state, const SyntheticSet* d) {
  Prepared& p = prepared(*d);
  dalmer_decoder* decoder = dalmer_decoder_new();
  for (auto _ : state) {
    dalmer_decode_result r;
    if (dalmer_decode(decoder, nullptr, p.coded.data(), p.coded.size(), p.out.data(), p.out.size(), &r) != DALMER_OK)
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(p.out.data());
  }
  dalmer_decoder_free(decoder);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.out.size()));
}

// The stream of p through the stream decoder, the input in pieces of
// `piece` bytes and the output leaving in 64 KiB pieces into p.out.  True
// when it decoded and filled p.out.
bool stream_decode(dalmer_stream_decoder* decoder, Prepared& p, size_t piece) {
  dalmer_stream_decoder_reset(decoder, nullptr);
  size_t in_pos = 0, out_pos = 0;
  int status = DALMER_NEED_INPUT;
  while (status < 0) {
    const size_t n = std::min(piece, p.coded.size() - in_pos);
    dalmer_in_buffer in = {p.coded.data() + in_pos, n, 0};
    dalmer_out_buffer out = {p.out.data() + out_pos, std::min<size_t>(65536, p.out.size() - out_pos), 0};
    status = dalmer_stream_decode(decoder, &in, &out, in_pos + n == p.coded.size());
    in_pos += in.pos;
    out_pos += out.pos;
  }
  return status == DALMER_OK && out_pos == p.out.size();
}

void BM_decode_stream(benchmark::State& state, const SyntheticSet* d) {
  Prepared& p = prepared(*d);
  const size_t piece = size_t(state.range(0));
  dalmer_stream_decoder* decoder = dalmer_stream_decoder_new();
  for (auto _ : state) {
    if (!stream_decode(decoder, p, piece)) state.SkipWithError("stream decode failed");
    benchmark::DoNotOptimize(p.out.data());
  }
  dalmer_stream_decoder_free(decoder);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.out.size()));
}

// One-shot and stream decodes of the set taken turn about, so that both
// see the same machine; reports the fastest of each and the stream's
// overhead, (stream / one-shot - 1) in percent.
void BM_decode_overhead(benchmark::State& state, const SyntheticSet* d) {
  Prepared& p = prepared(*d);
  const size_t piece = size_t(state.range(0));
  dalmer_decoder* one = dalmer_decoder_new();
  dalmer_stream_decoder* stream = dalmer_stream_decoder_new();
  double best_one = 1e30, best_stream = 1e30;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    dalmer_decode(one, nullptr, p.coded.data(), p.coded.size(), p.out.data(), p.out.size(), nullptr);
    auto t1 = std::chrono::steady_clock::now();
    const bool ok = stream_decode(stream, p, piece);
    auto t2 = std::chrono::steady_clock::now();
    if (!ok) state.SkipWithError("stream decode failed");
    best_one = std::min(best_one, std::chrono::duration<double>(t1 - t0).count());
    best_stream = std::min(best_stream, std::chrono::duration<double>(t2 - t1).count());
    benchmark::DoNotOptimize(p.out.data());
  }
  dalmer_decoder_free(one);
  dalmer_stream_decoder_free(stream);
  state.counters["one_shot_ms"] = 1e3 * best_one;
  state.counters["stream_ms"] = 1e3 * best_stream;
  state.counters["overhead_%"] = 100 * (best_stream / best_one - 1);
}

void BM_encode_one_shot(benchmark::State& state, const SyntheticSet* d) {
  Prepared& p = prepared(*d);
  std::vector<uint8_t> coded(p.coded.size() + 64);
  const size_t samples = p.raw.size() / size_t(d->sample_bytes());
  for (auto _ : state) {
    size_t n = 0;
    if (dalmer_encode(&p.params, p.raw.data(), samples, coded.data(), coded.size(), &n) != DALMER_OK)
      state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(coded.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.raw.size()));
}

void BM_encode_stream(benchmark::State& state, const SyntheticSet* d) {
  Prepared& p = prepared(*d);
  std::vector<uint8_t> coded(p.coded.size() + 64);
  const size_t samples = p.raw.size() / size_t(d->sample_bytes());
  dalmer_stream_encoder* encoder = dalmer_stream_encoder_new();
  for (auto _ : state) {
    dalmer_stream_encoder_reset(encoder, &p.params, int64_t(samples));
    size_t in_pos = 0, out_pos = 0;
    int status = DALMER_NEED_INPUT;
    while (status < 0) {
      const size_t n = std::min<size_t>(65536, p.raw.size() - in_pos);
      dalmer_in_buffer in = {p.raw.data() + in_pos, n, 0};
      dalmer_out_buffer out = {coded.data() + out_pos, std::min<size_t>(65536, coded.size() - out_pos), 0};
      status = dalmer_stream_encode(encoder, &in, &out, in_pos + n == p.raw.size());
      in_pos += in.pos;
      out_pos += out.pos;
    }
    if (status != DALMER_OK || out_pos != p.coded.size()) state.SkipWithError("stream encode failed");
    benchmark::DoNotOptimize(coded.data());
  }
  dalmer_stream_encoder_free(encoder);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.raw.size()));
}

// The fastest of the repetitions besides the median: on a shared machine
// the least disturbed run is the fairest comparison.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

benchmark::internal::Benchmark* with_min(benchmark::internal::Benchmark* b) {
  return b->ComputeStatistics("min", fastest)->Unit(benchmark::kMillisecond);
}

const int kRegistered = [] {
  for (const SyntheticSet& d : kSets) {
    const std::string n = d.name;
    with_min(benchmark::RegisterBenchmark(("decode_one_shot/" + n).c_str(), BM_decode_one_shot, &d));
    with_min(benchmark::RegisterBenchmark(("decode_stream/" + n).c_str(), BM_decode_stream, &d)
                 ->Arg(65536)
                 ->Arg(4096)
                 ->Arg(1 << 20));
    benchmark::RegisterBenchmark(("decode_overhead/" + n).c_str(), BM_decode_overhead, &d)
        ->Arg(65536)
        ->Iterations(60)
        ->Unit(benchmark::kMillisecond);
    with_min(benchmark::RegisterBenchmark(("encode_one_shot/" + n).c_str(), BM_encode_one_shot, &d));
    with_min(benchmark::RegisterBenchmark(("encode_stream/" + n).c_str(), BM_encode_stream, &d));
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
