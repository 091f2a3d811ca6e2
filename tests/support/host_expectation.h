// host_expectation.h - what dalmer_decode must give, worked out from the
// reference model.
//
// The host interface promises the same decoding as the compatibility entry
// point, with a different way of saying what to write.  So its outcome for
// any arguments follows from one run of the reference model: with the same
// stream, the sample limit the host interface works out (the samples asked
// for, or what the capacity holds), and the byte-plane choice it makes.  The
// model's engine output (the decoded samples, or the plane bytes before any
// interleave) and the coded bits at the end of each interval it decoded give
// the rest: where an early stop falls, which status comes first, the bytes
// read and the error's bit.  The stream header is read again here, plainly,
// for the fields only the host interface uses (the declared count, the plane
// mark, where each field sits).
//
// Nothing here shares code with the library.
#ifndef DALMER_TESTS_HOST_EXPECTATION_H
#define DALMER_TESTS_HOST_EXPECTATION_H

#include <dalmer.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/stream_generator.h"
#include "support/stream_pieces.h"

namespace dalmer_host {

// Everything a dalmer_decode call leaves: its status, the result structure
// and the whole output buffer.
struct Outcome {
  int status = 0;
  dalmer_decode_result result{};
  std::vector<uint8_t> out;
};

// The outcome that dalmer_decode(params, in, in_size, out, before.size())
// must have when out holds `before` beforehand.
Outcome expected_decode(const dalmer_decode_params& params, const uint8_t* in, size_t in_size,
                        const std::vector<uint8_t>& before);

// What a stream decoder reset with these parameters (and
// DALMER_PLANES_IN_STREAM_ORDER when planes_in_stream_order) must give for
// the input in any pieces: the status and result of dalmer_decode with room
// for everything, and in `out` the bytes it delivers, in order.
Outcome expected_stream_decode(const dalmer_decode_params& params, bool planes_in_stream_order,
                               const uint8_t* in, size_t in_size);

// The library's outcome on a copy of `before`.
Outcome library_decode(dalmer_decoder* decoder, const dalmer_decode_params& params,
                       const uint8_t* in, size_t in_size, const std::vector<uint8_t>& before);

// Where two outcomes differ, one line per field (empty when they agree).
std::string compare(const Outcome& got, const Outcome& want);
// The same for a stream decoder's run in pieces, whose result structure is
// r: also a delivered size that differs and calls that stopped making
// progress.
std::string compare(const dalmer_pieces::Run& run, const dalmer_decode_result& r, const Outcome& want);

// Host-interface arguments for a generated case, drawn from `seed`: its
// stream's form, a byte order, a capacity in bytes (exact, short, generous,
// from the header query), an exact sample count or none, a prefix, the early
// stop, and for streams with a header the plane choice.  Mostly valid ones;
// now and then an argument the interface must refuse.
struct Call {
  dalmer_decode_params params;
  size_t capacity;
};
Call random_call(const dalmer_gen::Case& c, uint64_t seed);

// The parameters, for failure messages.
std::string describe(const dalmer_decode_params& params, size_t capacity);

}  // namespace dalmer_host

#endif
