// interval_step.h - the engine one reference interval at a time, over the
// part of the input that has arrived: the stream decoder's engine.
//
// rice_decode runs over an input that is all there.  The stream decoder
// holds only some of it, from the interval it decodes on, and does not know
// the input's size until the caller says it has ended.  What the one-shot
// decode does with an interval depends on the input in two ways only, and
// both can be settled without the size in all but a few bytes near the end
// of what has arrived:
//
//  - The staging check.  After k chunks the one-shot decode has staged
//    S = min(size, k * 131072) bytes.  It stages the next chunk when at most
//    `ahead` words lie before the end of S: decided by k alone when the
//    size is past k * 131072, and when it is not, S is the size, everything
//    is staged, and counting one chunk more changes nothing.  So k follows
//    from the positions alone, and the size matters only where the reader
//    stands within a word of the end of S: for the end of the input, and
//    for the overrun of a reader that has taken guard words for data.
//
//  - The interval's bits.  The interval reads what lies from its first bit
//    to its last; bits past S read as zero.  Once the bytes up to S have
//    arrived (k * 131072 of them, or the end), the interval decodes as in
//    the one-shot decode.  Before, it is decoded over what has arrived,
//    with the bits after it read as zero, and the result stands when it
//    consumed no bit past the bytes that arrived: those bits are all it
//    depends on.  Otherwise it needs more input and is decoded again from
//    its start once more is there; the cursor is left as it was.
#ifndef DALMER_ENGINE_INTERVAL_STEP_H
#define DALMER_ENGINE_INTERVAL_STEP_H

#include <cstdint>

#include <algorithm>

#include "compiler.h"
#include "decoder_state.h"
#include "engine/bit_reader.h"
#include "engine/block_decoder.h"
#include "engine/coded_input.h"
#include "engine/engine_kernel.h"
#include "engine/sample_writer.h"

namespace dalmer {

// What rice_decode and the step share of a run's set-up.

// The longest interval: 128 blocks, or the whole scanline when it is
// shorter (blocks_per_reference then lowered to match).
inline int32_t set_up_intervals(decoder_state& s) {
  int32_t per_reference = s.blocks_per_reference * s.pixels_per_block;
  if (per_reference > s.pixels_per_scanline) {
    per_reference = s.pixels_per_scanline;
    s.blocks_per_reference = s.pixels_per_scanline / s.pixels_per_block;
  }
  s.pixels_per_reference = per_reference;
  return per_reference;
}

inline block_params block_params_of(const decoder_state& s) {
  return {s.pixels_per_block,
          unsigned(s.bits_per_pixel),
          s.bytes_per_pixel == 1 ? 3u : s.bytes_per_pixel == 2 ? 4u : 5u,
          uint32_t(s.default_id),
          s.blocks_per_scanline,
          s.compression_mode != 0};
}

// The next interval of a scanline: the first `per_reference` of the
// `remainder` samples the scanline has left (all of them, once that many
// or fewer are left), its blocks (a partial last block counted whole;
// `full_blocks` for a whole interval) and what is left of the scanline
// after it.
struct interval_shape {
  int32_t length;     // samples
  int32_t remainder;  // of the scanline after it
  int64_t blocks;
  bool new_scanline;  // it ends the scanline
};

DALMER_ALWAYS_INLINE interval_shape next_interval(int32_t remainder, int32_t per_reference, int64_t full_blocks,
                                                  int32_t block_size) {
  if (remainder > per_reference) return {per_reference, remainder - per_reference, full_blocks, false};
  return {remainder, 0, (int64_t(remainder) + block_size - 1) / block_size, true};
}

// The format keeps 4 words (64 bits) per scanline sample staged ahead,
// which holds any well-formed interval of a scanline of J samples or more.
// A shorter scanline is coded as one full block per interval (up to
// 5 + 32 J bits, plus a reference sample): 4 J words keep it whole, where 4
// per scanline sample would make the reader take zeros for data not yet
// staged.
inline int64_t staging_ahead_words(const decoder_state& s) {
  return 4 * int64_t(std::max(s.pixels_per_scanline, s.pixels_per_block));
}

// Everything the engine carries from one interval to the next.
struct interval_cursor {
  int64_t bit = 0;       // coded bits consumed before the interval
  int64_t chunks = 0;    // 131072-byte chunks staged by then (see above)
  int32_t remainder = 0; // samples of the scanline not yet in an interval
  bool new_scanline = true;
};

// The coded bytes that have arrived: spans covering [first, available)
// but for elided runs of zero bytes; nothing follows them when `ended`.
struct arrived_input {
  const coded_span* spans = nullptr;
  int span_count = 0;
  int64_t available = 0;
  bool ended = false;
};

enum class step_outcome {
  interval,           // an interval is decoded: its samples wait in the value array
  end_of_input,       // the normal end, as the one-shot decode finds it
  run_past_scanline,  // the errors of the one-shot decode, at this interval
  read_past_end,
  need_input,         // the interval depends on bytes that have not arrived
};

class interval_stepper {
 public:
  // After the set-up, as rice_decode starts a run: sets pixels_per_reference
  // and blocks_per_reference.  The storage: kTailBytes each.
  interval_stepper(decoder_state& s, uint8_t* tail_storage, uint8_t* copy_storage);
  interval_stepper(const interval_stepper&) = delete;
  interval_stepper& operator=(const interval_stepper&) = delete;

