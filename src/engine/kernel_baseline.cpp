// kernel_baseline.cpp - the engine as every CPU runs it: the portable block
// loop (block_decoder.h) and the writers of sample_writer.h.
#include "engine/engine_kernel.h"

namespace dalmer {

namespace {

// A single byte has no byte order, so msb_first is ignored for it; any size other than 1 or 2 gets
// the 4-byte writer.
template <class Mapping>
sample_writer pick_predicted(int bytes, bool msb_first) {
  if (bytes == 1) return write_predicted<1, true, Mapping>;
  if (bytes == 2) return msb_first ? write_predicted<2, true, Mapping> : write_predicted<2, false, Mapping>;
  return msb_first ? write_predicted<4, true, Mapping> : write_predicted<4, false, Mapping>;
}

}  // namespace

// The AVX2 and AVX-512 pickers also fall back on this for predictive samples above 30 bits.
sample_writer pick_baseline_writer(const decoder_state& s) {
  const bool msb = s.msb_first != 0;
  if (s.compression_mode) {
    // At 30 bits twice the largest sample is 2^31 - 2, which still fits a signed 32-bit slot; at
    // 31 bits it would be 2^32 - 2, hence the 64-bit mapping.
    return s.bits_per_pixel <= 30 ? pick_predicted<narrow_mapping>(s.bytes_per_pixel, msb)
                                  : pick_predicted<wide_mapping>(s.bytes_per_pixel, msb);
  }
  if (s.bytes_per_pixel == 1) return write_values<1, true>;
  if (s.bytes_per_pixel == 2) return msb ? write_values<2, true> : write_values<2, false>;
  return msb ? write_values<4, true> : write_values<4, false>;
}

// The state plays no part in the choice; the AVX2 kernel returns this same pair where PDEP is
// slow.
interval_decoders pick_baseline_decoders(const decoder_state&) {
  return {decode_interval<true>, decode_interval<false>};
}

const engine_kernel baseline_kernel = {pick_baseline_decoders, pick_baseline_writer};

}  // namespace dalmer
