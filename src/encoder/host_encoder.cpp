// host_encoder.cpp - the encoder in the host interface: dalmer_encode and
// dalmer_encode_bound, over the same coder as kapro_compress_memory, with
// status codes and an input byte order of its own.
//
// The header's byte-order bit (DALMER_MSB_FIRST) and the order of the
// caller's samples are separate choices here.  For byte planes the bit says
// which byte plane 0 holds: the most significant when it is set, so a
// sample's bytes are taken in that order from whatever order they come in.
#include <dalmer.h>

#include <cstdint>

#include "compress.h"
#include "encoder_params.h"
#include "sample_order.h"

namespace {

using dalmer::enc::encoder_params;

constexpr uint32_t kKnownFlags = DALMER_RAW | DALMER_PREDICTIVE | DALMER_MSB_FIRST;

}  // namespace

namespace dalmer {
namespace enc {

int host_params(const dalmer_encode_params* params, size_t sample_count, uint32_t extra_flags,
                encoder_params& p) {
  if (params == nullptr || (params->flags & ~(kKnownFlags | extra_flags)) ||
      params->input_order < DALMER_ORDER_STREAM || params->input_order > DALMER_ORDER_NATIVE ||
      uint64_t(sample_count) >> 63)
    return DALMER_ERROR_INVALID_ARGUMENT;
  const bool raw = (params->flags & DALMER_RAW) != 0;
  const int32_t n = params->bits_per_pixel, J = params->pixels_per_block, S = params->pixels_per_scanline;
  if (!((n >= 1 && n <= 31) || n == 32 || n == 64)) return DALMER_ERROR_BITS_PER_PIXEL;
  if (J < 2 || J > 64 || J % 2 != 0) return DALMER_ERROR_PIXELS_PER_BLOCK;
  if (S < 1 || (!raw && S > dalmer::enc::kMaxHeaderScanline)) return DALMER_ERROR_PIXELS_PER_SCANLINE;
  const uint32_t mask = (raw ? KAPRO_RAW : 0u) | ((params->flags & DALMER_PREDICTIVE) ? KAPRO_PREDICTIVE : 0u) |
                        ((params->flags & DALMER_MSB_FIRST) ? KAPRO_MSB_FIRST : 0u);
  if (!dalmer::enc::make_params(mask, n, J, S, int64_t(sample_count), p))
    return DALMER_ERROR_INVALID_ARGUMENT;  // a count whose byte planes overflow
  p.input_msb_first = dalmer::order_is_msb_first(params->input_order, p.msb_first);
  return DALMER_OK;
}

}  // namespace enc
}  // namespace dalmer

using dalmer::enc::host_params;

extern "C" DALMER_API int dalmer_encode(const dalmer_encode_params* params, const void* samples,
                                        size_t sample_count, void* out, size_t out_capacity,
                                        size_t* written) {
  if (written != nullptr) *written = 0;
  encoder_params p;
  const int status = host_params(params, sample_count, 0, p);
  if (status != DALMER_OK) return status;
  if (written == nullptr || (samples == nullptr && sample_count > 0) ||
      (out == nullptr && out_capacity > 0))
    return DALMER_ERROR_INVALID_ARGUMENT;
  const int64_t capacity = (uint64_t(out_capacity) >> 63) ? INT64_MAX : int64_t(out_capacity);
  const int64_t length = dalmer::enc::compress(p, static_cast<const uint8_t*>(samples),
                                               static_cast<uint8_t*>(out), capacity);
  if (length == KAPRO_SAMPLE_TOO_LARGE) return DALMER_ERROR_SAMPLE_TOO_LARGE;
  if (length < 0) return DALMER_ERROR_OUTPUT_TOO_SMALL;
  *written = size_t(length);
  return DALMER_OK;
}

extern "C" DALMER_API size_t dalmer_encode_bound(const dalmer_encode_params* params, size_t sample_count) {
  encoder_params p;
  if (host_params(params, sample_count, 0, p) != DALMER_OK) return 0;
  const int64_t bound = dalmer::enc::compressed_size_bound(p);
  return bound < 0 || uint64_t(bound) > SIZE_MAX ? 0 : size_t(bound);
}
