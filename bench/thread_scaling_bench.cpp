// thread_scaling_bench - decode throughput of independent chunks on 1, 2, 4
// and N threads (N = the cores the process may run on), and the scaling
// ratio against one thread.
//
// A host library decodes one chunk per call, many calls at once on a thread
// pool; chunks are 64 KiB to 4 MiB of samples in the file formats that do
// this.  Every data set is cut into chunks of each size, each chunk coded
// with dalmer_encode (its own header and declared count), and every thread
// decodes the chunks in turn with its own context and output buffer.
// Throughput counts decoded bytes over wall time, all threads together.
//
// The data: the sets of bench/make_datasets.sh (sets.tsv and NAME.raw in its
// cache folder), taken from --data=DIR or $DALMER_BENCH_DATA, else
// build-bench/data; without them, synthetic 16-bit fields.
//
//   build/bench/thread_scaling_bench [--data=DIR] --benchmark_repetitions=3
//
// At the end a table gives each chunk size's throughput by thread count, the
// ratio to one thread and that ratio over the thread count.  On a machine
// where other work runs at the same time the ratios say as much about that
// work as about the library.
#include <benchmark/benchmark.h>
#include <dalmer.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Samples {
  std::string name;
  int bits = 0;   // 1 to 31; 32 and 64 for byte planes (float data)
  int bytes = 0;  // per sample: 1, 2, 4 (4, 8)
  int scanline = 0;
  std::vector<uint8_t> raw;  // little-endian
};

