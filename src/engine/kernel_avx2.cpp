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

// The interval decoder of this variant, for pick_variant_decoders().
struct avx2_intervals {
  template <int Groups, int Block, int IdBits, bool Store>
  static DALMER_TARGET_AVX2 DALMER_FLATTEN outcome interval(bit_reader& reader, uint32_t* values, int64_t blocks,
                                                            const block_params& b) {
    bit_reader r = reader;
    store_sink<avx2_blocks, Store> sink;
    const outcome o = vector_blocks<avx2_blocks, Groups, Block, IdBits>(r, values, blocks, b, sink);
    reader = r;
    return o;
  }

  template <int Groups, int Block, int IdBits>
  static DALMER_TARGET_AVX2 DALMER_FLATTEN outcome run(bit_reader& reader, uint32_t* values, int64_t blocks,
                                                       const block_params& b, interval_run& batch) {
    bit_reader r = reader;
    store_sink<avx2_blocks, true> sink;
    const outcome o = vector_blocks<avx2_blocks, Groups, Block, IdBits>(r, values, blocks, b, sink, &batch);
    reader = r;
    return o;
  }
};

interval_decoders pick_avx2_decoders(const decoder_state& s) {
  // The vector block loop takes a PDEP and six PEXTs per 16 codewords,
  // which cost hundreds of cycles where they are microcoded (the CPUs with
  // a slow PDEP have a slow PEXT too).
  if (cpu_has_slow_pdep()) return pick_baseline_decoders(s);
  return pick_variant_decoders<avx2_intervals>(s);
}

sample_writer pick_avx2_writer(const decoder_state& s) {
  const bool msb = s.msb_first != 0;
  if (s.compression_mode && s.bits_per_pixel <= 16) {
    if (s.bytes_per_pixel == 1) return write_predicted16_avx2<1, true>;
    return msb ? write_predicted16_avx2<2, true> : write_predicted16_avx2<2, false>;
  }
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
