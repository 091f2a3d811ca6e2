// block_planner_avx2.h - the encoder's common blocks, eight samples at a
// time with AVX2: runs of whole predictive blocks of 8, 16, 32 or 64 samples
// of up to 25 bits after the first block of an interval, read where they
// lie in the caller's buffer.
//
// code_blocks_avx2 maps each block, sums it, picks its option and writes
// it, zero-block runs included, until it meets a block it cannot settle;
// that one goes back to the stream coder's portable path.  The choice is
// always the portable path's:
//   - the split costs of four k around an estimate are counted exactly, and
//     the cheapest (the first, on a tie) is taken only when it lies inside
//     the window or at the ends of 0 .. max_k: the costs are convex in k
//     (see choose_option), so it is then the cheapest of all; otherwise the
//     block goes back;
//   - second extension is costed (by the portable functions) when the sum
//     allows it, and wins a tie with the split; no compression wins only
//     when strictly cheaper.
// The FS codewords are built as one word when they take fewer than 64 bits:
// a prefix sum of the codeword lengths gives where each one bit lands.  Low
// bits and plain values are packed eight (up to 8 bits) or four (up to 16)
// to a word by per-lane shifts; wider ones go to write_fields.
#ifndef DALMER_ENCODER_BLOCK_PLANNER_AVX2_H
#define DALMER_ENCODER_BLOCK_PLANNER_AVX2_H

#include <cstdint>
#include <cstring>

#include "bit_writer.h"
#include "block_options.h"
#include "encoder_cpu.h"
#include "encoder_params.h"

#if DALMER_ENCODER_X86
// GCC 12 takes the deliberately undefined vectors inside its own AVX-512
// intrinsics for uninitialised variables (GCC bug 105593); the warnings are
// off for the intrinsics' headers alone.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
#define DALMER_ENCODER_AVX2 1
#else
#define DALMER_ENCODER_AVX2 0
#endif

