// peer_bench - this library beside memcpy, cfitsio's Rice coder, zstd, lz4
// and libdeflate, decoding and encoding the same samples.
//
//   peer_bench [--data DIR] [--sets a,b] [--codecs a,b] [--repeats N]
//              [--min-time SECONDS] [--no-encode] [--no-decode]
//
// Each set is coded once by every codec and decoded back, and the result is
// checked against the raw samples.  Then, for each of the repeats, every
// codec in turn decodes (and encodes) the set, enough times in a row to take
// at least --min-time; the codecs' measurements are thus interleaved, so a
// slow spell of the machine touches all of them alike.  The tables give the
// median of the repeats.  Every timed decode is checked again afterwards,
// and every timed encode must give the bytes of the first.  Pin the program
// to one core (bench/run.sh uses taskset).
//
// Instructions and cycles per sample are user-space counts from
// perf_event_open over the timed loops ("n/a" where the kernel refuses).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codec.h"
#include "perf_counters.h"
#include "sample_set.h"

namespace bench {
namespace {

// Checks and times each selected codec on each selected data set and prints the results as tables.
// main() loads one set at a time and passes it to run_set(), which fills one Result per codec. The
// large buffers are then freed, so only sizes and timings remain for print_tables(). Results are
// matched to codecs by index, so the codec list must keep its order throughout. A codec's failure
// is recorded in its Result and does not stop the others; unless it is "not supported", it makes
// the exit code 1.
struct Options {
  std::string data = "build-bench/data";
  std::vector<std::string> sets, codecs;
  int repeats = 5;
  double min_time = 0.05;
  bool encode = true, decode = true;
};

// Empty items are skipped, so "a,,b," gives a and b; an empty list is later taken to mean no
// filter.
std::vector<std::string> split_list(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ','))
    if (!item.empty()) out.push_back(item);
  return out;
}

// "zstd -1" -> "zstd1", "cfitsio Rice" -> "cfitsiorice", for --codecs.
std::string short_name(const std::string& name) {
  std::string s;
  for (char c : name)
    if (c != ' ' && c != '-') s += char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Compares shortened names by prefix, so "zstd" selects both levels, "zstd1" only the first, and
// "cfitsio" matches "cfitsio Rice".
bool selected(const std::vector<std::string>& wanted, const std::string& name) {
  if (wanted.empty()) return true;
  for (const std::string& w : wanted)
    if (short_name(name).compare(0, short_name(w).size(), short_name(w)) == 0) return true;
  return false;
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: peer_bench [--data DIR] [--sets a,b] [--codecs a,b] [--repeats N]\n"
               "                  [--min-time SECONDS] [--no-encode] [--no-decode]\n"
               "codecs: memcpy, cfitsio, zstd1, zstd3, lz4, libdeflate, libdalmer\n");
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Advances i past the option's argument, so it must be called just once per option; a missing
    // argument ends the program through usage().
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage();
      return argv[++i];
    };
    // Repeats are held to at least 1, since atoi gives 0 for text that is not a number and the
    // medians need a measurement.
    if (a == "--data") o.data = value();
    else if (a == "--sets") o.sets = split_list(value());
    else if (a == "--codecs") o.codecs = split_list(value());
    else if (a == "--repeats") o.repeats = std::max(1, std::atoi(value().c_str()));
    else if (a == "--min-time") o.min_time = std::atof(value().c_str());
    else if (a == "--no-encode") o.encode = false;
    else if (a == "--no-decode") o.decode = false;
    else usage();
  }
  return o;
}

std::string cpu_model() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 10, "model name") == 0) {
      const size_t colon = line.find(':');
      // Skips the colon and the space that follows it.
      return colon == std::string::npos ? line : line.substr(colon + 2);
    }
  return "unknown CPU";
}

// Takes a copy, so sorting leaves the caller's order alone. An even count averages the middle two:
// 1, 2, 4, 9 gives 3. No measurements, as after --no-encode, give NaN, which prints as "n/a".
double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The medians of one codec's measurements in one direction, per operation.
struct Timing {
  // One entry per repeat, already divided by runs.
  std::vector<double> seconds, instructions, cycles;
  int runs = 1;  // operations per measurement
  double time() const { return median(seconds); }
  double ins() const { return median(instructions); }
  double cyc() const { return median(cycles); }
};

