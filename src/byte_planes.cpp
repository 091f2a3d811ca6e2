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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

#if defined(__SSE2__)
// 16 samples a step: bytes of two planes interleaved, then pairs of those,
// then (for 8 planes) quadruples, which leaves each sample's P bytes
// together in plane order.  Pure byte moves, so the same on every host.
template <int P>
int64_t interleave16(const uint8_t* scratch, int64_t count, uint8_t* out) {
  const auto load = [&](int j, int64_t i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(scratch + j * count + i));
  };
  const auto store = [&](int64_t at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), v); };
  int64_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i p01l = _mm_unpacklo_epi8(load(0, i), load(1, i)), p01h = _mm_unpackhi_epi8(load(0, i), load(1, i));
    const __m128i p23l = _mm_unpacklo_epi8(load(2, i), load(3, i)), p23h = _mm_unpackhi_epi8(load(2, i), load(3, i));
    const __m128i q0 = _mm_unpacklo_epi16(p01l, p23l), q1 = _mm_unpackhi_epi16(p01l, p23l);
    const __m128i q2 = _mm_unpacklo_epi16(p01h, p23h), q3 = _mm_unpackhi_epi16(p01h, p23h);
    if (P == 4) {
      store(4 * i, q0);
      store(4 * i + 16, q1);
      store(4 * i + 32, q2);
      store(4 * i + 48, q3);
    } else {
      const __m128i p45l = _mm_unpacklo_epi8(load(4, i), load(5, i)), p45h = _mm_unpackhi_epi8(load(4, i), load(5, i));
      const __m128i p67l = _mm_unpacklo_epi8(load(6, i), load(7, i)), p67h = _mm_unpackhi_epi8(load(6, i), load(7, i));
      const __m128i r0 = _mm_unpacklo_epi16(p45l, p67l), r1 = _mm_unpackhi_epi16(p45l, p67l);
      const __m128i r2 = _mm_unpacklo_epi16(p45h, p67h), r3 = _mm_unpackhi_epi16(p45h, p67h);
      store(8 * i, _mm_unpacklo_epi32(q0, r0));
      store(8 * i + 16, _mm_unpackhi_epi32(q0, r0));
      store(8 * i + 32, _mm_unpacklo_epi32(q1, r1));
      store(8 * i + 48, _mm_unpackhi_epi32(q1, r1));
      store(8 * i + 64, _mm_unpacklo_epi32(q2, r2));
      store(8 * i + 80, _mm_unpackhi_epi32(q2, r2));
      store(8 * i + 96, _mm_unpacklo_epi32(q3, r3));
      store(8 * i + 112, _mm_unpackhi_epi32(q3, r3));
    }
  }
  return i;
}
#endif

}  // namespace

void interleave_planes(const uint8_t* scratch, int64_t total, int planes, uint8_t* out) {
  const int64_t count = total / planes;
  int64_t done = 0;
#if defined(__SSE2__)
  done = planes == 4 ? interleave16<4>(scratch, count, out) : interleave16<8>(scratch, count, out);
#endif
  for (int j = 0; j < planes; ++j) {
    const uint8_t* plane = scratch + j * count;
    for (int64_t i = done; i < count; ++i) out[i * planes + j] = plane[i];
  }
}

}  // namespace dalmer
