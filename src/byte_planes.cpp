// byte_planes.cpp - samples of 32 and 64 bits.
//
// Such samples are coded as P = 4 or 8 planes of 8-bit samples, one after
// another in one continuous stream: plane j holds byte j of every sample.
//
// The compatibility entry point decodes them with a working width of 8 into
// a heap scratch array of P * out_pixels bytes, which is interleaved into the
// caller's buffer only when the decode succeeded, by the count it decoded.
// The array outlives the call and is released by the next byte-plane call.
//
// The host interface knows the exact per-plane count N (from the header or
// the caller), so it needs no scratch array: every interval's bytes go from a
// small buffer straight to their places, plane j of sample s at byte
// s * P + j.  Intervals run across plane boundaries, which is why the engine
// does not write them in place itself.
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

void scatter_planes(plane_scatter& p, int64_t count) {
  const int64_t n = p.per_plane;
  const int P = p.planes;
  const uint8_t* src = p.interval_bytes;
  int64_t i = 0;
  while (i < count) {
    // The run of this interval's bytes that stays within one plane.
    const int64_t t = p.next + i;
    const int64_t plane = t / n, sample = t % n;
    const int64_t run = count - i < n - sample ? count - i : n - sample;
    if (plane < P && sample < p.prefix) {
      const int64_t placed = run < p.prefix - sample ? run : p.prefix - sample;
      uint8_t* dst = p.out + sample * P + (p.reverse ? P - 1 - plane : plane);
      for (int64_t k = 0; k < placed; ++k) dst[k * P] = src[i + k];
      p.bytes_written += placed;
    }
    i += run;
  }
  p.next += count;
}

int64_t whole_samples_placed(const plane_scatter& p) {
  // Planes fill one after another, so sample s is whole once plane P - 1
  // has reached it.
  const int64_t last_plane = p.next - int64_t(p.planes - 1) * p.per_plane;
  if (last_plane <= 0) return 0;
  return last_plane < p.prefix ? last_plane : p.prefix;
}

}  // namespace dalmer
