// compress.h - one compress call on checked parameters, shared by the
// compatibility encoder (kapro_compress_memory) and the host interface
// (dalmer_encode).
#ifndef DALMER_ENCODER_COMPRESS_H
#define DALMER_ENCODER_COMPRESS_H

#include <cstdint>

#include <dalmer.h>

#include "encoder_params.h"

namespace dalmer {
namespace enc {

// The host interface's parameter checks (dalmer_encode): fills p from params
// and sample_count and returns a dalmer_status.  extra_flags: flags beyond
// DALMER_RAW, DALMER_PREDICTIVE and DALMER_MSB_FIRST that the caller takes.
int host_params(const dalmer_encode_params* params, size_t sample_count, uint32_t extra_flags,
                encoder_params& p);

// Writes the header (unless p.raw) and the coded samples at `in` into out
// (out_bytes, never written past).  Returns the stream's length, or
// KAPRO_OUTPUT_TOO_SMALL or KAPRO_SAMPLE_TOO_LARGE.
int64_t compress(const encoder_params& p, const uint8_t* in, uint8_t* out, int64_t out_bytes);

}  // namespace enc
}  // namespace dalmer

#endif
