// blocks_avx2.h - whole blocks with AVX2 and BMI2: the Blocks policy of
// vector_block_loop.h for CPUs without AVX-512.
//
// High parts, 16 FS codewords at a time: the end of the 16th is found as
// with AVX-512 (POPCNT and PDEP pick its one bit out of the 64 bits at the
// codewords' start), so the next block can start at once.  The values come
// from the positions of the codewords' one bits, all 16 at once in six bit
// planes (a PEXT each, none of it on the chain from block to block), turned
// into bytes with byte shuffles and subtracted from each other in a vector.
//
// Low parts and plain samples, 8 fields of k bits at a time (k <= 18): a
// byte shuffle gathers, into each 32-bit lane, the 4 bytes that hold its
// field, most significant first, from a 32-byte load whose dwords a
// permutation has put in place for each 128-bit half; a
// variable shift left by the field's offset in its first byte and a shift
// right by 32 - k leave the field.  The shuffle and the offsets depend on k
// alone (table per k), plus the bit at which the fields start within their
// first byte, added at run time; 8 fields of k bits take exactly k bytes, so
// the next 8 start at the same bit of a byte k further on.
#ifndef DALMER_ENGINE_BLOCKS_AVX2_H
#define DALMER_ENGINE_BLOCKS_AVX2_H

#include <algorithm>
#include <cstdint>

#include "code_tables.h"
#include "compiler.h"
#include "engine/bit_reader.h"
#include "engine/cpu_features.h"
#include "engine/vector_block_loop.h"

#if DALMER_HAVE_X86_VARIANTS
#include <immintrin.h>

namespace dalmer {

// The gathers of 8 fields of k bits, one 32-bit lane each.  Field i starts
// ik bits into the fields' bytes: at byte t = ik / 8, bit ik mod 8.  One
// 32-byte load from byte 0; the low half keeps its bytes 0..15, the high
// half takes the dwords from `high_dword` (4k / 32) on, a cross-lane dword
// permutation (`dwords`); lane i takes bytes t..t + 3 of its half, most
// significant first, and is shifted left by ik mod 8 (plus the starting bit
// at run time, at most 7): for k <= 18 the field then ends within its 32
// bits, and is shifted right by `right` = 32 - k.
struct alignas(32) gather_layout {
  uint8_t shuffle[32];
  uint32_t shift[8];
  uint32_t dwords[8];
  uint32_t right;
};

struct gather_layout_table {
  gather_layout k[19];  // index 0: shifted right by 32 (k = 0: no fields)
};

constexpr gather_layout_table make_gather_layouts() {
  gather_layout_table t{};
  t.k[0].right = 32;
  for (unsigned k = 1; k <= 18; ++k) {
    gather_layout& l = t.k[k];
    const unsigned high_dword = (4 * k) / 32;
    for (unsigned i = 0; i < 8; ++i) {
      const unsigned first = (i * k) / 8 - (i < 4 ? 0 : 4 * high_dword);
      for (unsigned j = 0; j < 4; ++j) l.shuffle[4 * i + j] = uint8_t(first + 3 - j);
      l.shift[i] = (i * k) % 8;
      l.dwords[i] = i < 4 ? i : high_dword + i - 4;
    }
    l.right = 32 - k;
  }
  return t;
}

constexpr bool gathers_fit(const gather_layout_table& t) {
  for (unsigned k = 1; k <= 18; ++k)
    for (unsigned i = 0; i < 32; ++i)
      if (t.k[k].shuffle[i] > 15) return false;
  return true;
}

inline constexpr gather_layout_table gather_layouts = make_gather_layouts();
static_assert(gathers_fit(gather_layouts), "each half's lanes lie within its 16 bytes");

// The members of the second-extension pairs by code, 0 from 36 on, in three
// rows of 16 for byte shuffles.
struct alignas(16) pair_tables {
  uint8_t first[48];
  uint8_t second[48];
};

constexpr pair_tables make_pair_tables() {
  pair_tables t{};
  for (int i = 0; i < 36; ++i) {
    t.first[i] = ext2_arrays.first[i];
    t.second[i] = ext2_arrays.second[i];
  }
  return t;
}

inline constexpr pair_tables avx2_pairs = make_pair_tables();

struct avx2_blocks {
  static constexpr unsigned kMaxVectorSplit = 18;
  alignas(32) static constexpr uint64_t bit_of_lane[4] = {0x0102040810204080u, 0x0102040810204080u,
                                                          0x0102040810204080u, 0x0102040810204080u};

