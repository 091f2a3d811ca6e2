// stream_pieces.h - feeding a stream decoder or encoder its input in pieces
// and draining its output in pieces, as a caller of the streaming
// interface does.
//
//   dalmer_pieces::Schedule s(seed);        // how the input and output are cut
//   dalmer_pieces::Run r = dalmer_pieces::decode(d, input, s);
//   // r.status, r.output: the call's final status and everything it gave
//
// A schedule draws every input piece and every output capacity from its
// seed: one-byte pieces, a few bytes, random cuts, 64 KiB, or everything at
// once, and output room from one byte up.  Now and then a call gives an
// empty piece, or flags the end only in a call after the last byte.  So a
// piece ends anywhere: inside a header, a block, a codeword.
#ifndef DALMER_TESTS_STREAM_PIECES_H
#define DALMER_TESTS_STREAM_PIECES_H

#include <dalmer.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dalmer_pieces {

class Schedule {
 public:
  explicit Schedule(uint64_t seed);
  // The next input piece, at most `left` bytes (0 now and then).
  size_t input_piece(size_t left);
  // Room for the next call's output, 1 byte or more.
  size_t output_room();
  // Whether the call that gives the last input byte also flags the end.
  bool end_with_last_piece();
  std::string describe() const;

 private:
  uint64_t next();
  uint64_t state_;
  int input_mode_, output_mode_;
};

struct Run {
  int status = 0;               // the last call's: DALMER_OK or an error
  std::vector<uint8_t> output;  // every byte the calls gave, in order
  size_t input_taken = 0;       // input bytes the calls took in all
  int64_t calls = 0;
  bool stalled = false;         // calls stopped making progress (a fault)
};

// The whole input through dalmer_stream_decode, or dalmer_stream_encode, in
// the schedule's pieces.
Run decode(dalmer_stream_decoder* d, const std::vector<uint8_t>& input, Schedule& schedule);
Run encode(dalmer_stream_encoder* e, const std::vector<uint8_t>& input, Schedule& schedule);

}  // namespace dalmer_pieces

#endif
