// fundamental_sequence.h - the fundamental-sequence option (option ID 1): one
// FS codeword per sample, m zero bits and a one bit for the value m.
#ifndef DALMER_ENGINE_FUNDAMENTAL_SEQUENCE_H
#define DALMER_ENGINE_FUNDAMENTAL_SEQUENCE_H

#include "engine/bit_reader.h"

namespace dalmer {

template <bool Store>
inline void decode_fundamental_sequence(bit_reader& r, uint32_t* slot, int count) {
  r.read_fs_run<Store>(slot, count);
}

}  // namespace dalmer

#endif
