// blocks_avx512.h - whole blocks with AVX-512 (F, BW, VL, VBMI, VBMI2,
// BITALG) and BMI2: the Blocks policy of vector_block_loop.h.
//
// High parts, 16 FS codewords at a time.  In the 64 bits at the codewords'
// start (57 or more of them stream bits, zeros below), the 16th one bit ends
// the 16th codeword: with c one bits in all, it is the (c - 15)-th from the
// bottom, which PDEP picks out in one step, so the next group (or the low
// parts) can start at once.  The values come out together: a bit shuffle
// turns the window's bits into a mask in stream order, a byte compress lists
// the positions of its one bits (the codewords' first, then any after them,
// which land in lanes past the codewords'), and each value is the distance
// from the one bit before, less one.  A group whose window holds fewer one bits
// (a codeword of more than about 40 zeros) is left to the scalar decoder.
//
// Low parts and plain samples, 16 fields of k bits at a time (k <= 25): a
// byte permute gathers, for each pair of fields, the 8 bytes that hold both
// into one 64-bit lane, most significant byte first; a multishift takes each
// field's bits from its lane at its own offset, and a mask keeps k of them.
// The permute depends on k alone (table per k); the offsets also on the bit
// at which the fields start within their first byte, subtracted at run time.
// Since 16 fields of k bits take exactly 2k bytes, the next 16 start at the
// same bit of a byte 2k further on and reuse the tables.
#ifndef DALMER_ENGINE_BLOCKS_AVX512_H
#define DALMER_ENGINE_BLOCKS_AVX512_H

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

// The gather and multishift controls of 16 fields of k bits, one 32-bit lane
// each.  Field f = 2q + h lies in 64-bit lane q, which holds bytes t..t + 7 of
// the fields' bytes (t = 2qk / 8) with byte t on top; from the top the field
// begins r + hk bits in (r = 2qk mod 8, plus the starting bit s at run time),
// so its lowest bit is bit 64 - r - hk - k - s of the lane, and byte j of its
// 32-bit lane is taken from 8j above that.  For k <= 25 the two fields of a
// lane end within it (r + s + 2k <= 6 + 7 + 50 < 64), and no offset that
// matters goes below 0 when s is subtracted.
struct alignas(64) field_layout {
  uint8_t gather[64];
  uint8_t shift[64];
};

struct field_layout_table {
  field_layout k[26];  // index 0 all zeros (k = 0: no fields, mask 0)
  uint32_t mask[26];   // the low k bits
  uint32_t shift[26];  // k itself, for a broadcast from memory (no move into a vector register)
};

constexpr field_layout_table make_field_layouts() {
  field_layout_table t{};
  for (unsigned k = 1; k <= 25; ++k) {
    t.mask[k] = (uint32_t(1) << k) - 1;
    t.shift[k] = k;
    field_layout& l = t.k[k];
    for (unsigned q = 0; q < 8; ++q) {
      const unsigned first = (2 * q * k) / 8, r = (2 * q * k) % 8;
      for (unsigned j = 0; j < 8; ++j) l.gather[8 * q + j] = uint8_t(first + 7 - j);
      for (unsigned h = 0; h < 2; ++h)
        for (unsigned j = 0; j < 4; ++j) l.shift[8 * q + 4 * h + j] = uint8_t(64 - r - h * k - k + 8 * j);
    }
  }
  return t;
}

inline constexpr field_layout_table field_layouts = make_field_layouts();

struct alignas(64) avx512_constants {
  uint8_t reverse[64];   // byte i: 63 - i, the bit shuffle into stream order
  uint8_t iota[64];      // byte i: i
  uint8_t pair_first[64];   // second-extension code -> first sample; 0 from 36 on
  uint8_t pair_second[64];  // and the second
};

