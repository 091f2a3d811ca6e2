// split_sample.h - the split-sample options (option IDs 2 up to the
// no-compression ID - 1, k = ID - 1).  Each value is split into a high part,
// sent as an FS codeword, and its k low bits, sent as they are.  A block sends
// all its high parts first, then all its low parts, both in slot order.
// Values are formed modulo 2^32: a high part too large for the sample width
// loses its top bits, as the format states.
//
// The low parts are read by a routine specialised for k (field_readers.h).
#ifndef DALMER_ENGINE_SPLIT_SAMPLE_H
#define DALMER_ENGINE_SPLIT_SAMPLE_H

#include "engine/bit_reader.h"
#include "engine/field_readers.h"

namespace dalmer {

// 1 <= k <= 29.
template <bool Store>
inline void decode_split_sample(bit_reader& r, uint32_t* slot, int count, unsigned k) {
  r.read_fs_run<Store>(slot, count);
  field_readers<true, Store>[k](r, slot, count, k);
}

}  // namespace dalmer

#endif
