// small_pairs_avx512.h - runs of blocks whose mapped values are all 7 or
// less, with AVX-512: data that sits still with a little noise, where zero
// blocks and blocks of a few small values come in random order, so that a
// branch on the kind of each block would be a coin toss.
//
// The blocks go in groups of up to 16 (8 pairs).  One pass maps the whole
// group, checks it (a value above 7 or a sample too wide ends the group
// before its pair) and keeps each block's values as bytes; a mask tells
// which blocks hold a value other than 0.  Then only the events are coded,
// in order: the blocks that are not zero, and the zero blocks that end a
// segment or the interval.  Between two events there are only zero blocks,
// so the zero-block run before an event is the gap since the last one, and
// it is written with the event: the run's option ID, selector bit and FS
// value (r - 1 up to 4 blocks, r from 5 on; at the end of a segment or
// interval r - 1, or 4 from 5 blocks on), then the block.  Zero blocks
// inside a run cost nothing, and the one branch that follows the data is
// the end of the loop over a group's events.
//
// For J = 16 and values of 7 or less the choice is among four codings,
// costed exactly without the option ID:
//   second extension  E = 1 + sum over the pairs of (gamma + 1), valid when
//                     every pair sums to 7 or less;
//   split k = 0, 1, 2 16 (k + 1) + S(k), S(k) the sum of (value >> k).
// Larger k cost 16 (k + 1) >= 64 >= 48 + S(2), so they never win, and no
// compression (16 n bits, n >= 5) is never cheaper than k = 2.  The costs
// lie in the words of a qword in the order E, k = 0, 1, 2, so that the first
// minimum (minpos) breaks ties as the portable path does.
//
// A block's codewords come from pext: each value gets a byte slot whose set
// bits say how many bits of its codeword to keep, and pext of a byte pattern
// 0x01 per slot under those masks gives the codewords, the first value's
// highest (the slots are in reverse order).  A split's FS codeword of
// (value >> k) + 1 bits keeps that many bits of its slot; a second-extension
// codeword of gamma + 1 bits takes its pair's first slot (up to 8 bits) and
// the rest from bits 1 to 7 of the pair's second slot, where the pattern
// has zeros: up to 15 bits, which is all that a block second extension wins
// can hold.  (Against k = 0 a pair (a, b) costs gamma + 1 - (a + b + 2) bits
// more, at least -1, and 9 or more once a + b >= 5, where gamma + 1 >= 16;
// with the selector bit such a block costs at least 1 + 9 - 7 bits more
// than k = 0.  So every pair of a block that second extension wins sums to
// 4 or less, and gamma + 1 <= 15.)  Low bits come from the values' bit
// masks.  A block and the run before it go out in one put of the fast
// writer when they come to 56 bits or fewer, in parts otherwise.
#ifndef DALMER_ENCODER_SMALL_PAIRS_AVX512_H
#define DALMER_ENCODER_SMALL_PAIRS_AVX512_H

#include <cstdint>

#include "bit_writer.h"
#include "block_options.h"
#include "encoder_params.h"
#include "fast_bit_writer.h"
#include "lanes_avx512.h"

