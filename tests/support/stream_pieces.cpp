// stream_pieces.cpp - see stream_pieces.h.
#include "support/stream_pieces.h"

#include <algorithm>

namespace dalmer_pieces {

namespace {

// input_mode_ indexes this table, so its order must follow the cases in input_piece and its length
// the % 6 in the constructor; kOutputModes pairs with output_room and % 5 likewise.
const char* const kInputModes[] = {"1-byte pieces", "pieces of 1 to 16 bytes", "random cuts",
                                   "64 KiB pieces", "all at once", "mixed pieces"};
const char* const kOutputModes[] = {"1-byte room", "room of 1 to 64 bytes", "random room",
                                    "64 KiB room", "mixed room"};

}  // namespace

// Both modes come from the first two draws, so a seed repeats its schedule only while later calls
// also draw in the same order.
Schedule::Schedule(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {
  input_mode_ = int(next() % 6);
  output_mode_ = int(next() % 5);
}

uint64_t Schedule::next() {
  // splitmix64
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

size_t Schedule::input_piece(size_t left) {
  // This can hit in any mode with bytes still left, so a coder also meets empty input in
  // mid-stream.
  if (next() % 29 == 0) return 0;  // an empty piece now and then
  size_t n;
  switch (input_mode_) {
    case 0: n = 1; break;
    case 1: n = 1 + next() % 16; break;
    case 2: n = 1 + next() % 5000; break;
    case 3: n = 65536; break;
    case 4: n = left; break;
    default: {
      const uint64_t r = next() % 4;
      n = r == 0 ? 1 : r == 1 ? 1 + next() % 40 : r == 2 ? 1 + next() % 3000 : 1 + next() % 70000;
    }
  }
  // With left at 0 the result is 0, which run() takes as the sign that all input was given.
  return std::min(n, left);
}

size_t Schedule::output_room() {
  switch (output_mode_) {
    case 0: return 1;
    case 1: return 1 + next() % 64;
    case 2: return 1 + next() % 20000;
    case 3: return 65536;
    default: {
      const uint64_t r = next() % 3;
      return r == 0 ? 1 : r == 1 ? 1 + next() % 100 : 1 + next() % 100000;
    }
  }
}

bool Schedule::end_with_last_piece() { return next() % 4 != 0; }

std::string Schedule::describe() const {
  return std::string(kInputModes[input_mode_]) + ", " + kOutputModes[output_mode_];
}

namespace {

template <class Coder, class Call>
Run run(Coder* c, const std::vector<uint8_t>& input, Schedule& schedule, Call call) {
  Run r;
  std::vector<uint8_t> room;
  size_t pos = 0;
  int idle = 0;  // calls in a row that moved nothing
  bool end = false;
  for (;;) {
    // Once the end is flagged, every call gives all the rest.
    const size_t piece = end ? input.size() - pos : schedule.input_piece(input.size() - pos);
    // An empty piece here means there is nothing left to give, so the end is flagged at once, as
    // for empty input. Otherwise three draws in four flag it along with the last bytes.
    if (pos + piece == input.size() && !end) end = piece == 0 || schedule.end_with_last_piece();
    dalmer_in_buffer in = {input.data() + pos, piece, 0};
    room.resize(schedule.output_room());
    dalmer_out_buffer out = {room.data(), room.size(), 0};
    r.status = call(c, &in, &out, end ? 1 : 0);
    ++r.calls;
    r.output.insert(r.output.end(), room.begin(), room.begin() + ptrdiff_t(out.pos));
    // The coder may take less than the piece; the rest is offered again, cut anew.
    pos += in.pos;
    r.input_taken = pos;
    // A negative status asks for another call; zero or above is final.
    if (r.status >= 0) return r;
    if (pos == input.size()) end = true;  // the next call flags the end
    idle = (in.pos == 0 && out.pos == 0) ? idle + 1 : 0;
    // Empty pieces can make a call idle without harm, so only the 201st idle call in a row counts
    // as a stall.
    if (idle > 200) {
      r.stalled = true;
      return r;
    }
  }
}

}  // namespace

Run decode(dalmer_stream_decoder* d, const std::vector<uint8_t>& input, Schedule& schedule) {
  return run(d, input, schedule, dalmer_stream_decode);
}

Run encode(dalmer_stream_encoder* e, const std::vector<uint8_t>& input, Schedule& schedule) {
  return run(e, input, schedule, dalmer_stream_encode);
}

}  // namespace dalmer_pieces
