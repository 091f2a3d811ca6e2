// field_readers.h - runs of fixed-width fields (the low parts of the
// split-sample option, the plain samples of no compression), one routine per
// width so that each load of the bit buffer serves 56 / width fields in an
// unrolled loop.  The interval driver's decoders pick the routine by width
// once per block.
#ifndef DALMER_ENGINE_FIELD_READERS_H
#define DALMER_ENGINE_FIELD_READERS_H

#include <array>
#include <utility>

#include "engine/bit_reader.h"

namespace dalmer {

// Reads `count` fields of `width` bits into slot[]: the field itself, or with
// Append the slot shifted left by width OR the field.
using field_reader = void (*)(bit_reader& r, uint32_t* slot, int count, unsigned width);

template <unsigned Width, bool Append, bool Store>
void read_field_run(bit_reader& r, uint32_t* slot, int count, unsigned width) {
  r.read_fields<Width, Append, Store>(slot, count, width);
}

// Widths 1 to 16 get their own routine; wider fields (and index 0, unused)
// take the one with a run-time width.
template <bool Append, bool Store, size_t... W>
constexpr std::array<field_reader, sizeof...(W)> make_field_readers(std::index_sequence<W...>) {
  return {read_field_run<(W <= 16 ? unsigned(W) : 0u), Append, Store>...};
}

template <bool Append, bool Store>
inline constexpr std::array<field_reader, 33> field_readers =
    make_field_readers<Append, Store>(std::make_index_sequence<33>());

}  // namespace dalmer

#endif
