// stream_generator.cpp - seeded random streams, their expected output, and
// mutants of them.  See stream_generator.h.
//
// A well-formed case is built interval by interval, the way the decoder will
// cut it: every scanline into intervals of min(128 J, scanline) samples and a
// last shorter one.  For each interval the generator picks the values of all
// its blocks (a partial last block is coded in full, so it gets J values),
// then codes block after block with an option that can carry those values.
// In predictive mode it picks the mapped values and works the samples out
// with the standard's inverse mapping (the theta form), checking each against
// the forward mapping.
#include "support/stream_generator.h"

#include <dalmer.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "support/stream_builder.h"

namespace dalmer_gen {
namespace {

using dalmer_test::BitWriter;

constexpr int64_t kChunkBytes = 131072;
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
// Streams that are not meant to span stages stop growing here (bits).
constexpr int64_t kSmallStreamBits = 60000 * 8;

// splitmix64: small, fast and the same on every platform.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n - 1 (0 for n == 0).
  uint64_t below(uint64_t n) { return n == 0 ? 0 : next() % n; }
  // lo .. hi, both included.
  int64_t range(int64_t lo, int64_t hi) { return lo + int64_t(below(uint64_t(hi - lo) + 1)); }
  bool one_in(uint64_t n) { return below(n) == 0; }
  bool coin() { return (next() & 1) != 0; }
  template <typename T>
  T pick(std::initializer_list<T> items) {
    return *(items.begin() + below(items.size()));
  }

 private:
  uint64_t state_;
};

uint64_t mix(uint64_t seed, uint64_t stream) {
  Rng r(seed * 0x2545F4914F6CDD1Dull ^ (stream * 0x9E3779B97F4A7C15ull));
  return r.next();
}

void fail(const char* what, uint64_t seed) {
  std::fprintf(stderr, "stream generator: %s (seed %llu)\n", what, (unsigned long long)seed);
  std::abort();
}

const int32_t kShortWidths[8] = {7, 8, 9, 10, 12, 14, 15, 16};
const int32_t kShortBlocks[8] = {8, 10, 12, 16, 18, 20, 24, 32};
const int32_t kShortMultipliers[16] = {1, 2, 4, 6, 8, 10, 12, 16, 18, 20, 24, 32, 34, 36, 40, 48};

enum class Form { kRaw, kShort, kLong, kExtended };

const char* form_name(Form f) {
  switch (f) {
    case Form::kRaw: return "raw";
    case Form::kShort: return "short header";
    case Form::kLong: return "long header";
    case Form::kExtended: return "extended header";
  }
  return "?";
}

// ---------------------------------------------------------------------------
// The prediction-error mapping of CCSDS 121.0-B for unsigned n-bit samples.

// Mapped value of sample x after previous sample p.
uint64_t forward_map(int64_t x, int64_t p, int64_t xmax) {
  const int64_t delta = x - p;
  const int64_t theta = std::min(p, xmax - p);
  if (delta >= 0 && delta <= theta) return uint64_t(2 * delta);
  if (delta < 0 && -delta <= theta) return uint64_t(2 * -delta - 1);
  return uint64_t(theta + (delta < 0 ? -delta : delta));
}

// Sample for mapped value d after previous sample p (0 <= d <= xmax).
int64_t inverse_map(uint64_t d_in, int64_t p, int64_t xmax) {
  const int64_t d = int64_t(d_in);
  const int64_t theta = std::min(p, xmax - p);
  if (d <= 2 * theta) return d % 2 == 0 ? p + d / 2 : p - (d + 1) / 2;
  return theta == p ? d : xmax - d;
}

// ---------------------------------------------------------------------------
// Well-formed streams.

struct Params {
  Form form = Form::kRaw;
  bool planes = false;
  int planes_per_sample = 1;  // P of a byte-plane call
  int n = 8;                  // working width
  int J = 8;
  int64_t S = 8;
  bool predictive = false;
  bool msb_first = false;
  bool big = false;           // more than one 131072-byte stage of input

  int id_width() const { return n <= 8 ? 3 : n <= 16 ? 4 : 5; }
  uint32_t default_id() const { return (1u << id_width()) - 1; }
  int bytes_per_pixel() const { return n <= 8 ? 1 : n <= 16 ? 2 : 4; }
  uint64_t xmax() const { return (uint64_t(1) << n) - 1; }
  int64_t blocks_per_scanline() const { return (S + J - 1) / J; }
  int64_t pixels_per_reference() const { return std::min<int64_t>(128 * J, S); }
};

class WellFormedBuilder {
 public:
  WellFormedBuilder(uint64_t seed, Rng& r, const Params& p) : seed_(seed), r_(r), p_(p) {}

  // Codes intervals until the stream holds about target_samples samples, or
  // (for a big case) target_bytes bytes.  Returns the decoded samples.
  void build(int64_t target_samples, int64_t target_bytes) {
    const int64_t ppr = p_.pixels_per_reference();
    int64_t remainder = 0;
    bool new_scanline = true;
    for (;;) {
      if (new_scanline) remainder = p_.S;
      int64_t length;
      if (remainder > ppr) {
        length = ppr;
        remainder -= ppr;
        new_scanline = false;
      } else {
        length = remainder;
        remainder = 0;
        new_scanline = true;
      }
      interval_starts.push_back(int64_t(samples.size()));
      code_interval(length);
      if (p_.big) {
        if (int64_t(w_.bit_count()) >= target_bytes * 8) break;
      } else if (int64_t(w_.bit_count()) >= kSmallStreamBits) {
        // Short scanlines of long blocks take many bits per sample: keep
        // such streams small.
        break;
      } else if (int64_t(samples.size()) >= target_samples) {
        // Now and then run on to the end of the scanline.
        if (new_scanline || r_.below(3) != 0) break;
      }
    }
  }

