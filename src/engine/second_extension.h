// second_extension.h - the second-extension option (option ID 0, selector
// bit 1): every two adjacent samples (a, b) of the block are sent together as
// one FS codeword, (a + b)(a + b + 1) / 2 + b.  Codes above 35 are corrupt
// and give the pair (0, 0).
//
// In the first block of a predictive interval slot 0 holds the reference
// sample: the block still sends J/2 codes, and the first code gives only the
// second member of its pair, for slot 1.
#ifndef DALMER_ENGINE_SECOND_EXTENSION_H
#define DALMER_ENGINE_SECOND_EXTENSION_H

#include "code_tables.h"
#include "engine/bit_reader.h"

namespace dalmer {

// `block_slots` is the block's first slot; J is even.
template <bool Store, bool FirstPredictive>
inline void decode_second_extension(bit_reader& r, uint32_t* block_slots, int block_size) {
  const int codes = block_size / 2;
  uint32_t code[32 + 8];  // the block's codes, and the FS reader's look-ahead room
  r.read_fs_run<Store>(code, codes);
  if (!Store) return;
  for (int i = 0; i < codes; ++i) {
    const uint32_t c = code[i] > 35 ? 0 : code[i];
    if (FirstPredictive && i == 0) {
      block_slots[1] = ext2_arrays.second[c];
    } else {
      block_slots[2 * i] = ext2_arrays.first[c];
      block_slots[2 * i + 1] = ext2_arrays.second[c];
    }
  }
}

}  // namespace dalmer

#endif
