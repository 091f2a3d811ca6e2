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
  const uint8_t* samples = nullptr;
  int64_t count = 0;
  bool width_guessed = false;
};

// Fills in from the options and the input's bytes.  allow_best: --best may
// search the block sizes and modes.  On failure prints
// "kapro: NAME: reason" and returns false.
bool prepare_compression(const Options& o, bool pgm, const std::string& name, const Buffer& data,
                         bool allow_best, CompressInput& ci);

}  // namespace kapro_cli

#endif
