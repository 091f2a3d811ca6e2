// encoder_params.h - the coding parameters of one compress call, checked
// and with everything derived from them.
#ifndef DALMER_ENCODER_PARAMS_H
#define DALMER_ENCODER_PARAMS_H

#include <cstdint>

namespace dalmer {
namespace enc {

// Largest scanline that a stream header can state.
inline constexpr int32_t kMaxHeaderScanline = 16384;
// Largest block size the format allows.
inline constexpr int32_t kMaxBlock = 64;
// Blocks of a reference interval, and of a zero-block segment.
inline constexpr int32_t kBlocksPerReference = 128;
inline constexpr int32_t kBlocksPerSegment = 64;
// Largest split parameter of the format (5-bit option IDs).
inline constexpr int32_t kMaxSplit = 29;

struct encoder_params {
  // As coded: the working width is 8 for byte planes.
  int32_t bits = 0;            // working sample width n, 1 to 31
  int32_t block = 0;           // J, even, 2 to 64
  int32_t scanline = 0;        // samples per scanline
  bool msb_first = false;      // the header's byte order (mask bit 4)
  bool input_msb_first = false;  // byte order of the caller's samples: msb_first
                                 // unless the host interface says otherwise
  bool predictive = false;     // mask bit 5
  bool raw = false;            // mask bit 7: no header

  // Layout of the caller's samples.
  int32_t planes = 0;          // 4 or 8 for 32- and 64-bit samples, else 0
  int32_t sample_bytes = 0;    // bytes of one input sample: 1, 2, 4 or planes
  int64_t samples = 0;         // the caller's sample count
  int64_t coded_samples = 0;   // samples of the coded stream: planes x samples

  // Derived.
  int32_t id_width = 0;        // option-ID bits: 3, 4 or 5
  uint32_t default_id = 0;     // the no-compression ID: 7, 15 or 31
  uint32_t xmax = 0;           // 2^n - 1
  int32_t max_k = 0;           // largest useful split parameter
  int32_t blocks_per_scanline = 0;     // rounded up
  int32_t pixels_per_reference = 0;    // longest reference interval
};

// Fills p from the call's arguments.  Returns false when they cannot be
// coded: a width other than 1 to 31, 32 or 64; a block size that is odd or
// outside 2 to 64; a scanline below 1, or above 16384 when a header must
// state it; a negative sample count, or one whose byte planes overflow.
bool make_params(uint32_t options_mask, int32_t bits_per_pixel,
                 int32_t pixels_per_block, int32_t pixels_per_scanline,
                 int64_t samples, encoder_params& p);

// The most bytes that compressing `samples` samples with these parameters can
// give, header included; -1 when the parameters cannot be coded or the
// bound does not fit 63 bits.
int64_t compressed_size_bound(const encoder_params& p);

}  // namespace enc
}  // namespace dalmer

#endif
