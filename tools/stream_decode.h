// stream_decode.h - kapro -d and -t in fixed memory: the input in pieces
// through the library's stream decoder, the samples to the output as they
// come.
//
// The answers are those of sample_decoder.h, which holds a whole stream in
// memory (and still serves PGM images and -b): the same counts, checks and
// messages.  Plain samples go to the output as they are decoded.  Byte
// planes come one plane after another and every output sample needs all of
// them, so they go to a scratch file (created unlinked, so that nothing is
// left of it whatever happens) and are interleaved from it at the end; the
// memory stays fixed, the disk holds the planes once more.
#ifndef KAPRO_STREAM_DECODE_H
#define KAPRO_STREAM_DECODE_H

#include <cstdint>

#include "cli_options.h"
#include "input_reader.h"
#include "output_writer.h"
#include "sample_decoder.h"

namespace kapro_cli {

struct DecodeTotals {
  int64_t samples = 0;  // written (or, with -t, decoded)
  int64_t streams = 0;
  int64_t input_bytes = 0;
  StreamLayout first;
};

// Decodes every stream of the input, one after another, to out (null: -t,
// decode only).  On failure prints "kapro: NAME: reason" and returns false.
bool decode_input_in_pieces(const Options& o, InputReader& in, OutputWriter* out, DecodeTotals& totals);

}  // namespace kapro_cli

#endif
