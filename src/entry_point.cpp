// entry_point.cpp - a decode call, step by step, for both interfaces.
//
// The compatibility entry point (kapro_uncompress_memory):
//  1. Load the state from the arguments: before anything can fail, the
//     error count, mode, byte order, parameters, input and
//     blocks_per_reference (128) are set.
//  2. A bits_per_pixel argument of 32 or 64 is a byte-plane call: replace the
//     scratch array, then decode with a working width of 8.
//  3. Unless the raw option is set, the stream header replaces the mode, the
//     byte order and the parameters.  After a header error: -4 at once.
//  4. Refuse parameters the engine cannot decode (parameter_validation.cpp).
//  5. Set-up; kapro_output_buffer_full becomes 0.
//  6. Run the engine into out, or into the scratch array and interleave.
// A call that fails before step 5 leaves the derived values and the flag as
// the previous call left them.
//
// The host interface (dalmer_decode) runs the same steps on a fresh state,
// with three differences: errors are status codes (the first one found);
// the exact sample count N (the caller's, or the header's declared count)
// decides what is written, bounded by the capacity in bytes before anything
// is decoded; and byte planes go straight to their places in the output by
// N, without a scratch array.
#include "entry_point.h"

#include <algorithm>

#include "byte_planes.h"
#include "engine/rice_decode.h"
#include "messages.h"
#include "parameter_validation.h"
#include "sample_order.h"
#include "setup.h"
#include "status.h"
#include "stream_header.h"

