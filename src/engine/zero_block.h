// zero_block.h - the zero-block option (option ID 0, selector bit 0): one FS
// codeword m announces a run of all-zero blocks.  m = 0..3 give 1 to 4
// blocks, m = 4 gives ROS (the remainder of the segment: up to the end of the
// current group of 64 blocks, counted from the start of the reference
// interval, but not past the end of the scanline), and m >= 5 gives m blocks.
//
// The run is checked against the blocks of a whole scanline while the block
// number counts within the reference interval, as the format defines it; a
// run may thus reach past its interval, which then simply ends.
#ifndef DALMER_ENGINE_ZERO_BLOCK_H
#define DALMER_ENGINE_ZERO_BLOCK_H

#include <algorithm>
#include <cstring>

#include "engine/bit_reader.h"

namespace dalmer {

inline constexpr int64_t kRunPastScanline = -1;

// The blocks a zero-block codeword of value m covers when it stands in block
// `block` (from 1).
inline int64_t zero_run_blocks(uint32_t m, int64_t block, int32_t blocks_per_scanline) {
  if (m < 4) return int64_t(m) + 1;
  if (m == 4) return std::min<int64_t>(64 - (block - 1) % 64, int64_t(blocks_per_scanline) - (block - 1));
  return m;
}

// The run stands in block `block` (from 1) and fills from slot `first_slot`
// (slot 1 in the first block of a predictive interval, where slot 0 holds the
// reference sample).  `interval_slots` is the number of slots the interval's
// blocks own.  Returns the block number at which decoding continues, or
// kRunPastScanline.
template <bool Store>
inline int64_t decode_zero_block(bit_reader& r, uint32_t* values, int64_t block,
                                 int64_t first_slot, int64_t interval_slots,
                                 int block_size, int32_t blocks_per_scanline) {
  const int64_t run = zero_run_blocks(r.read_fs(), block, blocks_per_scanline);
  const int64_t last_block = block + run - 1;
  if (last_block > blocks_per_scanline) return kRunPastScanline;
  if (Store) {
    const int64_t end = std::min(last_block * block_size, interval_slots);
    std::memset(values + first_slot, 0, size_t(end - first_slot) * sizeof(uint32_t));
  }
  return block + run;
}

}  // namespace dalmer

#endif
