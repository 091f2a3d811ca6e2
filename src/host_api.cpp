// host_api.cpp - the host interface's exported functions: contexts, the
// header query, argument checks and the status texts.  The decoding itself
// is decode_samples (entry_point.cpp), on a state that lives on the caller's
// stack for the call and a workspace that lives in the caller's context;
// nothing here is shared between calls or threads.
#include <dalmer.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "aligned_block.h"
#include "decoder_state.h"
#include "entry_point.h"
#include "status.h"
#include "stream_header.h"

namespace dalmer {

// Serves both decoders: dalmer_decode comes here through arguments_valid with extra_flags 0, the
// stream decoder's reset with DALMER_PLANES_IN_STREAM_ORDER. A flag bit outside both sets refuses
// the call.
bool decode_params_valid(const dalmer_decode_params& p, uint32_t extra_flags) {
  constexpr uint32_t kKnownFlags = DALMER_RAW | DALMER_PREDICTIVE | DALMER_MSB_FIRST | DALMER_STOP_AFTER_PREFIX;
  if (p.flags & ~(kKnownFlags | extra_flags)) return false;
  // A range test, so it relies on DALMER_ORDER_STREAM being the lowest order value and
  // DALMER_ORDER_NATIVE the highest.
  if (p.output_order < DALMER_ORDER_STREAM || p.output_order > DALMER_ORDER_NATIVE) return false;
  // The bound of INT64_MAX / 8 keeps a count times up to 8 bytes a sample within int64_t. prefix
  // has no upper bound here.
  if (p.sample_count < -1 || p.sample_count > INT64_MAX / 8 || p.prefix < -1) return false;
  if (!(p.flags & DALMER_RAW) && p.bits_per_pixel != 0 && p.bits_per_pixel != 32 &&
      p.bits_per_pixel != 64)
    return false;
  return true;
}

}  // namespace dalmer

// Each dalmer_decode on this context writes to the same buffers, so two calls must not use one
// decoder at the same time.
struct dalmer_decoder {
  dalmer::engine_workspace workspace;
  // One reference interval of 8-bit samples on the way to its byte planes.
  alignas(64) uint8_t interval_bytes[dalmer::kMaxIntervalSamples];
  void* allocation;  // the block of dalmer_decoder_new; null in caller memory
};

namespace {

bool arguments_valid(const dalmer_decode_params& p, const void* in, size_t in_size, const void* out,
                     size_t out_capacity) {
  // A null pointer passes when its size is 0, so an empty input or output needs no buffer.
  if ((in == nullptr && in_size > 0) || (out == nullptr && out_capacity > 0)) return false;
  if (uint64_t(in_size) >> 63) return false;  // a shift: always false where size_t has 32 bits
  return dalmer::decode_params_valid(p, 0);
}

}  // namespace

