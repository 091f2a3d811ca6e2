// encoder_params.cpp - checking the coding parameters and the size bound.
#include "encoder/encoder_params.h"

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
  // scanline that holds the last sample.  A block never takes more than the
  // no-compression option: the option ID and J plain values (in the first
  // block of a predictive interval the reference sample is one of them).
  const int64_t scanlines = p.coded_samples / p.scanline + (p.coded_samples % p.scanline != 0);
  const int64_t block_bits = int64_t(p.id_width) + int64_t(p.bits) * p.block;
  const int64_t blocks_per_scanline = p.blocks_per_scanline;
  if (scanlines > 0 && blocks_per_scanline > INT64_MAX / 8 / block_bits / scanlines) return -1;
  const int64_t bits = scanlines * blocks_per_scanline * block_bits;
  return 8 + (bits + 7) / 8;
}

}  // namespace enc
}  // namespace dalmer