  BitWriter w_;
  std::vector<uint64_t> samples;         // every decoded sample, in order
  std::vector<int64_t> interval_starts;  // sample index where each interval begins
  int options_used[6] = {0, 0, 0, 0, 0, 0};  // zero, ros, ext2, fs, split, plain

 private:
  enum Profile { kZero, kTiny, kSmall, kFull, kEdge };

  uint64_t value_for(Profile profile, int small_bits) {
    const uint64_t xmax = p_.xmax();
    uint64_t v = 0;
    switch (profile) {
      case kZero: v = 0; break;
      case kTiny: v = r_.below(4); break;
      case kSmall: {
        uint64_t high = r_.one_in(4) ? r_.below(12) : r_.below(3);
        uint64_t low = small_bits > 0 ? r_.below(uint64_t(1) << small_bits) : 0;
        v = (high << small_bits) | low;
        break;
      }
      case kFull: v = r_.next() & xmax; break;
      case kEdge: v = r_.pick<uint64_t>({0, 1, xmax, xmax - 1, xmax / 2, xmax / 2 + 1}); break;
    }
    return std::min(v, xmax);
  }

  // Values of one block: J values, of which the first is overwritten by the
  // reference sample in the first block of a predictive interval.
  void fill_block(std::vector<uint64_t>& values, int64_t base, Profile profile) {
    const int small_bits = int(r_.below(uint64_t(std::min(p_.n, 30)) + 1));
    for (int i = 0; i < p_.J; ++i) values[size_t(base + i)] = value_for(profile, small_bits);
    if (profile == kTiny && r_.coin()) {
      // Pairs whose sums stay within 7, for the second extension.
      for (int i = 0; i < p_.J; i += 2) {
        uint64_t sum = r_.below(8);
        uint64_t b = r_.below(sum + 1);
        values[size_t(base + i)] = std::min(sum - b, p_.xmax());
        values[size_t(base + i + 1)] = std::min(b, p_.xmax());
      }
    }
  }

  Profile random_profile() {
    if (p_.big) return r_.below(5) == 0 ? kSmall : kFull;  // keep big cases short of samples
    switch (r_.below(10)) {
      case 0: case 1: return kZero;
      case 2: case 3: return kTiny;
      case 4: case 5: case 6: return kSmall;
      case 7: case 8: return kFull;
      default: return kEdge;
    }
  }

  void code_interval(int64_t length) {
    const int J = p_.J;
    const int64_t blocks = (length + J - 1) / J;
    std::vector<uint64_t> values(size_t(blocks * J));

    // Block values, sometimes as runs of all-zero blocks.
    for (int64_t b = 0; b < blocks;) {
      if (!p_.big && r_.one_in(6)) {
        int64_t run = std::min<int64_t>(blocks - b, r_.one_in(3) ? r_.range(1, 80) : r_.range(1, 6));
        for (int64_t i = 0; i < run; ++i) fill_block(values, (b + i) * J, kZero);
        b += run;
      } else {
        fill_block(values, b * J, random_profile());
        b += 1;
      }
    }

    // The samples this interval decodes to.  In predictive mode slot 0 is the
    // reference sample and the rest are mapped values.
    if (p_.predictive) {
      const int64_t xmax = int64_t(p_.xmax());
      int64_t previous = int64_t(r_.one_in(4) ? r_.pick<uint64_t>({0, p_.xmax()}) : r_.next() & p_.xmax());
      values[0] = uint64_t(previous);
      samples.push_back(uint64_t(previous));
      for (int64_t i = 1; i < blocks * J; ++i) {
        int64_t x = inverse_map(values[size_t(i)], previous, xmax);
        if (x < 0 || x > xmax || forward_map(x, previous, xmax) != values[size_t(i)]) {
          fail("inverse mapping does not invert the forward mapping", seed_);
        }
        if (i < length) samples.push_back(uint64_t(x));
        previous = x;
      }
    } else {
      for (int64_t i = 0; i < length; ++i) samples.push_back(values[size_t(i)]);
    }

    const int64_t bits_before = int64_t(w_.bit_count());
    for (int64_t block = 1; block <= blocks;) block = code_block(values, block, blocks);

    // In a big case every interval must fit in the words that the staging
    // keeps ahead of the reader (64 bits per sample of a scanline, or of a
    // block when the scanline is shorter).
    if (p_.big && int64_t(w_.bit_count()) - bits_before > 64 * std::max<int64_t>(p_.S, p_.J) - 64) {
      fail("big case has an interval too long for its staging", seed_);
    }
  }

  static uint64_t ext2_code(uint64_t a, uint64_t b) { return (a + b) * (a + b + 1) / 2 + b; }