namespace dalmer {
namespace enc {

#if DALMER_ENCODER_AVX512

namespace avx512 {

// Bits of the zero-block run of `gap` blocks before an event, option ID of
// Id bits included: [gap][0] for a zero block that ends its segment or
// interval (the run is then gap + 1 blocks and reaches the end), [gap][1]
// before a block that is not zero (none when gap is 0).
template <int Id>
struct zero_run_bits {
  uint8_t bits[kBlocksPerSegment + 1][2];
  constexpr zero_run_bits() : bits{} {
    for (int gap = 0; gap <= kBlocksPerSegment; ++gap) {
      const int r = gap + 1;
      bits[gap][0] = uint8_t(Id + 2 + (r <= 4 ? r - 1 : 4));
      bits[gap][1] = uint8_t(gap == 0 ? 0 : Id + 2 + (gap <= 4 ? gap - 1 : gap));
    }
  }
};
template <int Id>
inline constexpr zero_run_bits<Id> kZeroRunBits{};

// x << (count mod 64): one instruction, and no undefined shift where the
// result is not used.
DALMER_ALWAYS_INLINE uint64_t shift_left(uint64_t x, uint32_t count) { return x << (count & 63); }

// yes ? a : b by masks: the choices here follow the data at random, and a
// compiler left to itself may branch on them.
DALMER_ALWAYS_INLINE uint64_t pick(bool yes, uint64_t a, uint64_t b) {
  return b ^ ((a ^ b) & (uint64_t(0) - uint64_t(yes)));
}

// 16 bytes in each 128-bit lane of a 256-bit register.
DALMER_ENCODER_TARGET_AVX512 inline __m256i lanes256(__m128i x) {
  return _mm256_broadcastsi128_si256(x);
}

// A zero-block run of `bits` bits (up to 69): zeros, then a one bit.
DALMER_ALWAYS_INLINE void put_run(FastBitWriter& w, uint32_t bits) {
  if (bits > 32) {
    w.put(0, int(bits) - 32);
    bits = 32;
  }
  w.put(1, int(bits));
}

// Runs of pairs of blocks b, b + 1, ... of an interval of `blocks` blocks,
// from q on, up to `pairs` of them, while every mapped value is 7 or less;
// returns how many pairs it wrote.  J = 16, 5 <= n <= 16; a zero-block run
// pending in `run` must not hold the interval's first block (the reference
// sample).
template <int Bytes, bool MsbFirst>
DALMER_ENCODER_TARGET_AVX512 int code_small_pairs(const uint8_t* q, int b, int pairs, int blocks,
                                                  const encoder_params& p, BitWriter& out,
                                                  zero_run& run) {
  constexpr int J = 16;
  // Samples of up to 8 bits have 3-bit option IDs, of 9 to 16 bits 4-bit ones.
  constexpr int Id = Bytes == 1 ? 3 : 4;
  if (p.id_width != Id) return 0;
  // A pair writes at most two runs of 69 bits and two blocks of Id + 64;
  // the writer's first flush moves on by up to 7 bytes and its last store
  // writes 8.
  constexpr int64_t kPairBytes = 36;
  const int64_t room = out.free_bytes() - 15;
  if (room < kPairBytes) return 0;
  if (pairs > room / kPairBytes) pairs = int(room / kPairBytes);

  const __m512i xmax = _mm512_set1_epi16(short(p.xmax));
  const __m512i above = _mm512_set1_epi16(short(~p.xmax & 0xFFFF));
  const __m512i seven16 = _mm512_set1_epi16(7);
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  const __m128i seven = _mm_set1_epi8(7);
  // Byte 15 - i gets byte i.
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m128i triangle =
      _mm_setr_epi8(0, 1, 3, 6, 10, 15, 21, 28, 36, 45, 55, 66, 78, 91, 105, 120);
  const __m128i half = _mm_setr_epi8(0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
  const __m128i quarter = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1);
  // The slot of value v under split k keeps (v >> k) + 1 bits: at index
  // v + 8 k.
  const __m256i split_keep = _mm256_setr_epi8(
      1, 3, 7, 15, 31, 63, 127, -1, 1, 1, 3, 3, 7, 7, 15, 15, 1, 1, 1, 1, 3, 3, 3, 3,
      0, 0, 0, 0, 0, 0, 0, 0);
  // A second-extension codeword of len bits (1 to 15), at index len - 1:
  // what its first slot keeps, and its second.
  const __m128i first_keep =
      _mm_setr_epi8(1, 3, 7, 15, 31, 63, 127, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i second_keep =
      _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 2, 6, 14, 30, 62, 126, -2, -2);
  // What each cost adds to its sum: E, then 16 (k + 1) for k = 0, 1, 2.
  const __m128i base = _mm_set1_epi64x(int64_t(0x0030002000100001));
  constexpr __mmask16 even = 0x5555;
  constexpr uint64_t slots = 0x0101010101010101u;
  // The one bit above a block's bits that ends the run before it.
  constexpr uint32_t marker = 1u << Id;
  const auto& run_bits = kZeroRunBits<Id>.bits;
  // The last block of the first segment, and of the interval.
  const int segment_end = blocks - 1 < kBlocksPerSegment - 1 ? blocks - 1 : kBlocksPerSegment - 1;
  const int interval_end = blocks - 1;

  // The first block of the pending zero-block run, or the next block.
  int run_from = run.first >= 0 ? run.first : b;
  alignas(32) uint8_t values[16 * J];  // the group's mapped values, block after block

  FastBitWriter w(out);
  int done = 0;
  while (done < pairs) {
    const int group = pairs - done < 8 ? pairs - done : 8;
    // Map the group's pairs; each pair adds the nonzero bits of its four
    // qwords of values.
    uint32_t qwords = 0;
    int valid = 0;
    for (; valid < group; ++valid) {
      const uint8_t* const at = q + valid * 2 * J * Bytes;
      const __m512i x = load32<Bytes, MsbFirst>(at, ~__mmask32(0));
      const __m512i m = map32(x, load32<Bytes, MsbFirst>(at - Bytes, ~__mmask32(0)), xmax);
      if (_mm512_test_epi16_mask(x, above) | _mm512_cmpgt_epu16_mask(m, seven16)) break;
      const __m256i v = _mm512_cvtepi16_epi8(m);
      _mm256_store_si256(reinterpret_cast<__m256i*>(values + 2 * J * valid), v);
      qwords |= uint32_t(_mm256_test_epi64_mask(v, v)) << (4 * valid);
    }
    // Blocks that are not zero, and the events among the group's blocks.
    const uint32_t nonzero = uint32_t(_pext_u64(qwords | qwords >> 1, 0x55555555u));
    const int first = b + 2 * done;
    const uint32_t in_group = (1u << (2 * valid)) - 1;
    uint32_t ends = 0;
    if (uint32_t(segment_end - first) < 16u) ends |= 1u << (segment_end - first);
    if (uint32_t(interval_end - first) < 16u) ends |= 1u << (interval_end - first);
    uint32_t events = (nonzero | ends) & in_group;

    while (events) {
      const int e = int(_tzcnt_u32(events));
      events &= events - 1;
      const int block = first + e;
      const bool coded = (nonzero >> e) & 1;
      const uint32_t run = run_bits[block - run_from][coded];
      run_from = block + 1;
      if (DALMER_UNLIKELY(!coded)) {
        put_run(w, run);  // a zero block at the end of its segment or interval
        continue;
      }

      // Value i in byte 15 - i.
      const __m128i v = _mm_shuffle_epi8(
          _mm_load_si128(reinterpret_cast<const __m128i*>(values + J * e)), reverse);
      // Second extension: pair (a, b) is a word, b in its lower byte; the
      // codeword length gamma + 1 goes in that byte.
      const __m128i s = _mm_add_epi8(v, _mm_srli_epi16(v, 8));
      const __m128i len = _mm_add_epi8(_mm_shuffle_epi8(triangle, s), _mm_add_epi8(v, one));
      // A pair that sums to more than 7 makes E too large to win.
      const __m128i len2 = _mm_mask_mov_epi8(_mm_maskz_mov_epi8(even, len),
                                             _mm_mask_cmpgt_epu8_mask(even, s, seven),
                                             _mm_set1_epi8(-1));
      // E, S(0), S(1), S(2) in the words of each qword, summed.
      __m128i t = _mm_ternarylogic_epi64(
          _mm_sad_epu8(len2, zero), _mm_slli_epi64(_mm_sad_epu8(v, zero), 16),
          _mm_slli_epi64(_mm_sad_epu8(_mm_shuffle_epi8(half, v), zero), 32), 0xFE);
      t = _mm_or_si128(t, _mm_slli_epi64(_mm_sad_epu8(_mm_shuffle_epi8(quarter, v), zero), 48));
      t = _mm_add_epi64(t, _mm_shuffle_epi32(t, _MM_PERM_BADC));
      const uint32_t best = uint32_t(_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_add_epi16(t, base))));
      const uint32_t c = best & 0xFFFF;
      const uint32_t option = best >> 16;  // 0: second extension; else 1 + k, the ID
      const uint32_t k = option - (option != 0);
      // All ones for second extension.
      const __mmask16 second_extension = __mmask16(uint32_t(option != 0) - 1u);

      // What each slot keeps: the FS codeword's bits, or second extension's.
      const __m128i len1 = _mm_sub_epi8(len, one);
      const __m128i second = _mm_mask_blend_epi8(
          even, _mm_slli_epi16(_mm_shuffle_epi8(second_keep, len1), 8),
          _mm_shuffle_epi8(first_keep, len1));
      const __m128i split = _mm256_castsi256_si128(_mm256_permutexvar_epi8(
          _mm256_castsi128_si256(_mm_add_epi8(v, _mm_set1_epi8(char(8 * k)))), split_keep));
      const __m128i keep = _mm_mask_blend_epi8(second_extension, split, second);
      const uint64_t keep_low = uint64_t(_mm_cvtsi128_si64(keep));
      uint64_t code = _pext_u64(slots, keep_low) |
                      _pext_u64(slots, uint64_t(_mm_extract_epi64(keep, 1)))
                          << _mm_popcnt_u64(keep_low);
      // Low bits, value 0 highest: bit 0 of each value, or bits 1 and 0.
      const uint32_t bit0 = _mm_test_epi8_mask(v, one);
      const uint32_t two_bits = uint32_t(_pdep_u64(_mm_test_epi8_mask(v, _mm_add_epi8(one, one)),
                                                   0xAAAAAAAAu) |
                                         _pdep_u64(bit0, 0x55555555u));
      const uint32_t low_bits = 16 * k;
      const uint64_t low = _bzhi_u64(pick(k == 2, two_bits, bit0), low_bits);

      const uint32_t bits = Id + c;
      const uint32_t total = run + bits;
      if (DALMER_LIKELY(total <= 56)) {
        // The run's one bit (marker), the ID and second extension's
        // selector (its ID is 0) above the c - 1 bits after them.
        const uint64_t head = 2 * (marker | option) | (option == 0);
        const uint64_t x = shift_left(head, c - 1) | shift_left(code, low_bits) | low;
        w.put(_bzhi_u64(x, total), int(total));
        continue;
      }
      if (run) put_run(w, run);
      w.put(option, Id);
      // Second extension's codewords, with the selector bit above them, or
      // the FS codewords: up to 64 bits.
      const int fs = int(c - low_bits);
      if (option == 0) code |= uint64_t(1) << (fs - 1);
      if (fs > 32) w.put(code >> 32, fs - 32);
      w.put(code & 0xFFFFFFFFu, fs > 32 ? 32 : fs);
      w.put(low, int(low_bits));
    }
    done += valid;
    q += valid * 2 * J * Bytes;
    if (valid < group) break;
  }
  w.finish(out);
  run.first = run_from < b + 2 * done ? run_from : -1;
  run.with_reference = false;
  return done;
}

}  // namespace avx512

#endif  // DALMER_ENCODER_AVX512

}  // namespace enc
}  // namespace dalmer

#endif
