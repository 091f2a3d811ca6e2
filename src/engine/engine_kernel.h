// engine_kernel.h - the parts of the engine that come in CPU-specific
// variants: the block loop of a reference interval and the sample writers.
// One kernel per variant (engine/kernel_*.cpp); the interval driver takes
// the one that cpu_features.h picks, once per run.
#ifndef DALMER_ENGINE_ENGINE_KERNEL_H
#define DALMER_ENGINE_ENGINE_KERNEL_H

#include <cstdint>

#include "decoder_state.h"
#include "engine/bit_reader.h"
#include "engine/block_decoder.h"
#include "engine/cpu_features.h"
#include "engine/sample_writer.h"

namespace dalmer {

// Decodes the blocks of one interval; the reader is left after its last bit.
using interval_decoder = outcome (*)(bit_reader& r, uint32_t* values, int64_t blocks,
                                     const block_params& b);

// A run of intervals of `blocks` blocks each, all of them stored in full.
// The decoder writes each one with `write` at `out` once it is decoded, as
// long as the interval ends in the region of the input where the run started
// and below its region bit `last_start` (as bit_reader::region_bit() counts
// them): there no interval can have overrun, and the interval driver's
// staging check would change nothing before the next.  It stops after
// `intervals` of them.  It gives the intervals written in `done`, the region
// bit where the next one starts (or where the one that failed started) in
// `start`, and sets `pending` when the last interval it decoded ended past
// those bounds: that one waits in the value array, unwritten.
struct interval_run {
  int64_t intervals = 0;
  uint64_t last_start = 0;
  sample_writer write = nullptr;
  int64_t length = 0;  // samples of each interval
  int64_t xmax = 0;
  uint8_t* out = nullptr;
  int64_t done = 0;
  uint64_t start = 0;
  bool pending = false;
};

using interval_run_decoder = outcome (*)(bit_reader& r, uint32_t* values, int64_t blocks, const block_params& b,
                                         interval_run& run);

struct interval_decoders {
  interval_decoder stored;  // fills the value array
  interval_decoder parsed;  // past the sample limit: consumes the bits only
  interval_run_decoder run = nullptr;  // several intervals stored (the vector variants)
};

struct engine_kernel {
  interval_decoders (*pick_decoders)(const decoder_state& s);
  sample_writer (*pick_writer)(const decoder_state& s);
};

extern const engine_kernel baseline_kernel;
#if DALMER_HAVE_X86_VARIANTS
extern const engine_kernel avx2_kernel;
extern const engine_kernel avx512_kernel;
#endif

// The portable block loop and writers, which every variant falls back on.
interval_decoders pick_baseline_decoders(const decoder_state& s);
sample_writer pick_baseline_writer(const decoder_state& s);

// The instances of a vector variant's interval decoder for a stream:
// Variant::interval<Groups, Block, IdBits, Store> decodes the blocks of an
// interval with Groups registers of 16 values (J up to 16, 32 or 64), for
// blocks of Block samples and option IDs of IdBits bits (0: either as the
// stream says).  Blocks of 16 and 32 samples, the encoders' usual choices,
// get instances of their own for each width of the option ID (set by the
// sample size), which the loop then takes as constants.
template <class Variant, int Groups, int Block = 0, int IdBits = 0>
interval_decoders variant_decoders() {
  return {Variant::template interval<Groups, Block, IdBits, true>,
          Variant::template interval<Groups, Block, IdBits, false>,
          Variant::template run<Groups, Block, IdBits>};
}

template <class Variant, int Groups, int Block>
interval_decoders variant_decoders_by_id(const decoder_state& s) {
  if (s.bytes_per_pixel == 1) return variant_decoders<Variant, Groups, Block, 3>();
  if (s.bytes_per_pixel == 2) return variant_decoders<Variant, Groups, Block, 4>();
  return variant_decoders<Variant, Groups, Block, 5>();
}

template <class Variant>
interval_decoders pick_variant_decoders(const decoder_state& s) {
  if (s.pixels_per_block == 16) return variant_decoders_by_id<Variant, 1, 16>(s);
  if (s.pixels_per_block == 32) return variant_decoders_by_id<Variant, 2, 32>(s);
  if (s.pixels_per_block <= 16) return variant_decoders<Variant, 1>();
  if (s.pixels_per_block <= 32) return variant_decoders<Variant, 2>();
  return variant_decoders<Variant, 4>();
}

inline const engine_kernel& chosen_kernel() {
#if DALMER_HAVE_X86_VARIANTS
  switch (chosen_variant()) {
    case engine_variant::avx512:
      return avx512_kernel;
    case engine_variant::avx2:
      return avx2_kernel;
    case engine_variant::baseline:
      break;
  }
#endif
  return baseline_kernel;
}

}  // namespace dalmer

#endif