  // Codes block `block` (1-based) and returns the block number to go on with.
  int64_t code_block(const std::vector<uint64_t>& values, int64_t block, int64_t blocks) {
    const int J = p_.J;
    const bool with_reference = p_.predictive && block == 1;
    const int64_t base = (block - 1) * J;
    const int64_t first = base + (with_reference ? 1 : 0);
    const int64_t end = base + J;
    const int count = int(end - first);

    auto header = [&](uint32_t id, int selector) {
      w_.bits(id, p_.id_width());
      if (id == 0) w_.bit(unsigned(selector));
      if (with_reference) w_.bits(values[0], p_.n);
    };

    // A run of all-zero blocks from this one.
    auto all_zero = [&](int64_t from, int64_t to) {
      for (int64_t i = from; i < to; ++i) {
        if (values[size_t(i)] != 0) return false;
      }
      return true;
    };
    int64_t zero_blocks = 0;
    if (all_zero(first, end)) {
      zero_blocks = 1;
      while (block + zero_blocks <= blocks &&
             all_zero((block + zero_blocks - 1) * J, (block + zero_blocks) * J)) {
        ++zero_blocks;
      }
    }
    if (zero_blocks > 0 && r_.below(5) != 0) {
      const int64_t bps = p_.blocks_per_scanline();
      const int64_t ros = std::min<int64_t>(64 - (block - 1) % 64, bps - (block - 1));
      const int64_t ros_in_interval = std::min(ros, blocks - block + 1);
      uint64_t m;
      int64_t covered;
      if (ros_in_interval <= zero_blocks && r_.coin()) {
        m = 4;  // the remainder of the segment
        covered = ros;
        options_used[1]++;
      } else {
        int64_t run = r_.coin() ? zero_blocks : r_.range(1, zero_blocks);
        // A run that reaches the interval's end may run on past it, as long
        // as it stays within the scanline.
        if (block + run - 1 == blocks && block + run - 1 < bps && r_.one_in(3)) {
          run = r_.range(run, std::min(bps - block + 1, run + 100));
        }
        m = run <= 4 ? uint64_t(run - 1) : uint64_t(run);
        covered = run;
        options_used[0]++;
      }
      header(0, 0);
      w_.fs(m);
      return block + covered;
    }

    // The options that can carry this block's values.
    const uint64_t fs_cap = p_.big ? 16 : 48;
    const int64_t plain_cost = int64_t(count) * p_.n;
    std::vector<int> choices;  // 0 ext2, 1 fs, 2.. split with k = choice - 1, -1 plain
    std::vector<uint64_t> codes;
    {
      bool ok = true;
      int64_t cost = 1;
      for (int i = 0; i < J / 2 && ok; ++i) {
        uint64_t a = values[size_t(base + 2 * i)], b = values[size_t(base + 2 * i + 1)];
        if (with_reference && i == 0) a = b <= 7 ? r_.below(8 - b) : 0;  // first member unused
        if (a + b > 7) {
          ok = false;
        } else {
          uint64_t c = ext2_code(a, b);
          if (c == 0 && !p_.big && r_.one_in(40)) c = 36 + r_.below(10);  // also decodes as (0, 0)
          codes.push_back(c);
          cost += int64_t(c) + 1;
        }
      }
      if (ok && (!p_.big || cost <= plain_cost)) choices.push_back(0);
    }
    {
      bool ok = true;
      int64_t cost = 0;
      for (int64_t i = first; i < end; ++i) {
        ok = ok && values[size_t(i)] <= fs_cap;
        cost += int64_t(values[size_t(i)]) + 1;
      }
      if (ok && (!p_.big || cost <= plain_cost)) choices.push_back(1);
    }
    for (int k = 1; k <= int(p_.default_id()) - 2; ++k) {
      bool ok = true;
      int64_t cost = int64_t(count) * k;
      for (int64_t i = first; i < end; ++i) {
        ok = ok && (values[size_t(i)] >> k) <= fs_cap;
        cost += int64_t(values[size_t(i)] >> k) + 1;
      }
      if (ok && (!p_.big || cost <= plain_cost)) choices.push_back(k + 1);
    }
    choices.push_back(-1);
    int choice = choices[size_t(r_.below(choices.size()))];
    if (choices.size() > 1 && choice == -1 && r_.coin()) choice = choices[size_t(r_.below(choices.size() - 1))];

    if (choice == 0) {
      header(0, 1);
      for (uint64_t c : codes) w_.fs(c);
      options_used[2]++;
    } else if (choice == 1) {
      header(1, 0);
      for (int64_t i = first; i < end; ++i) w_.fs(values[size_t(i)]);
      options_used[3]++;
    } else if (choice >= 2) {
      const int k = choice - 1;
      header(uint32_t(choice), 0);
      for (int64_t i = first; i < end; ++i) w_.fs(values[size_t(i)] >> k);
      for (int64_t i = first; i < end; ++i) w_.bits(values[size_t(i)] & ((uint64_t(1) << k) - 1), k);
      options_used[4]++;
    } else {
      header(p_.default_id(), 0);
      for (int64_t i = first; i < end; ++i) w_.bits(values[size_t(i)], p_.n);
      options_used[5]++;
    }
    return block + 1;
  }