namespace dalmer {

int64_t decode_memory(decoder_state& s, uint32_t options_mask, int32_t bits_per_pixel,
                      int32_t pixels_per_block, int32_t pixels_per_scanline, const uint8_t* in,
                      int64_t in_bytes, uint8_t* out, int64_t out_pixels) {
  s.compression_mode = (options_mask & KAPRO_PREDICTIVE) ? 1 : 0;
  s.error_count = 0;
  s.msb_first = (options_mask & KAPRO_MSB_FIRST) ? 1 : 0;
  s.bits_per_pixel = bits_per_pixel;
  s.pixels_per_block = pixels_per_block;
  s.pixels_per_scanline = pixels_per_scanline;
  s.blocks_per_reference = kBlocksPerReference;
  s.input_byte_data = in;
  s.input_byte_count = in_bytes < 0 ? 0 : in_bytes;  // a negative count is no input

  const bool byte_planes = bits_per_pixel == 32 || bits_per_pixel == 64;
  const int planes = bits_per_pixel / 8;
  if (byte_planes) {
    if (!replace_scratch_array(s, planes, out_pixels)) {
      announce(s, msg::out_of_memory);
      return KAPRO_OUT_OF_MEMORY;
    }
    s.bits_per_pixel = 8;
  }

  if (!(options_mask & KAPRO_RAW)) {
    read_stream_header(s, byte_planes);
    if (s.error_count) return KAPRO_DECODE_ERROR;
  }
  if (!validate_parameters(s)) return KAPRO_DECODE_ERROR;

  setup(s);
  s.output_buffer_full = 0;

  uint8_t* const target = byte_planes ? s.interleave_array : out;
  s.output_pixel_count = byte_planes ? planes * out_pixels : out_pixels;
  s.bptr = target;
  rice_decode(s);
  if (s.error_count) return KAPRO_DECODE_ERROR;
  const int64_t total = s.bptr - target;
  if (byte_planes) interleave_planes(target, total, planes, out);
  return total;
}

namespace {

// The host's message sink: the first announcement decides the status.
void keep_first_status(void* context, const char* text) {
  int& status = *static_cast<int*>(context);
  if (status == DALMER_OK) status = status_of_message(text);
}

void report_state(const decoder_state& s, dalmer_decode_result& r) {
  r.pixels_per_reference = s.pixels_per_reference;
  r.blocks_per_reference = s.blocks_per_reference;
  r.pixels_to_process = s.pixels_to_process;
  r.output_buffer_full = s.output_buffer_full;
}

}  // namespace

int plan_host_decode(decoder_state& s, const dalmer_decode_params& params, const uint8_t* in,
                     int64_t in_size, int64_t out_capacity, dalmer_decode_result& r, host_plan& plan) {
  s.error_count = 0;
  s.blocks_per_reference = kBlocksPerReference;
  s.input_byte_data = in;
  s.input_byte_count = in_size;
  r.error_bit = -1;
  plan = host_plan{};

  // The stream's form: the parameters, the planes P (0 for plain samples)
  // and the exact count N (-1 unknown).
  int planes = 0;
  int64_t count = params.sample_count;
  if (params.flags & DALMER_RAW) {
    s.compression_mode = (params.flags & DALMER_PREDICTIVE) ? 1 : 0;
    s.msb_first = (params.flags & DALMER_MSB_FIRST) ? 1 : 0;
    planes = (params.bits_per_pixel == 32 || params.bits_per_pixel == 64) ? params.bits_per_pixel / 8 : 0;
    s.bits_per_pixel = planes ? 8 : params.bits_per_pixel;
    s.pixels_per_block = params.pixels_per_block;
    s.pixels_per_scanline = params.pixels_per_scanline;
  } else {
    const stream_header h = parse_stream_header(in, in_size);
    planes = params.bits_per_pixel ? params.bits_per_pixel / 8 : h.planes;
    const int status = header_status(h, planes != 0, in_size, &r.error_bit);
    if (status != DALMER_OK) {
      report_state(s, r);
      return status;
    }
    s.compression_mode = h.mode;
    s.msb_first = h.msb_first;
    s.bits_per_pixel = h.bits_per_pixel;
    s.pixels_per_block = h.pixels_per_block;
    s.pixels_per_scanline = h.pixels_per_scanline;
    s.input_byte_data += h.length;
    s.input_byte_count -= h.length;
    plan.header_bytes = h.length;
    if (count < 0 && h.declared_samples >= 0) {
      if (!planes) count = h.declared_samples;
      else if (h.declared_samples % planes == 0) count = h.declared_samples / planes;
    }
  }
  r.bytes_read = size_t(plan.header_bytes);
  int status = DALMER_OK;
  s.sink = keep_first_status;
  s.sink_context = &status;
  const bool valid = validate_parameters(s);
  s.sink = nullptr;
  if (!valid) {
    report_state(s, r);
    return status;
  }
  setup(s);
  s.output_buffer_full = 0;

  // What to write: `wanted` samples (-1: all the stream holds), at most
  // `limit` of them.
  const int64_t sample_bytes = planes ? planes : s.bytes_per_pixel;
  if (planes && count < 0) {
    report_state(s, r);
    return DALMER_ERROR_PLANE_COUNT_UNKNOWN;
  }
  int64_t wanted = count;
  if (params.prefix >= 0) wanted = count >= 0 && count < params.prefix ? count : params.prefix;
  if (wanted > out_capacity / sample_bytes) {
    report_state(s, r);
    return DALMER_ERROR_OUTPUT_TOO_SMALL;
  }
  const int64_t limit = wanted >= 0 ? wanted : out_capacity / sample_bytes;
  const bool stop = (params.flags & DALMER_STOP_AFTER_PREFIX) && wanted >= 0;
  plan.planes = planes;
  plan.count = count;
  plan.wanted = wanted;
  plan.limit = limit;
  plan.sample_bytes = sample_bytes;
  if (stop && wanted == 0) {
    report_state(s, r);
    return DALMER_OK;
  }

  if (planes) {
    plan.reverse = order_is_msb_first(params.output_order, s.msb_first != 0) != (s.msb_first != 0);
    s.output_pixel_count = planes * count;
    s.stop_after = stop ? (planes - 1) * count + wanted : INT64_MAX;
  } else {
    s.msb_first = order_is_msb_first(params.output_order, s.msb_first != 0) ? 1 : 0;
    s.output_pixel_count = limit;
    // Without a count, the run stops at the first interval that holds a
    // sample past the capacity.
    s.stop_after = stop ? wanted : wanted < 0 && limit < INT64_MAX ? limit + 1 : INT64_MAX;
  }
  plan.run = true;
  return DALMER_OK;
}

int finish_host_decode(const decoder_state& s, const host_plan& plan, int64_t in_size, int status,
                       int64_t bytes_written, int64_t samples_written, dalmer_decode_result& r) {
  r.bytes_read = size_t(std::min(in_size, plan.header_bytes + (s.bits_consumed + 7) / 8));
  r.bytes_written = size_t(bytes_written);
  r.samples_written = samples_written;
  report_state(s, r);
  if (status != DALMER_OK) {
    r.error_bit = 8 * plan.header_bytes + s.interval_bit;
  } else if (plan.wanted < 0 && s.samples_decoded > plan.limit) {
    status = DALMER_ERROR_OUTPUT_TOO_SMALL;
    r.error_bit = 8 * plan.header_bytes + s.interval_bit;
  } else if (plan.count >= 0 && !s.stopped && s.samples_decoded < (plan.planes ? plan.planes : 1) * plan.count) {
    status = DALMER_ERROR_STREAM_TOO_SHORT;
    r.error_bit = 8 * plan.header_bytes + s.bits_consumed;
  }
  return status;
}

int decode_samples(decoder_state& s, const dalmer_decode_params& params, const uint8_t* in,
                   int64_t in_size, uint8_t* out, int64_t out_capacity, uint8_t* interval_bytes,
                   dalmer_decode_result& r) {
  host_plan plan;
  const int planned = plan_host_decode(s, params, in, in_size, out_capacity, r, plan);
  if (!plan.run) return planned;

  int status = DALMER_OK;
  s.sink = keep_first_status;
  s.sink_context = &status;
  plane_scatter scatter;
  if (plan.planes) {
    scatter.out = out;
    scatter.interval_bytes = interval_bytes;
    scatter.per_plane = plan.count;
    scatter.prefix = plan.wanted;
    scatter.planes = plan.planes;
    scatter.reverse = plan.reverse;
    s.planes = &scatter;
    s.bptr = interval_bytes;
  } else {
    s.bptr = out;
  }
  rice_decode(s);
  if (plan.planes)
    return finish_host_decode(s, plan, in_size, status, scatter.bytes_written, whole_samples_placed(scatter), r);
  return finish_host_decode(s, plan, in_size, status, s.bptr - out, (s.bptr - out) / plan.sample_bytes, r);
}

}  // namespace dalmer
