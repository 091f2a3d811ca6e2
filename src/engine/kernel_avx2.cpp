// kernel_avx2.cpp - the engine's AVX2 variant (see cpu_features.h for what
// the CPU must have): the predictive writer eight samples at a time.
#include "engine/engine_kernel.h"

#if DALMER_HAVE_X86_VARIANTS
#include "engine/sample_writer_avx2.h"

namespace dalmer {

namespace {

sample_writer pick_avx2_writer(const decoder_state& s) {
  const bool msb = s.msb_first != 0;
  if (s.compression_mode && s.bits_per_pixel <= 30) {
    if (s.bytes_per_pixel == 1) return write_predicted_avx2<1, true>;
    if (s.bytes_per_pixel == 2) return msb ? write_predicted_avx2<2, true> : write_predicted_avx2<2, false>;
    return msb ? write_predicted_avx2<4, true> : write_predicted_avx2<4, false>;
  }
  return pick_baseline_writer(s);
}

}  // namespace

const engine_kernel avx2_kernel = {pick_baseline_decoders, pick_avx2_writer};

}  // namespace dalmer
#endif