// ok turns true only after the first round trip matches, and false again if a timed run differs;
// error then holds the text shown in the table row.
struct Result {
  bool ok = false;
  std::string error;
  size_t coded_size = 0;
  // coded keeps the first stream as the reference, and again receives the later encodes so that
  // they cannot overwrite it.
  std::vector<uint8_t> coded, again;
  Timing dec, enc;
};

// One measurement of `runs` operations; op returns false on failure.
template <class Op>
bool measure(Timing& t, PerfCounters& perf, Op op) {
  // The clock is read outside the counter calls, so the seconds include the cost of starting and
  // stopping them, while the counts are taken around the loop.
  const auto t0 = std::chrono::steady_clock::now();
  perf.start();
  bool ok = true;
  // The &= does not short-circuit, so a failure leaves the number of operations equal to t.runs,
  // by which the totals are divided.
  for (int i = 0; i < t.runs; ++i) ok &= op();
  double ins, cyc;
  perf.stop(ins, cyc);
  t.seconds.push_back(seconds_since(t0) / t.runs);
  t.instructions.push_back(ins / t.runs);
  t.cycles.push_back(cyc / t.runs);
  return ok;
}

// Times one trial call and returns how many calls fill min_time: 0.05 s with a trial of 0.012 s
// gives 5. The result stays within 1 to 1000, and the floor of 1e-9 avoids dividing by zero when
// the clock has not moved.
template <class Op>
int runs_for(double min_time, Op op) {
  const auto t0 = std::chrono::steady_clock::now();
  op();
  const double t = seconds_since(t0);
  return int(std::min(1000.0, std::max(1.0, std::ceil(min_time / std::max(t, 1e-9)))));
}

