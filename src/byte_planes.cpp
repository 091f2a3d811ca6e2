// byte_planes.cpp - samples of 32 and 64 bits.
//
// Such samples are coded as P = 4 or 8 planes of 8-bit samples, one after
// another in one continuous stream: plane j holds byte j of every sample.  The
// engine decodes them with a working width of 8 into a heap scratch array of
// P * out_pixels bytes, which is interleaved into the caller's buffer only
// when the decode succeeded.  The array outlives the call and is released by
// the next byte-plane call.
#include "byte_planes.h"

#include <cstdint>
#include <cstdlib>

namespace dalmer {

bool replace_scratch_array(decoder_state& s, int planes, int64_t out_pixels) {
  std::free(s.interleave_array);
  s.interleave_array = nullptr;
  if (out_pixels < 0 || uint64_t(out_pixels) > uint64_t(PTRDIFF_MAX) / unsigned(planes)) return false;
  const size_t bytes = size_t(out_pixels) * unsigned(planes);
  // An empty array is still an array: malloc(0) may return null.
  s.interleave_array = static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1));
  return s.interleave_array != nullptr;
}

void interleave_planes(const uint8_t* scratch, int64_t total, int planes, uint8_t* out) {
  const int64_t count = total / planes;
  for (int j = 0; j < planes; ++j) {
    const uint8_t* plane = scratch + j * count;
    for (int64_t i = 0; i < count; ++i) out[i * planes + j] = plane[i];
  }
}

}  // namespace dalmer
