// vector_block_loop.h - the blocks of one reference interval, for the
// engine's vector variants.
//
// The same blocks as block_decoder.h, read with a whole block in view: the
// loop keeps only the bit position within the reader's region, loads the
// 64 bits at a block's start (57 or more of them stream bits), takes the
// option ID from their top and hands the block to the variant's decoders
// (the Blocks policy: blocks_avx2.h, blocks_avx512.h).  Those find where a
// block's high parts end in one step and decode the block as a whole, so the
// next block can start before this one's values are out.  A block that a
// policy declines (an FS codeword too long for its window, a split parameter
// beyond its field width, very wide plain samples) goes to the scalar block
// decoder from its first bit; nothing of it is committed before.
//
// Where a block may read: in the caller's bytes a block starts unchecked
// while its first byte is no further than the reader's fast limit, and reads
// at most kMaxVectorBlockBytes from there (less than the scalar decoders'
// kMaxBlockBytes + 8 that the limit allows); near the end of the staged
// bytes the reader moves to its tail copy, where blocks start only below the
// overrun point, as in block_decoder.h.
//
// Blocks policy, every function in the variant's instruction set; `bit` is
// the first bit of the block's data and advances past it when the function
// returns true.  The values land in `v`, a values<Groups> of the policy's
// registers (16 slots per group), and only with Decode:
//   entropy<Groups, Decode>(region, bit, w, v, count, k)  count FS codewords
//       and, for k > 0, their k-bit low parts (k = 0: the FS option); k is
//       at most kMaxVectorSplit
//   plain<Groups, Decode>(region, bit, v, count, n)      count n-bit fields
//   plain_layout(n), plain<Groups, Decode>(region, bit, v, count, n, layout)
//       the same for the blocks of a run, with what the policy keeps of the
//       width n (which plain() has taken) made once; bit does not advance
//   second_extension<Groups, Decode>(region, bit, w, v, codes)  the pairs of
//       `codes` codes, code i in slots 2i and 2i + 1
//   store(slots, v, count, skip_first)                   the first count
//       values into slots (but slot 0 when skip_first)
//   zero(slots, count)                                   count zero slots
// Groups is J / 16 rounded up to 1, 2 or 4; count is J or J - 1; w holds the
// stream bits from `bit` on at its top, as far as the block's window goes,
// and zeros below them.
#ifndef DALMER_ENGINE_VECTOR_BLOCK_LOOP_H
#define DALMER_ENGINE_VECTOR_BLOCK_LOOP_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "compiler.h"
#include "engine/bit_reader.h"
#include "engine/cpu_features.h"
#include "engine/block_decoder.h"
#include "engine/engine_kernel.h"
#include "engine/zero_block.h"

#if DALMER_HAVE_X86_VARIANTS
#include <immintrin.h>
#endif