// Printing NaN and infinity as "n/a" lets the table code divide by a missing speed without
// checking for it first.
std::string fmt(double v, int decimals) {
  if (!std::isfinite(v)) return "n/a";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Three significant figures, at most 2 decimals: 11600, 587, 2.24, 0.37.
std::string fig(double v) {
  if (!std::isfinite(v)) return "n/a";
  const double a = std::fabs(v);
  return fmt(v, a >= 100 ? 0 : a >= 10 ? 1 : 2);
}

struct SetReport {
  SampleSet set;                // its samples are dropped once it has run
  // Recorded separately because the samples are gone by the time the tables compute speeds and
  // ratios.
  size_t raw_bytes = 0;
  std::vector<Result> results;  // by codec
};

void run_set(const Options& o, CodecList& codecs, SetReport& report, PerfCounters& perf) {
  SampleSet& set = report.set;
  std::vector<uint8_t> out(set.raw.size());
  report.results.resize(codecs.size());
  for (size_t c = 0; c < codecs.size(); ++c) {
    Codec& codec = *codecs[c];
    Result& r = report.results[c];
    if (!codec.supports(set)) {
      r.error = "not supported";
      continue;
    }
    // This has to come before bound(), which may depend on the set-up: the cfitsio codec computes
    // its bound from the tile length chosen in prepare().
    if (!codec.prepare(set)) {
      r.error = "set-up failed";
      continue;
    }
    r.coded.resize(codec.bound(set));
    r.again.resize(r.coded.size());
    const int64_t n = codec.encode(set, r.coded.data(), r.coded.size());
    if (n < 0) {
      r.error = "encoding failed";
      continue;
    }
    r.coded_size = size_t(n);
    // Overwrites what the previous codec decoded, so a decoder that writes nothing cannot pass on
    // its output.
    std::fill(out.begin(), out.end(), uint8_t(0xA5));
    if (!codec.decode(set, r.coded.data(), r.coded_size, out.data()) || out != set.raw) {
      r.error = "decoded samples differ";
      continue;
    }
    r.ok = true;
    const auto dec = [&] { return codec.decode(set, r.coded.data(), r.coded_size, out.data()); };
    // A different size already counts as a failure here; the bytes are compared outside the timed
    // loop.
    const auto enc = [&] {
      return codec.encode(set, r.again.data(), r.again.size()) == int64_t(r.coded_size);
    };
    // The trial calls serve only to choose the run counts, and their times are not recorded.
    r.dec.runs = runs_for(o.min_time, dec);
    r.enc.runs = runs_for(o.min_time, enc);
  }

  // prepare() is not called again, so whatever a codec set up must stay valid through all repeats
  // in both directions.
  for (int rep = 0; rep < o.repeats; ++rep) {
    for (size_t c = 0; c < codecs.size(); ++c) {
      Codec& codec = *codecs[c];
      Result& r = report.results[c];
      if (!r.ok) continue;
      if (o.decode) {
        // The buffer may still hold correct samples from an earlier decode, which would hide a
        // decoder that did nothing.
        std::fill(out.begin(), out.end(), uint8_t(0x5A));
        const bool ok = measure(r.dec, perf, [&] {
          return codec.decode(set, r.coded.data(), r.coded_size, out.data());
        });
        if (!ok || out != set.raw) {
          r.ok = false;
          r.error = "a timed decode differs";
          // Skips this codec's encode too, and with ok now false the later repeats pass it over.
          continue;
        }
      }
      if (o.encode) {
        const bool ok = measure(r.enc, perf, [&] {
          return codec.encode(set, r.again.data(), r.again.size()) == int64_t(r.coded_size);
        });
        // Compares only coded_size bytes, because both buffers have the length of the bound. They
        // hold the last encode of the batch; the earlier ones were checked by size alone.
        if (!ok || std::memcmp(r.again.data(), r.coded.data(), r.coded_size) != 0) {
          r.ok = false;
          r.error = "a timed encode differs";
        }
      }
    }
  }
}

int find_codec(const CodecList& codecs, const std::string& name) {
  for (size_t c = 0; c < codecs.size(); ++c)
    if (codecs[c]->name() == name) return int(c);
  return -1;
}

void print_tables(const Options& o, const CodecList& codecs, const std::vector<SetReport>& reports,
                  bool have_perf) {
  // These texts must equal what name() returns. A codec that is not found gives -1, which turns
  // its comparison columns into "n/a" or, for libDalmer, leaves out the first table.
  const int lib = find_codec(codecs, "libDalmer");
  const int mem = find_codec(codecs, "memcpy");
  const int fits = find_codec(codecs, "cfitsio Rice");
  const int zstd1 = find_codec(codecs, "zstd -1");

  // Both directions count raw bytes, not coded ones: 8000000 bytes in 0.002 s is 4000 MB/s. A
  // direction that was not timed has a NaN median, which carries through the division.
  const auto mbps = [](const SetReport& s, const Result& r, bool decode) {
    if (!r.ok) return double(NAN);
    const double t = decode ? r.dec.time() : r.enc.time();
    return double(s.raw_bytes) / t / 1e6;
  };
  const auto speed = [&](const SetReport& s, int c, bool decode) {
    return c < 0 ? double(NAN) : mbps(s, s.results[size_t(c)], decode);
  };
  const auto ratio = [](const SetReport& s, int c) {
    if (c < 0 || !s.results[size_t(c)].ok) return double(NAN);
    return double(s.raw_bytes) / double(s.results[size_t(c)].coded_size);
  };
  // Without counters the values are replaced by NaN, so they print as "n/a".
  const auto per_sample = [&](const SetReport& s, double v) {
    return have_perf ? v / double(s.set.samples) : double(NAN);
  };

  std::printf("CPU: %s; median of %d repeats, each at least %.2f s of work; MB = 10^6 bytes "
              "of samples (decode: written, encode: read).\n\n",
              cpu_model().c_str(), o.repeats, o.min_time);
  const std::vector<std::string> missing = missing_peers();
  if (!missing.empty()) {
    std::printf("Left out (not found at build time):");
    for (size_t i = 0; i < missing.size(); ++i)
      std::printf("%s %s", i ? "," : "", missing[i].c_str());
    std::printf(".\n\n");
  }

  if (lib >= 0) {
    std::printf("### libDalmer beside its peers\n\n");
    std::printf("| set | ratio | ratio ÷ zstd -1's | decode MB/s | Msamples/s | ÷ memcpy | "
                "÷ cfitsio | ÷ zstd -1 | instructions / sample | cycles / sample | "
                "encode MB/s | ÷ cfitsio | ÷ zstd -1 | instructions / sample | "
                "cycles / sample |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const SetReport& s : reports) {
      const Result& r = s.results[size_t(lib)];
      if (!r.ok) {
        std::printf("| %s | %s |\n", s.set.name.c_str(), r.error.c_str());
        continue;
      }
      // Dividing MB/s by the bytes per sample gives Msamples/s, so 4000 MB/s of 2-byte samples is
      // 2000 Msamples/s.
      const double dec = speed(s, lib, true), enc = speed(s, lib, false);
      std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
                  s.set.name.c_str(), fig(ratio(s, lib)).c_str(),
                  fig(ratio(s, lib) / ratio(s, zstd1)).c_str(), fig(dec).c_str(),
                  fig(dec / s.set.bytes).c_str(), fig(dec / speed(s, mem, true)).c_str(),
                  fig(dec / speed(s, fits, true)).c_str(), fig(dec / speed(s, zstd1, true)).c_str(),
                  fmt(per_sample(s, r.dec.ins()), 1).c_str(),
                  fmt(per_sample(s, r.dec.cyc()), 2).c_str(), fig(enc).c_str(),
                  fig(enc / speed(s, fits, false)).c_str(),
                  fig(enc / speed(s, zstd1, false)).c_str(),
                  fmt(per_sample(s, r.enc.ins()), 1).c_str(),
                  fmt(per_sample(s, r.enc.cyc()), 2).c_str());
    }
    std::printf("\n");
  }

  std::printf("### Every codec\n\n");
  std::printf("| set | codec | ratio | decode MB/s | Msamples/s | encode MB/s | Msamples/s | "
              "decode instructions / sample | decode cycles / sample |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const SetReport& s : reports) {
    for (size_t c = 0; c < codecs.size(); ++c) {
      const Result& r = s.results[c];
      if (!r.ok) {
        std::printf("| %s | %s | %s |\n", s.set.name.c_str(), codecs[c]->name().c_str(),
                    r.error.c_str());
        continue;
      }
      const double dec = speed(s, int(c), true), enc = speed(s, int(c), false);
      std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", s.set.name.c_str(),
                  codecs[c]->name().c_str(), fig(ratio(s, int(c))).c_str(), fig(dec).c_str(),
                  fig(dec / s.set.bytes).c_str(), fig(enc).c_str(),
                  fig(enc / s.set.bytes).c_str(), fmt(per_sample(s, r.dec.ins()), 1).c_str(),
                  fmt(per_sample(s, r.dec.cyc()), 2).c_str());
    }
  }
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  using namespace bench;
  const Options o = parse(argc, argv);
  CodecList all = make_codecs(), codecs;
  // Moving a codec out leaves a null pointer in all, which must not be used after this loop.
  for (auto& c : all)
    if (selected(o.codecs, c->name())) codecs.push_back(std::move(c));
  PerfCounters perf;
  if (!perf.available())
    std::fprintf(stderr, "peer_bench: no perf counters (instructions and cycles are n/a)\n");

  std::vector<SetReport> reports;
  for (SampleSet& set : list_sets(o.data)) {
    // Set names must match in full, unlike codec names, which match by prefix.
    if (!o.sets.empty() && std::find(o.sets.begin(), o.sets.end(), set.name) == o.sets.end())
      continue;
    if (!load_samples(o.data, set)) {
      std::fprintf(stderr, "peer_bench: cannot read %s/%s.raw\n", o.data.c_str(),
                   set.name.c_str());
      return 1;
    }
    std::fprintf(stderr, "peer_bench: %s\n", set.name.c_str());
    // Read before the set is moved into the report, after which the local one no longer holds the
    // samples.
    const size_t raw_bytes = set.raw.size();
    reports.push_back(SetReport{std::move(set), raw_bytes, {}});
    // The reference is good only until the next push_back, which may relocate the reports.
    SetReport& report = reports.back();
    run_set(o, codecs, report, perf);
    // Swapping with an empty temporary releases the memory at once, where clear() would keep the
    // capacity and let it pile up from set to set.
    std::vector<uint8_t>().swap(report.set.raw);
    for (Result& r : report.results) {
      std::vector<uint8_t>().swap(r.coded);
      std::vector<uint8_t>().swap(r.again);
    }
  }
  print_tables(o, codecs, reports, perf.available());
  bool failed = false;
  for (const SetReport& s : reports)
    for (size_t c = 0; c < codecs.size(); ++c)
      if (!s.results[c].ok && s.results[c].error != "not supported") failed = true;
  return failed ? 1 : 0;
}
