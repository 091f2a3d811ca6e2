// block_decoder.h - the blocks of one reference interval, decoded one after
// another into the value array: the portable block loop, and the scalar
// block decoder that the vector loops fall back on.
//
// Each block starts with its option ID (3, 4 or 5 bits by output width) and,
// after ID 0, a selector bit; in predictive mode the first block of an interval
// then carries the n-bit reference sample in slot 0.  A partial block at the
// end of a scanline is coded as a full block of J values, of which only the
// interval's own samples are written.
#ifndef DALMER_ENGINE_BLOCK_DECODER_H
#define DALMER_ENGINE_BLOCK_DECODER_H

#include <cstdint>

#include "compiler.h"
#include "engine/bit_reader.h"
#include "engine/fundamental_sequence.h"
#include "engine/no_compression.h"
#include "engine/second_extension.h"
#include "engine/split_sample.h"
#include "engine/zero_block.h"

namespace dalmer {

enum class outcome { go_on, end_of_input, run_past_scanline, overrun };

// The coding parameters the block loop needs, fixed for the run.
struct block_params {
  int block_size;              // J
  unsigned width;              // n, 1 to 32
  unsigned id_bits;            // 3, 4 or 5
  uint32_t default_id;         // no compression
  int32_t blocks_per_scanline;
  bool predictive;
};

// Decodes one block whose option ID is next in the stream.  FirstPredictive:
// the first block of a predictive interval, which carries the reference
// sample.  Returns the next block number, or kRunPastScanline.
template <bool Store, bool FirstPredictive>
DALMER_ALWAYS_INLINE int64_t decode_block(bit_reader& r, uint32_t* values, int64_t block,
                                          int64_t interval_slots, const block_params& b) {
  uint32_t* slots = values + (block - 1) * b.block_size;
  r.refill();
  const uint32_t id = r.peek(b.id_bits + 1);  // the ID and, after ID 0, the selector bit
  const bool low_entropy = (id >> 1) == 0;
  r.consume(low_entropy ? b.id_bits + 1 : b.id_bits);
  if (FirstPredictive) {
    const uint32_t reference = r.read(b.width);
    if (Store) values[0] = reference;
  }
  uint32_t* data = FirstPredictive ? slots + 1 : slots;
  const int count = FirstPredictive ? b.block_size - 1 : b.block_size;
  if (low_entropy) {
    if (id & 1) {
      decode_second_extension<Store, FirstPredictive>(r, slots, b.block_size);
    } else {
      return decode_zero_block<Store>(r, values, block, FirstPredictive ? 1 : (block - 1) * b.block_size,
                                      interval_slots, b.block_size, b.blocks_per_scanline);
    }
  } else {
    const uint32_t option = id >> 1;
    if (option == 1) {
      decode_fundamental_sequence<Store>(r, data, count);
    } else if (option == b.default_id) {
      decode_no_compression<Store>(r, data, count, b.width);
    } else {
      decode_split_sample<Store>(r, data, count, option - 1);
    }
  }
  return block + 1;
}

// Decodes the blocks of one interval into the value array.
template <bool Store>
DALMER_ALWAYS_INLINE outcome decode_blocks(bit_reader& r, uint32_t* values, int64_t blocks,
                                           const block_params& b) {
  const int64_t interval_slots = blocks * b.block_size;
  int64_t block = 1;
  if (b.predictive) {
    if (!r.block_start()) return outcome::overrun;
    block = decode_block<Store, true>(r, values, 1, interval_slots, b);
  }
  while (block <= blocks && block != kRunPastScanline) {
    if (!r.block_start()) return outcome::overrun;
    block = decode_block<Store, false>(r, values, block, interval_slots, b);
  }
  // An overrun comes first in the stream wherever it happened in the interval.
  if (r.overrun()) return outcome::overrun;
  return block == kRunPastScanline ? outcome::run_past_scanline : outcome::go_on;
}

// The reader works on a local copy, which the compiler keeps in registers.
template <bool Store>
outcome decode_interval(bit_reader& reader, uint32_t* values, int64_t blocks, const block_params& b) {
  bit_reader r = reader;
  const outcome o = decode_blocks<Store>(r, values, blocks, b);
  reader = r;
  return o;
}

}  // namespace dalmer

#endif