namespace dalmer {
namespace enc {

// What the planner leaves; only sum, any and k are always set.
struct block_plan {
  uint64_t sum;        // of the mapped values
  uint32_t any;        // OR of the samples, for the width check
  int k;               // the cheapest split, or -1: left to the portable path
  bool no_compression; // no compression is cheaper than that split
  bool built;          // the fields below are filled in (build_plan)
  uint64_t cost;       // the split's bits without the option ID
  int fs_bits;         // length of the FS codewords
  uint64_t fs_code;    // those codewords, when fs_bits < 64
  int field_words;     // words of low bits (or of plain values), or -1: left to
                       // write_fields
  int field_bits;      // bits in each of them
  uint64_t fields[kMaxBlock / 4];
};

#if DALMER_ENCODER_AVX2

#define DALMER_ENCODER_TARGET_AVX2 __attribute__((target("avx2")))

namespace avx2 {

// Eight samples from q as 32-bit lanes.
template <int Bytes, bool MsbFirst>
DALMER_ENCODER_TARGET_AVX2 inline __m256i load8(const uint8_t* q) {
  if (Bytes == 1) return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)));
  if (Bytes == 2) {
    __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    if (MsbFirst) u = _mm_shuffle_epi8(u, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    return _mm256_cvtepu16_epi32(u);
  }
  __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
  if (MsbFirst)
    u = _mm256_shuffle_epi8(u, _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                                3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
  return u;
}

DALMER_ENCODER_TARGET_AVX2 inline uint32_t add_lanes(__m256i x) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return uint32_t(_mm_cvtsi128_si32(s));
}

DALMER_ENCODER_TARGET_AVX2 inline uint32_t or_lanes(__m256i x) {
  __m128i s = _mm_or_si128(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
  s = _mm_or_si128(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_or_si128(s, _mm_shuffle_epi32(s, 0xB1));
  return uint32_t(_mm_cvtsi128_si32(s));
}

DALMER_ENCODER_TARGET_AVX2 inline uint64_t or_quads(__m256i x) {
  __m128i s = _mm_or_si128(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
  s = _mm_or_si128(s, _mm_shuffle_epi32(s, 0x4E));
  return uint64_t(_mm_cvtsi128_si64(s));
}

}  // namespace avx2

// The low `width` bits of the block's values, packed eight (width up to 8)
// or four (up to 16) to a word by per-lane shifts; wider fields are left
// to write_fields (field_words -1), a width of 0 gives no words.
template <int Chunks>
DALMER_ENCODER_TARGET_AVX2 DALMER_ALWAYS_INLINE void pack_fields(const uint32_t* v, int width,
                                                                block_plan& plan) {
  using namespace avx2;
  constexpr int chunks = Chunks;
  const int k = width;
  plan.field_words = 0;
  plan.field_bits = 0;
  if (k > 16) {
    plan.field_words = -1;
  } else if (k > 0) {
    const __m256i mask = _mm256_set1_epi32(int32_t((uint32_t(1) << k) - 1));
    if (k <= 8) {
      // Eight values to a word: value j of a chunk goes (7 - j) * k bits up.
      const __m256i high_shifts = _mm256_setr_epi64x(7 * k, 6 * k, 5 * k, 4 * k);
      const __m256i low_shifts = _mm256_setr_epi64x(3 * k, 2 * k, k, 0);
      for (int c = 0; c < chunks; ++c) {
        const __m256i t = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 8 * c)), mask);
        const __m256i a = _mm256_sllv_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(t)), high_shifts);
        const __m256i b = _mm256_sllv_epi64(_mm256_cvtepu32_epi64(_mm256_extracti128_si256(t, 1)), low_shifts);
        plan.fields[c] = or_quads(_mm256_or_si256(a, b));
      }
      plan.field_words = chunks;
      plan.field_bits = 8 * k;
    } else {
      const __m256i shifts = _mm256_setr_epi64x(3 * k, 2 * k, k, 0);
      for (int c = 0; c < chunks; ++c) {
        const __m256i t = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 8 * c)), mask);
        plan.fields[2 * c] =
            or_quads(_mm256_sllv_epi64(_mm256_cvtepu32_epi64(_mm256_castsi256_si128(t)), shifts));
        plan.fields[2 * c + 1] =
            or_quads(_mm256_sllv_epi64(_mm256_cvtepu32_epi64(_mm256_extracti128_si256(t, 1)), shifts));
      }
      plan.field_words = 2 * chunks;
      plan.field_bits = 4 * k;
    }
  }
}

// Writes a planned split (or no compression, when that is cheaper), with
// as few writer calls as the word sizes allow.
DALMER_ENCODER_TARGET_AVX2 DALMER_ALWAYS_INLINE void write_planned_here(
    BitWriter& w, const block_plan& plan, const uint32_t* v, int J, const encoder_params& p) {
  if (plan.no_compression) {
    w.put(p.default_id, p.id_width);
    if (plan.field_words < 0) {
      write_no_compression(w, v, J, p.bits);
      return;
    }
  } else {
    const int k = plan.k;
    if (plan.fs_bits + p.id_width <= 64) {
      w.put_long(uint64_t(k + 1) << plan.fs_bits | plan.fs_code, plan.fs_bits + p.id_width);
    } else {
      w.put(uint32_t(k + 1), p.id_width);
      if (plan.fs_bits < 64)
        w.put_long(plan.fs_code, plan.fs_bits);
      else
        write_fs_codewords(w, v, J, k, uint64_t(plan.fs_bits));
    }
    if (plan.field_words < 0) {
      write_fields(w, v, J, k, (uint32_t(1) << k) - 1);
      return;
    }
  }
  int i = 0;
  if (2 * plan.field_bits <= 64) {
    for (; i + 1 < plan.field_words; i += 2)
      w.put_long(plan.fields[i] << plan.field_bits | plan.fields[i + 1], 2 * plan.field_bits);
  }
  for (; i < plan.field_words; ++i) w.put_long(plan.fields[i], plan.field_bits);
}

