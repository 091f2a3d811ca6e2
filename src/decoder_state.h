// decoder_state.h - everything one decode works on, in one structure.
//
// The public API keeps one static instance of this structure (the decoder's
// process-wide state, see api.cpp); the engine only ever sees the instance it
// is handed, so a reentrant API can run the same engine on states of its own.
// The members carry the names the format uses for them.
#ifndef DALMER_DECODER_STATE_H
#define DALMER_DECODER_STATE_H

#include <cstdint>

namespace dalmer {

// Room for the value array: a reference interval holds at most 128 blocks of
// at most 64 samples.
inline constexpr int kMaxIntervalSamples = 128 * 64;
inline constexpr int kBlocksPerReference = 128;

// Bytes of the tail copy (engine/coded_input.h): a zero-padded copy of the
// last bytes of the staged input, so that the bit reader reads past the end of
// the data without testing for it in its inner loops.
inline constexpr int kTailBytes = 4096;  // see the static_asserts in coded_input.h

// Working storage of one engine run.  It lives outside the stack (host
// threads may have small stacks) and is never read before it is written.
struct engine_workspace {
  // The value array, with room for the FS reader's look-ahead stores (it may
  // write 7 slots past the last one it fills).
  alignas(64) uint32_t values[kMaxIntervalSamples + 8];
  alignas(64) uint8_t tail[kTailBytes];
};

// Where the byte-plane path of the host interface places each interval's
// bytes (byte_planes.h).
struct plane_scatter;

// Receives each message the decoder announces.
using message_sink = void (*)(void* context, const char* text);

struct decoder_state {
  constexpr decoder_state() = default;
  constexpr decoder_state(engine_workspace* w, message_sink out, void* out_context)
      : workspace(w), sink(out), sink_context(out_context) {}

  // Coding parameters in effect: the call's, then 8 in a byte-plane call,
  // then the stream header's.
  int32_t bits_per_pixel = 0;       // working sample width n
  int32_t pixels_per_block = 0;     // block size J
  int32_t pixels_per_scanline = 0;
  int32_t compression_mode = 0;     // 1: predictive (reference sample, unit delay)
  int32_t msb_first = 1;            // 1: samples written most significant byte first

  // Derived by the set-up.
  int32_t blocks_per_scanline = 0;  // rounded up
  int32_t bytes_per_pixel = 0;      // 1, 2 or 4; also sets the option-ID width
  int32_t default_id = 0;           // the no-compression option ID: 7, 15 or 31
  int64_t xmax = 0;                 // 2^n - 1

  // Input: the next unread byte and how many are left.
  const uint8_t* input_byte_data = nullptr;
  int64_t input_byte_count = 0;

  // Output: the next byte to write and how many samples may still be written.
  uint8_t* bptr = nullptr;
  int64_t output_pixel_count = 0;

  int32_t error_count = 0;  // messages announced during the current call

  // Left for the host after each call.
  int32_t output_buffer_full = 0;
  int32_t pixels_per_reference = 0;
  int32_t blocks_per_reference = 0;
  int32_t pixels_to_process = 0;

  // Scratch array of byte-plane calls; kept until the next one replaces it.
  uint8_t* interleave_array = nullptr;

  // Hooks of the host interface; the compatibility entry point leaves them
  // as they are here.  planes: each interval's samples go to the scatter
  // step instead of bptr.  stop_after: the run ends once the intervals
  // decoded hold this many samples.
  plane_scatter* planes = nullptr;
  int64_t stop_after = INT64_MAX;
  // Left by every run: samples of the intervals decoded without error, the
  // coded bit after the last of them, the first coded bit of the interval
  // most recently begun, and whether the run ended at stop_after.
  int64_t samples_decoded = 0;
  int64_t bits_consumed = 0;
  int64_t interval_bit = 0;
  bool stopped = false;

  engine_workspace* workspace = nullptr;
  message_sink sink = nullptr;
  void* sink_context = nullptr;
};

// Announces one message: one count in error_count, one line to the sink.
inline void announce(decoder_state& s, const char* text) {
  ++s.error_count;
  if (s.sink) s.sink(s.sink_context, text);
}

}  // namespace dalmer

#endif
