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

inline uint64_t split_high_sum(const uint32_t* v, int m, int k) {
  uint64_t sum = 0;
  for (int i = 0; i < m; ++i) sum += v[i] >> k;
  return sum;
}

// sum is the sum of the m values, which is not 0.
inline block_choice choose_option(const uint32_t* v, int m, bool with_reference,
                                  uint64_t sum, const encoder_params& p) {
  const uint64_t mm = uint64_t(m);
  const uint64_t no_compression = mm * uint64_t(p.bits);
  const int pairs = (m + (with_reference ? 1 : 0)) / 2;

  uint64_t ext2 = UINT64_MAX;
  if (sum <= 7u * uint64_t(pairs)) ext2 = second_extension_cost(v, m, with_reference);

  // Split costs lie between (sum >> k) - m and (sum >> k), plus m + m*k:
  // every value loses less than one unit to the shift.  Only the k whose
  // lower bound reaches the best known cost need an exact count.
  uint64_t cap = no_compression < ext2 ? no_compression : ext2;
  for (int k = 0; k <= p.max_k; ++k) {
    const uint64_t upper = mm + mm * uint64_t(k) + (sum >> k);
    if (upper < cap) cap = upper;
  }

  block_choice best{option_kind::no_compression, 0, UINT64_MAX};
  if (ext2 != UINT64_MAX) best = {option_kind::second_extension, 0, ext2};
  for (int k = 0; k <= p.max_k; ++k) {
    const uint64_t shifted = sum >> k;
    const uint64_t lower = mm + mm * uint64_t(k) + (shifted > mm ? shifted - mm : 0);
    if (lower > cap || lower >= best.bits) continue;
    const uint64_t cost = mm + mm * uint64_t(k) + (k == 0 ? sum : split_high_sum(v, m, k));
    if (cost < best.bits) best = {option_kind::split, k, cost};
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

inline void write_split(BitWriter& w, const uint32_t* v, int m, int k) {
  for (int i = 0; i < m; ++i) {
    const uint32_t high = v[i] >> k;
    if (high < 31)
      w.put(1, int(high) + 1);
    else
      w.fs(high);
  }
  if (k == 0) return;
  const uint32_t mask = (uint32_t(1) << k) - 1;
  int i = 0;
  if (2 * k <= 32) {
    for (; i + 1 < m; i += 2) w.put(((v[i] & mask) << k) | (v[i + 1] & mask), 2 * k);
  }
  for (; i < m; ++i) w.put(v[i] & mask, k);
}

inline void write_no_compression(BitWriter& w, const uint32_t* v, int m, int bits) {
  int i = 0;
  if (2 * bits <= 32) {
    for (; i + 1 < m; i += 2) w.put((v[i] << bits) | v[i + 1], 2 * bits);
  }
  for (; i < m; ++i) w.put(v[i], bits);
}

}  // namespace enc
}  // namespace dalmer

#endif