// Builds the bits of a planned block: the plain values when no compression
// wins, else the FS codewords (as one word when they take fewer than 64
// bits) and the low bits of the split.
template <int Chunks>
DALMER_ENCODER_TARGET_AVX2 DALMER_ALWAYS_INLINE void build_plan(const uint32_t* v,
                                                               const encoder_params& p,
                                                               block_plan& here) {
  using namespace avx2;
  constexpr int chunks = Chunks;
  constexpr int m = 8 * Chunks;
  const int k = here.k;
  here.built = true;
  if (here.no_compression) {
    pack_fields<Chunks>(v, p.bits, here);
    return;
  }
  here.fs_bits = int(here.cost) - m * k;
  if (here.fs_bits < 64) {
    // Inclusive prefix sums P of the codeword lengths; codeword i ends
    // fs_bits - P(i) bits before the end.
    const __m128i shift_k = _mm_cvtsi32_si128(k);
    const __m256i one = _mm256_set1_epi32(1), one64 = _mm256_set1_epi64x(1);
    const __m256i total = _mm256_set1_epi32(here.fs_bits);
    __m256i carry = _mm256_setzero_si256(), code = _mm256_setzero_si256();
    for (int c = 0; c < chunks; ++c) {
      __m256i len = _mm256_add_epi32(
          _mm256_srl_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 8 * c)), shift_k), one);
      len = _mm256_add_epi32(len, _mm256_slli_si256(len, 4));
      len = _mm256_add_epi32(len, _mm256_slli_si256(len, 8));
      const __m256i low_total = _mm256_shuffle_epi32(len, 0xFF);
      len = _mm256_add_epi32(len, _mm256_permute2x128_si256(low_total, low_total, 0x08));
      len = _mm256_add_epi32(len, carry);
      carry = _mm256_permutevar8x32_epi32(len, _mm256_set1_epi32(7));
      const __m256i end = _mm256_sub_epi32(total, len);
      code = _mm256_or_si256(code, _mm256_sllv_epi64(one64, _mm256_cvtepu32_epi64(_mm256_castsi256_si128(end))));
      code = _mm256_or_si256(code, _mm256_sllv_epi64(one64, _mm256_cvtepu32_epi64(_mm256_extracti128_si256(end, 1))));
    }
    here.fs_code = or_quads(code);
  }

  pack_fields<Chunks>(v, k, here);
}