// The sets listed in DIR/sets.tsv: name, kind, bits, bytes, scanline,
// samples, source.
std::vector<Samples> read_sets(const std::string& dir) {
  std::vector<Samples> sets;
  std::ifstream list(dir + "/sets.tsv");
  std::string line;
  while (std::getline(list, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    Samples s;
    std::string kind;
    int64_t count = 0;
    if (!(f >> s.name >> kind >> s.bits >> s.bytes >> s.scanline >> count)) continue;
    if (kind == "float") s.bits = 8 * s.bytes;
    s.scanline = std::min(s.scanline, 16384);  // what a header can state
    std::ifstream raw(dir + "/" + s.name + ".raw", std::ios::binary);
    s.raw.resize(size_t(count) * size_t(s.bytes));
    raw.read(reinterpret_cast<char*>(s.raw.data()), std::streamsize(s.raw.size()));
    if (size_t(raw.gcount()) == s.raw.size() && s.bits >= 1) sets.push_back(std::move(s));
  }
  return sets;
}

std::vector<Samples> synthetic_sets() {
  Samples s;
  s.name = "synthetic16";
  s.bits = 16;
  s.bytes = 2;
  s.scanline = 1024;
  const size_t n = size_t(8) << 20;
  s.raw.resize(2 * n);
  std::mt19937 rng(42);
  std::normal_distribution<double> noise(0, 12);
  for (size_t i = 0; i < n; ++i) {
    const double x = double(i % 1024), y = double(i / 1024);
    const double v = 30000 + 12000 * std::sin(x / 37.0) * std::cos(y / 23.0) + 3 * x + noise(rng);
    const uint32_t u = uint32_t(std::max(0.0, std::min(65535.0, v)));
    s.raw[2 * i] = uint8_t(u);
    s.raw[2 * i + 1] = uint8_t(u >> 8);
  }
  return {s};
}

struct Chunk {
  std::vector<uint8_t> coded;
  size_t decoded_bytes;
};

struct Pool {
  std::vector<Chunk> chunks;
  size_t largest = 0;
};

std::string g_data_dir;
std::vector<Samples> g_sets;
std::map<size_t, Pool> g_pools;  // by chunk size in bytes

const std::vector<Samples>& sets() {
  if (g_sets.empty()) {
    g_sets = read_sets(g_data_dir);
    if (g_sets.empty()) {
      std::fprintf(stderr, "thread_scaling_bench: no data sets in %s, synthetic data instead\n",
                   g_data_dir.c_str());
      g_sets = synthetic_sets();
    }
  }
  return g_sets;
}

// Every set cut into chunks of about `bytes` decoded bytes (whole scanlines
// where a scanline fits), coded predictively with blocks of 16.
const Pool& pool(size_t bytes) {
  Pool& p = g_pools[bytes];
  if (!p.chunks.empty()) return p;
  for (const Samples& s : sets()) {
    const size_t total = s.raw.size() / size_t(s.bytes);
    size_t per_chunk = bytes / size_t(s.bytes);
    if (per_chunk >= size_t(s.scanline)) per_chunk -= per_chunk % size_t(s.scanline);
    for (size_t at = 0; at + per_chunk <= total; at += per_chunk) {
      dalmer_encode_params e = {DALMER_PREDICTIVE, s.bits, 16, s.scanline, DALMER_ORDER_LSB_FIRST};
      Chunk c;
      c.coded.resize(dalmer_encode_bound(&e, per_chunk));
      size_t written = 0;
      if (dalmer_encode(&e, s.raw.data() + at * size_t(s.bytes), per_chunk, c.coded.data(), c.coded.size(),
                        &written) != DALMER_OK) {
        std::fprintf(stderr, "thread_scaling_bench: %s does not encode\n", s.name.c_str());
        std::exit(1);
      }
      c.coded.resize(written);
      c.decoded_bytes = per_chunk * size_t(s.bytes);
      p.largest = std::max(p.largest, c.decoded_bytes);
      p.chunks.push_back(std::move(c));
    }
  }
  return p;
}

void BM_decode_chunks(benchmark::State& state) {
  const Pool& p = pool(size_t(state.range(0)));
  dalmer_decoder* decoder = dalmer_decoder_new();
  std::vector<uint8_t> out(p.largest);
  dalmer_decode_params params;
  dalmer_decode_params_init(&params);
  params.output_order = DALMER_ORDER_NATIVE;
  // Threads start at different chunks and walk them all.
  size_t next = size_t(state.thread_index()) * p.chunks.size() / size_t(state.threads());
  int64_t bytes = 0;
  for (auto _ : state) {
    const Chunk& c = p.chunks[next];
    if (++next == p.chunks.size()) next = 0;
    dalmer_decode_result r;
    if (dalmer_decode(decoder, &params, c.coded.data(), c.coded.size(), out.data(), out.size(), &r) != DALMER_OK ||
        r.bytes_written != c.decoded_bytes) {
      state.SkipWithError("decode failed");
      break;
    }
    bytes += int64_t(r.bytes_written);
  }
  state.SetBytesProcessed(bytes);
  dalmer_decoder_free(decoder);
}

// Collects each run's throughput beside the usual console output.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Each repetition's run, or with --benchmark_report_aggregates_only
      // (where the repetitions are not reported) their median.
      const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
      if (r.error_occurred || (r.run_type != Run::RT_Iteration && !median)) continue;
      auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      const std::string name = r.benchmark_name();
      const size_t slash = name.find('/');
      const size_t size_end = name.find('/', slash + 1);
      const long long chunk = std::atoll(name.substr(slash + 1, size_end - slash - 1).c_str());
      Cell& cell = results_[chunk][int(r.threads)];
      cell.sum += double(it->second);
      cell.runs += 1;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    std::printf("\nchunk      threads  GB/s     ratio to 1 thread  ratio / threads\n");
    for (const auto& [chunk, by_threads] : results_) {
      const auto one = by_threads.find(1);
      for (const auto& [threads, cell] : by_threads) {
        const double rate = cell.sum / cell.runs;
        const double base = one == by_threads.end() ? 0 : one->second.sum / one->second.runs;
        const double ratio = base > 0 ? rate / base : 0;
        std::printf("%-10s %7d  %-7.2f  %-17.2f  %.2f\n", chunk_name(chunk).c_str(), threads, rate / 1e9, ratio,
                    ratio / threads);
      }
    }
  }

 private:
  struct Cell {
    double sum = 0;
    int runs = 0;
  };
  static std::string chunk_name(long long bytes) {
    return bytes >= (1 << 20) ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes >> 10) + " KiB";
  }
  std::map<long long, std::map<int, Cell>> results_;
};

// The cores this process may run on (taskset narrows them), else all.
int usable_cores() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

int main(int argc, char** argv) {
  const char* env = std::getenv("DALMER_BENCH_DATA");
  g_data_dir = env ? env : "build-bench/data";
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--data=", 7) == 0) {
      g_data_dir = argv[i] + 7;
    } else {
      args.push_back(argv[i]);
    }
  }
  int n = int(args.size());
  benchmark::Initialize(&n, args.data());

  const int cores = usable_cores();
  std::vector<int> threads = {1, 2, 4};
  if (cores > 4) threads.push_back(cores);
  for (long long chunk : {64LL << 10, 1LL << 20, 4LL << 20}) {
    for (int t : threads) {
      benchmark::RegisterBenchmark("decode_chunks", BM_decode_chunks)
          ->Arg(chunk)
          ->Threads(t)
          ->UseRealTime()
          ->MinTime(0.5)
          ->Unit(benchmark::kMillisecond);
    }
  }
  for (long long chunk : {64LL << 10, 1LL << 20, 4LL << 20}) pool(size_t(chunk));  // coded before timing

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
