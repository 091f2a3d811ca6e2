// coding.cpp - parameter checks and trial compressions.
#include "coding.h"

#include <dalmer.h>

#include <algorithm>
#include <vector>

#include "buffer.h"
#include "interval_layout.h"

namespace kapro_cli {

namespace {

// Checks whether coding parameters can be coded and give back the exact sample count, and picks
// free ones by compressing slices of the input with each candidate and keeping the smallest total.
// The checks return their reason as text, empty when there is none. They compare coded samples,
// not input samples, with the limit below, so byte planes reach it sooner. The search settles
// width and byte order first, then block size and mode for that width. It writes its choice into
// the caller's Coding, which keeps its values when no trial succeeds.
constexpr int64_t kMaxDeclared = (int64_t(1) << 30) - 1;

// Hands out pointers into the caller's memory without copying or checking the range, so that
// memory must outlive the object and trial_size must stay within it.
class MemorySlices : public SliceReader {
 public:
  explicit MemorySlices(const uint8_t* data) : data_(data) {}
  const uint8_t* slice(int64_t offset, int64_t) override { return data_ + offset; }

 private:
  const uint8_t* data_;
};

// The bytes that compressing the slices of the samples would take with c.
int64_t trial_size(const Coding& c, SliceReader& data, int64_t bytes, Buffer& out) {
  const int b = c.sample_bytes();
  const int64_t count = bytes / b;
  // Up to 8 slices of 64 Ki samples (whole scanlines where they are shorter),
  // evenly spread and starting on a scanline.
  const int64_t per_slice = std::min<int64_t>(
      int64_t(1) << 20, std::max<int64_t>(c.scanline, (int64_t(1) << 16) / c.scanline * c.scanline));
  // 1,000,000 samples with a scanline of 2048 give a per_slice of 65536; 15 would fit, so 8 are
  // taken. An input shorter than per_slice is tried whole, as one slice.
  const int64_t slices = std::min<int64_t>(8, std::max<int64_t>(1, count / per_slice));
  const int64_t length = std::min(count, per_slice);
  int64_t total = 0;
  for (int64_t i = 0; i < slices; ++i) {
    // In that example the step is 934464 / 7 = 133494, and slice 1 moves back to 133120, the start
    // of scanline 65. Moving back cannot push the end of a slice past count.
    int64_t first = slices > 1 ? (count - length) / (slices - 1) * i : 0;
    if (first / c.scanline * c.scanline + length <= count) first = first / c.scanline * c.scanline;
    const int64_t bound = kapro_compress_bound(c.mask(), c.bits, c.block, int32_t(c.scanline), length);
    // INT64_MAX marks a failed trial. choose_parameters takes only sizes below its best, which
    // starts at INT64_MAX, so a candidate that fails is never picked.
    if (bound < 0 || !out.resize(bound)) return INT64_MAX;
    const uint8_t* samples = data.slice(first * b, length * b);
    if (samples == nullptr) return INT64_MAX;
    const int64_t r = kapro_compress_memory(c.mask(), c.bits, c.block, int32_t(c.scanline),
                                            samples, length, out.data(), bound);
    if (r < 0) return INT64_MAX;  // e.g. a sample too wide for the width tried
    total += r;
  }
  return total;
}

}  // namespace

uint32_t Coding::mask() const {
  return (msb_first ? KAPRO_MSB_FIRST : 0u) | (predictive ? KAPRO_PREDICTIVE : 0u) |
         (raw ? KAPRO_RAW : 0u);
}

int Coding::sample_bytes() const {
  // Planes come first because the line below would give 64 bits 4 bytes, not 8. There, 12 bits
  // take 2 bytes and 20 bits take 4.
  if (planes()) return bits / 8;
  return bits <= 8 ? 1 : bits <= 16 ? 2 : 4;
}

std::string Coding::describe() const {
  return std::to_string(bits) + " bits" + (planes() ? " (byte planes)" : "") + ", block " +
         std::to_string(block) + ", scanline " + std::to_string(scanline) + ", " +
         (predictive ? "predictive" : "entropy coding only") +
         (sample_bytes() > 1 && !planes() ? (msb_first ? ", msb first" : ", lsb first") : "") +
         (raw ? ", raw" : "");
}

std::string coding_problem(const Coding& c) {
  if (!((c.bits >= 1 && c.bits <= 31) || c.planes()))
    return "--bits must be from 1 to 31, or 32 or 64 (byte planes), not " + std::to_string(c.bits);
  if (c.block % 2 != 0 || c.block < 2 || c.block > 64)
    return "--block must be even, from 2 to 64, not " + std::to_string(c.block);
  if (c.scanline < 1 || c.scanline > INT32_MAX)
    return "--scanline must be from 1 to " + std::to_string(INT32_MAX);
  if (!c.raw && c.scanline > 16384)
    return "a scanline of " + std::to_string(c.scanline) +
           " needs --raw: a stream header states at most 16384";
  return std::string();
}

std::string exactness_problem(const Coding& c, int64_t count) {
  // 2^28 samples of 32 bits are 4 planes each, so 2^30 coded samples: one more than kMaxDeclared,
  // and refused unless raw.
  const int64_t coded = c.coded(count);
  if (c.raw || coded <= kMaxDeclared) return std::string();
  const std::string n = std::to_string(count);
  const std::string ways = "; compress with --raw (and decode with --raw and --samples " + n +
                           "), or in smaller parts";
  if (c.planes())
    return "its " + n + " samples of " + std::to_string(c.bits) + " bits are " +
           std::to_string(coded) + " byte-plane samples, more than a stream header can count (" +
           std::to_string(kMaxDeclared) + "), and byte planes decode only with their exact count" +
           ways;
  const int64_t held = samples_held(coded, c.scanline, c.block);
  if (held == coded) return std::string();  // the data ends with an interval: no filler
  return "its " + n + " samples are more than a stream header can count (" +
         std::to_string(kMaxDeclared) + ") and would decode with " + std::to_string(held - coded) +
         " samples of filler after them (the end of their last reference interval); use a "
         "--scanline that divides " + n + ways;
}

bool count_declared(const Coding& c, int64_t count) {
  return !c.raw && c.coded(count) <= kMaxDeclared;
}

bool raw_needs_count(const Coding& c, int64_t count) {
  const int64_t coded = c.coded(count);
  const int64_t held = samples_held(coded, c.scanline, c.block);
  if (!c.planes()) return held != coded;
  // With p planes, several input counts can end at the same held. If the fewest coded samples for
  // a held of 1024 are 1009 and p is 4, the count may be 253 to 256, so it must be given; were
  // they 1021, both ends would be 256 and it is certain.
  const int p = c.bits / 8;
  return (fewest_coded(held, c.scanline, c.block) + p - 1) / p != held / p;
}

void choose_parameters(Coding& c, const Choice& free, const uint8_t* data, int64_t bytes) {
  MemorySlices slices(data);
  choose_parameters(c, free, slices, bytes);
}

void choose_parameters(Coding& c, const Choice& free, SliceReader& data, int64_t bytes) {
  Buffer out;
  if (free.width) {
    std::vector<Coding> tries;
    Coding t = c;
    t.bits = 8;
    tries.push_back(t);
    // An odd number of bytes cannot be 16-bit samples, so only 8 bits is tried. It also comes
    // first in the list, and so wins a tie.
    if (bytes % 2 == 0) {
      t.bits = 16;
      for (bool msb : {true, false}) {
        t.msb_first = msb;
        if (free.order || msb == c.msb_first) tries.push_back(t);
      }
    }
    int64_t best = INT64_MAX;
    for (const Coding& x : tries) {
      const int64_t size = trial_size(x, data, bytes, out);
      if (size < best) {
        best = size;
        c = x;
      }
    }
  }
  if (!free.block && !free.mode) return;
  std::vector<int> blocks;
  if (free.block) {
    blocks.push_back(16);  // first, so that it wins a tie
    for (int j = 2; j <= 64; j += 2)
      if (j != 16) blocks.push_back(j);
  } else {
    blocks.push_back(c.block);
  }
  std::vector<bool> modes;
  // The mode that came in is tried first, so the other one must be strictly smaller to replace it.
  modes.push_back(c.predictive);
  if (free.mode) modes.push_back(!c.predictive);
  // Each trial starts from the width and byte order settled above, whatever c has become since.
  // With block and mode both free that is 32 * 2 = 64 trials.
  const Coding start = c;
  int64_t best = INT64_MAX;
  for (int j : blocks) {
    for (bool predictive : modes) {
      Coding t = start;
      t.block = j;
      t.predictive = predictive;
      // A free scanline stays at 128 blocks: 2048 samples for a block of 16, and 8192 for 64,
      // within what a stream header can state.
      if (free.scanline) t.scanline = int64_t(128) * j;
      const int64_t size = trial_size(t, data, bytes, out);
      if (size < best) {
        best = size;
        c = t;
      }
    }
  }
}

}  // namespace kapro_cli