  uint64_t seed_;
  Rng& r_;
  const Params& p_;
};

std::vector<uint8_t> header_bytes(Rng& r, const Params& p, int short_width, int short_block,
                                  int short_multiplier) {
  const uint32_t mode = p.predictive ? 1 : 0;
  std::vector<uint8_t> h;
  switch (p.form) {
    case Form::kRaw:
      return h;
    case Form::kShort: {
      uint32_t w = 0x8000u | (uint32_t(p.msb_first) << 14) | (mode << 12) |
                   (uint32_t(short_width) << 9) | (uint32_t(short_block) << 6) |
                   (uint32_t(short_multiplier) << 2) | uint32_t(r.below(4));
      h = {uint8_t(w >> 8), uint8_t(w)};
      break;
    }
    case Form::kLong: {
      uint32_t t = (1u << 30) | (uint32_t(p.msb_first) << 29) | (mode << 26) |
                   (uint32_t(p.n - 1) << 22) | (uint32_t(p.J / 2 - 1) << 17) |
                   (uint32_t(p.S - 1) << 3) | uint32_t(r.below(8));
      h = {uint8_t(t >> 24), uint8_t(t >> 16), uint8_t(t >> 8), uint8_t(t)};
      break;
    }
    case Form::kExtended: {
      uint32_t t = (1u << 29) | (uint32_t(p.msb_first) << 28) | (mode << 25) |
                   (uint32_t(p.n - 1) << 19) | (uint32_t(p.J / 2 - 1) << 14) | uint32_t(p.S - 1);
      h = {uint8_t(t >> 24), uint8_t(t >> 16), uint8_t(t >> 8), uint8_t(t)};
      break;
    }
  }
  // The size field: none declared, scanlines by table, or a 30-bit count.
  switch (r.below(3)) {
    case 0: h.push_back(0); break;
    case 1: h.push_back(uint8_t(128 + r.below(128))); break;
    default:
      h.push_back(uint8_t(64 + r.below(64)));
      for (int i = 0; i < 3; ++i) h.push_back(uint8_t(r.below(256)));
      break;
  }
  return h;
}

int64_t random_scanline(Rng& r, const Params& p, int64_t limit) {
  const int64_t J = p.J;
  int64_t S;
  switch (r.below(p.big ? 3 : 5)) {
    case 0: S = J * r.range(1, 20); break;                 // a multiple of J
    case 1: S = J * r.range(1, 20) + r.range(1, J - 1); break;  // ends in a partial block
    case 2: S = 128 * J * r.range(1, 2) + r.range(0, 40 * J); break;  // several intervals
    case 3: S = r.range(1, J - 1); break;                  // shorter than one block
    default: S = r.range(1, 3 * J); break;
  }
  if (p.form == Form::kRaw && !p.big && r.one_in(25)) {
    S = r.pick<int64_t>({20000, 100000, std::numeric_limits<int32_t>::max()});
  }
  S = std::max<int64_t>(1, std::min(S, limit));
  if (p.big) S = std::max<int64_t>(S, J);
  return S;
}

std::string describe_params(const Params& p) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "%s%s n=%d J=%d S=%lld %s %s%s", form_name(p.form),
                p.planes ? (p.planes_per_sample == 4 ? " byte planes (32)" : " byte planes (64)") : "",
                p.n, p.J, (long long)p.S, p.predictive ? "predictive" : "non-predictive",
                p.msb_first ? "msb-first" : "lsb-first", p.big ? " big" : "");
  return buf;
}

// Picks the call's sample limit (in decoded samples it is P * out_pixels) and
// fills in the expected result, output and flag from the decoded samples.
// Returns what kind of limit it chose.
std::string set_limit_and_expected(Rng& r, const Params& p, const std::vector<uint64_t>& samples,
                                   const std::vector<int64_t>& starts, Case& c) {
  const int64_t decoded = int64_t(samples.size());
  const int64_t P = p.planes ? p.planes_per_sample : 1;
  std::string limit_kind;
  int64_t limit;
  switch (r.below(7)) {
    case 0: case 1:
      limit = decoded;
      limit_kind = "exact";
      break;
    case 2: {
      size_t k = size_t(r.below(starts.size()));
      int64_t lo = starts[k], hi = k + 1 < starts.size() ? starts[k + 1] : decoded;
      limit = hi - lo > 1 ? r.range(lo + 1, hi - 1) : lo;
      limit_kind = "inside an interval";
      break;
    }
    case 3:
      limit = starts[size_t(r.below(starts.size()))];
      limit_kind = "on an interval boundary";
      break;
    case 4:
      limit = decoded + r.range(1, 300);
      limit_kind = "larger than the data";
      break;
    case 5:
      limit = r.range(0, decoded);
      limit_kind = "anywhere";
      break;
    default:
      limit = r.one_in(3) && !p.planes ? -r.range(1, 1000) : r.range(0, 3);
      limit_kind = "tiny";
      break;
  }
  c.out_pixels = limit < 0 ? limit : (limit + P - 1) / P;
  if (p.planes && r.coin()) c.out_pixels = limit / P;

  if (p.planes) {
    const int64_t written = std::min(P * c.out_pixels, decoded);
    const int64_t count = written / P;
    c.expected_out.assign(size_t(count * P), 0);
    for (int64_t j = 0; j < P; ++j) {
      for (int64_t s = 0; s < count; ++s) {
        c.expected_out[size_t(s * P + j)] = uint8_t(samples[size_t(j * count + s)]);
      }
    }
    c.expected_result = written;
  } else {
    const int64_t written = std::max<int64_t>(0, std::min(c.out_pixels, decoded));
    const int bpp = p.bytes_per_pixel();
    for (int64_t i = 0; i < written; ++i) {
      const uint64_t v = samples[size_t(i)];
      for (int b = 0; b < bpp; ++b) {
        const int shift = p.msb_first ? 8 * (bpp - 1 - b) : 8 * b;
        c.expected_out.push_back(uint8_t(v >> shift));
      }
    }
    c.expected_result = written * bpp;
  }
  // The flag: an interval found the limit used up exactly.
  const int64_t sample_limit = P * c.out_pixels;
  c.expected_buffer_full =
      std::find(starts.begin(), starts.end(), sample_limit) != starts.end() ? 1 : 0;
  return limit_kind;
}

}  // namespace