extern "C" {

DALMER_API const char* dalmer_status_text(int status) { return dalmer::status_text(status); }

DALMER_API size_t dalmer_decoder_size(void) {
  // Counts room to align the decoder inside the block, since malloc may align to less than the 64
  // bytes interval_bytes asks for.
  return dalmer::aligned_block_bytes<dalmer_decoder>();
}

DALMER_API dalmer_decoder* dalmer_decoder_init(void* memory, size_t size) {
  if (memory == nullptr || size < dalmer_decoder_size()) return nullptr;
  dalmer_decoder* d = dalmer::construct_in_block<dalmer_decoder>(memory);
  // Marks the memory as the caller's, so that dalmer_decoder_free leaves it alone.
  d->allocation = nullptr;
  return d;
}

DALMER_API dalmer_decoder* dalmer_decoder_new(void) {
  void* block = std::malloc(dalmer_decoder_size());
  if (block == nullptr) return nullptr;
  dalmer_decoder* d = dalmer_decoder_init(block, dalmer_decoder_size());
  // Replaces the null that dalmer_decoder_init stored. The block's own address is kept because the
  // aligned decoder may start further in, and free needs the start.
  d->allocation = block;
  return d;
}

DALMER_API void dalmer_decoder_free(dalmer_decoder* decoder) {
  if (decoder != nullptr && decoder->allocation != nullptr) std::free(decoder->allocation);
}

DALMER_API void dalmer_decode_params_init(dalmer_decode_params* params) {
  if (params == nullptr) return;
  // Zero flags leave DALMER_RAW clear, so the default call reads a header. The counts are then set
  // to -1, because 0 would be a real count.
  std::memset(params, 0, sizeof *params);
  params->output_order = DALMER_ORDER_STREAM;
  params->sample_count = -1;
  params->prefix = -1;
}

DALMER_API int dalmer_decode(dalmer_decoder* decoder, const dalmer_decode_params* params,
                             const void* in, size_t in_size, void* out, size_t out_capacity,
                             dalmer_decode_result* result) {
  // Filled locally and copied out at the end, so the caller's result is defined even when the
  // arguments are refused: zeros, with error_bit -1.
  dalmer_decode_result r;
  std::memset(&r, 0, sizeof r);
  r.error_bit = -1;
  r.blocks_per_reference = dalmer::kBlocksPerReference;
  dalmer_decode_params defaults;
  if (params == nullptr) {
    dalmer_decode_params_init(&defaults);
    params = &defaults;
  }
  int status = DALMER_ERROR_INVALID_ARGUMENT;
  if (decoder != nullptr && arguments_valid(*params, in, in_size, out, out_capacity)) {
    dalmer::decoder_state s(&decoder->workspace, nullptr, nullptr);
    // An oversized capacity is cut down, where an oversized in_size is refused: SIZE_MAX of 64
    // bits becomes INT64_MAX, not -1.
    const int64_t capacity = (uint64_t(out_capacity) >> 63) ? INT64_MAX : int64_t(out_capacity);
    status = dalmer::decode_samples(s, *params, static_cast<const uint8_t*>(in), int64_t(in_size),
                                    static_cast<uint8_t*>(out), capacity, decoder->interval_bytes, r);
  }
  if (result != nullptr) *result = r;
  return status;
}

DALMER_API int dalmer_get_stream_info(const void* in, size_t in_size, dalmer_stream_info* info) {
  if (info == nullptr || (in == nullptr && in_size > 0)) return DALMER_ERROR_INVALID_ARGUMENT;
  std::memset(info, 0, sizeof *info);
  // -1 means not known, and stays when the size field could not be read or gives no count.
  info->coded_samples = info->samples = info->output_bytes = -1;
  const int64_t size = (uint64_t(in_size) >> 63) ? INT64_MAX : int64_t(in_size);
  const dalmer::stream_header h = dalmer::parse_stream_header(static_cast<const uint8_t*>(in), size);
  const int status = dalmer::header_status(h, false, size, nullptr);
  // What was read whole before any error: the parameter field, then the size field.
  const bool field_read = h.form != 0 && h.length >= (h.form == 1 ? 2 : 4);
  // Runs whatever the status is, so a header cut off inside its size field still reports its
  // coding parameters.
  if (field_read) {
    info->header_form = h.form;
    info->bits_per_pixel = h.bits_per_pixel;
    info->pixels_per_block = h.pixels_per_block;
    info->pixels_per_scanline = h.pixels_per_scanline;
    info->mode = h.mode;
    info->msb_first = h.msb_first;
    info->planes = h.planes;
    // Without planes, 8 bits take 1 byte, 12 bits take 2 and 24 bits take 4; with planes, each
    // plane gives one byte of the sample.
    info->sample_bytes = h.planes ? h.planes : h.bits_per_pixel <= 8 ? 1 : h.bits_per_pixel <= 16 ? 2 : 4;
  }
  if (field_read && !h.missing_bytes && !h.size_format_error) {
    info->header_bytes = int32_t(h.length);
    info->coded_samples = h.declared_samples;
    // With 8 planes, 800 coded samples make 100 samples and 800 output bytes; 801 do not divide,
    // so samples and output_bytes stay -1.
    if (h.declared_samples >= 0 && (!h.planes || h.declared_samples % h.planes == 0)) {
      info->samples = h.planes ? h.declared_samples / h.planes : h.declared_samples;
      info->output_bytes = info->samples * info->sample_bytes;
    }
  }
  return status;
}

}  // extern "C"