// Plans one block: q points at its first sample; it holds J = 8 * Chunks
// samples of at most 25 bits.  v receives the J mapped values.  Returns
// true when the plan settles the block (plan.k >= 0); otherwise plan holds
// the sum and, after a failed width check, the OR of the samples.
template <int Bytes, bool MsbFirst, int Chunks>
DALMER_ENCODER_TARGET_AVX2 DALMER_ALWAYS_INLINE bool plan_block(const uint8_t* q,
                                                               const encoder_params& p,
                                                               uint32_t* v, block_plan& plan) {
  using namespace avx2;
  constexpr int chunks = Chunks;
  constexpr int J = 8 * Chunks;
  // Samples above xmax make the block fail the width check; until then
  // they only give meaningless (wrapped) lanes.
  const __m256i xmax = _mm256_set1_epi32(int32_t(p.xmax));
  __m256i sums = _mm256_setzero_si256(), seen = _mm256_setzero_si256();
  for (int c = 0; c < chunks; ++c) {
    const __m256i x = load8<Bytes, MsbFirst>(q + 8 * c * Bytes);
    seen = _mm256_or_si256(seen, x);
    const __m256i pred = load8<Bytes, MsbFirst>(q + (8 * c - 1) * Bytes);
    // 2|delta| (less one when negative) while |delta| <= theta, else
    // theta + |delta|: the smaller of the two in either case.
    const __m256i delta = _mm256_sub_epi32(x, pred);
    const __m256i theta = _mm256_min_epi32(pred, _mm256_sub_epi32(xmax, pred));
    const __m256i folded = _mm256_xor_si256(_mm256_slli_epi32(delta, 1), _mm256_srai_epi32(delta, 31));
    const __m256i beyond = _mm256_add_epi32(theta, _mm256_abs_epi32(delta));
    const __m256i mapped = _mm256_min_epu32(folded, beyond);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + 8 * c), mapped);
    sums = _mm256_add_epi32(sums, mapped);
  }
  const uint32_t sum = add_lanes(sums);
  plan.sum = sum;
  plan.k = -1;
  if (!_mm256_testz_si256(seen, _mm256_andnot_si256(xmax, _mm256_set1_epi32(-1)))) {
    plan.any = or_lanes(seen);
    return false;
  }
  plan.any = 0;
  if (sum == 0) return false;

  // Exact costs of the split k lo .. lo + 3 (those past max_k never win).
  const int max_k = p.max_k;
  int k0 = (31 - __builtin_clz(sum)) - (31 - __builtin_clz(uint32_t(2 * J)));
  k0 = k0 < 0 ? 0 : k0 > max_k ? max_k : k0;
  int lo = k0 > 0 ? k0 - 1 : 0;
  if (lo + 3 > max_k) lo = max_k > 3 ? max_k - 3 : 0;
  const int hi = lo + 3 < max_k ? lo + 3 : max_k;
  __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
  const __m128i shift_lo = _mm_cvtsi32_si128(lo);
  for (int c = 0; c < chunks; ++c) {
    const __m256i x =
        _mm256_srl_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 8 * c)), shift_lo);
    s0 = _mm256_add_epi32(s0, x);
    s1 = _mm256_add_epi32(s1, _mm256_srli_epi32(x, 1));
    s2 = _mm256_add_epi32(s2, _mm256_srli_epi32(x, 2));
    s3 = _mm256_add_epi32(s3, _mm256_srli_epi32(x, 3));
  }
  const __m256i h = _mm256_hadd_epi32(_mm256_hadd_epi32(s0, s1), _mm256_hadd_epi32(s2, s3));
  __m128i cost = _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
  const int32_t m = J;
  const __m128i steps = _mm_setr_epi32(0, 1, 2, 3);
  cost = _mm_add_epi32(cost, _mm_add_epi32(_mm_set1_epi32(m * (lo + 1)), _mm_mullo_epi32(steps, _mm_set1_epi32(m))));
  const __m128i past = _mm_cmpgt_epi32(_mm_add_epi32(_mm_set1_epi32(lo), steps), _mm_set1_epi32(max_k));
  cost = _mm_or_si128(_mm_andnot_si128(past, cost), _mm_and_si128(past, _mm_set1_epi32(0x7FFFFFFF)));
  // The first smallest of the four, on 16-bit lanes (saturated costs fall
  // back to the portable path).
  const __m128i best = _mm_minpos_epu16(_mm_packus_epi32(cost, _mm_set1_epi32(0x7FFFFFFF)));
  const uint32_t best_cost = uint32_t(_mm_extract_epi16(best, 0));
  const int k = lo + _mm_extract_epi16(best, 1);
  if (best_cost == 0xFFFF || (k == lo && lo > 0) || (k == hi && hi < max_k)) return false;

  plan.k = k;
  plan.cost = best_cost;
  plan.no_compression = uint32_t(J) * uint32_t(p.bits) < best_cost;
  plan.built = false;
  // A block that second extension may win is built only when it does not.
  if (sum > 7u * uint32_t(J / 2)) build_plan<Chunks>(v, p, plan);
  return true;
}