namespace dalmer {

// Most bytes a vector block decoder reads from its block's first byte: ID,
// selector and reference sample, four groups of 16 FS codewords within a
// 64-bit window each, and 64-byte loads for the low parts of the four groups.
inline constexpr int64_t kMaxVectorBlockBytes = (6 + 32 + 4 * 64) / 8 + 1 + 6 * 25 + 64;
static_assert(kMaxVectorBlockBytes <= bit_reader::kMaxBlockBytes + 8,
              "a vector block must stay within what the reader's fast limit allows");

#if DALMER_HAVE_X86_VARIANTS
// Where `need` (1 to 16) FS codewords from bit q end, in one step: in the
// 64 bits w at q (57 or more of them stream bits, zeros below, their first
// bits on top) the need-th one bit ends them; with c one bits in all it is
// the (c - need + 1)-th from the bottom, which PDEP picks out.  Loads w
// again at q when the window it was cut from holds fewer (at a block's start
// w serves after its option ID).  Gives that one bit in *last and the
// number of bits before it in *before_last (the codewords take one more; the
// second form moves q past them instead); false when even 64 bits hold fewer
// of them.  The decoders of both x86 variants share it.
DALMER_TARGET_BMI2 inline bool codewords_end(const uint8_t* region, uint64_t q, uint64_t& w, int need,
                                             uint64_t* last, uint64_t* before_last) {
  const unsigned ones = unsigned(_mm_popcnt_u64(w));
  const uint64_t top = uint64_t(1) << (64 - need);
  // 1 << (ones - need) as a rotation of 2^(64 - need); when ones < need it
  // selects a one bit beyond the last, and PDEP gives 0.
  *last = _pdep_u64((top << (ones & 63)) | (top >> ((64 - ones) & 63)), w);
  if (DALMER_UNLIKELY(*last == 0)) {
    w = load_be64(region + (q >> 3)) << (q & 7);
    const int ones = int(_mm_popcnt_u64(w));
    if (ones < need) return false;
    *last = _pdep_u64(uint64_t(1) << (ones - need), w);
  }
  *before_last = _lzcnt_u64(*last);  // LZCNT, not TZCNT: a cycle less on the chain from block to block
  return true;
}

DALMER_TARGET_BMI2 inline bool codewords_end(const uint8_t* region, uint64_t& q, uint64_t& w, int need,
                                             uint64_t* last) {
  uint64_t before_last;
  if (!codewords_end(region, q, w, need, last, &before_last)) return false;
  q += before_last + 1;
  return true;
}
#endif

// One block by the scalar decoder, from its first bit.  Returns the next
// block number (or kRunPastScanline) and leaves the reader after the block.
template <bool Store, bool FirstPredictive>
DALMER_NOINLINE int64_t scalar_block(bit_reader& r, uint64_t bit, uint32_t* values, int64_t block,
                                     int64_t interval_slots, const block_params& b) {
  r.place(bit);
  r.block_start();  // moves to the tail copy when the block could reach the end
  return decode_block<Store, FirstPredictive>(r, values, block, interval_slots, b);
}

// Moves the reader to the tail copy for a block at `bit`, past the vector
// limit; false at the overrun point.
DALMER_NOINLINE inline bool vector_block_start(bit_reader& r, uint64_t bit) {
  r.place(bit);
  return r.block_start();
}

// Where a block's values go: the Sink policy.  Sink::kDecode tells whether
// the values are needed at all (false past the sample limit, where the
// blocks are only parsed) and Sink::kStore whether the scalar decoder is to
// store its values in the slots.  Every call names the block's slots of the
// value array; the vector calls hand over the block's values in the
// policy's registers (Blocks::values<Groups>):
//   reference(values, x)             the reference sample of the interval
//   first_entropy(values, v, count)  slots 1..count of the first block of a
//                                    predictive interval, in lanes 0..count - 1
//   first_plain(values, v, count)    slots 0..count - 1 of that block, lane 0
//                                    the reference sample again
//   first_ext2(values, v, count)     the same, lane 0 to be left alone
//   block(slots, v, count)           the block's count slots
//   zeros(values, from, to)          slots from..to - 1 are 0 (to may go past
//                                    the run, to slots that later blocks
//                                    of the interval fill again)
//   scalar(values, from, to)         the scalar decoder has filled (or
//                                    zeroed) slots from..to - 1
// The store sink of each policy (Blocks::store_sink) puts the values in the
// value array, for the writers; the reconstructing sinks of the variants
// write the samples as the blocks come.
//
// Block: J when the instance is made for one block size (the common ones,
// whose counts and masks then fold into constants), else 0; IdBits likewise
// the option ID's width (3, 4 or 5, which fixes the no-compression ID too),
// else 0.
//
// Batch: std::nullptr_t for one interval, or interval_run* for a run of them
// (engine_kernel.h): intervals of the same shape follow one another, each
// written by batch->write once it is decoded, while they end below
// batch->last_start in the region the loop started in; the bit position
// stays in a register from one to the next.  The parts for a run are under
// `if constexpr`, so that the loop for one interval compiles as it would
// without them (its label is then unused).
template <class Blocks, int Groups, int Block, int IdBits, class Sink, class Batch = std::nullptr_t>
DALMER_ALWAYS_INLINE outcome vector_blocks(bit_reader& r, uint32_t* values, int64_t blocks,
                                           const block_params& b, Sink& sink, Batch batch = nullptr) {
  constexpr bool Decode = Sink::kDecode;
  constexpr bool kBatch = !std::is_same_v<Batch, std::nullptr_t>;
  using V = typename Blocks::template values<Groups>;
  const reader_window& w = r.window();
  const uint8_t* region = w.region;
  uint64_t limit = w.vector_limit;
  uint64_t bit = r.region_bit();
  const int J = Block ? Block : b.block_size;
  const unsigned id_bits = IdBits ? unsigned(IdBits) : b.id_bits;
  const unsigned id_shift = 63 - id_bits;  // takes the ID and the bit after it from the top
  const uint32_t default_id = IdBits ? (1u << IdBits) - 1 : b.default_id;
  const int64_t interval_slots = blocks * J;
  // The FS option and the split options the policy decodes: k = option - 1
  // up to kMaxVectorSplit, in one branch (FS blocks are common enough in
  // some data for a branch of their own to be mispredicted).
  const uint32_t vector_splits = std::min<uint32_t>(default_id - 2, Blocks::kMaxVectorSplit - 1);
  int64_t block = 1;
  [[maybe_unused]] const uint8_t* const run_region = region;
  [[maybe_unused]] const int64_t run_pos = w.region_pos;
  [[maybe_unused]] int64_t done = 0;  // intervals of the batch written

  // After the scalar decoder or a move to the tail copy.
#define DALMER_RELOAD_CURSOR()  \
  do {                          \
    region = w.region;          \
    limit = w.vector_limit;     \
    bit = r.region_bit();       \
  } while (0)

next_interval:
  __attribute__((unused));
  if constexpr (kBatch) {
    batch->done = done;
    batch->start = bit;
  }
  if (b.predictive) {
    if (DALMER_UNLIKELY(bit >= limit)) {
      if (!vector_block_start(r, bit)) return outcome::overrun;
      DALMER_RELOAD_CURSOR();
    }
    const uint64_t raw = load_be64(region + (bit >> 3));
    const uint64_t win = raw << (bit & 7);
    const uint32_t id = uint32_t(win >> id_shift);
    const unsigned header = (id >> 1) == 0 ? id_bits + 1 : id_bits;
    const uint32_t reference = uint32_t((win << header) >> (64 - b.width));
    sink.reference(values, reference);
    const uint32_t option = id >> 1;
    uint64_t data = bit + header + b.width;
    const uint64_t rest = (win << header) << b.width;  // the bits after the reference sample
    V v;
    if (DALMER_LIKELY(option - 1 <= vector_splits)) {
      if (Blocks::template entropy<Groups, Decode>(region, data, rest, v, J - 1, option - 1)) {
        sink.first_entropy(values, v, J - 1);
        block = 2;
      }
    } else if (option == default_id) {
      // The reference sample and the J - 1 values are J plain fields.
      data = bit + header;
      if (Blocks::template plain<Groups, Decode>(region, data, v, J, b.width)) {
        sink.first_plain(values, v, J);
        block = 2;
      }
    } else if (option >= 1) {
      // a split parameter beyond the policy's fields: the scalar decoder
    } else if (id & 1) {
      if (Blocks::template second_extension<Groups, Decode>(region, data, rest, v, J / 2)) {
        sink.first_ext2(values, v, J);
        block = 2;
      }
    } else {
      if (rest != 0) {
        const uint32_t m = uint32_t(count_leading_zeros64(rest));
        const int64_t run = zero_run_blocks(m, 1, b.blocks_per_scanline);
        data += m + 1;
        if (run > b.blocks_per_scanline) {
          r.place(data);
          return outcome::run_past_scanline;
        }
        sink.zeros(values, 1, std::min(run * J, interval_slots));
        block = 1 + run;
      }
    }
    if (block != 1) {
      bit = data;
    } else {
      block = scalar_block<Sink::kStore, true>(r, bit, values, 1, interval_slots, b);
      DALMER_RELOAD_CURSOR();
      if (block == kRunPastScanline) return outcome::run_past_scanline;
      sink.scalar(values, 0, std::min((block - 1) * J, interval_slots));
    }
  }

  // The first slot of the block at hand, whose number is first / J + 1.
  int64_t first = (block - 1) * J;
  while (first < interval_slots) {
    if (DALMER_UNLIKELY(bit >= limit)) {
      if (!vector_block_start(r, bit)) return outcome::overrun;
      DALMER_RELOAD_CURSOR();
    }
    const uint64_t raw = load_be64(region + (bit >> 3));
    const uint64_t win = raw << (bit & 7);
    // The bits after the ID, shifted up from the load in one step.
    const uint64_t after_id = raw << (unsigned(bit & 7) + id_bits);
    const uint32_t option = uint32_t(win >> (64 - id_bits));
    uint64_t data = bit + id_bits;
    bool done = false;
    V v;
    if (DALMER_LIKELY(option - 1 <= vector_splits)) {
      done = Blocks::template entropy<Groups, Decode>(region, data, after_id, v, J, option - 1);
    } else if (option == default_id) {
      if (DALMER_LIKELY((Blocks::template plain<Groups, Decode>(region, data, v, J, b.width)))) {
        sink.block(values + first, v, J);
        bit = data;
        first += J;
        // A run of no-compression blocks (noise): each is its ID and J plain
        // fields, so the next ID stands at a known place and the run goes
        // without the option dispatch.
        const unsigned n = b.width;
        const uint64_t stride = id_bits + uint64_t(J) * n;
        const typename Blocks::plain_layout layout(n);  // the width plain() took
        while (first < interval_slots && bit < limit) {
          if (uint32_t((load_be64(region + (bit >> 3)) << (bit & 7)) >> (64 - id_bits)) != default_id) break;
          Blocks::template plain<Groups, Decode>(region, bit + id_bits, v, J, n, layout);
          sink.block(values + first, v, J);
          bit += stride;
          first += J;
        }
        continue;
      }
    } else if (option >= 1) {
      // a split parameter beyond the policy's fields: the scalar decoder
    } else if (after_id >> 63) {
      ++data;
      done = Blocks::template second_extension<Groups, Decode>(region, data, after_id << 1, v, J / 2);
    } else {
      const uint64_t rest = after_id << 1;
      if (DALMER_LIKELY(rest != 0)) {
        // In slots: the blocks are whole from `first` on.  Runs of 1 to 4
        // blocks (most of them) without the block number.
        const uint32_t m = uint32_t(count_leading_zeros64(rest));
        const int64_t run_slots =
            m < 4 ? int64_t(m + 1) * J : zero_run_blocks(m, first / J + 1, b.blocks_per_scanline) * J;
        bit = data + 1 + m + 1;
        if (first + run_slots > int64_t(b.blocks_per_scanline) * J) {
          r.place(bit);
          return outcome::run_past_scanline;
        }
        // Most runs are short: 64 slots in whole stores when the interval
        // has them, the blocks after the run overwriting what is past it.
        if (DALMER_LIKELY(run_slots <= 64 && first + 64 <= interval_slots))
          sink.zeros(values, first, first + 64);
        else
          sink.zeros(values, first, std::min(first + run_slots, interval_slots));
        first += run_slots;
        continue;
      }
    }
    if (DALMER_LIKELY(done)) {
      sink.block(values + first, v, J);
      bit = data;
      first += J;
      continue;
    }
    block = scalar_block<Sink::kStore, false>(r, bit, values, first / J + 1, interval_slots, b);
    DALMER_RELOAD_CURSOR();
    if (block == kRunPastScanline) return outcome::run_past_scanline;
    sink.scalar(values, first, std::min((block - 1) * J, interval_slots));
    first = (block - 1) * J;
  }
  if constexpr (kBatch) {
    // Ending below last_start, in the region the run started in, the
    // interval cannot have overrun: its samples are written here.
    if (bit < batch->last_start && region == run_region && w.region_pos == run_pos) {
      batch->out = batch->write(values, batch->length, batch->out, batch->xmax);
      if (++done < batch->intervals) {
        block = 1;
        goto next_interval;
      }
      batch->done = done;
      batch->start = bit;
      r.place(bit);
      return outcome::go_on;
    }
  }
#undef DALMER_RELOAD_CURSOR
  r.place(bit);
  // An overrun comes first in the stream wherever it happened in the interval.
  if (r.overrun()) return outcome::overrun;
  if constexpr (kBatch) batch->pending = true;
  return outcome::go_on;
}

// The sink that puts the values in the value array (Store) or drops them,
// for any policy with store(slots, v, count, skip_first) and zero(slots, count).
template <class Blocks, bool Store>
struct store_sink {
  static constexpr bool kDecode = Store;
  static constexpr bool kStore = Store;
  void reference(uint32_t* values, uint32_t x) {
    if (Store) values[0] = x;
  }
  template <class V>
  DALMER_ALWAYS_INLINE void first_entropy(uint32_t* values, const V& v, int count) {
    if (Store) Blocks::store(values + 1, v, count, false);
  }
  template <class V>
  DALMER_ALWAYS_INLINE void first_plain(uint32_t* values, const V& v, int count) {
    if (Store) Blocks::store(values, v, count, false);
  }
  template <class V>
  DALMER_ALWAYS_INLINE void first_ext2(uint32_t* values, const V& v, int count) {
    if (Store) Blocks::store(values, v, count, true);
  }
  template <class V>
  DALMER_ALWAYS_INLINE void block(uint32_t* slots, const V& v, int count) {
    if (Store) Blocks::store(slots, v, count, false);
  }
  DALMER_ALWAYS_INLINE void zeros(uint32_t* values, int64_t from, int64_t to) {
    if (Store) Blocks::zero(values + from, to - from);
  }
  void scalar(uint32_t*, int64_t, int64_t) {}
};

}  // namespace dalmer

#endif
