// parameter_check.cpp - kapro_check_params: are these coding parameters
// acceptable?  A pure function: no decoder state, no output.  The tests run in
// a fixed order and the first that fails gives the reason.
#include <dalmer.h>

extern "C" int32_t kapro_check_params(int32_t bits_per_pixel, int32_t pixels_per_block,
                                      int32_t pixels_per_scanline, int64_t image_pixels,
                                      const char** message) {
  const char* reason = nullptr;
  if (!((bits_per_pixel >= 1 && bits_per_pixel <= 24) || bits_per_pixel == 32 ||
        bits_per_pixel == 64)) {
    reason = "bits per pixel must be in range 1..24,32,64";
  } else if (pixels_per_block > 32) {
    reason = "maximum pixels per block exceeded";
  } else if (pixels_per_block & 1) {
    reason = "pixels per block must be even";
  } else if (pixels_per_block > pixels_per_scanline) {
    reason = "pixels per block > pixels per scanline";
  } else if (pixels_per_scanline > 8192) {
    reason = "maximum pixels per scanline exceeded";
  } else if (int64_t(pixels_per_scanline) > image_pixels) {
    reason = "image pixels less than pixels per scanline";
  }
  if (!reason) return 1;
  if (message) *message = reason;  // a null pointer is not written through
  return 0;
}