Case well_formed_case(uint64_t seed) {
  Rng r(mix(seed, 1));
  Params p;
  p.planes = r.one_in(8);
  p.planes_per_sample = p.planes ? (r.coin() ? 4 : 8) : 1;
  p.big = r.one_in(150);
  switch (r.below(10)) {
    case 0: case 1: case 2: p.form = Form::kRaw; break;
    case 3: case 4: p.form = Form::kShort; break;
    case 5: case 6: p.form = Form::kLong; break;
    default: p.form = Form::kExtended; break;
  }
  p.predictive = r.coin();
  p.msb_first = r.coin();

  int short_width = 0, short_block = 0, short_multiplier = 0;
  const int max_width = p.big ? 16 : 32;
  switch (p.form) {
    case Form::kRaw:
      if (p.planes) {
        p.n = 8;
      } else if (p.big) {
        p.n = int(r.range(1, 16));
      } else {
        // A width argument of 32 selects the byte-plane path: raw plain
        // widths stop at 31 (32 comes through the extended header).
        p.n = r.one_in(6) ? int(r.range(25, 31)) : int(r.range(1, 24));
      }
      p.J = 2 * int(r.range(1, 32));
      p.S = random_scanline(r, p, std::numeric_limits<int32_t>::max());
      break;
    case Form::kShort:
      short_width = int(p.planes ? r.below(2) : r.below(8));
      short_block = int(r.below(8));
      short_multiplier = int(r.below(16));
      p.n = kShortWidths[short_width];
      p.J = kShortBlocks[short_block];
      p.S = int64_t(p.J) * kShortMultipliers[short_multiplier];
      break;
    case Form::kLong:
    case Form::kExtended: {
      const int top = p.planes ? 8 : (p.form == Form::kLong ? 16 : max_width);
      p.n = r.one_in(4) ? int(r.pick<int64_t>({1, 8, 9, 16, 17, 24, 31, 32})) : int(r.range(1, top));
      if (p.n > top) p.n = top;
      p.J = 2 * int(r.range(1, 32));
      p.S = random_scanline(r, p, 16384);
      break;
    }
  }

  WellFormedBuilder builder(seed, r, p);
  int64_t target_samples = r.pick<int64_t>({1, 8, 40, 200, 600, 1500, 3000});
  if (r.one_in(10)) target_samples = r.range(4000, 12000);
  const int64_t target_bytes = kChunkBytes + r.range(-200, 60000);
  builder.build(target_samples, std::max<int64_t>(target_bytes, kChunkBytes + 1));
  const int64_t decoded = int64_t(builder.samples.size());
  const int64_t P = p.planes ? p.planes_per_sample : 1;

  Case c;
  c.seed = seed;
  c.kind = "well-formed";
  c.well_formed = true;
  c.bytes = header_bytes(r, p, short_width, short_block, short_multiplier);
  const std::vector<uint8_t> coded = builder.w_.bytes();
  c.bytes.insert(c.bytes.end(), coded.begin(), coded.end());
  c.in_bytes = int64_t(c.bytes.size());

  // The call's arguments: a header replaces all but the byte-plane choice.
  if (p.form == Form::kRaw) {
    c.options_mask = KAPRO_RAW | (p.msb_first ? KAPRO_MSB_FIRST : 0u) |
                     (p.predictive ? KAPRO_PREDICTIVE : 0u);
    c.bits_per_pixel = p.planes ? 8 * int32_t(P) : p.n;
    c.pixels_per_block = p.J;
    c.pixels_per_scanline = int32_t(p.S);
  } else {
    c.options_mask = uint32_t(r.next()) & ~KAPRO_RAW;
    c.bits_per_pixel = p.planes ? 8 * int32_t(P) : r.pick<int32_t>({0, 1, 8, 12, 16, 24, 31, 33, -7});
    c.pixels_per_block = r.pick<int32_t>({0, 7, 8, 16, 64, 1000, -2});
    c.pixels_per_scanline = r.pick<int32_t>({0, 1, 100, 16384, -1});
  }
  if (r.one_in(4)) {
    // Mask bits other than 4, 5 and 7 are ignored.
    c.options_mask |= uint32_t(r.next()) & ~(KAPRO_RAW | KAPRO_MSB_FIRST | KAPRO_PREDICTIVE);
  }

  const std::vector<int64_t>& starts = builder.interval_starts;
  const std::string limit_kind = set_limit_and_expected(r, p, builder.samples, starts, c);

  char buf[400];
  std::snprintf(buf, sizeof buf,
                "%s, %lld intervals, %lld samples, %lld bytes, out_pixels %lld (%s); "
                "options zero/ros/ext2/fs/split/plain %d/%d/%d/%d/%d/%d",
                describe_params(p).c_str(), (long long)starts.size(), (long long)decoded,
                (long long)c.bytes.size(), (long long)c.out_pixels, limit_kind.c_str(),
                builder.options_used[0], builder.options_used[1], builder.options_used[2],
                builder.options_used[3], builder.options_used[4], builder.options_used[5]);
  c.description = buf;
  return c;
}

