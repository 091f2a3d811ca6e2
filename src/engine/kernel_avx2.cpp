// kernel_avx2.cpp - the engine's AVX2 variant (see cpu_features.h for what
// the CPU must have): whole blocks at a time (blocks_avx2.h), except where
// PDEP is slow, and the predictive writers 16 or 8 samples at a time.
#include "engine/engine_kernel.h"

#if DALMER_HAVE_X86_VARIANTS
#include "engine/blocks_avx2.h"
#include "engine/sample_writer_avx2.h"
#include "engine/vector_block_loop.h"

namespace dalmer {

namespace {

template <int Groups, int Block, int IdBits, bool Store>
DALMER_TARGET_AVX2 DALMER_FLATTEN outcome decode_interval_avx2(bit_reader& reader, uint32_t* values,
                                                              int64_t blocks, const block_params& b) {
  bit_reader r = reader;
  store_sink<avx2_blocks, Store> sink;
  const outcome o = vector_blocks<avx2_blocks, Groups, Block, IdBits>(r, values, blocks, b, sink);
  reader = r;
  return o;
}

template <int Groups, int Block = 0, int IdBits = 0>
interval_decoders decoders() {
  return {decode_interval_avx2<Groups, Block, IdBits, true>, decode_interval_avx2<Groups, Block, IdBits, false>};
}

// Blocks of 16 and 32 samples (the encoders' usual choices) get instances of
// their own, for each width of the option ID (by the sample size).
template <int Groups, int Block>
interval_decoders decoders_by_id(const decoder_state& s) {
  if (s.bytes_per_pixel == 1) return decoders<Groups, Block, 3>();
  if (s.bytes_per_pixel == 2) return decoders<Groups, Block, 4>();
  return decoders<Groups, Block, 5>();
}

interval_decoders pick_avx2_decoders(const decoder_state& s) {
  // The vector block loop takes a PDEP and six PEXTs per 16 codewords,
  // which cost hundreds of cycles where they are microcoded (the CPUs with
  // a slow PDEP have a slow PEXT too).
  if (cpu_has_slow_pdep()) return pick_baseline_decoders(s);
  if (s.pixels_per_block == 16) return decoders_by_id<1, 16>(s);
  if (s.pixels_per_block == 32) return decoders_by_id<2, 32>(s);
  if (s.pixels_per_block <= 16) return decoders<1>();
  if (s.pixels_per_block <= 32) return decoders<2>();
  return decoders<4>();
}

sample_writer pick_avx2_writer(const decoder_state& s) {
  const bool msb = s.msb_first != 0;
  if (s.compression_mode && s.bits_per_pixel < 16) {
    if (s.bytes_per_pixel == 1) return write_predicted16_avx2<1, true, false>;
    return msb ? write_predicted16_avx2<2, true, false> : write_predicted16_avx2<2, false, false>;
  }
  if (s.compression_mode && s.bits_per_pixel == 16)
    return msb ? write_predicted16_avx2<2, true, true> : write_predicted16_avx2<2, false, true>;
  if (s.compression_mode && s.bits_per_pixel <= 30) {
    if (s.bytes_per_pixel == 1) return write_predicted_avx2<1, true>;
    if (s.bytes_per_pixel == 2) return msb ? write_predicted_avx2<2, true> : write_predicted_avx2<2, false>;
    return msb ? write_predicted_avx2<4, true> : write_predicted_avx2<4, false>;
  }
  return pick_baseline_writer(s);
}

}  // namespace

const engine_kernel avx2_kernel = {pick_avx2_decoders, pick_avx2_writer};

}  // namespace dalmer
#endif