constexpr avx512_constants make_avx512_constants() {
  avx512_constants c{};
  for (int i = 0; i < 64; ++i) {
    c.reverse[i] = uint8_t(63 - i);
    c.iota[i] = uint8_t(i);
  }
  for (int i = 0; i < 36; ++i) {
    c.pair_first[i] = ext2_arrays.first[i];
    c.pair_second[i] = ext2_arrays.second[i];
  }
  return c;
}

inline constexpr avx512_constants avx512_tables = make_avx512_constants();

struct avx512_blocks {
  static constexpr unsigned kMaxVectorSplit = 25;

  // `need` (1 to 16) FS codewords from bit q, whose first bits are the top
  // bits of w (at least one bit of w beyond them, zeros at its bottom that
  // are not stream bits): their values in the low bytes of *values (with
  // Store), q moved past them.  False, with q unchanged, when the 64 bits at
  // q do not hold them all.
  template <bool Store>
  DALMER_TARGET_AVX512 static inline bool codewords(const uint8_t* region, uint64_t q, uint64_t w, int need,
                                                    __m128i* values, uint64_t* before_last) {
    uint64_t last;
    if (DALMER_UNLIKELY(!codewords_end(region, q, w, need, &last, before_last))) return false;
    if (Store) {
      // All the one bits of w, the codewords' and any after them: those come
      // after the first `need` positions and only change the lanes above.
      const __mmask64 ones_mask = _mm512_bitshuffle_epi64_mask(
          _mm512_set1_epi64(int64_t(w)), _mm512_load_si512(avx512_tables.reverse));
      // Zeros before each one bit, counted from the first codeword, then
      // the difference from the one bit before.
      const __m128i iota = _mm_load_si128(reinterpret_cast<const __m128i*>(avx512_tables.iota));
      const __m128i zeros = _mm_sub_epi8(
          _mm512_castsi512_si128(_mm512_maskz_compress_epi8(ones_mask, _mm512_load_si512(avx512_tables.iota))), iota);
      *values = _mm_sub_epi8(zeros, _mm_slli_si128(zeros, 1));
    }
    return true;
  }

  template <bool Store>
  DALMER_TARGET_AVX512 static inline bool codewords(const uint8_t* region, uint64_t& q, uint64_t w, int need,
                                                    __m128i* values) {
    uint64_t before_last;
    if (!codewords<Store>(region, q, w, need, values, &before_last)) return false;
    q += before_last + 1;
    return true;
  }

  template <bool Store>
  DALMER_TARGET_AVX512 static inline bool codewords(const uint8_t* region, uint64_t& q, int need, __m128i* values) {
    return codewords<Store>(region, q, load_be64(region + (q >> 3)) << (q & 7), need, values);
  }