  // The input has changed (more of it arrived, or it ended).
  void set_input(const arrived_input& input);

  // Decodes the interval at the cursor, as rice_decode's loop does: the
  // interval variables of the state (pixels_to_process, interval_bit), its
  // output count, the sample limit and output_buffer_full.  On `interval`,
  // the cursor moves past it and its first write_count() samples wait in
  // the value array for write(); on every other outcome the cursor stays.
  //
  // Inline for the common case: the reader already stands at the cursor,
  // and the staging check can change nothing there (settled_word_).
  DALMER_ALWAYS_INLINE step_outcome step(interval_cursor& c) {
    const interval_shape shape = next_interval(c.new_scanline ? s_.pixels_per_scanline : c.remainder,
                                               s_.pixels_per_reference, full_blocks_, s_.pixels_per_block);
    s_.pixels_to_process = shape.length;
    s_.interval_bit = c.bit;
    if (DALMER_LIKELY(coded_input::word_position(c.bit) < settled_word_)) return decode(c, shape, c.chunks);
    return step_staged(c, shape);
  }

  int64_t write_count() const { return write_count_; }
  // The samples the interval at the cursor will write, before it is decoded.
  int64_t next_write_count(const interval_cursor& c) const {
    const int32_t remainder = c.new_scanline ? s_.pixels_per_scanline : c.remainder;
    const int64_t length = std::min(remainder, s_.pixels_per_reference);
    return std::max<int64_t>(0, std::min(length, s_.output_pixel_count));
  }
  // Writes those samples at out and returns the position after them.
  uint8_t* write(uint8_t* out) const { return writer_(s_.workspace->values, write_count_, out, s_.xmax); }

 private:
  // The staging check, the reader placed, then decode().
  step_outcome step_staged(interval_cursor& c, const interval_shape& shape);

  // The interval's blocks with `chunks` staged and the reader at the cursor.
  DALMER_ALWAYS_INLINE step_outcome decode(interval_cursor& c, const interval_shape& shape, int64_t chunks) {
    const int64_t count = std::min<int64_t>(shape.length, s_.output_pixel_count);
    uint32_t* const values = s_.workspace->values;
    const outcome o = count > 0 ? decoders_.stored(reader_, values, shape.blocks, params_)
                                : decoders_.parsed(reader_, values, shape.blocks, params_);
    const int64_t end = reader_.position();
    if (DALMER_UNLIKELY(end > settled_end_bit_)) {
      unplace();
      return step_outcome::need_input;
    }
    if (DALMER_UNLIKELY(o != outcome::go_on)) {
      unplace();
      return o == outcome::run_past_scanline ? step_outcome::run_past_scanline : step_outcome::read_past_end;
    }
    if (s_.output_pixel_count >= 0) s_.output_pixel_count -= shape.length;
    if (count == 0) s_.output_buffer_full = 1;
    write_count_ = std::max<int64_t>(count, 0);
    s_.samples_decoded += shape.length;
    s_.bits_consumed = end;
    c.bit = end;
    c.chunks = chunks;
    c.remainder = shape.remainder;
    c.new_scanline = shape.new_scanline;
    return step_outcome::interval;
  }

  // The reader no longer stands at the cursor.
  void unplace() {
    placed_ = false;
    settled_word_ = INT64_MIN;
  }

  decoder_state& s_;
  coded_input in_;
  reader_window window_;
  bit_reader reader_;
  arrived_input input_;
  bool placed_ = false;  // the reader stands at the cursor's bit
  // While the reader stands at the cursor: below this word position the
  // staging check changes nothing (the chunks, the staged bytes and the
  // end stay as they are); INT64_MIN otherwise.
  int64_t settled_word_ = INT64_MIN;
  // An interval that ends past this bit depends on bytes not yet arrived.
  int64_t settled_end_bit_ = INT64_MAX;
  int64_t ahead_words_ = 0;
  int64_t full_blocks_ = 0;  // the blocks of a whole interval
  block_params params_;
  interval_decoders decoders_;
  sample_writer writer_ = nullptr;
  int64_t write_count_ = 0;
};

}  // namespace dalmer

#endif
