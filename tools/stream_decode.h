// stream_decode.h - kapro -d and -t in fixed memory: the input in pieces
// through the library's stream decoder, the samples to the output as they
// come.
//
// The decoder writes what a stream holds, up to a count when one is known;
// without one, up to the end of its last reference interval, filler
// included (interval_layout.h).  This layer turns that into exact answers:
//
// - Samples of up to 32 bits: --samples gives the first N, the header's
//   count all of them; without either, every sample the stream holds.
//   Fewer samples than asked for is an error, and so is --samples above a
//   declared count.
// - Byte planes (32- and 64-bit samples): plane j holds byte j of every
//   sample, so interleaving needs the exact count N: the header's, or
//   --samples when the stream states none.  The planes are decoded as the
//   stream of 8-bit samples that they are (P * N of them), which shows in
//   which reference interval they end: a --samples that cannot end there,
//   or no count when more than one can, is refused, because a wrong N
//   scrambles every sample.
//
// Plain samples go to the output as they are decoded.  Byte planes come one
// plane after another and every output sample needs all of them, so they go
// to a scratch file (created unlinked, so that nothing is left of it
// whatever happens) and are interleaved from it at the end; the memory
// stays fixed, the disk holds the planes once more.  An output that needs a
// stream's samples whole (a PGM image states its height first) gets them in
// memory instead (WholeStreams).
//
// The decoder keeps no state between streams and prints nothing, so files
// decode on several threads at once; each thread keeps its own decoder.
#ifndef KAPRO_STREAM_DECODE_H
#define KAPRO_STREAM_DECODE_H

#include <cstdint>

#include "buffer.h"
#include "cli_options.h"
#include "input_reader.h"
#include "output_writer.h"
#include "stream_layout.h"

namespace kapro_cli {

struct DecodeTotals {
  int64_t samples = 0;  // written (or, with -t, decoded)
  int64_t streams = 0;
  int64_t input_bytes = 0;
  StreamLayout first;
};

// The receiver of whole streams in memory.  Each returns false, having
// printed why, to stop the decode.
class WholeStreams {
 public:
  virtual ~WholeStreams() = default;
  // Stream `index` (0 the first), its header read, before it is decoded.
  virtual bool before(const StreamLayout& s, int64_t index) = 0;
  // The stream decoded: its `count` samples, for plain samples in the
  // stream's byte order in `samples`; byte planes are decoded and checked
  // but not kept (`samples` is empty).
  virtual bool after(const StreamLayout& s, const Buffer& samples, int64_t count) = 0;
};

// Decodes every stream of the input, one after another, to out (null: -t,
// decode only), or to `whole` when it is not null.  On failure prints
// "kapro: NAME: reason" and returns false.
bool decode_input_in_pieces(const Options& o, InputReader& in, OutputWriter* out, DecodeTotals& totals,
                            WholeStreams* whole = nullptr);

}  // namespace kapro_cli

#endif