// Second extension of a block without a reference sample: returns false
// when a pair sums to more than 7, else its cost (selector included) and,
// when its codewords take fewer than 64 bits, those codewords in code
// (otherwise code_bits is 64 or more and write_second_extension writes
// them).  Pair (a, b) sits in one 64-bit lane: gamma = (a + b)(a + b + 1) / 2
// + b, codeword length gamma + 1.
template <int Chunks>
DALMER_ENCODER_TARGET_AVX2 DALMER_ALWAYS_INLINE bool second_extension_avx2(const uint32_t* v,
                                                                          uint64_t& cost,
                                                                          uint64_t& code) {
  using namespace avx2;
  const __m256i low = _mm256_set1_epi64x(0xFFFFFFFF), one = _mm256_set1_epi64x(1);
  const __m256i seven = _mm256_set1_epi64x(7);
  __m256i lengths[Chunks];
  __m256i total = _mm256_setzero_si256(), too_big = _mm256_setzero_si256();
  for (int c = 0; c < Chunks; ++c) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 8 * c));
    const __m256i a = _mm256_and_si256(x, low), b = _mm256_srli_epi64(x, 32);
    const __m256i s = _mm256_add_epi64(a, b);
    too_big = _mm256_or_si256(too_big, _mm256_cmpgt_epi32(s, seven));
    const __m256i gamma = _mm256_add_epi64(
        _mm256_srli_epi64(_mm256_mul_epu32(s, _mm256_add_epi64(s, one)), 1), b);
    lengths[c] = _mm256_add_epi64(gamma, one);
    total = _mm256_add_epi64(total, lengths[c]);
  }
  if (!_mm256_testz_si256(too_big, too_big)) return false;
  __m128i t = _mm_add_epi64(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
  t = _mm_add_epi64(t, _mm_unpackhi_epi64(t, t));
  const uint64_t bits = uint64_t(_mm_cvtsi128_si64(t));
  cost = 1 + bits;
  if (bits >= 64) return true;
  // Inclusive prefix sums P of the lengths; codeword i ends bits - P(i)
  // bits before the end.
  const __m256i end_all = _mm256_set1_epi64x(int64_t(bits));
  const __m256i high_half = _mm256_setr_epi64x(0, 0, -1, -1);
  __m256i carry = _mm256_setzero_si256(), word = _mm256_setzero_si256();
  for (int c = 0; c < Chunks; ++c) {
    __m256i len = _mm256_add_epi64(lengths[c], _mm256_slli_si256(lengths[c], 8));
    len = _mm256_add_epi64(len, _mm256_and_si256(_mm256_permute4x64_epi64(len, 0x55), high_half));
    len = _mm256_add_epi64(len, carry);
    carry = _mm256_permute4x64_epi64(len, 0xFF);
    word = _mm256_or_si256(word, _mm256_sllv_epi64(one, _mm256_sub_epi64(end_all, len)));
  }
  code = or_quads(word);
  return true;
}

// True when every sample of the block equals the one before it (a zero
// block), compared as bytes, so in either byte order.  That sample passed the
// width check with its own block.
template <int Bytes, int Chunks>
DALMER_ENCODER_TARGET_AVX2 DALMER_ALWAYS_INLINE bool repeats_previous(const uint8_t* q) {
  constexpr int bytes = 8 * Chunks * Bytes;
  __m256i pattern;
  if (Bytes == 1) {
    pattern = _mm256_set1_epi8(char(q[-1]));
  } else if (Bytes == 2) {
    uint16_t u;
    std::memcpy(&u, q - 2, 2);
    pattern = _mm256_set1_epi16(short(u));
  } else {
    uint32_t u;
    std::memcpy(&u, q - 4, 4);
    pattern = _mm256_set1_epi32(int(u));
  }
  if (bytes >= 32) {
    __m256i diff = _mm256_setzero_si256();
    for (int i = 0; i < bytes; i += 32)
      diff = _mm256_or_si256(
          diff, _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + i)), pattern));
    return _mm256_testz_si256(diff, diff);
  }
  if (bytes == 16) {
    const __m128i diff = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)),
                                       _mm256_castsi256_si128(pattern));
    return _mm_testz_si128(diff, diff);
  }
  uint64_t x;
  std::memcpy(&x, q, 8);
  return x == uint64_t(_mm_cvtsi128_si64(_mm256_castsi256_si128(pattern)));
}

