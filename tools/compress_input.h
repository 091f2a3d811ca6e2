// compress_input.h - the samples of an input and the parameters to code
// them with, from the options, a PGM header and trial compressions.
#ifndef KAPRO_COMPRESS_INPUT_H
#define KAPRO_COMPRESS_INPUT_H

#include <cstdint>
#include <string>

#include "buffer.h"
#include "cli_options.h"
#include "coding.h"

namespace kapro_cli {

struct CompressInput {
  Coding coding;
  const uint8_t* samples = nullptr;  // in memory, or null
  int64_t offset = 0;                // where the samples begin in the input (after a PGM header)
  int64_t count = 0;
  bool width_guessed = false;
};

// Fills in from the options and the input's bytes.  allow_best: a real
// compression, where --best may search the block sizes and modes and notes
// are given.  On failure prints
// "kapro: NAME: reason" and returns false.
bool prepare_compression(const Options& o, bool pgm, const std::string& name, const Buffer& data,
                         bool allow_best, CompressInput& ci);
// The same for an input that is not in memory: head_bytes of its first
// bytes (enough for a PGM header), its size, and a reader of slices of its
// samples for the trials (offsets from the first sample).  The offset of
// the first sample goes to ci.offset, and to *sample_offset (when not null)
// before the trials read.
bool prepare_compression(const Options& o, bool pgm, const std::string& name, const uint8_t* head,
                         int64_t head_bytes, int64_t size, SliceReader& samples, int64_t* sample_offset,
                         bool allow_best, CompressInput& ci);

// "" when every sample fits in the width, else what the first that does
// not is: "sample I (V) does not fit in N bits ...", I counted from
// first_index (ci.samples being that sample of the input).
std::string sample_too_wide(const CompressInput& ci, int64_t first_index = 0);

// Before the input is read: when its size is known (size >= 0) and the
// options fix the width, the checks on the sample count run at once, so
// that a file too large for a stream is refused without reading it.
bool precheck_compression(const Options& o, bool pgm, const std::string& name, int64_t size);

}  // namespace kapro_cli

#endif
