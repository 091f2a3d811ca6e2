// reference_encoder.cpp - see reference_encoder.h.
#include "support/reference_encoder.h"

#include <algorithm>

namespace dalmer_model {
namespace {

// Turns samples into a raw coded bit stream, choosing each block's cheapest coding. encode_raw
// cuts the samples into intervals padded to whole blocks, and Coder::interval maps each one and
// sorts its blocks: zero blocks gather into a pending run for zero_run, the others go to block.
// Everything is appended to one shared Bits, so call order is stream order.
class Bits {
 public:
  void put(uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) bits_.push_back((value >> i) & 1);
  }
  void fs(uint64_t m) {
    for (uint64_t i = 0; i < m; ++i) bits_.push_back(0);
    bits_.push_back(1);
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out((bits_.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits_.size(); ++i)
      if (bits_[i]) out[i / 8] |= uint8_t(0x80 >> (i % 8));
    return out;
  }

 private:
  std::vector<bool> bits_;
};

// Folds the signed prediction error into one unsigned value. With p = 2 and xmax = 15, theta is 2:
// x = 3 gives 2, x = 1 gives 1, and x = 5, beyond theta, gives 2 + 3 = 5.
uint64_t mapped(uint64_t x, uint64_t p, uint64_t xmax) {
  const int64_t delta = int64_t(x) - int64_t(p);
  const int64_t theta = int64_t(std::min(p, xmax - p));
  const int64_t magnitude = delta < 0 ? -delta : delta;
  if (magnitude > theta) return uint64_t(theta + magnitude);
  return uint64_t(delta < 0 ? 2 * magnitude - 1 : 2 * magnitude);
}

// Numbers pairs along diagonals of equal sum: (0,0), (1,0), (0,1) give 0, 1, 2. Sums up to 7 end
// at code 35.
uint64_t gamma(uint64_t a, uint64_t b) { return (a + b) * (a + b + 1) / 2 + b; }

struct Coder {
  int n, J, id, max_k;
  bool predictive;
  Bits out;

  // One block that is not all zero: its values (J, or J - 1 after the
  // reference sample).
  void block(const std::vector<uint64_t>& v, bool with_reference, uint64_t reference) {
    const uint64_t m = v.size();
    // Second extension's pairs: (0, first value) after the reference.
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    size_t i = 0;
    // J is even, so the J - 1 values after a reference are odd in number; the leading 0 completes
    // J / 2 pairs.
    if (with_reference) pairs.push_back({0, v[i++]});
    for (; i + 1 < v.size(); i += 2) pairs.push_back({v[i], v[i + 1]});
    // Starts at 1 for the selector bit. The ID and reference cost the same in every option, so no
    // total includes them.
    uint64_t ext2 = 1;
    bool fits = true;
    for (auto [a, b] : pairs) {
      fits = fits && a + b <= 7;
      ext2 += gamma(a, b) + 1;
    }
    int k = 0;
    uint64_t split = UINT64_MAX;
    for (int kk = 0; kk <= max_k; ++kk) {
      uint64_t c = m + m * uint64_t(kk);
      for (uint64_t x : v) c += x >> kk;
      if (c < split) {
        split = c;
        k = kk;
      }
    }
    const uint64_t plain = m * uint64_t(n);
    // fits must hold too: with wide samples the ext2 sum can wrap and look cheap.
    if (fits && ext2 <= split && ext2 <= plain) {
      out.put(0, id);
      out.put(1, 1);
      if (with_reference) out.put(reference, n);
      for (auto [a, b] : pairs) out.fs(gamma(a, b));
    } else if (plain < split) {
      out.put((1u << id) - 1, id);
      if (with_reference) out.put(reference, n);
      for (uint64_t x : v) out.put(x, n);
    } else {
      // k = 0 gives ID 1, the plain fundamental sequence, and the low-bits loop then writes
      // nothing.
      out.put(uint64_t(k + 1), id);
      if (with_reference) out.put(reference, n);
      for (uint64_t x : v) out.fs(x >> k);
      for (uint64_t x : v) out.put(x & ((uint64_t(1) << k) - 1), k);
    }
  }

  // Zero blocks first..last of an interval of `blocks` blocks.
  void zero_run(int first, int last, int blocks, bool with_reference, uint64_t reference) {
    const int run = last - first + 1;
    if (run == 1 && with_reference && J == 2) {
      // Its one value is cheaper as a 1-bit FS codeword.
      out.put(1, id);
      out.put(reference, n);
      out.fs(0);
      return;
    }
    const int segment_end = std::min((first / 64 + 1) * 64, blocks);
    const bool reaches_end = last + 1 == segment_end;
    out.put(0, id);
    out.put(0, 1);
    if (with_reference) out.put(reference, n);
    // Code 4 is reserved for a run reaching the segment's end, so runs of 1 to 4 write 0 to 3, and
    // a run of 5 stopping short writes 5.
    out.fs(run <= 4 ? uint64_t(run - 1) : reaches_end ? 4 : uint64_t(run));
  }

  // An interval's samples x (its whole blocks, filler included).
  void interval(const std::vector<uint64_t>& x) {
    const int blocks = int(x.size()) / J;
    const uint64_t xmax = (uint64_t(1) << n) - 1;
    int run_first = -1;
    bool run_reference = false;
    for (int b = 0; b < blocks; ++b) {
      const bool with_reference = predictive && b == 0;
      std::vector<uint64_t> v;
      for (int i = with_reference ? 1 : 0; i < J; ++i) {
        const size_t at = size_t(b * J + i);
        v.push_back(predictive ? mapped(x[at], x[at - 1], xmax) : x[at]);
      }
      const bool zero = std::all_of(v.begin(), v.end(), [](uint64_t e) { return e == 0; });
      if (zero) {
        if (run_first < 0) {
          run_first = b;
          run_reference = with_reference;
        }
        // Flushing here keeps a run inside its segment and leaves none pending after the last
        // block.
        if ((b + 1) % 64 == 0 || b + 1 == blocks) {
          zero_run(run_first, b, blocks, run_reference, x[0]);
          run_first = -1;
        }
        continue;
      }
      if (run_first >= 0) {
        zero_run(run_first, b - 1, blocks, run_reference, x[0]);
        run_first = -1;
      }
      block(v, with_reference, x[0]);
    }
  }
};

}  // namespace

std::vector<uint8_t> encode_raw(bool predictive, int bits, int J, int scanline,
                                const std::vector<uint32_t>& samples) {
  Coder c{bits, J, bits <= 8 ? 3 : bits <= 16 ? 4 : 5, 0, predictive, {}};
  // ID 0 and the all-ones ID are taken, so k + 1 stops at 2^id - 2: 8-bit samples allow k up to 5.
  c.max_k = std::min((1 << c.id) - 3, bits - 1);
  const int64_t total = int64_t(samples.size());
  const int64_t reference = std::min<int64_t>(128 * int64_t(J), scanline);
  int64_t pos = 0;
  while (pos < total) {
    for (int64_t left = scanline; left > 0 && pos < total;) {
      const int64_t length = std::min(left, reference);
      left -= length;
      // The interval's blocks, filled up with samples that map to 0.
      std::vector<uint64_t> x;
      // With J = 8, a 476-sample interval fills 60 blocks, 480 slots.
      for (int64_t i = 0; i < (length + J - 1) / J * J; ++i) {
        if (pos + i < total && i < length)
          x.push_back(samples[size_t(pos + i)]);
        else
          x.push_back(predictive ? x.back() : 0);
      }
      c.interval(x);
      pos += length;
    }
  }
  return c.out.bytes();
}

}  // namespace dalmer_model
