// interval_step.cpp - the engine one reference interval at a time, for the
// stream decoder (see interval_step.h): the same staging decisions, blocks
// and sample limit as rice_decode's loop, over the input that has arrived.
#include "engine/interval_step.h"

#include <algorithm>

namespace dalmer {

interval_stepper::interval_stepper(decoder_state& s, uint8_t* tail_storage, uint8_t* copy_storage)
    : s_(s), in_(tail_storage, copy_storage), window_(in_), reader_(window_) {
  set_up_intervals(s);
  ahead_words_ = staging_ahead_words(s);
  params_ = block_params_of(s);
  full_blocks_ = (int64_t(s.pixels_per_reference) + s.pixels_per_block - 1) / s.pixels_per_block;
  const engine_kernel& kernel = chosen_kernel();
  decoders_ = kernel.pick_decoders(s);
  writer_ = kernel.pick_writer(s);
  s.samples_decoded = s.bits_consumed = 0;
  s.stopped = false;
}

void interval_stepper::set_input(const arrived_input& input) {
  input_ = input;
  in_.set_spans(input.spans, input.span_count);
  unplace();
}

step_outcome interval_stepper::step_staged(interval_cursor& c, const interval_shape& shape) {
  // The staging check, with S = min(size, chunks * 131072) staged (see
  // interval_step.h).
  constexpr int64_t C = coded_input::kChunkBytes;
  const int64_t available = input_.available;
  const int64_t arrived_end_word = (available + (available & 1)) / 2;
  int64_t chunks = c.chunks;
  if (chunks == 0) {  // the first check stages the first chunk
    if (available == 0) return input_.ended ? step_outcome::end_of_input : step_outcome::need_input;
    chunks = 1;
  } else {
    const int64_t word = coded_input::word_position(c.bit);
    const int64_t chunks_end_word = chunks * (C / 2);
    const bool stage = chunks_end_word - word <= ahead_words_;
    if (available > chunks * C) {
      // More input follows the chunks: S is theirs.
      if (stage) {
        if (word > chunks_end_word) return step_outcome::read_past_end;  // guard words taken for data
        ++chunks;
      }
    } else if (input_.ended) {
      // Everything is staged; no further chunk changes anything.
      if (word >= arrived_end_word) {
        if (in_.staged != available) {
          in_.set_staged(available);
          unplace();
        }
        if (in_.only_zero_bits_from(c.bit)) return step_outcome::end_of_input;
      }
    } else {
      // S is past what has arrived; the size decides only within a word of
      // its end.
      if (word >= arrived_end_word) return step_outcome::need_input;
      if (stage) ++chunks;
    }
  }

  const bool staged_known = input_.ended || available >= chunks * C;
  const int64_t staged = staged_known ? std::min(available, chunks * C) : available;
  if (staged != in_.staged) {
    in_.set_staged(staged);
    placed_ = false;
  }
  if (!placed_) reader_.seek(c.bit);
  placed_ = true;

  // Where the check above would do nothing with these chunks: before the
  // staging point while more input follows them, before the end of what
  // has arrived once it is all there, and before both otherwise.
  const int64_t chunks_end_word = chunks * (C / 2);
  if (available > chunks * C) {
    settled_word_ = chunks_end_word - ahead_words_;
  } else if (input_.ended) {
    settled_word_ = arrived_end_word;
  } else {
    settled_word_ = std::min(arrived_end_word, chunks_end_word - ahead_words_);
  }
  settled_end_bit_ = staged_known ? INT64_MAX : 8 * available;
  return decode(c, shape, chunks);
}

}  // namespace dalmer
