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
#include "compiler.h"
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

// Sums of (value >> k) for the four split parameters k0 .. k0 + 3 in one
// pass (k0 + 3 below 32).  Sum is uint32_t when m values of the width
// cannot carry it past 32 bits, so that the loop runs on 32-bit lanes.
template <class Sum>
inline void split_high_sums(const uint32_t* v, int m, int k0, Sum (&sum)[4]) {
  Sum s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  for (int i = 0; i < m; ++i) {
    const uint32_t x = v[i] >> k0;
    s0 += x;
    s1 += x >> 1;
    s2 += x >> 2;
    s3 += x >> 3;
  }
  sum[0] = s0;
  sum[1] = s1;
  sum[2] = s2;
  sum[3] = s3;
}

// sum is the sum of the m values, which is not 0.
//
// The split cost c(k) = m + m*k + S(k), S(k) = sum of (value >> k), is
// convex in k: c(k + 1) - c(k) = m - sum of ceil((value >> k) / 2), and the
// sum falls as k grows.  So the cheapest k (the smallest, on a tie) is the
// first k where the cost stops falling, and it is found from an estimate by
// exact counts of four k at a time, moving the window down or up only while
// the cheapest k lies on its edge.  The estimate is the k that minimises
// the upper bound m + m*k + (sum >> k), which is within a step or two of the
// cheapest k.  The cheapest split then meets second extension (which wins a
// tie) and no compression (which wins only when strictly cheaper).
template <class Sum>
inline block_choice choose_option(const uint32_t* v, int m, bool with_reference,
                                  uint64_t sum, const encoder_params& p) {
  const uint64_t mm = uint64_t(m);
  const uint64_t no_compression = mm * uint64_t(p.bits);
  const int pairs = (m + (with_reference ? 1 : 0)) / 2;

  uint64_t ext2 = UINT64_MAX;
  if (sum <= 7u * uint64_t(pairs)) ext2 = second_extension_cost(v, m, with_reference);

  const int max_k = p.max_k;
  // About log2 of the mean value, less one: the cheapest k is rarely more
  // than a step from it.
  int k0 = (63 - __builtin_clzll(sum)) - (63 - __builtin_clzll(2 * mm));
  k0 = k0 < 0 ? 0 : k0 > max_k ? max_k : k0;

  // Costs of the k counted so far, lo .. hi; those past max_k never win.
  uint64_t cost[kMaxSplit + 4];
  const auto count_from = [&](int first) {
    Sum s[4];
    split_high_sums<Sum>(v, m, first, s);
    for (int j = 0; j < 4; ++j)
      cost[first + j] = first + j <= max_k ? mm * uint64_t(first + j + 1) + uint64_t(s[j])
                                           : UINT64_MAX;
  };
  int lo = k0 > 0 ? k0 - 1 : 0;
  if (lo + 3 > max_k) lo = max_k > 3 ? max_k - 3 : 0;
  count_from(lo);
  int hi = lo + 3 < max_k ? lo + 3 : max_k;
  const auto cheapest = [&] {
    int best = lo;
    for (int k = lo + 1; k <= hi; ++k)
      if (cost[k] < cost[best]) best = k;
    return best;
  };
  int k = cheapest();
  while (k == lo && lo > 0) {
    lo = lo >= 4 ? lo - 4 : 0;
    count_from(lo);
    k = cheapest();
  }
  while (k == hi && hi < max_k) {
    const int first = hi + 1;
    count_from(first);
    hi = first + 3 < max_k ? first + 3 : max_k;
    k = cheapest();
  }

  block_choice best{option_kind::split, k, cost[k]};
  if (ext2 <= best.bits) best = {option_kind::second_extension, 0, ext2};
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

// The low `width` bits (mask) of each of the m values, first to last, as
// many to a 64-bit word as fit.
inline void write_fields(BitWriter& w, const uint32_t* v, int m, int width, uint32_t mask) {
  const int per_word = 64 / width;
  for (int i = 0; i < m; i += per_word) {
    const int n = m - i < per_word ? m - i : per_word;
    uint64_t word = 0;
#pragma GCC unroll 4
    for (int j = 0; j < n; ++j) word = word << width | (v[i + j] & mask);
    w.put_long(word, n * width);
  }
}

// fs_bits is the length of the block's FS codewords, m + sum of (value >>
// k).  Below 64 bits (the usual case: the cheapest k leaves about one or two
// bits of FS code per value) they are built in one word; otherwise they are
// gathered into words of up to 32 bits before they go to the writer.
inline void write_fs_codewords(BitWriter& w, const uint32_t* v, int m, int k, uint64_t fs_bits) {
  if (fs_bits < 64) {
    // From the last codeword back: each one bit lands where the codewords
    // after it end.
    uint64_t code = 0;
    uint32_t end = 0;
    for (int i = m - 1; i >= 0; --i) {
      code |= uint64_t(1) << end;
      end += (v[i] >> k) + 1;
    }
    w.put_long(code, int(fs_bits));
    return;
  }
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
}

inline void write_split(BitWriter& w, const uint32_t* v, int m, int k, uint64_t fs_bits) {
  write_fs_codewords(w, v, m, k, fs_bits);
  if (k == 0) return;
  write_fields(w, v, m, k, (uint32_t(1) << k) - 1);
}

// A pending run of zero blocks within a reference interval.
struct zero_run {
  int first = -1;               // its first block (0-based in the interval), or -1: none
  bool with_reference = false;  // it starts with the interval's first block
  uint32_t reference = 0;       // that block's reference sample
};

// Blocks first..last of an interval of `blocks` blocks are all zero: one
// zero-block option.  Runs are gathered within segments of 64 blocks; a run
// of r blocks is sent as the FS value r - 1 up to 4 blocks and r from 5 on,
// or as the remainder-of-segment value 4 when it reaches the end of its
// segment or of the interval and is 5 blocks or longer.
inline void write_zero_run(BitWriter& w, const encoder_params& p, int first, int last,
                           int blocks, bool with_reference, uint32_t reference) {
  const int run = last - first + 1;
  if (run == 1 && with_reference && p.block == 2) {
    // The one value of this block costs 1 bit as a fundamental sequence,
    // one less than a zero-block run of one block.
    w.put(1, p.id_width);
    w.put(reference, p.bits);
    w.put(1, 1);
    return;
  }
  const int segment_end = (first / kBlocksPerSegment + 1) * kBlocksPerSegment;  // exclusive
  const bool reaches_end = last + 1 == (segment_end < blocks ? segment_end : blocks);
  uint32_t fs_value;
  if (run <= 4)
    fs_value = uint32_t(run - 1);
  else if (reaches_end)
    fs_value = 4;  // remainder of segment
  else
    fs_value = uint32_t(run);
  w.put(0, p.id_width);
  w.put(0, 1);
  if (with_reference) w.put(reference, p.bits);
  w.fs(fs_value);
}

// Block b of an interval of `blocks` blocks is a zero block: it joins the
// pending run, which is written when the block ends its segment or the
// interval.
DALMER_ALWAYS_INLINE void add_zero_block(BitWriter& w, const encoder_params& p, zero_run& run, int b,
                           int blocks, bool with_reference, uint32_t reference) {
  if (run.first < 0) {
    run.first = b;
    run.with_reference = with_reference;
    run.reference = reference;
  }
  if ((b + 1) % kBlocksPerSegment == 0 || b + 1 == blocks) {
    write_zero_run(w, p, run.first, b, blocks, run.with_reference, run.reference);
    run.first = -1;
  }
}

// Block b is not a zero block: a pending run ends before it.
DALMER_ALWAYS_INLINE void end_zero_run(BitWriter& w, const encoder_params& p, zero_run& run, int b, int blocks) {
  if (run.first < 0) return;
  write_zero_run(w, p, run.first, b - 1, blocks, run.with_reference, run.reference);
  run.first = -1;
}

inline void write_no_compression(BitWriter& w, const uint32_t* v, int m, int bits) {
  write_fields(w, v, m, bits, uint32_t((uint64_t(1) << bits) - 1));
}

}  // namespace enc
}  // namespace dalmer

#endif
