// kernel_avx512.cpp - the engine's AVX-512 variant (see cpu_features.h for
// what the CPU must have): whole blocks at a time (blocks_avx512.h).
//
// GCC 12 takes the deliberately undefined vectors inside its own AVX-512
// intrinsics for uninitialised variables (GCC bug 105593); the warning is
// off for this file there, before the intrinsics' headers are read.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include "engine/engine_kernel.h"

#if DALMER_HAVE_X86_VARIANTS
#include <type_traits>

#include "engine/blocks_avx512.h"
#include "engine/sample_writer8_avx512.h"
#include "engine/sample_writer_avx512.h"
#include "engine/vector_block_loop.h"

namespace dalmer {

namespace {

// The interval decoder of this variant, for pick_variant_decoders().
struct avx512_intervals {
  template <int Groups, int Block, int IdBits, bool Store>
  static DALMER_TARGET_AVX512 DALMER_FLATTEN outcome interval(bit_reader& reader, uint32_t* values, int64_t blocks,
                                                              const block_params& b) {
    // The caller's reader itself, not a copy: the loop leaves it by place()'s
    // field stores, and a copy of it taken back as a whole would load the
    // 32 bytes just after those narrower stores, a forwarding stall at the
    // end of every interval.
    using policy = std::conditional_t<IdBits == 5, avx512_wide_blocks, avx512_blocks>;
    store_sink<policy, Store> sink;
    return vector_blocks<policy, Groups, Block, IdBits>(reader, values, blocks, b, sink);
  }

  template <int Groups, int Block, int IdBits>
  static DALMER_TARGET_AVX512 DALMER_FLATTEN outcome run(bit_reader& reader, uint32_t* values, int64_t blocks,
                                                         const block_params& b, interval_run& batch) {
    using policy = std::conditional_t<IdBits == 5, avx512_wide_blocks, avx512_blocks>;
    store_sink<policy, true> sink;
    return vector_blocks<policy, Groups, Block, IdBits>(reader, values, blocks, b, sink, &batch);
  }
};

sample_writer pick_avx512_writer(const decoder_state& s) {
  const bool msb = s.msb_first != 0;
  if (!s.compression_mode) {
    if (s.bytes_per_pixel == 1) return write_values_avx512<1, true>;
    if (s.bytes_per_pixel == 2) return msb ? write_values_avx512<2, true> : write_values_avx512<2, false>;
    return msb ? write_values_avx512<4, true> : write_values_avx512<4, false>;
  }
  if (s.bits_per_pixel <= 16) {
    if (s.bytes_per_pixel == 1) return write_predicted8_avx512;
    return msb ? write_predicted16_avx512<2, true> : write_predicted16_avx512<2, false>;
  }
  if (s.bits_per_pixel <= 30) {
    if (s.bytes_per_pixel == 2) return msb ? write_predicted_avx512<2, true> : write_predicted_avx512<2, false>;
    return msb ? write_predicted_avx512<4, true> : write_predicted_avx512<4, false>;
  }
  return pick_baseline_writer(s);
}

}  // namespace

const engine_kernel avx512_kernel = {pick_variant_decoders<avx512_intervals>, pick_avx512_writer};

}  // namespace dalmer
#endif
