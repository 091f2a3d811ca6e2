// no_compression.h - the no-compression option (option ID 7, 15 or 31: all
// ones in the ID width): every sample of the block is sent as n plain bits.
#ifndef DALMER_ENGINE_NO_COMPRESSION_H
#define DALMER_ENGINE_NO_COMPRESSION_H

#include "engine/bit_reader.h"
#include "engine/field_readers.h"

namespace dalmer {

// Fills count slots with n-bit values (1 <= n <= 32); with Store false the
// bits are only consumed.
template <bool Store>
inline void decode_no_compression(bit_reader& r, uint32_t* slot, int count, unsigned n) {
  if (Store) {
    field_readers<false, true>[n](r, slot, count, n);
  } else {
    r.skip(uint32_t(count) * n);
  }
}

}  // namespace dalmer

#endif
