// split_sample.h - the split-sample options (option IDs 2 up to the
// no-compression ID - 1, k = ID - 1).  Each value is split into a high part,
// sent as an FS codeword, and its k low bits, sent as they are.  A block sends
// all its high parts first, then all its low parts, both in slot order.
// Values are formed modulo 2^32: a high part too large for the sample width
// loses its top bits, as the format states.
#ifndef DALMER_ENGINE_SPLIT_SAMPLE_H
#define DALMER_ENGINE_SPLIT_SAMPLE_H

#include "engine/bit_reader.h"

namespace dalmer {

// 1 <= k <= 29.
template <bool Store>
inline void decode_split_sample(bit_reader& r, uint32_t* slot, int count, unsigned k) {
  if (Store) {
    for (int i = 0; i < count; ++i) slot[i] = r.read_fs();
    for (int i = 0; i < count; ++i) slot[i] = (slot[i] << k) | r.read(k);
  } else {
    for (int i = 0; i < count; ++i) r.read_fs();
    r.skip(uint32_t(count) * k);
  }
}

}  // namespace dalmer

#endif