  // Where the `need` (1 to 16) one bits of `own` lie, counted from its top:
  // the highest one's in byte 0, the lowest one's in byte need - 1, zeros
  // after.  PEXT takes bit b of every position at once: from the constant
  // whose bit p is bit b of 63 - p, the bits where `own` has its one bits,
  // the lowest one's first.  The six 16-bit planes are then turned into
  // bytes, two planes a step (one per 128-bit half): lane j of a plane's
  // half tests the plane's bit need - 1 - j.  The 16 bytes come in both
  // 128-bit halves.
  DALMER_TARGET_AVX2 static inline __m256i one_bits_from_top(uint64_t own, int need) {
    const uint64_t p0 = _pext_u64(0x5555555555555555u, own), p1 = _pext_u64(0x3333333333333333u, own);
    const uint64_t p2 = _pext_u64(0x0F0F0F0F0F0F0F0Fu, own), p3 = _pext_u64(0x00FF00FF00FF00FFu, own);
    const uint64_t p4 = _pext_u64(0x0000FFFF0000FFFFu, own), p5 = _pext_u64(0x00000000FFFFFFFFu, own);
    // Each plane has `need` bits: moved up to the top of its 16, so that
    // bit 15 - j is lane j's.
    const unsigned up = unsigned(16 - need);
    const uint64_t low = (p0 | p1 << 16 | p2 << 32 | p3 << 48) << up;
    const uint64_t high = (p4 | p5 << 16) << up;
    const __m256i planes = _mm256_broadcastsi128_si256(_mm_set_epi64x(int64_t(high), int64_t(low)));
    // Lane j: bit 7 - j mod 8.  Loaded through a pointer the compiler
    // cannot see through: as a known constant it is built in every block
    // from an immediate (three instructions) in place of one load.
    const void* bits = bit_of_lane;
    keep_as_computed(bits);
    const __m256i bit = _mm256_load_si256(static_cast<const __m256i*>(bits));
    __m256i at = _mm256_setzero_si256();
    for (int k = 0; k < 3; ++k) {
      // Lanes 0-7 take a plane's high byte, lanes 8-15 its low byte: plane
      // 2k in the low half, plane 2k + 1 in the high half.
      const char a = char(4 * k), b = char(4 * k + 2);
      const __m256i pick = _mm256_setr_epi8(a + 1, a + 1, a + 1, a + 1, a + 1, a + 1, a + 1, a + 1, a, a, a, a, a, a, a,
                                            a, b + 1, b + 1, b + 1, b + 1, b + 1, b + 1, b + 1, b + 1, b, b, b, b, b,
                                            b, b, b);
      const __m256i weight = _mm256_setr_epi64x(int64_t(0x0101010101010101u << (2 * k)),
                                                int64_t(0x0101010101010101u << (2 * k)),
                                                int64_t(0x0101010101010101u << (2 * k + 1)),
                                                int64_t(0x0101010101010101u << (2 * k + 1)));
      const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(planes, pick), bit), bit);
      at = _mm256_or_si256(at, _mm256_and_si256(set, weight));
    }
    return _mm256_or_si256(at, _mm256_permute2x128_si256(at, at, 0x01));
  }

  // `need` (1 to 16) FS codewords from bit q, as avx512_blocks::codewords;
  // the values go to the low `need` bytes of both 128-bit halves of *values.
  // This form leaves q and gives the bits before the last codeword's one
  // bit in *before_last (the codewords take one more).
  template <bool Store>
  DALMER_TARGET_AVX2 static inline bool codewords(const uint8_t* region, uint64_t q, uint64_t w, int need,
                                                  __m256i* values, uint64_t* before_last) {
    uint64_t last;
    if (DALMER_UNLIKELY(!codewords_end(region, q, w, need, &last, before_last))) return false;
    if (Store) {
      const __m256i iota = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6,
                                            7, 8, 9, 10, 11, 12, 13, 14, 15);
      const __m256i at = one_bits_from_top(w & (0 - last), need);
      // Zeros before each one bit, counted from the first codeword, then the
      // difference from the one bit before.
      const __m256i zeros = _mm256_sub_epi8(at, iota);
      *values = _mm256_sub_epi8(zeros, _mm256_slli_si256(zeros, 1));
    }
    return true;
  }

  template <bool Store>
  DALMER_TARGET_AVX2 static inline bool codewords(const uint8_t* region, uint64_t& q, int need, __m256i* values) {
    uint64_t before_last;
    if (!codewords<Store>(region, q, load_be64(region + (q >> 3)) << (q & 7), need, values, &before_last))
      return false;
    q += before_last + 1;
    return true;
  }

  // Fields 8i to 8i + 7 of k bits (1 to 18) from bit `bit`, one per 32-bit
  // lane.  They start k * i bytes further on at the same bit of a byte, so
  // the calls for one `bit` share the shifts.
  DALMER_TARGET_AVX2 static inline __m256i fields(const uint8_t* region, uint64_t bit, unsigned k, int i = 0) {
    const gather_layout& l = gather_layouts.k[k];
    const uint8_t* from = region + (bit >> 3) + size_t(i) * k;
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)),
                                                      _mm256_load_si256(reinterpret_cast<const __m256i*>(l.dwords)));
    const __m256i lanes = _mm256_shuffle_epi8(bytes, _mm256_load_si256(reinterpret_cast<const __m256i*>(l.shuffle)));
    const __m256i shift = _mm256_add_epi32(_mm256_load_si256(reinterpret_cast<const __m256i*>(l.shift)),
                                           _mm256_set1_epi32(int32_t(bit & 7)));
    return _mm256_srl_epi32(_mm256_sllv_epi32(lanes, shift), _mm_cvtsi32_si128(int(l.right)));
  }

  // A block's values, 8 slots per register, one per 32-bit lane (16 slots
  // per group).
  template <int Groups>
  struct values {
    __m256i h[2 * Groups];
  };

  template <int Groups, bool Decode>
  DALMER_TARGET_AVX2 static inline bool entropy(const uint8_t* region, uint64_t& bit, uint64_t w,
                                                values<Groups>& v, int count, unsigned k) {
    uint64_t q = bit, before_last;
    __m256i high[Groups] = {};
    if (!codewords<Decode>(region, q, w, std::min(16, count), &high[0], &before_last)) return false;
    // Where a block of one group ends: its codewords' first bit, one, and
    // the low parts, summed while the codewords' end is being found, so that
    // the next block waits for a single addition after it (the three-part
    // address arithmetic the compiler would make of it takes a cycle more).
    uint64_t end = q + 1 + uint64_t(count) * k;
    keep_as_computed(end);  // keeps that sum as it is
    q += before_last + 1;
    for (int g = 1; g < Groups && 16 * g < count; ++g)
      if (!codewords<Decode>(region, q, std::min(16, count - 16 * g), &high[g])) return false;
    if (Decode) {
      const __m128i shift = _mm_cvtsi32_si128(int(k));
      for (int g = 0; g < Groups && (g == 0 || 16 * g < count); ++g) {
        const int n = std::min(16, count - 16 * g);
        for (int h = 0; h < 2 && 8 * h < n; ++h) {
          // Bytes 8h to 8h + 7 zero-extended, the first four from the low
          // half, the others from the high half (both hold all 16).
          const char a = char(8 * h), z = -1;
          const __m256i widen = _mm256_setr_epi8(a, z, z, z, a + 1, z, z, z, a + 2, z, z, z, a + 3, z, z, z, a + 4, z, z,
                                                 z, a + 5, z, z, z, a + 6, z, z, z, a + 7, z, z, z);
          __m256i x = _mm256_sll_epi32(_mm256_shuffle_epi8(high[g], widen), shift);
          // For k = 0 (the FS option) the shift right by 32 clears the
          // fields: no test on k.
          x = _mm256_or_si256(x, fields(region, q, k, 2 * g + h));
          v.h[2 * g + h] = x;
        }
      }
    }
    bit = Groups == 1 ? end + before_last : q + uint64_t(count) * k;
    return true;
  }

  template <int Groups, bool Decode>
  DALMER_TARGET_AVX2 static inline bool plain(const uint8_t* region, uint64_t& bit, values<Groups>& v, int count,
                                              unsigned n) {
    if (n > kMaxVectorSplit) return false;
    if (Decode) {
      for (int i = 0; i < count; i += 8) v.h[i / 8] = fields(region, bit, n, i / 8);
    }
    bit += uint64_t(count) * n;
    return true;
  }

  // What a run of no-compression blocks keeps of the field width (the AVX2
  // fields take their tables per call).
  struct plain_layout {
    unsigned n;
    explicit plain_layout(unsigned width) : n(width) {}
  };

  template <int Groups, bool Decode>
  DALMER_TARGET_AVX2 static inline void plain(const uint8_t* region, uint64_t bit, values<Groups>& v, int count,
                                              unsigned, const plain_layout& l) {
    plain<Groups, Decode>(region, bit, v, count, l.n);
  }

  // `codes` = J / 2 codes; code i gives slots 2i and 2i + 1.
  template <int Groups, bool Decode>
  DALMER_TARGET_AVX2 static inline bool second_extension(const uint8_t* region, uint64_t& bit, uint64_t w,
                                                         values<Groups>& v, int codes) {
    uint64_t q = bit;
    __m256i code[(Groups + 1) / 2] = {};
    uint64_t before_last;
    if (!codewords<Decode>(region, q, w, std::min(16, codes), &code[0], &before_last)) return false;
    uint64_t end = q + 1;  // as in entropy(), for blocks of up to 16 codes
    keep_as_computed(end);
    q += before_last + 1;
    for (int g = 1; 2 * g < Groups && 16 * g < codes; ++g)
      if (!codewords<Decode>(region, q, std::min(16, codes - 16 * g), &code[g])) return false;
    if (Decode) {
      // The pairs through two 16-entry lookups per member: codes 0..15 and
      // 16..31 by a byte shuffle each, 32..35 by a third, and 0 from 36 on.
      for (int g = 0; 2 * g < Groups && (g == 0 || 16 * g < codes); ++g) {
        const __m128i c = _mm_min_epu8(_mm256_castsi256_si128(code[g]), _mm_set1_epi8(36));
        const __m128i a = pair_member(c, avx2_pairs.first);
        const __m128i b = pair_member(c, avx2_pairs.second);
        const int filled = 2 * std::min(16, codes - 16 * g);
        const __m128i low = _mm_unpacklo_epi8(a, b), high = _mm_unpackhi_epi8(a, b);
        v.h[4 * g] = _mm256_cvtepu8_epi32(low);
        if (filled > 8) v.h[4 * g + 1] = _mm256_cvtepu8_epi32(_mm_srli_si128(low, 8));
        if (4 * g + 2 < 2 * Groups && filled > 16) v.h[4 * g + 2] = _mm256_cvtepu8_epi32(high);
        if (4 * g + 3 < 2 * Groups && filled > 24) v.h[4 * g + 3] = _mm256_cvtepu8_epi32(_mm_srli_si128(high, 8));
      }
    }
    bit = Groups <= 2 ? end + before_last : q;
    return true;
  }

  template <int Groups>
  DALMER_TARGET_AVX2 static inline void store(uint32_t* slots, const values<Groups>& v, int count,
                                              bool skip_first) {
    for (int i = 0; i < count; i += 8) {
      __m256i lanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
      if (i == 0 && skip_first) lanes = _mm256_blend_epi32(lanes, _mm256_setzero_si256(), 1);
      if (count - i >= 8 && !(i == 0 && skip_first))
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(slots + i), v.h[i / 8]);
      else
        _mm256_maskstore_epi32(reinterpret_cast<int*>(slots + i), lanes, v.h[i / 8]);
    }
  }

  DALMER_TARGET_AVX2 static inline void zero(uint32_t* slots, int64_t count) {
    const __m256i z = _mm256_setzero_si256();
    int64_t i = 0;
    for (; i + 8 <= count; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(slots + i), z);
    for (; i < count; ++i) slots[i] = 0;
  }

 private:
  // member[c] for each code byte c (0 to 36), 0 for c = 36: a 36-entry table
  // looked up with three byte shuffles.
  DALMER_TARGET_AVX2 static inline __m128i pair_member(__m128i c, const uint8_t* t) {
    const __m128i lo = _mm_load_si128(reinterpret_cast<const __m128i*>(t));
    const __m128i mid = _mm_load_si128(reinterpret_cast<const __m128i*>(t + 16));
    const __m128i top = _mm_load_si128(reinterpret_cast<const __m128i*>(t + 32));
    // PSHUFB takes the low 4 bits of each index and gives 0 where bit 7 is set.
    const __m128i in_lo = _mm_cmpgt_epi8(_mm_set1_epi8(16), c);
    const __m128i in_mid = _mm_andnot_si128(in_lo, _mm_cmpgt_epi8(_mm_set1_epi8(32), c));
    const __m128i r_lo = _mm_and_si128(_mm_shuffle_epi8(lo, c), in_lo);
    const __m128i r_mid = _mm_and_si128(_mm_shuffle_epi8(mid, c), in_mid);
    const __m128i r_top = _mm_shuffle_epi8(top, _mm_or_si128(c, _mm_cmpgt_epi8(_mm_set1_epi8(32), c)));
    return _mm_or_si128(_mm_or_si128(r_lo, r_mid), r_top);
  }
};

}  // namespace dalmer

#endif
#endif
