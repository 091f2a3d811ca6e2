// block_coder_avx512.h - the encoder's common blocks with AVX-512: runs of
// whole predictive blocks of J = 16 samples of up to 16 bits after the
// first block of an interval, read where they lie in the caller's buffer,
// two blocks to a register of 32 16-bit lanes.
//
// The mapped values of samples of up to 16 bits fit 16 bits, and so does
// every sum the choice needs: the split costs are counted for six k from an
// estimate (lo to lo + 5, lo one below the k that the sum of the values
// suggests), where the sum of (value >> k) over a block stays below 2^11.
// Each pair of blocks is one pass of vector work with no dependency on the
// pair before it; only the writer runs from block to block.
//
// The choice is the portable path's, exactly:
//   - the cheapest split (the first, on a tie) is taken only when it lies
//     inside the window or at the ends of 0 .. max_k: the costs are convex in
//     k (see choose_option), so it is then the cheapest of all; otherwise
//     the block goes back to the portable path;
//   - second extension is costed when every value is 7 or less, and wins a
//     tie with the split; no compression wins only when strictly cheaper;
//   - after a block that no compression won, the next pair is first tried
//     for no compression alone: with S(k) the sum of (value >> k), a block
//     whose cost is still falling at max_k (S(max_k - 1) - S(max_k) >= J)
//     has its cheapest split at max_k, and no compression beats it when
//     S(max_k) > J (n - 1 - max_k); such a block holds a value of 8 or more,
//     so second extension cannot code it.
// FS codewords and second-extension codewords are built as one word when
// they take fewer than 64 bits (else the block goes back), from prefix sums
// of their lengths.  Low bits and plain values are packed four to a 64-bit
// word (eight when they are 8 bits or fewer) by per-lane shifts.  Plain
// 16-bit values go out without the writer's word loop: the option ID and
// the values are one 260-bit string in a register, shifted to the writer's
// bit position with one double shift and stored at once.  After a pair in
// which no value exceeds 7, the pairs that follow go to the coder of small
// values (small_pairs_avx512.h) for as long as they stay so.
#ifndef DALMER_ENCODER_BLOCK_CODER_AVX512_H
#define DALMER_ENCODER_BLOCK_CODER_AVX512_H

#include <cstdint>
#include <cstring>

#include "bit_writer.h"
#include "block_options.h"
#include "block_planner_avx2.h"
#include "encoder_cpu.h"
#include "encoder_params.h"
#include "lanes_avx512.h"
#include "small_pairs_avx512.h"