// Codes up to `count` consecutive whole blocks from q on, blocks b .. of an
// interval of `blocks` blocks (each with the sample before it in the
// caller's buffer), as long as it can settle each one, and returns how many
// it wrote.  Zero blocks join the pending run; a block whose sum allows
// second extension (at most 7 per pair) is costed for it.  The block it
// stops at (a split k on the window's edge, or a sample too wide) is left
// with its sum and the OR of its samples in plan, and mapped in v.  The
// writer is worked on as a local copy, so that its state stays in
// registers.
template <int Bytes, bool MsbFirst, int Chunks>
DALMER_ENCODER_TARGET_AVX2 int code_blocks_avx2(const uint8_t* q, int b, int count, int blocks,
                                                const encoder_params& p, uint32_t* v,
                                                block_plan& plan, BitWriter& out,
                                                zero_run& run) {
  constexpr int J = 8 * Chunks;
  BitWriter w = out;
  block_plan here{};  // set once: each block fills what it uses
  int done = 0;
  for (; done < count; ++done, q += J * Bytes) {
    // Within a run of zero blocks, the next one is told by a compare.
    if (run.first >= 0 && repeats_previous<Bytes, Chunks>(q)) {
      add_zero_block(w, p, run, b + done, blocks, false, 0);
      continue;
    }
    if (!plan_block<Bytes, MsbFirst, Chunks>(q, p, v, here)) {
      if (here.sum != 0 || here.any & ~p.xmax) break;
      add_zero_block(w, p, run, b + done, blocks, false, 0);
      continue;
    }
    end_zero_run(w, p, run, b + done, blocks);
    uint64_t ext2 = 0, ext2_code = 0;
    if (here.sum <= 7u * uint32_t(J / 2) && second_extension_avx2<Chunks>(v, ext2, ext2_code) &&
        ext2 <= here.cost) {
      // Second extension wins a tie with the split; no compression only
      // when strictly cheaper than both.
      if (uint64_t(J) * uint64_t(p.bits) < ext2) {
        w.put(p.default_id, p.id_width);
        write_no_compression(w, v, J, p.bits);
      } else if (ext2 + p.id_width <= 64) {  // ID 0, selector 1, the codewords
        w.put_long(uint64_t(1) << (ext2 - 1) | ext2_code, int(ext2) + p.id_width);
      } else {
        w.put(1, p.id_width + 1);
        if (ext2 - 1 < 64)
          w.put_long(ext2_code, int(ext2 - 1));
        else
          write_second_extension(w, v, J, false);
      }
      continue;
    }
    if (!here.built) build_plan<Chunks>(v, p, here);
    write_planned_here(w, here, v, J, p);
  }
  out = w;
  if (done < count) {
    plan.sum = here.sum;
    plan.any = here.any;
  }
  return done;
}

using block_coder = int (*)(const uint8_t*, int, int, int, const encoder_params&, uint32_t*,
                            block_plan&, BitWriter&, zero_run&);

// The block coder for blocks of J samples (a multiple of 8 up to 64), or
// none.
template <int Bytes, bool MsbFirst>
block_coder pick_block_coder(int J) {
  switch (J) {
    case 8: return code_blocks_avx2<Bytes, MsbFirst, 1>;
    case 16: return code_blocks_avx2<Bytes, MsbFirst, 2>;
    case 32: return code_blocks_avx2<Bytes, MsbFirst, 4>;
    case 64: return code_blocks_avx2<Bytes, MsbFirst, 8>;
    default: return nullptr;
  }
}

#endif  // DALMER_ENCODER_AVX2

}  // namespace enc
}  // namespace dalmer

#endif