Case mutated_case(uint64_t seed) {
  // Mutants start from other streams than the well-formed cases of equal seed.
  Case c = well_formed_case(seed + 1000000007ull);
  c.seed = seed;
  Rng r(mix(seed, 2));
  c.well_formed = false;
  c.expected_out.clear();
  std::string what;
  const int mutations = int(r.range(1, 2));
  for (int m = 0; m < mutations; ++m) {
    std::vector<uint8_t>& b = c.bytes;
    switch (r.below(9)) {
      case 0: case 1: {  // bit flips, anywhere, near the start or near a stage's end
        const int flips = int(r.range(1, 4));
        for (int i = 0; i < flips && !b.empty(); ++i) {
          size_t at;
          if (b.size() > size_t(kChunkBytes) && r.coin()) {
            at = size_t(kChunkBytes) - 1 - size_t(r.below(600));
          } else if (r.coin()) {
            at = size_t(r.below(b.size()));
          } else {
            at = size_t(r.below(std::min<size_t>(b.size(), 12)));
          }
          b[at] ^= uint8_t(1u << r.below(8));
        }
        what += "bit flips; ";
        break;
      }
      case 2: case 3:  // truncation
        b.resize(size_t(r.below(b.size() + 1)));
        what += "truncated; ";
        break;
      case 4: {  // appended random bytes
        const int extra = int(r.range(1, 16));
        for (int i = 0; i < extra; ++i) b.push_back(uint8_t(r.below(256)));
        what += "appended bytes; ";
        break;
      }
      case 5: {  // trailing zero bytes
        const int extra = int(r.range(1, 8));
        b.insert(b.end(), size_t(extra), 0);
        what += "trailing zero bytes; ";
        break;
      }
      case 6:  // another byte order, mode or header choice in the mask
        c.options_mask ^= r.pick<uint32_t>({KAPRO_RAW, KAPRO_PREDICTIVE, KAPRO_MSB_FIRST});
        what += "mask bit flipped; ";
        break;
      case 7:  // other coding parameters
        switch (r.below(3)) {
          case 0: c.bits_per_pixel = int32_t(r.range(-1, 34)); break;
          case 1: c.pixels_per_block = int32_t(r.range(-2, 66)); break;
          default: c.pixels_per_scanline = int32_t(r.range(-1, 3 * 64)); break;
        }
        what += "parameters changed; ";
        break;
      default:  // another sample limit
        if (r.one_in(8)) {
          c.out_pixels = std::numeric_limits<int64_t>::min() + r.range(0, 100);
        } else {
          c.out_pixels = r.one_in(5) ? -r.range(1, 5) : r.range(0, 2 * std::max<int64_t>(c.out_pixels, 0) + 2);
        }
        what += "out_pixels changed; ";
        break;
    }
    c.in_bytes = int64_t(c.bytes.size());
  }
  if (r.one_in(40)) {
    c.in_bytes = -r.range(1, 3);
    what += "negative in_bytes; ";
  }
  c.kind = "mutant";
  c.description = what + "of " + c.description;
  return c;
}

Case garbage_case(uint64_t seed) {
  Rng r(mix(seed, 3));
  Case c;
  c.seed = seed;
  c.kind = "garbage";

  // Random bytes, with some structure now and then.
  const size_t length = size_t(r.one_in(10) ? r.below(4) : r.below(r.coin() ? 64 : 400));
  const int style = int(r.below(6));
  for (size_t i = 0; i < length; ++i) {
    uint8_t v;
    switch (style) {
      case 0: v = 0; break;
      case 1: v = 0xFF; break;
      case 2: v = r.one_in(8) ? uint8_t(r.below(256)) : 0; break;
      case 3: v = r.one_in(8) ? uint8_t(r.below(256)) : 0xFF; break;
      default: v = uint8_t(r.below(256)); break;
    }
    c.bytes.push_back(v);
  }
  if (!c.bytes.empty() && r.one_in(3)) {
    // A plausible header start: short, long or extended form.
    c.bytes[0] = uint8_t(r.pick<int>({0x80, 0xC0, 0xD8, 0x40, 0x66, 0x20, 0x30, 0x3F}) | r.below(4));
  }
  c.in_bytes = int64_t(c.bytes.size());
  if (r.one_in(30)) c.in_bytes = -r.range(1, 1000);

  c.options_mask = uint32_t(r.next());
  if (r.below(5) < 3) c.options_mask |= KAPRO_RAW;
  c.bits_per_pixel = r.one_in(3) ? r.pick<int32_t>({-1, 0, 31, 32, 33, 40, 64, 64, 32,
                                                     std::numeric_limits<int32_t>::min(),
                                                     std::numeric_limits<int32_t>::max()})
                                 : int32_t(r.range(1, 32));
  c.pixels_per_block = r.one_in(3) ? r.pick<int32_t>({-2, -1, 0, 1, 3, 63, 65, 66, 128,
                                                       std::numeric_limits<int32_t>::max(),
                                                       std::numeric_limits<int32_t>::min()})
                                   : 2 * int32_t(r.range(1, 32));
  c.pixels_per_scanline = r.one_in(3) ? r.pick<int32_t>({-5, 0, 1, 2, 3, 1000, 16383, 16384, 100000,
                                                         std::numeric_limits<int32_t>::max(),
                                                         std::numeric_limits<int32_t>::min()})
                                      : int32_t(r.range(1, 200));

  const bool planes = c.bits_per_pixel == 32 || c.bits_per_pixel == 64;
  const int64_t P = planes ? c.bits_per_pixel / 8 : 1;
  switch (r.below(8)) {
    case 0:
      c.out_pixels = r.coin() ? -r.range(1, 3) : std::numeric_limits<int64_t>::min() + r.range(0, 3);
      break;
    case 1: c.out_pixels = 0; break;
    case 2:
      // Absurd limits: an overflowing scratch size for byte planes, no limit
      // at all otherwise (kept to small inputs, whose output stays small).
      if (planes) {
        c.out_pixels = r.coin() ? kInt64Max : kInt64Max / P + r.range(1, 1000);
      } else if (c.bytes.size() <= 64) {
        c.out_pixels = kInt64Max;
      } else {
        c.out_pixels = 1 << 16;
      }
      break;
    default: c.out_pixels = r.range(1, 5000); break;
  }

  char buf[200];
  std::snprintf(buf, sizeof buf, "mask 0x%x n=%d J=%d S=%d, %zu bytes (in_bytes %lld), out_pixels %lld",
                c.options_mask, c.bits_per_pixel, c.pixels_per_block, c.pixels_per_scanline,
                c.bytes.size(), (long long)c.in_bytes, (long long)c.out_pixels);
  c.description = buf;
  return c;
}