namespace dalmer {
namespace enc {

#if DALMER_ENCODER_AVX512

namespace avx512 {

// The 16 values of a block, in qwords 0-3 of q four to a qword, the first
// highest, go out as no compression with ID 15 (n = 16).  The ID and the
// values are one 260-bit string r in qwords 0-4; the writer's pending bits
// go in front of it and the whole is shifted into place with one double
// shift per qword.  Four or five qwords are complete; the rest becomes the
// pending bits.
DALMER_ENCODER_TARGET_AVX512 DALMER_ALWAYS_INLINE void write_plain16(BitWriter& w, __m512i q,
                                                                  uint32_t id) {
  const int room = w.free_bits(), used = 64 - room;
  const int words = used >= 60 ? 5 : 4;
  uint8_t* const dst = w.next_bytes(8 * words);
  if (DALMER_UNLIKELY(!dst)) {
    // Near the end of the output: the writer's own checks.
    alignas(64) uint64_t word[8];
    _mm512_store_si512(word, q);
    w.put(id, 4);
    for (int j = 0; j < 4; ++j) w.put_long(word[j], 64);
    return;
  }
  const __m512i low = _mm512_maskz_mov_epi64(0x0F, q);
  const __m512i high = _mm512_maskz_alignr_epi64(0x1F, q, _mm512_set1_epi64(id), 7);
  const __m512i r = _mm512_shrdi_epi64(low, high, 4);
  const uint64_t pending = (w.pending() >> 1) >> (room - 1);  // the used bits, at the bottom
  const __m512i before = _mm512_alignr_epi64(r, _mm512_set1_epi64(int64_t(pending)), 7);
  const __m512i o = _mm512_shrdv_epi64(r, before, _mm512_set1_epi64(used));
  const __m512i bswap64 =
      lanes_of(_mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
  _mm512_mask_storeu_epi64(dst, words == 5 ? 0x1F : 0x0F, _mm512_shuffle_epi8(o, bswap64));
  w.advance(8 * words, qword(o, words), used >= 60 ? 124 - used : 60 - used);
}

// Words of packed fields (pack_low_bits) of half h, `width` bits each field.
DALMER_ALWAYS_INLINE void write_packed(BitWriter& w, const uint64_t* word, int h, int width,
                                       bool eight) {
  const uint64_t* f = word + 4 * h;
  if (eight) {
    const int bits = 8 * width;
    if (2 * bits <= 64) {
      w.put_long(f[0] << bits | f[2], 2 * bits);
    } else {
      w.put_long(f[0], bits);
      w.put_long(f[2], bits);
    }
    return;
  }
  const int bits = 4 * width;
  for (int j = 0; j < 4; ++j) w.put_long(f[j], bits);
}

// True when the 32 samples from q all equal the one before them.
template <int Bytes>
DALMER_ENCODER_TARGET_AVX512 DALMER_ALWAYS_INLINE bool repeat_pair(const uint8_t* q) {
  if (Bytes == 1)
    return _mm256_cmpneq_epi8_mask(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(q)),
                                   _mm256_set1_epi8(char(q[-1]))) == 0;
  uint16_t before;
  std::memcpy(&before, q - 2, 2);
  return _mm512_cmpneq_epi16_mask(_mm512_loadu_si512(q), _mm512_set1_epi16(short(before))) == 0;
}

// The block in half h of m goes back to the portable path: its mapped
// values into v, their sum, and (when a sample is too wide) the OR of the
// samples x.
DALMER_ENCODER_TARGET_AVX512 inline void give_back(__m512i m, __m512i x, int h, bool wide,
                                                   uint32_t* v, block_plan& plan) {
  const __m256i half = h ? _mm512_extracti64x4_epi64(m, 1) : _mm512_castsi512_si256(m);
  _mm512_storeu_si512(v, _mm512_cvtepu16_epi32(half));
  uint64_t sum = 0;
  for (int i = 0; i < 16; ++i) sum += v[i];
  plan.sum = sum;
  plan.any = 0;
  if (wide) {
    alignas(64) uint16_t s[32];
    _mm512_store_si512(s, x);
    for (int i = 0; i < 32; ++i) plan.any |= s[i];
  }
  plan.k = -1;
}

}  // namespace avx512

// Pairs of blocks of 16-bit samples (n = 16), as long as the quick test
// finds no compression the cheapest option of both blocks of a pair: up to
// `pairs` pairs from q on; returns how many it wrote.  A pair is one string
// of 520 bits: ID 15, block A's 256 bits, ID 15, block B's, built in eight
// qwords (A's part shifted by the 4 bits of its ID, B's by 8) and a ninth
// that holds B's last byte.  The writer's pending bits go in front of it by
// one double shift per qword; eight or nine qwords are complete, and the
// rest (the last bits of block B) is the new pending part.  The caller has
// checked that the output holds 72 bytes a pair.
template <bool MsbFirst>
DALMER_ENCODER_TARGET_AVX512 DALMER_ALWAYS_INLINE int plain_pairs16(const uint8_t* q, int pairs,
                                                                 int max_k, BitWriter& w) {
  using namespace avx512;
  const __m512i xmax = _mm512_set1_epi16(-1);
  const __m512i zero = _mm512_setzero_si512();
  const __m128i quick_shift = _mm_cvtsi32_si128(max_k - 1);
  const __m512i quick_min =
      _mm512_set1_epi64(int64_t(uint64_t(uint32_t(16 * (15 - max_k))) << 32 | uint32_t(15)));
  const __m512i reverse_words =
      lanes_of(_mm_setr_epi8(6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11, 8, 9));
  const __m512i bswap64 =
      lanes_of(_mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
  const __m512i id = _mm512_set1_epi64(15);
  const __m512i shifts = _mm512_setr_epi64(4, 4, 4, 4, 8, 8, 8, 8);
  const __m512i last = _mm512_set1_epi64(7);
  int used = 64 - w.free_bits();
  uint64_t pending = (w.pending() >> 1) >> (63 - used);  // right-aligned
  uint8_t* dst = w.next_bytes(0);
  uint8_t* const start = dst;
  int done = 0;
  for (; done < pairs; ++done, q += 64) {
    const __m512i x = load32<2, MsbFirst>(q, ~__mmask32(0));
    const __m512i m = map32(x, load32<2, MsbFirst>(q - 2, ~__mmask32(0)), xmax);
    const __m512i g0 = _mm512_srl_epi16(m, quick_shift);
    __m512i t = _mm512_or_si512(_mm512_sad_epu8(g0, zero),
                                _mm512_slli_epi64(_mm512_sad_epu8(_mm512_srli_epi16(g0, 1), zero), 32));
    t = _mm512_add_epi64(t, _mm512_shuffle_epi32(t, _MM_PERM_BADC));
    t = _mm512_add_epi64(t, _mm512_shuffle_i64x2(t, t, 0xB1));
    const __mmask16 ok =
        _mm512_cmpgt_epi32_mask(_mm512_sub_epi32(t, _mm512_srli_epi64(t, 32)), quick_min);
    if ((ok & 0x303) != 0x303) break;
    // r: qwords 0-3 block A, 4-7 block B, four values each, the first
    // highest.  before: the qword in front of each, with block B's first
    // byte made of A's last 4 bits and B's ID.
    const __m512i r = _mm512_shuffle_epi8(m, reverse_words);
    __m512i before = _mm512_alignr_epi64(r, id, 7);
    before = _mm512_mask_or_epi64(before, 0x10, id,
                                  _mm512_slli_epi64(_mm512_and_si512(before, id), 4));
    const __m512i s = _mm512_shrdv_epi64(r, before, shifts);
    const __m512i used_v = _mm512_set1_epi64(used);
    const __m512i o = _mm512_shrdv_epi64(s, _mm512_alignr_epi64(s, _mm512_set1_epi64(int64_t(pending)), 7), used_v);
    _mm512_storeu_si512(dst, _mm512_shuffle_epi8(o, bswap64));
    // The ninth qword, B's last byte, and the tenth.
    const __m512i b3 = _mm512_permutexvar_epi64(last, r);
    const __m512i tail = _mm512_shrdv_epi64(_mm512_slli_epi64(b3, 56), _mm512_permutexvar_epi64(last, s), used_v);
    const bool nine = used >= 56;
    _mm512_mask_storeu_epi64(dst + 64, nine ? 1 : 0, _mm512_shuffle_epi8(tail, bswap64));
    dst += nine ? 72 : 64;
    used = (used + 8) & 63;
    pending = _bzhi_u64(uint64_t(_mm_cvtsi128_si64(_mm512_castsi512_si128(b3))), unsigned(used));
  }
  w.advance(dst - start, used ? pending << (64 - used) : 0, 64 - used);
  return done;
}

// Codes up to `count` consecutive whole blocks from q on, blocks b .. of an
// interval of `blocks` blocks, as long as it can settle each one, and
// returns how many it wrote; the same contract as code_blocks_avx2.  The
// block it stops at is left mapped in v with its sum in plan (and, when a
// sample of it or of the block beside it is too wide, their OR in
// plan.any).
template <int Bytes, bool MsbFirst>
DALMER_ENCODER_TARGET_AVX512 int code_blocks_avx512(const uint8_t* q, int b, int count,
                                                    int blocks, const encoder_params& p,
                                                    uint32_t* v, block_plan& plan,
                                                    BitWriter& out, zero_run& run) {
  using namespace avx512;
  constexpr int J = 16;
  BitWriter w = out;
  const int n = p.bits, max_k = p.max_k, id_width = p.id_width;
  const uint32_t plain_bits = uint32_t(J * n);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i ones16 = _mm512_set1_epi16(1);
  const __m512i xmax = _mm512_set1_epi16(short(p.xmax));
  const __m512i above = _mm512_set1_epi16(short(~p.xmax & 0xFFFF));
  // The window's first k is at most lo_max, so that it ends at max_k.
  const int lo_max = max_k > 5 ? max_k - 5 : 0;
  // J (k + 1) for k = lo + i, i < 6; the other lanes, and k past max_k,
  // saturate.
  __m512i base;
  {
    alignas(16) uint16_t c[8];
    for (int i = 0; i < 8; ++i) c[i] = uint16_t(i < 6 && i <= max_k ? J * (i + 1) : 0xFFFF);
    base = lanes_of(_mm_load_si128(reinterpret_cast<const __m128i*>(c)));
  }
  // The same for k = 0, 1, 2 in words 0-2 of each qword.
  const __m512i small_base = _mm512_set1_epi64(int64_t(0xFFFF003000200010));
  // The quick test for no compression: per block, dword 0 of its qword is
  // S(max_k - 1) - S(max_k), dword 1 is S(max_k).
  const bool quick_plain = n >= 4;
  const __m128i quick_shift = _mm_cvtsi32_si128(max_k - 1);
  const __m512i quick_min =
      _mm512_set1_epi64(int64_t(uint64_t(uint32_t(J * (n - 1 - max_k))) << 32 | uint32_t(J - 1)));
  const __m512i triangle =
      lanes_of(_mm_setr_epi8(0, 1, 3, 6, 10, 15, 21, 28, 36, 45, 55, 66, 78, 91, 105, 120));
  const __m512i reverse_words =
      lanes_of(_mm_setr_epi8(6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13, 10, 11, 8, 9));

  enum kind_t { zero_block, split, second_extension, plain, stop };
  alignas(64) uint64_t packed[8];
  bool try_plain = true;  // a call starts as if a block that no compression won came before
  // Pairs of small values go to their own loop after a pair that had no
  // value above 7.
  const bool small_pairs = n >= 5;
  bool try_small = false;
  int done = 0;
  while (done < count) {
    if (DALMER_UNLIKELY(try_small) && count - done >= 2 &&
        !(run.first >= 0 && run.with_reference)) {
      const int coded =
          code_small_pairs<Bytes, MsbFirst>(q, b + done, (count - done) / 2, blocks, p, w, run);
      done += 2 * coded;
      q += 2 * J * Bytes * coded;
      try_small = false;
      continue;
    }
    const bool two = count - done >= 2;
    const int pair = two ? 2 : 1;
    const __mmask32 lanes = two ? ~__mmask32(0) : __mmask32(0xFFFF);
    const __m512i x = load32<Bytes, MsbFirst>(q, lanes);
    const __m512i m = map32(x, load32<Bytes, MsbFirst>(q - Bytes, lanes), xmax);
    const __mmask32 nonzero = _mm512_test_epi16_mask(m, m);


    if (DALMER_UNLIKELY(_mm512_test_epi16_mask(x, above))) {
      give_back(m, x, 0, true, v, plan);
      out = w;
      return done;
    }
    if ((nonzero & lanes) == 0) {
      // Zero blocks, and the pairs after them whose samples all repeat the
      // last one (compared as they lie, so in either byte order).
      int zeros = pair;
      while (count - done - zeros >= 2 && repeat_pair<Bytes>(q + zeros * J * Bytes)) zeros += 2;
      for (int h = 0; h < zeros; ++h) add_zero_block(w, p, run, b + done + h, blocks, false, 0);
      done += zeros;
      q += zeros * J * Bytes;
      try_small = small_pairs;
      continue;
    }

    if constexpr (Bytes == 2) {
      if (try_plain && n == 16 && two && run.first < 0) {
        const int64_t room_pairs = w.free_bytes() / 72;
        int pairs = (count - done) / 2;
        if (pairs > room_pairs) pairs = int(room_pairs);
        if (pairs > 0) {
          const int coded = plain_pairs16<MsbFirst>(q, pairs, max_k, w);
          if (coded) {
            done += 2 * coded;
            q += 64 * coded;
            continue;
          }
        }
      }
    }
    if (try_plain && quick_plain) {
      const __m512i g0 = _mm512_srl_epi16(m, quick_shift);
      const __m512i g1 = _mm512_srli_epi16(g0, 1);
      __m512i t = _mm512_or_si512(_mm512_sad_epu8(g0, zero),
                                  _mm512_slli_epi64(_mm512_sad_epu8(g1, zero), 32));
      t = _mm512_add_epi64(t, _mm512_shuffle_epi32(t, _MM_PERM_BADC));
      t = _mm512_add_epi64(t, _mm512_shuffle_i64x2(t, t, 0xB1));
      const __mmask16 ok =
          _mm512_cmpgt_epi32_mask(_mm512_sub_epi32(t, _mm512_srli_epi64(t, 32)), quick_min);
      if ((ok & 3) == 3 && (!two || (ok >> 8 & 3) == 3)) {
        end_zero_run(w, p, run, b + done, blocks);
        if (n == 16) {
          const __m512i r = _mm512_shuffle_epi8(m, reverse_words);
          write_plain16(w, r, p.default_id);
          if (two) write_plain16(w, _mm512_shuffle_i64x2(r, r, 0xEE), p.default_id);
        } else {
          const bool eight = n <= 8;
          _mm512_store_si512(packed, pack_low_bits(m, n, n, eight));
          for (int h = 0; h < pair; ++h) {
            w.put(p.default_id, id_width);
            write_packed(w, packed, h, n, eight);
          }
        }
        done += pair;
        q += pair * J * Bytes;
        continue;
      }
    }

    const __mmask32 big = _mm512_cmpgt_epu16_mask(m, _mm512_set1_epi16(7));
    uint32_t best[2];
    int first_k[2] = {0, 0};
    if ((big & lanes) == 0 && max_k >= 2) {
      // Every value is 7 or less: S(3) is 0, so k = 3 and above cost
      // J (k + 1) >= 4 J >= J * 3 + S(2), and the cheapest split is among
      // k = 0, 1, 2: S(0), S(1), S(2) by byte sums, in words 0-2 of each
      // qword.
      __m512i t = _mm512_sad_epu8(m, zero);
      t = _mm512_or_si512(t, _mm512_slli_epi64(_mm512_sad_epu8(_mm512_srli_epi16(m, 1), zero), 16));
      t = _mm512_or_si512(t, _mm512_slli_epi64(_mm512_sad_epu8(_mm512_srli_epi16(m, 2), zero), 32));
      t = _mm512_add_epi64(t, _mm512_shuffle_epi32(t, _MM_PERM_BADC));
      t = _mm512_add_epi64(t, _mm512_shuffle_i64x2(t, t, 0xB1));
      const __m512i cost = _mm512_adds_epu16(t, small_base);
      best[0] = uint32_t(_mm_cvtsi128_si32(_mm_minpos_epu16(_mm512_castsi512_si128(cost))));
      best[1] = uint32_t(_mm_cvtsi128_si32(_mm_minpos_epu16(_mm512_extracti32x4_epi32(cost, 2))));
    } else {
      // Split costs of k = lo .. lo + 5 for each block, lo from the sum of
      // (value >> 1): about log2 of the mean value, less two.
      __m512i s1 = _mm512_madd_epi16(_mm512_srli_epi16(m, 1), ones16);
      s1 = _mm512_add_epi32(s1, _mm512_shuffle_epi32(s1, _MM_PERM_BADC));
      s1 = _mm512_add_epi32(s1, _mm512_shuffle_epi32(s1, _MM_PERM_CDAB));
      s1 = _mm512_add_epi32(s1, _mm512_shuffle_i64x2(s1, s1, 0xB1));
      __m512i lo = _mm512_sub_epi32(_mm512_set1_epi32(26), _mm512_lzcnt_epi32(s1));
      lo = _mm512_min_epi32(_mm512_max_epi32(lo, zero), _mm512_set1_epi32(lo_max));
      const __m512i lo16 = _mm512_or_si512(lo, _mm512_slli_epi32(lo, 16));
      const __m512i t0 = _mm512_srlv_epi16(m, lo16);
      const __m512i t1 = _mm512_srli_epi16(t0, 1), t2 = _mm512_srli_epi16(t0, 2);
      const __m512i t3 = _mm512_srli_epi16(t0, 3), t4 = _mm512_srli_epi16(t0, 4);
      const __m512i t5 = _mm512_srli_epi16(t0, 5);
      __m512i sums = fold<64>(fold<32>(fold<16>(t0, t1), fold<16>(t2, t3)),
                              fold<32>(fold<16>(t4, t5), zero));
      sums = _mm512_add_epi16(sums, _mm512_shuffle_i64x2(sums, sums, 0xB1));
      const __m512i cost =
          _mm512_adds_epu16(sums, _mm512_adds_epu16(base, _mm512_slli_epi16(lo16, 4)));
      best[0] = uint32_t(_mm_cvtsi128_si32(_mm_minpos_epu16(_mm512_castsi512_si128(cost))));
      best[1] = uint32_t(_mm_cvtsi128_si32(_mm_minpos_epu16(_mm512_extracti32x4_epi32(cost, 2))));
      first_k[0] = _mm_cvtsi128_si32(_mm512_castsi512_si128(lo));
      first_k[1] = _mm_cvtsi128_si32(_mm512_extracti32x4_epi32(lo, 2));
    }

    // Second extension, where every value is 7 or less: pair (a, b) is a
    // dword, gamma = (a + b)(a + b + 1) / 2 + b, codeword length gamma + 1.
    // Its codewords are built below, for the blocks it wins.
    const bool second[2] = {(big & nonzero & 0xFFFF) == 0 && (nonzero & 0xFFFF),
                            two && (big & nonzero) >> 16 == 0 && (nonzero >> 16)};
    uint32_t second_cost[2] = {UINT32_MAX, UINT32_MAX};
    __m512i second_len = zero;
    if (second[0] || second[1]) {
      const __m512i s = _mm512_madd_epi16(m, ones16);
      second_len = _mm512_add_epi32(
          _mm512_add_epi32(_mm512_shuffle_epi8(triangle, s), _mm512_srli_epi32(m, 16)),
          _mm512_set1_epi32(1));
      const __mmask16 too_big = _mm512_cmpgt_epi32_mask(s, _mm512_set1_epi32(7));
      __m512i total = _mm512_add_epi32(second_len, _mm512_shuffle_epi32(second_len, _MM_PERM_BADC));
      total = _mm512_add_epi32(total, _mm512_shuffle_epi32(total, _MM_PERM_CDAB));
      total = _mm512_add_epi32(total, _mm512_shuffle_i64x2(total, total, 0xB1));
      if (second[0] && (too_big & 0xFF) == 0)
        second_cost[0] = 1 + uint32_t(_mm_cvtsi128_si32(_mm512_castsi512_si128(total)));
      if (second[1] && (too_big >> 8) == 0)
        second_cost[1] = 1 + uint32_t(_mm_cvtsi128_si32(_mm512_extracti32x4_epi32(total, 2)));
    }

    kind_t kind[2] = {stop, stop};
    int k[2] = {0, 0};
    uint32_t bits[2] = {0, 0};
    for (int h = 0; h < pair; ++h) {
      if (((nonzero >> (16 * h)) & 0xFFFF) == 0) {
        kind[h] = zero_block;
        continue;
      }
      const int i = int(best[h] >> 16);
      const int lo_h = first_k[h];
      if ((i == 0 && lo_h > 0) || (i == 5 && lo_h + 5 < max_k)) break;  // on the window's edge
      k[h] = lo_h + i;
      bits[h] = best[h] & 0xFFFF;
      kind[h] = split;
      if (second_cost[h] <= bits[h]) {
        kind[h] = second_extension;
        bits[h] = second_cost[h];
      }
      if (plain_bits < bits[h]) kind[h] = plain;
      // Codewords of 64 bits or more go back.
      if (kind[h] == split && bits[h] - uint32_t(J * k[h]) >= 64) kind[h] = stop;
      if (kind[h] == second_extension && bits[h] >= 65) kind[h] = stop;
      if (kind[h] == stop) break;
    }

    int width[2] = {0, 0};
    for (int h = 0; h < pair; ++h)
      width[h] = kind[h] == split ? k[h] : kind[h] == plain && n < 16 ? n : 0;
    const bool eight = width[0] <= 8 && width[1] <= 8;
    if (width[0] | width[1]) _mm512_store_si512(packed, pack_low_bits(m, width[0], width[1], eight));
    __m512i codes = zero;
    if (kind[0] == split || kind[1] == split) codes = fs_codes(m, k[0], k[1]);
    __m512i second_code = zero;
    if (kind[0] == second_extension || kind[1] == second_extension) {
      const __m512i prefix = prefix32(second_len);
      const __m512i total = _mm512_permutexvar_epi32(
          _mm512_mask_blend_epi32(0xFF00, _mm512_set1_epi32(7), _mm512_set1_epi32(15)), prefix);
      const __m512i end = _mm512_sub_epi32(total, prefix);
      const __m512i one = _mm512_set1_epi64(1);
      second_code = or_qwords_pair(
          _mm512_sllv_epi64(one, _mm512_cvtepu32_epi64(_mm512_castsi512_si256(end))),
          _mm512_sllv_epi64(one, _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(end, 1))));
    }

    for (int h = 0; h < pair; ++h) {
      const int block = b + done;
      switch (kind[h]) {
        case stop:
          give_back(m, x, h, false, v, plan);
          out = w;
          return done;
        case zero_block:
          add_zero_block(w, p, run, block, blocks, false, 0);
          break;
        case split: {
          end_zero_run(w, p, run, block, blocks);
          const int fs = int(bits[h]) - J * k[h];
          const uint64_t code = uint64_t(_mm_cvtsi128_si64(
              h ? _mm512_extracti32x4_epi32(codes, 2) : _mm512_castsi512_si128(codes)));
          if (fs + id_width <= 64) {
            w.put_long(uint64_t(k[h] + 1) << fs | code, fs + id_width);
          } else {
            w.put(uint32_t(k[h] + 1), id_width);
            w.put_long(code, fs);
          }
          if (k[h]) write_packed(w, packed, h, k[h], eight);
          break;
        }
        case second_extension: {
          end_zero_run(w, p, run, block, blocks);
          const int fs = int(bits[h]) - 1;
          const uint64_t code = uint64_t(_mm_cvtsi128_si64(
              h ? _mm512_extracti32x4_epi32(second_code, 2) : _mm512_castsi512_si128(second_code)));
          if (fs + id_width + 1 <= 64) {  // ID 0, selector 1, the codewords
            w.put_long(uint64_t(1) << fs | code, fs + id_width + 1);
          } else {
            w.put(1, id_width + 1);
            w.put_long(code, fs);
          }
          break;
        }
        case plain:
          end_zero_run(w, p, run, block, blocks);
          if (n == 16) {
            const __m512i r = _mm512_shuffle_epi8(m, reverse_words);
            write_plain16(w, h ? _mm512_shuffle_i64x2(r, r, 0xEE) : r, p.default_id);
          } else {
            w.put(p.default_id, id_width);
            write_packed(w, packed, h, n, eight);
          }
          break;
      }
      ++done;
      q += J * Bytes;
    }
    try_plain = kind[0] == plain || kind[1] == plain;
    try_small = small_pairs && (big & lanes) == 0;
  }
  out = w;
  return done;
}

// The AVX-512 block coder for these parameters, or none: blocks of 16
// samples of up to 16 bits.
template <int Bytes, bool MsbFirst>
block_coder pick_block_coder_avx512(const encoder_params& p) {
  if constexpr (Bytes <= 2) {
    if (p.block == 16 && p.bits <= 16) return code_blocks_avx512<Bytes, MsbFirst>;
  }
  (void)p;
  return nullptr;
}

#endif  // DALMER_ENCODER_AVX512

}  // namespace enc
}  // namespace dalmer

#endif
