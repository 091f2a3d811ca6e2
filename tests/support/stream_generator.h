// stream_generator.h - seeded random cases for the differential tests.
//
//   dalmer_gen::Case c = dalmer_gen::well_formed_case(seed);
//   kapro_uncompress_memory(c.options_mask, c.bits_per_pixel, c.pixels_per_block,
//                           c.pixels_per_scanline, c.bytes.data(), c.in_bytes,
//                           out, c.out_pixels);
//
// A well-formed case is a stream that an encoder could have written: raw or
// with any header form, both modes and byte orders, every coding option
// (zero-block runs including the remainder of a segment, second extension,
// fundamental sequence, every split parameter, no compression), scanlines that
// are and are not multiples of the block size, byte-plane calls, and now and
// then an input of more than one 131072-byte stage.  It comes with the decoded
// bytes expected in `out`, worked out from the samples the generator chose
// (not by decoding), under a sample limit that is exact, inside an interval,
// on an interval boundary, larger than the data, zero or negative.
//
// Mutated cases take a well-formed case and flip bits, truncate, append
// bytes or zero bytes, or change the call's parameters; garbage cases are
// random bytes with random parameters.  Neither has an expected output: the
// tests compare them with the reference model.
//
// Every case is a function of its seed alone, so a failing seed replays.
#ifndef DALMER_TESTS_STREAM_GENERATOR_H
#define DALMER_TESTS_STREAM_GENERATOR_H

#include <cstdint>
#include <string>
#include <vector>

namespace dalmer_gen {

struct Case {
  uint64_t seed = 0;
  std::string kind;         // "well-formed", "bit flips", "garbage", ...
  std::string description;  // the parameters, for failure messages

  uint32_t options_mask = 0;
  int32_t bits_per_pixel = 0, pixels_per_block = 0, pixels_per_scanline = 0;
  std::vector<uint8_t> bytes;
  int64_t in_bytes = 0;  // bytes.size() unless a mutation says otherwise
  int64_t out_pixels = 0;

  // Known for well-formed cases only.
  bool well_formed = false;
  int64_t expected_result = 0;
  std::vector<uint8_t> expected_out;  // the bytes the call writes at out
  int32_t expected_buffer_full = 0;
};

Case well_formed_case(uint64_t seed);
Case mutated_case(uint64_t seed);
Case garbage_case(uint64_t seed);
// A sampled signal coded by the library's encoder, the way real data comes:
// mostly blocks of 16 or 32 samples of 8 to 16 bits, predictive, with
// stretches that stay near one level, drift, jump, sit at 0 or at the top of
// the range, or are noise.  Well-formed (the signal is the expected output)
// unless bits of the coded blocks were flipped or the sample limit differs
// from the signal's length.  The signals are coded with `encoder`, the
// library's (passed in, so that the generator links without the library).
struct signal_encoder {
  int64_t (*bound)(uint32_t options_mask, int32_t bits_per_pixel, int32_t pixels_per_block,
                   int32_t pixels_per_scanline, int64_t in_pixels);
  int64_t (*compress)(uint32_t options_mask, int32_t bits_per_pixel, int32_t pixels_per_block,
                      int32_t pixels_per_scanline, const uint8_t* in, int64_t in_pixels, uint8_t* out,
                      int64_t out_bytes);
};
Case signal_case(uint64_t seed, const signal_encoder& encoder);
// A stream that crosses the end of the first 131072-byte stage of input: a
// fast-built prefix of no-compression blocks up to near that end, then a
// random tail.  Half of them well-formed, half broken near the stage end.
Case stage_boundary_case(uint64_t seed);

// Bytes that `out` must hold for out_pixels samples, as the interface asks:
// P * out_pixels in a byte-plane call, otherwise out_pixels times the sample
// bytes of the width in effect (the header's, when the stream has one).
// 0 when out_pixels is 0 or negative, INT64_MAX when the product overflows.
int64_t output_capacity_bytes(const Case& c);

// The seeds a seeded test runs: 1 to count, or to $DALMER_CASES when set; or
// only $DALMER_SEED, to replay one case.
std::vector<uint64_t> case_seeds(uint64_t count);

}  // namespace dalmer_gen

#endif
