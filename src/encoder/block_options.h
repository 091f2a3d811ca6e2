// block_options.h - choosing and writing the coding option of one block.
//
// A block reaches these functions as its m mapped values (or samples): J of
// them, or J - 1 in the first block of a predictive interval, whose slot 0
// holds the reference sample.  Zero blocks never come here; the interval
// coder gathers them into zero-block runs.
//
// Costs are counted without the option ID, which every option pays alike:
//   second extension   1 (selector) + sum over the J/2 pairs of gamma + 1,
//                      where gamma = (a + b)(a + b + 1)/2 + b; only when every
//                      pair sums to 7 or less (the decoder's code table ends
//                      there).  In the first block of a predictive interval
//                      the first pair is (0, value 1).
//   split k (k = 0 is the fundamental sequence)
//                      m + m*k + sum of (value >> k)
//   no compression     m * n
// The cheapest wins; ties go to the option listed first, and among split
// options to the smaller k.
#ifndef DALMER_ENCODER_BLOCK_OPTIONS_H
#define DALMER_ENCODER_BLOCK_OPTIONS_H

#include <cstdint>

#include "bit_writer.h"
#include "encoder_params.h"

namespace dalmer {
namespace enc {

enum class option_kind { second_extension, split, no_compression };

struct block_choice {
  option_kind kind;
  int k;           // split parameter; 0 is the fundamental sequence
  uint64_t bits;   // cost without the option ID
};

// Second-extension cost, or UINT64_MAX when a pair sums to more than 7.
inline uint64_t second_extension_cost(const uint32_t* v, int m, bool with_reference) {
  uint64_t cost = 1;
  int i = 0;
  if (with_reference) {
    const uint32_t b = v[0];
    if (b > 7) return UINT64_MAX;
    cost += b * (b + 1) / 2 + b + 1;
    i = 1;
  }
  for (; i + 1 < m; i += 2) {
    const uint32_t a = v[i], b = v[i + 1];
    const uint32_t s = a + b;
    if (a > 7 || s > 7) return UINT64_MAX;
    cost += s * (s + 1) / 2 + b + 1;
  }
  return cost;
}

// Sums of (value >> k) for up to four split parameters in one pass; unused
// entries of k must be valid shifts (below 32).
inline void split_high_sums(const uint32_t* v, int m, const int (&k)[4], uint64_t (&sum)[4]) {
  uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  for (int i = 0; i < m; ++i) {
    s0 += v[i] >> k[0];
    s1 += v[i] >> k[1];
    s2 += v[i] >> k[2];
    s3 += v[i] >> k[3];
  }
  sum[0] = s0;
  sum[1] = s1;
  sum[2] = s2;
  sum[3] = s3;
}

// sum is the sum of the m values, which is not 0.
//
// Split costs lie between lower(k) = m + m*k + max(0, (sum >> k) - m) and
// upper(k) = m + m*k + (sum >> k): every value loses less than one unit to
// the shift.  Both bounds are convex in k (the halving gains less and less,
// the low bits cost m more every step), so the smallest upper bound is found
// by walking from an estimate, and the k whose lower bound reaches the best
// known cost, the only ones that can win, form a run around it.  Those get
// an exact count, several in one pass over the values.
inline block_choice choose_option(const uint32_t* v, int m, bool with_reference,
                                  uint64_t sum, const encoder_params& p) {
  const uint64_t mm = uint64_t(m);
  const uint64_t no_compression = mm * uint64_t(p.bits);
  const int pairs = (m + (with_reference ? 1 : 0)) / 2;

  uint64_t ext2 = UINT64_MAX;
  if (sum <= 7u * uint64_t(pairs)) ext2 = second_extension_cost(v, m, with_reference);

  const auto upper = [&](int k) { return mm * uint64_t(k + 1) + (sum >> k); };
  const auto lower = [&](int k) {
    const uint64_t shifted = sum >> k;
    return mm * uint64_t(k + 1) + (shifted > mm ? shifted - mm : 0);
  };
  // upper(k + 1) < upper(k) while sum >> k is above about 2m.
  const int max_k = p.max_k;
  int k0 = (63 - __builtin_clzll(sum)) - (63 - __builtin_clzll(2 * mm));
  k0 = k0 < 0 ? 0 : k0 > max_k ? max_k : k0;
  while (k0 < max_k && upper(k0 + 1) < upper(k0)) ++k0;
  while (k0 > 0 && upper(k0 - 1) <= upper(k0)) --k0;

  uint64_t cap = upper(k0);
  if (no_compression < cap) cap = no_compression;
  if (ext2 < cap) cap = ext2;

  uint32_t candidates = 0;  // bit k: split k may win
  for (int k = k0 - 1; k >= 0; --k) {
    const uint64_t l = lower(k);
    if (l <= cap)
      candidates |= 1u << k;
    else if (l >= lower(k + 1))
      break;  // rising away from the minimum: every smaller k is above cap
  }
  for (int k = k0; k <= max_k; ++k) {
    const uint64_t l = lower(k);
    if (l <= cap)
      candidates |= 1u << k;
    else if (k > k0 && l >= lower(k - 1))
      break;
  }

  block_choice best{option_kind::no_compression, 0, UINT64_MAX};
  if (ext2 != UINT64_MAX) best = {option_kind::second_extension, 0, ext2};
  // By increasing k, so that ties go to the smaller k; k = 0 (the
  // fundamental sequence) costs m + sum without a pass.
  if (candidates & 1u) {
    if (mm + sum < best.bits) best = {option_kind::split, 0, mm + sum};
    candidates &= ~1u;
  }
  while (candidates) {
    int ks[4];
    int n = 0;
    while (candidates && n < 4) {
      ks[n++] = __builtin_ctz(candidates);
      candidates &= candidates - 1;
    }
    for (int i = n; i < 4; ++i) ks[i] = ks[0];
    uint64_t sums[4];
    split_high_sums(v, m, ks, sums);
    for (int i = 0; i < n; ++i) {
      const uint64_t cost = mm * uint64_t(ks[i] + 1) + sums[i];
      if (cost < best.bits) best = {option_kind::split, ks[i], cost};
    }
  }
  if (no_compression < best.bits) best = {option_kind::no_compression, 0, no_compression};
  return best;
}

// The option's data, after the option ID (and selector bit, and reference
// sample).
inline void write_second_extension(BitWriter& w, const uint32_t* v, int m,
                                   bool with_reference) {
  int i = 0;
  if (with_reference) {
    const uint32_t b = v[0];
    w.fs(b * (b + 1) / 2 + b);
    i = 1;
  }
  for (; i + 1 < m; i += 2) {
    const uint32_t a = v[i], b = v[i + 1];
    const uint32_t s = a + b;
    w.fs(s * (s + 1) / 2 + b);
  }
}

// The low `width` bits (mask) of each of the m values, first to last, two
// to a word where they fit.
inline void write_fields(BitWriter& w, const uint32_t* v, int m, int width, uint32_t mask) {
  int i = 0;
  if (width <= 16) {
    for (; i + 1 < m; i += 2) w.put((v[i] & mask) << width | (v[i + 1] & mask), 2 * width);
  }
  for (; i < m; ++i) w.put(v[i] & mask, width);
}

// FS codewords are gathered into words of up to 32 bits before they go to
// the writer.
inline void write_split(BitWriter& w, const uint32_t* v, int m, int k) {
  uint64_t code = 0;
  int len = 0;
  for (int i = 0; i < m; ++i) {
    const uint32_t high = v[i] >> k;
    if (high < 32 && len + int(high) + 1 <= 32) {
      code = code << (high + 1) | 1;
      len += int(high) + 1;
      continue;
    }
    if (len) w.put(uint32_t(code), len);
    code = 0;
    len = 0;
    if (high < 32) {
      code = 1;
      len = int(high) + 1;
    } else {
      w.fs(high);
    }
  }
  if (len) w.put(uint32_t(code), len);
  if (k == 0) return;
  write_fields(w, v, m, k, (uint32_t(1) << k) - 1);
}

inline void write_no_compression(BitWriter& w, const uint32_t* v, int m, int bits) {
  write_fields(w, v, m, bits, uint32_t((uint64_t(1) << bits) - 1));
}

}  // namespace enc
}  // namespace dalmer

#endif