  // The stream bytes a little way ahead of a block, asked for early: the
  // hardware's own prefetch leaves the loads of a long stream waiting (a
  // run of no-compression blocks ran 9 % faster with this).  A hint only:
  // it never faults, past the end of the bytes neither.
  static constexpr int64_t kPrefetchAhead = 2048;
  DALMER_TARGET_AVX512 static inline void prefetch_ahead(const uint8_t* region, uint64_t bit) {
    // In integers: the address may lie past the bytes.
    const uintptr_t at = reinterpret_cast<uintptr_t>(region) + uintptr_t(bit >> 3) + uintptr_t(kPrefetchAhead);
    _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_T0);
  }

  // The tables of n-bit fields (1 to 25) in registers: made once for a run of
  // no-compression blocks, or at each call with a width.
  struct plain_layout {
    __m512i gather, shift, mask;
    DALMER_TARGET_AVX512 explicit plain_layout(unsigned n)
        : gather(_mm512_load_si512(field_layouts.k[n].gather)),
          shift(_mm512_load_si512(field_layouts.k[n].shift)),
          mask(_mm512_set1_epi32(int32_t(field_layouts.mask[n]))) {}
  };

  // 16 fields of the layout's width from bit `bit`, one per 32-bit lane, with
  // the bits above each field's width still to be masked off.
  DALMER_TARGET_AVX512 static inline __m512i unmasked_fields(const uint8_t* region, uint64_t bit,
                                                             const plain_layout& l) {
    const __m512i bytes = _mm512_loadu_si512(region + (bit >> 3));
    const __m512i shift = _mm512_sub_epi8(l.shift, _mm512_set1_epi8(char(bit & 7)));
    return _mm512_multishift_epi64_epi8(shift, _mm512_permutexvar_epi8(l.gather, bytes));
  }

  DALMER_TARGET_AVX512 static inline __m512i unmasked_fields(const uint8_t* region, uint64_t bit, unsigned k) {
    return unmasked_fields(region, bit, plain_layout(k));
  }

  // 16 fields of the layout's width from bit `bit`, one per 32-bit lane.
  DALMER_TARGET_AVX512 static inline __m512i fields(const uint8_t* region, uint64_t bit, const plain_layout& l) {
    return _mm512_and_si512(unmasked_fields(region, bit, l), l.mask);
  }

  // 16 fields of k bits (1 to 25) from bit `bit`, one per 32-bit lane.
  DALMER_TARGET_AVX512 static inline __m512i fields(const uint8_t* region, uint64_t bit, unsigned k) {
    return fields(region, bit, plain_layout(k));
  }

  static constexpr __mmask16 lanes(int count) { return __mmask16((1u << count) - 1); }

  // A block's values, 16 slots per group, one per 32-bit lane.
  template <int Groups>
  struct values {
    __m512i g[Groups];
  };

  // `w`: the bits from `bit` on, as for codewords().
  template <int Groups, bool Decode>
  DALMER_TARGET_AVX512 static inline bool entropy(const uint8_t* region, uint64_t& bit, uint64_t w,
                                                  values<Groups>& v, int count, uint64_t k) {
    uint64_t q = bit;
    __m128i high[Groups] = {};
    uint64_t before_last;
    if (!codewords<Decode>(region, q, w, std::min(16, count), &high[0], &before_last)) return false;
    // The next block's start, with the first group's length added last: it
    // comes last on the chain from block to block.
    const uint64_t next = bit + 1 + uint64_t(count) * k + before_last;
    q += before_last + 1;
    for (int g = 1; g < Groups && 16 * g < count; ++g)
      if (!codewords<Decode>(region, q, std::min(16, count - 16 * g), &high[g])) return false;
    if (Decode) {
      const __m512i shift = _mm512_set1_epi32(int32_t(field_layouts.shift[k]));
      const __m512i mask = _mm512_set1_epi32(int32_t(field_layouts.mask[k]));
      for (int g = 0; g < Groups && (g == 0 || 16 * g < count); ++g) {
        v.g[g] = _mm512_sllv_epi32(_mm512_cvtepu8_epi32(high[g]), shift);
        // high | (low & mask); for k = 0 (the FS option) the mask is 0: no test on k.
        v.g[g] = _mm512_ternarylogic_epi32(v.g[g], unmasked_fields(region, q + 16 * g * k, k), mask, 0xF8);
      }
    }
    bit = count <= 16 ? next : q + uint64_t(count) * k;
    return true;
  }

  template <int Groups, bool Decode>
  DALMER_TARGET_AVX512 static inline bool plain(const uint8_t* region, uint64_t& bit, values<Groups>& v,
                                                int count, unsigned n) {
    if (n > 25) return false;
    if (Decode) {
      for (int g = 0; g < Groups && (g == 0 || 16 * g < count); ++g)
        v.g[g] = fields(region, bit + 16 * g * n, n);
    }
    bit += uint64_t(count) * n;
    return true;
  }

  // As plain(), with the tables of a run (n as the layout's).
  template <int Groups, bool Decode>
  DALMER_TARGET_AVX512 static inline void plain(const uint8_t* region, uint64_t bit, values<Groups>& v, int count,
                                                unsigned n, const plain_layout& l) {
    prefetch_ahead(region, bit);
    if (Decode) {
      for (int g = 0; g < Groups && (g == 0 || 16 * g < count); ++g) v.g[g] = fields(region, bit + 16 * g * n, l);
    }
  }

  // `codes` = J / 2 codes; code i gives slots 2i and 2i + 1.
  template <int Groups, bool Decode>
  DALMER_TARGET_AVX512 static inline bool second_extension(const uint8_t* region, uint64_t& bit, uint64_t w,
                                                           values<Groups>& v, int codes) {
    uint64_t q = bit;
    __m128i code[(Groups + 1) / 2] = {};
    if (!codewords<Decode>(region, q, w, std::min(16, codes), &code[0])) return false;
    for (int g = 1; 2 * g < Groups && 16 * g < codes; ++g)
      if (!codewords<Decode>(region, q, std::min(16, codes - 16 * g), &code[g])) return false;
    if (Decode) {
      const __m512i first = _mm512_load_si512(avx512_tables.pair_first);
      const __m512i second = _mm512_load_si512(avx512_tables.pair_second);
      for (int g = 0; 2 * g < Groups && (g == 0 || 16 * g < codes); ++g) {
        const __m512i c = _mm512_castsi128_si512(_mm_min_epu8(code[g], _mm_set1_epi8(36)));
        const __m128i a = _mm512_castsi512_si128(_mm512_permutexvar_epi8(c, first));
        const __m128i b = _mm512_castsi512_si128(_mm512_permutexvar_epi8(c, second));
        v.g[2 * g] = _mm512_cvtepu8_epi32(_mm_unpacklo_epi8(a, b));
        if (2 * g + 1 < Groups && 2 * std::min(16, codes - 16 * g) > 16)
          v.g[2 * g + 1] = _mm512_cvtepu8_epi32(_mm_unpackhi_epi8(a, b));
      }
    }
    bit = q;
    return true;
  }

  template <int Groups>
  DALMER_TARGET_AVX512 static inline void store(uint32_t* slots, const values<Groups>& v, int count,
                                                bool skip_first) {
    for (int g = 0; g < Groups && 16 * g < count; ++g) {
      __mmask16 m = lanes(std::min(16, count - 16 * g));
      if (g == 0 && skip_first) m &= __mmask16(~1u);
      _mm512_mask_storeu_epi32(slots + 16 * g, m, v.g[g]);
    }
  }

  // 64 slots at a time by four masked stores, runs of up to 4 blocks of 16
  // (most of them) without a branch.  Masked stores throughout: a loop of
  // whole stores the compiler makes a string store (or a call of memset),
  // whose start costs more than a run to the end of a short scanline takes.
  DALMER_TARGET_AVX512 static inline void zero(uint32_t* slots, int64_t count) {
    const __m512i z = _mm512_setzero_si512();
    int64_t i = 0;
    do {
      const uint64_t m = _bzhi_u64(~uint64_t(0), unsigned(std::min<int64_t>(count - i, 64)));
      for (int g = 0; g < 4; ++g) _mm512_mask_storeu_epi32(slots + i + 16 * g, __mmask16(m >> (16 * g)), z);
      i += 64;
    } while (i < count);
  }
};

// The policy for samples of 17 bits and more (5-bit IDs): their blocks are
// long and the stream runs fast, and each split-sample block asks for the
// bytes ahead as the no-compression runs do (for narrower samples that did
// not pay).
struct avx512_wide_blocks : avx512_blocks {
  template <int Groups, bool Decode>
  DALMER_TARGET_AVX512 static inline bool entropy(const uint8_t* region, uint64_t& bit, uint64_t w,
                                                  values<Groups>& v, int count, unsigned k) {
    prefetch_ahead(region, bit);
    return avx512_blocks::entropy<Groups, Decode>(region, bit, w, v, count, k);
  }
};

}  // namespace dalmer

#endif
#endif
