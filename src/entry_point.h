// entry_point.h - one decode call on a decoder state, for each interface.
#ifndef DALMER_ENTRY_POINT_H
#define DALMER_ENTRY_POINT_H

#include <dalmer.h>

#include <cstdint>

#include "decoder_state.h"

namespace dalmer {

// The parameter checks of dalmer_decode (host_api.cpp): known flags (and
// extra_flags) and order, counts of -1 or more, bits_per_pixel 0, 32 or 64
// with a header.
bool decode_params_valid(const dalmer_decode_params& p, uint32_t extra_flags);

// The steps of kapro_uncompress_memory on the state s (see dalmer.h for the
// arguments and results).
int64_t decode_memory(decoder_state& s, uint32_t options_mask, int32_t bits_per_pixel,
                      int32_t pixels_per_block, int32_t pixels_per_scanline, const uint8_t* in,
                      int64_t in_bytes, uint8_t* out, int64_t out_pixels);

// The steps of dalmer_decode on the state s, whose workspace is set and
// whose sink is none.  The arguments are checked (host_api.cpp): params has
// known flags and order, counts of -1 or more, and bits_per_pixel 0, 32 or
// 64 with a header.  interval_bytes: room for one reference interval of
// 8-bit samples (the byte-plane path).  Fills r; returns a dalmer_status.
int decode_samples(decoder_state& s, const dalmer_decode_params& params, const uint8_t* in,
                   int64_t in_size, uint8_t* out, int64_t out_capacity, uint8_t* interval_bytes,
                   dalmer_decode_result& r);

// The two halves of decode_samples around the engine, which the stream
// decoder shares.  What the first works out:
struct host_plan {
  bool run = false;          // the engine is to run
  int planes = 0;            // P, 0 for plain samples
  int64_t count = -1;        // N, the exact sample count; -1 unknown
  int64_t wanted = -1;       // samples asked for; -1: all the stream holds
  int64_t limit = 0;         // the most samples written
  int64_t header_bytes = 0;
  int64_t sample_bytes = 0;  // of an output sample
  bool reverse = false;      // byte planes: plane j goes to byte P - 1 - j
};

// The header (read from in[0, in_size)), the parameters, the set-up and
// the sample limit: the state is ready for the engine when plan.run comes
// back set (output_pixel_count, stop_after, and for plain samples msb_first
// in the output's order).  Otherwise returns the status to end with, r
// filled.  Without a sink on return.
int plan_host_decode(decoder_state& s, const dalmer_decode_params& params, const uint8_t* in,
                     int64_t in_size, int64_t out_capacity, dalmer_decode_result& r, host_plan& plan);

// After the engine: fills r and returns the status.  status: the first
// error the engine announced (DALMER_OK for none); in_size: the whole
// input's size.
int finish_host_decode(const decoder_state& s, const host_plan& plan, int64_t in_size, int status,
                       int64_t bytes_written, int64_t samples_written, dalmer_decode_result& r);

}  // namespace dalmer

#endif
