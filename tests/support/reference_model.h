// reference_model.h - a second, deliberately plain decoder for differential tests.
//
// dalmer_model::decode does what kapro_uncompress_memory does, written straight
// from the format's algorithms and from the decisions listed in the README
// ("Behaviour on invalid input"): the header reader, the parameter checks, the
// byte-plane path, the staging of 131072-byte chunks into 16-bit words with
// three zero guard words, a 32-bit bit buffer with its refill step, the
// interval driver, every coding option and the inverse mapping.  The stream is
// read one bit at a time; nothing here is fast, and nothing is shared with the
// library's own code.
//
// The model never reads more than in_bytes bytes of `in` and writes into `out`
// exactly the bytes that the library writes, no more; bytes it does not write
// are left as they were.  With out == nullptr it writes nothing at all (a dry
// run) but still reports how many bytes it would have written.
#ifndef DALMER_TESTS_REFERENCE_MODEL_H
#define DALMER_TESTS_REFERENCE_MODEL_H

#include <cstdint>
#include <string>
#include <vector>

namespace dalmer_model {

// What outlives a call, as in a process that has the library loaded: the four
// exported variables.  The byte-plane scratch array also outlives a call, but
// nothing a caller can see depends on its old contents, so it is not kept.
struct ProcessState {
  int32_t output_buffer_full = 0, pixels_per_reference = 0,
          blocks_per_reference = 0, pixels_to_process = 0;
};

// The coding options of the blocks a call decoded, for benchmarks that show
// a data set's mix.  A zero-block run counts each of its blocks; `zero_runs`
// counts the runs.  split[k] counts split-sample blocks of parameter k (1 to
// 31), fs the fundamental-sequence ones; long_codewords counts blocks with
// an FS codeword of 32 or more zero bits; reference_blocks counts the blocks
// that start a predictive interval (also counted under their option).
struct BlockCensus {
  int64_t zero_blocks = 0, zero_runs = 0, second_extension = 0, fs = 0,
          no_compression = 0, reference_blocks = 0, long_codewords = 0;
  int64_t split[32] = {};
};

struct CallResult {
  int64_t result = 0;
  // The exact bytes printed on standard output: every message text followed by
  // the "\n" that puts() appends.
  std::string messages;
  // How many bytes at the start of `out` the call wrote (also after an engine
  // error, whose earlier intervals stay in the output).
  int64_t out_bytes_written = 0;
  // For the host interface's tests (host_expectation.h): the bytes the engine
  // wrote in order (into the scratch array in a byte-plane call, kept also
  // after an error), and the coded bits consumed at the end of every
  // reference interval decoded without error.
  std::vector<uint8_t> engine_output;
  std::vector<int64_t> interval_end_bits;
  BlockCensus census;
};

CallResult decode(ProcessState& st, uint32_t options_mask, int32_t bits_per_pixel,
                  int32_t pixels_per_block, int32_t pixels_per_scanline,
                  const uint8_t* in, int64_t in_bytes, uint8_t* out, int64_t out_pixels);

}  // namespace dalmer_model

#endif
