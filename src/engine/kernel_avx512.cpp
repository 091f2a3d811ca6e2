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
#include "engine/blocks_avx512.h"
#include "engine/sample_writer8_avx512.h"
#include "engine/sample_writer_avx512.h"
#include "engine/vector_block_loop.h"

namespace dalmer {

namespace {

template <int Groups, int Block, int IdBits, bool Store>
DALMER_TARGET_AVX512 DALMER_FLATTEN outcome decode_interval_avx512(bit_reader& reader, uint32_t* values,
                                                                  int64_t blocks, const block_params& b) {
  // The caller's reader itself, not a copy: the loop leaves it by place()'s
  // field stores, and a copy of it taken back as a whole would load the
  // 32 bytes just after those narrower stores, a forwarding stall at the end
  // of every interval.
  store_sink<avx512_blocks, Store> sink;
  return vector_blocks<avx512_blocks, Groups, Block, IdBits>(reader, values, blocks, b, sink);
}

template <int Groups, int Block = 0, int IdBits = 0>
interval_decoders decoders() {
  return {decode_interval_avx512<Groups, Block, IdBits, true>, decode_interval_avx512<Groups, Block, IdBits, false>};
}

// Blocks of 16 and 32 samples (the encoders' usual choices) get instances of
// their own, for each width of the option ID.
template <int Groups, int Block>
interval_decoders decoders_by_id(const decoder_state& s) {
  if (s.bytes_per_pixel == 1) return decoders<Groups, Block, 3>();
  if (s.bytes_per_pixel == 2) return decoders<Groups, Block, 4>();
  return decoders<Groups, Block, 5>();
}

interval_decoders pick_avx512_decoders(const decoder_state& s) {
  if (s.pixels_per_block == 16) return decoders_by_id<1, 16>(s);
  if (s.pixels_per_block == 32) return decoders_by_id<2, 32>(s);
  if (s.pixels_per_block <= 16) return decoders<1>();
  if (s.pixels_per_block <= 32) return decoders<2>();
  return decoders<4>();
}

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

const engine_kernel avx512_kernel = {pick_avx512_decoders, pick_avx512_writer};

}  // namespace dalmer
#endif