Case signal_case(uint64_t seed, const signal_encoder& encoder) {
  Rng r(mix(seed, 5));
  Case c;
  c.seed = seed;
  c.kind = "signal";
  const int n = r.one_in(5) ? int(r.range(1, 16)) : int(r.pick<int64_t>({8, 11, 12, 16}));
  const int J = r.one_in(5) ? 2 * int(r.range(1, 32)) : int(r.pick<int64_t>({16, 32}));
  const int64_t S = r.one_in(3) ? r.range(1, 3000) : J * r.range(1, 300);
  const int64_t count = r.one_in(8) ? r.range(8000, 40000) : r.range(1, 6000);
  const bool predictive = !r.one_in(6), msb = r.coin();
  const int64_t xmax = (int64_t(1) << n) - 1;
  const int bytes = n <= 8 ? 1 : 2;

  std::vector<uint8_t> raw(size_t(count * bytes));
  int64_t x = r.range(0, xmax), left = 0;
  int mode = 0;
  int64_t step = 1;
  for (int64_t i = 0; i < count; ++i) {
    if (left-- <= 0) {
      left = r.range(1, 600);
      mode = int(r.below(6));
      step = r.pick<int64_t>({1, 2, 3, 8, 40, std::max<int64_t>(1, xmax / 64)});
      if (mode == 4) x = r.coin() ? 0 : xmax;  // a dark or a saturated stretch
    }
    switch (mode) {
      case 0: case 1: x += r.range(-step, step); break;    // near one level
      case 2: x += r.range(-step, 2 * step); break;         // drifting
      case 3: break;                                        // flat
      case 4: x += r.range(-step, step) / 2; break;         // at an end of the range
      default: x = r.range(0, xmax); break;                 // noise
    }
    x = std::max<int64_t>(0, std::min(x, xmax));
    for (int b = 0; b < bytes; ++b) raw[size_t(i * bytes + b)] = uint8_t(uint64_t(x) >> (8 * (msb ? bytes - 1 - b : b)));
  }

  const uint32_t mask = (predictive ? KAPRO_PREDICTIVE : 0u) | (msb ? KAPRO_MSB_FIRST : 0u);
  const int64_t bound = encoder.bound(mask, n, J, int32_t(S), count);
  c.bytes.resize(size_t(bound));
  const int64_t coded = encoder.compress(mask, n, J, int32_t(S), raw.data(), count, c.bytes.data(), bound);
  if (coded < 0) fail("the encoder refused a signal", seed);
  c.bytes.resize(size_t(coded));
  c.in_bytes = coded;
  // The call's parameters give way to the header's.
  c.options_mask = 0;
  c.bits_per_pixel = n;
  c.pixels_per_block = J;
  c.pixels_per_scanline = int32_t(S);
  c.out_pixels = count;
  c.description = "n " + std::to_string(n) + ", J " + std::to_string(J) + ", S " + std::to_string(S) + ", " +
                  std::to_string(count) + " samples, " + (predictive ? "predictive" : "plain") +
                  (msb ? ", msb first" : ", lsb first");

  if (r.one_in(3)) {
    // Flipped bits in the coded blocks: corrupt values, runs and options.
    const int flips = int(r.range(1, 3));
    for (int i = 0; i < flips && coded > 8; ++i)
      c.bytes[size_t(r.range(8, coded - 1))] ^= uint8_t(1u << r.below(8));
    c.description += ", bits flipped";
  } else if (r.one_in(4)) {
    c.out_pixels = r.range(0, count + 200);
    c.description += ", out_pixels " + std::to_string(c.out_pixels);
  } else {
    c.well_formed = true;
    c.expected_result = count * bytes;
    c.expected_out = raw;
  }
  return c;
}

