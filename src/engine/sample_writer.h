// sample_writer.h - stores an interval's samples at the output position.
//
// Each sample is written as an unsigned integer of 1, 2 or 4 bytes made of the
// low bits of its value (never clamped), most or least significant byte
// first.  One loop per combination of width, byte order and mode, written
// once as templates; the interval driver picks the instance once per run.
// In predictive mode the inverse mapping (prediction.h) runs fused with the
// store: each sample goes to the output the moment it is known.
#ifndef DALMER_ENGINE_SAMPLE_WRITER_H
#define DALMER_ENGINE_SAMPLE_WRITER_H

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "compiler.h"
#include "engine/prediction.h"

namespace dalmer {

// One store per sample, byte-swapped where the order asks for it.
template <int Bytes, bool MsbFirst>
inline void store_sample(uint8_t* out, uint32_t v) {
  if (Bytes == 1) {
    out[0] = uint8_t(v);
    return;
  }
  const bool swap = MsbFirst == host_is_little_endian();
  if (Bytes == 2) {
    uint16_t h = uint16_t(v);
    if (swap) h = uint16_t(h << 8 | h >> 8);
    std::memcpy(out, &h, 2);
  } else {
    uint32_t w = v;
    if (swap) w = (w << 24) | ((w << 8) & 0x00FF0000u) | ((w >> 8) & 0x0000FF00u) | (w >> 24);
    std::memcpy(out, &w, 4);
  }
}

// Writes `count` samples (count >= 1) and returns the new output position.
using sample_writer = uint8_t* (*)(const uint32_t* values, int64_t count, uint8_t* out,
                                   int64_t xmax);

template <int Bytes, bool MsbFirst>
uint8_t* write_values(const uint32_t* values, int64_t count, uint8_t* out, int64_t) {
  for (int64_t i = 0; i < count; ++i) store_sample<Bytes, MsbFirst>(out + i * Bytes, values[i]);
  return out + count * Bytes;
}

#if defined(__SSE2__)
// Stores four samples, the low 8, 16 or 32 bits of each lane.
template <int Bytes, bool MsbFirst>
inline void store_samples4(uint8_t* out, __m128i x) {
  const bool swap = MsbFirst == host_is_little_endian();
  if (Bytes == 1) {
    const __m128i low = _mm_and_si128(x, _mm_set1_epi32(0xFF));
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(low, low), low);
    const int32_t word = _mm_cvtsi128_si32(bytes);
    std::memcpy(out, &word, 4);
  } else if (Bytes == 2) {
    const __m128i low = _mm_srai_epi32(_mm_slli_epi32(x, 16), 16);
    __m128i halves = _mm_packs_epi32(low, low);
    if (swap) halves = _mm_or_si128(_mm_slli_epi16(halves, 8), _mm_srli_epi16(halves, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), halves);
  } else {
    if (swap) {
      x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xB1), 0xB1);
      x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
  }
}
#endif

// Writes samples from..end - 1 one at a time, the sample before them being
// p; returns the last.  The tail of every writer, and the fallback of the
// vector paths for a group they cannot take.
template <int Bytes, bool MsbFirst, class Mapping>
inline typename Mapping::sample write_one_at_a_time(const uint32_t* values, int64_t from, int64_t end,
                                                    uint8_t* out, int64_t xmax,
                                                    typename Mapping::sample p) {
  for (int64_t i = from; i < end; ++i) {
    p = Mapping::next(p, values[i], xmax);
    store_sample<Bytes, MsbFirst>(out + i * Bytes, Mapping::bits(p));
  }
  return p;
}

// The same for values known to lie in 0..xmax after a previous sample p in
// 0..xmax (prediction.h, in_range_mapping).
template <int Bytes, bool MsbFirst>
inline uint32_t write_in_range(const uint32_t* values, int64_t from, int64_t end, uint8_t* out,
                               uint32_t xmax, uint32_t p) {
  for (int64_t i = from; i < end; ++i) {
    p = in_range_mapping::next(p, values[i], xmax);
    store_sample<Bytes, MsbFirst>(out + i * Bytes, p);
  }
  return p;
}

template <int Bytes, bool MsbFirst, class Mapping>
uint8_t* write_predicted(const uint32_t* values, int64_t count, uint8_t* out, int64_t xmax) {
  typename Mapping::sample p = Mapping::start(values[0]);
  store_sample<Bytes, MsbFirst>(out, Mapping::bits(p));
  int64_t i = 1;
#if defined(__SSE2__)
  if constexpr (std::is_same_v<Mapping, narrow_mapping>) {
    const __m128i vxmax = _mm_set1_epi32(int32_t(uint32_t(xmax)));
    // The previous sample in all four lanes; it stays in a vector register
    // from group to group.
    __m128i previous = _mm_set1_epi32(p);
    while (i + 4 <= count) {
      __m128i x;
      const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + i));
      if (DALMER_LIKELY(narrow_mapping_x4::next(previous, d, vxmax, &x))) {
        store_samples4<Bytes, MsbFirst>(out + i * Bytes, x);
        previous = _mm_shuffle_epi32(x, 0xFF);
        i += 4;
        continue;
      }
      p = write_one_at_a_time<Bytes, MsbFirst, Mapping>(values, i, i + 4, out, xmax,
                                                        _mm_cvtsi128_si32(previous));
      previous = _mm_set1_epi32(p);
      i += 4;
    }
    p = _mm_cvtsi128_si32(previous);
  }
#endif
  write_one_at_a_time<Bytes, MsbFirst, Mapping>(values, i, count, out, xmax, p);
  return out + count * Bytes;
}

}  // namespace dalmer

#endif
