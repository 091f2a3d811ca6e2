// encoder_params.cpp - checking the coding parameters and the size bound.
#include "encoder_params.h"

namespace dalmer {
namespace enc {

namespace {
constexpr uint32_t kMsbFirst = 16u;
constexpr uint32_t kPredictive = 32u;
constexpr uint32_t kRaw = 128u;
}  // namespace

bool make_params(uint32_t options_mask, int32_t bits_per_pixel,
                 int32_t pixels_per_block, int32_t pixels_per_scanline,
                 int64_t samples, encoder_params& p) {
  p = encoder_params{};
  p.msb_first = (options_mask & kMsbFirst) != 0;
  p.input_msb_first = p.msb_first;
  p.predictive = (options_mask & kPredictive) != 0;
  p.raw = (options_mask & kRaw) != 0;

  if (bits_per_pixel == 32 || bits_per_pixel == 64) {
    p.planes = bits_per_pixel / 8;
    p.bits = 8;
    p.sample_bytes = p.planes;
  } else if (bits_per_pixel >= 1 && bits_per_pixel <= 31) {
    p.bits = bits_per_pixel;
    p.sample_bytes = bits_per_pixel <= 8 ? 1 : bits_per_pixel <= 16 ? 2 : 4;
  } else {
    return false;
  }
  if (pixels_per_block < 2 || pixels_per_block > kMaxBlock || pixels_per_block % 2 != 0)
    return false;
  if (pixels_per_scanline < 1) return false;
  if (!p.raw && pixels_per_scanline > kMaxHeaderScanline) return false;
  if (samples < 0) return false;
  if (p.planes && samples > INT64_MAX / p.planes) return false;

  p.block = pixels_per_block;
  p.scanline = pixels_per_scanline;
  p.samples = samples;
  p.coded_samples = p.planes ? samples * p.planes : samples;

  p.id_width = p.bits <= 8 ? 3 : p.bits <= 16 ? 4 : 5;
  p.default_id = (1u << p.id_width) - 1;
  p.xmax = uint32_t((uint64_t(1) << p.bits) - 1);
  // Split IDs run from 2 to default_id - 1 (k = ID - 1).  A k of n or more
  // costs more than sending the n plain bits, so it is never chosen.
  p.max_k = int32_t(p.default_id) - 2;
  if (p.max_k > p.bits - 1) p.max_k = p.bits - 1;
  p.blocks_per_scanline = int32_t((int64_t(p.scanline) + p.block - 1) / p.block);
  int64_t ppr = int64_t(kBlocksPerReference) * p.block;
  p.pixels_per_reference = int32_t(ppr < p.scanline ? ppr : p.scanline);
  return true;
}

int64_t compressed_size_bound(const encoder_params& p) {
  // Every scanline is coded as blocks_per_scanline blocks (the last interval
  // of a scanline ends in a full block), and the stream stops after the
  // reference interval that holds the last sample, coded in full.  A block
  // never takes more than the no-compression option: the option ID and J
  // plain values (in the first block of a predictive interval the reference
  // sample is one of them).
  // In 64-bit unsigned arithmetic with overflow checks (no 128-bit type on
  // 32-bit targets): any overflow means a bound past 2^63.
  const int64_t full_scanlines = p.coded_samples / p.scanline;
  const int64_t rest = p.coded_samples % p.scanline;
  uint64_t blocks;
  if (__builtin_mul_overflow(uint64_t(full_scanlines), uint64_t(p.blocks_per_scanline), &blocks)) return -1;
  if (rest > 0) {
    const int64_t intervals = (rest + p.pixels_per_reference - 1) / p.pixels_per_reference;
    int64_t covered = intervals * p.pixels_per_reference;
    if (covered > p.scanline) covered = p.scanline;
    if (__builtin_add_overflow(blocks, uint64_t((covered + p.block - 1) / p.block), &blocks)) return -1;
  }
  uint64_t bits;
  if (__builtin_mul_overflow(blocks, uint64_t(int64_t(p.id_width) + int64_t(p.bits) * p.block), &bits)) return -1;
  const uint64_t bytes = 8 + bits / 8 + (bits % 8 != 0);
  if (bytes > uint64_t(INT64_MAX)) return -1;
  return int64_t(bytes);
}

}  // namespace enc
}  // namespace dalmer