Case stage_boundary_case(uint64_t seed) {
  Rng r(mix(seed, 4));
  Params p;
  p.n = 8;
  p.J = 2 * int(r.range(1, 32));
  p.S = int64_t(p.J) * r.pick<int64_t>({1, 2, 4, 8});  // a scanline is 1, 2, 4 or 8 blocks
  p.predictive = r.coin();
  p.msb_first = r.coin();
  p.form = r.below(3) == 0 ? Form::kExtended : Form::kRaw;

  // The random tail, coded as usual.
  WellFormedBuilder tail(seed, r, p);
  tail.build(r.pick<int64_t>({8, 40, 200, 1000, 3000}), 0);
  const std::vector<uint8_t> tail_bytes = tail.w_.bytes();

  // The prefix: groups of 8 no-compression blocks, 3 + 8 J bytes each, so
  // that the tail starts on a byte and on a scanline; sized so that the end
  // of the first stage falls in the tail.  In predictive mode each interval
  // is its reference sample and mapped values 0, so all its samples equal it.
  BitWriter group;
  std::vector<uint64_t> group_samples;
  std::vector<int64_t> group_starts;
  for (int b = 0; b < 8; ++b) {
    const bool interval_start = (int64_t(b) * p.J) % p.S == 0;
    if (interval_start) group_starts.push_back(int64_t(group_samples.size()));
    const uint64_t reference = r.below(256);
    group.bits(7, 3);
    for (int i = 0; i < p.J; ++i) {
      if (p.predictive) {
        group.bits(interval_start && i == 0 ? reference : 0, 8);
        group_samples.push_back(interval_start ? reference : group_samples.back());
      } else {
        const uint64_t v = r.below(256);
        group.bits(v, 8);
        group_samples.push_back(v);
      }
    }
  }
  const std::vector<uint8_t> group_bytes = group.bytes();
  const int64_t reach = std::min<int64_t>(int64_t(tail_bytes.size()) - 1, 3000);
  const int64_t prefix_target = kChunkBytes - r.range(std::min<int64_t>(0, reach), std::max<int64_t>(0, reach));
  const int64_t groups = prefix_target / int64_t(group_bytes.size());

  std::vector<uint64_t> samples;
  std::vector<int64_t> starts;
  std::vector<uint8_t> coded;
  coded.reserve(size_t(groups) * group_bytes.size() + tail_bytes.size());
  for (int64_t g = 0; g < groups; ++g) {
    for (int64_t start : group_starts) starts.push_back(int64_t(samples.size()) + start);
    samples.insert(samples.end(), group_samples.begin(), group_samples.end());
    coded.insert(coded.end(), group_bytes.begin(), group_bytes.end());
  }
  for (int64_t start : tail.interval_starts) starts.push_back(int64_t(samples.size()) + start);
  samples.insert(samples.end(), tail.samples.begin(), tail.samples.end());
  coded.insert(coded.end(), tail_bytes.begin(), tail_bytes.end());

  Case c;
  c.seed = seed;
  c.kind = "stage boundary";
  c.well_formed = true;
  c.bytes = header_bytes(r, p, 0, 0, 0);
  const size_t header_length = c.bytes.size();
  c.bytes.insert(c.bytes.end(), coded.begin(), coded.end());
  c.options_mask = p.form == Form::kRaw ? KAPRO_RAW : 0u;
  c.options_mask |= (p.msb_first ? KAPRO_MSB_FIRST : 0u) | (p.predictive ? KAPRO_PREDICTIVE : 0u);
  c.bits_per_pixel = 8;
  c.pixels_per_block = p.J;
  c.pixels_per_scanline = int32_t(p.S);
  const std::string limit_kind = set_limit_and_expected(r, p, samples, starts, c);

  // Half of them broken near the end of the first stage: bits flipped, a
  // stretch of zero bits (a long FS codeword across the boundary), a stretch
  // of one bits, or the input cut there.
  std::string what;
  if (r.coin()) {
    c.well_formed = false;
    c.expected_out.clear();
    std::vector<uint8_t>& b = c.bytes;
    const int64_t boundary = int64_t(header_length) + kChunkBytes;
    auto clip = [&b](int64_t at) { return size_t(std::max<int64_t>(0, std::min<int64_t>(at, int64_t(b.size())))); };
    switch (r.below(4)) {
      case 0:
        for (int i = int(r.range(1, 6)); i > 0; --i) {
          const size_t at = clip(boundary - r.range(-64, 700));
          if (at < b.size()) b[at] ^= uint8_t(1u << r.below(8));
        }
        what = "bit flips near the stage end; ";
        break;
      case 1: {
        const size_t from = clip(boundary - r.range(1, 400)), to = clip(boundary + r.range(0, 300));
        std::fill(b.begin() + long(from), b.begin() + long(to), uint8_t(0));
        what = "zero bytes across the stage end; ";
        break;
      }
      case 2: {
        const size_t from = clip(boundary - r.range(1, 200)), to = clip(boundary + r.range(0, 100));
        std::fill(b.begin() + long(from), b.begin() + long(to), uint8_t(0xFF));
        what = "one bits across the stage end; ";
        break;
      }
      default:
        b.resize(clip(boundary + r.range(-100, 100)));
        what = "cut near the stage end; ";
        break;
    }
  }
  c.in_bytes = int64_t(c.bytes.size());

  char buf[300];
  std::snprintf(buf, sizeof buf, "%s%s, %lld prefix groups, %lld samples, %lld bytes, out_pixels %lld (%s)",
                what.c_str(), describe_params(p).c_str(), (long long)groups, (long long)samples.size(),
                (long long)c.bytes.size(), (long long)c.out_pixels, limit_kind.c_str());
  c.description = buf;
  return c;
}

int64_t output_capacity_bytes(const Case& c) {
  auto times = [&c](int64_t bytes) {
    if (c.out_pixels <= 0) return int64_t(0);
    return c.out_pixels > kInt64Max / bytes ? kInt64Max : bytes * c.out_pixels;
  };
  if (c.bits_per_pixel == 32 || c.bits_per_pixel == 64) return times(c.bits_per_pixel / 8);
  int width = c.bits_per_pixel;
  if (!(c.options_mask & KAPRO_RAW)) {
    // The width of the header; too short a header decodes nothing.
    const int64_t have = std::min<int64_t>(std::max<int64_t>(c.in_bytes, 0), int64_t(c.bytes.size()));
    uint32_t w = (have > 0 ? uint32_t(c.bytes[0]) << 8 : 0) | (have > 1 ? c.bytes[1] : 0);
    uint32_t t = (w << 16) | (have > 2 ? uint32_t(c.bytes[2]) << 8 : 0) | (have > 3 ? c.bytes[3] : 0);
    if (w & 0x8000u) {
      width = kShortWidths[(w >> 9) & 7];
    } else if (w & 0x4000u) {
      width = int((t >> 22) & 15) + 1;
    } else if (w & 0x2000u) {
      width = int((t >> 19) & 63) + 1;
    } else {
      width = 8;
    }
  }
  return times(width <= 8 ? 1 : width <= 16 ? 2 : 4);
}

std::vector<uint64_t> case_seeds(uint64_t count) {
  auto number = [](const char* name, uint64_t fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : fallback;
  };
  if (std::getenv("DALMER_SEED") != nullptr) return {number("DALMER_SEED", 1)};
  std::vector<uint64_t> seeds;
  for (uint64_t i = 1; i <= number("DALMER_CASES", count); ++i) seeds.push_back(i);
  return seeds;
}

}  // namespace dalmer_gen
