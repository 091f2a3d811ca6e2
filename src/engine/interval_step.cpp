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
  const engine_kernel& kernel = chosen_kernel();
  decoders_ = kernel.pick_decoders(s);
  writer_ = kernel.pick_writer(s);
  s.samples_decoded = s.bits_consumed = 0;
  s.stopped = false;
}

void interval_stepper::set_input(const arrived_input& input) {
  input_ = input;
  in_.set_spans(input.spans, input.span_count);
  placed_ = false;
}

step_outcome interval_stepper::step(interval_cursor& c) {
  const int32_t J = s_.pixels_per_block;
  const int32_t per_reference = s_.pixels_per_reference;
  int32_t remainder = c.new_scanline ? s_.pixels_per_scanline : c.remainder;
  int32_t length;
  bool new_scanline;
  if (remainder > per_reference) {
    length = per_reference;
    remainder -= per_reference;
    new_scanline = false;
  } else {
    length = remainder;
    remainder = 0;
    new_scanline = true;
  }
  s_.pixels_to_process = length;
  s_.interval_bit = c.bit;
  const int64_t blocks = (int64_t(length) + J - 1) / J;

  // The staging check, with S = min(size, chunks * 131072) staged (see
  // interval_step.h).
  constexpr int64_t C = coded_input::kChunkBytes;
  const int64_t available = input_.available;
  int64_t chunks = c.chunks;
  if (chunks == 0) {  // the first check stages the first chunk
    if (available == 0) return input_.ended ? step_outcome::end_of_input : step_outcome::need_input;
    chunks = 1;
  } else {
    const int64_t word = coded_input::word_position(c.bit);
    const int64_t chunks_end_word = chunks * (C / 2);
    const int64_t arrived_end_word = (available + (available & 1)) / 2;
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
          placed_ = false;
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

  const int64_t count = std::min<int64_t>(length, s_.output_pixel_count);
  uint32_t* const values = s_.workspace->values;
  const outcome o = count > 0 ? decoders_.stored(reader_, values, blocks, params_)
                              : decoders_.parsed(reader_, values, blocks, params_);
  const int64_t end = reader_.position();
  if (!staged_known && end > 8 * available) {
    placed_ = false;
    return step_outcome::need_input;
  }
  if (o != outcome::go_on) {
    placed_ = false;
    return o == outcome::run_past_scanline ? step_outcome::run_past_scanline : step_outcome::read_past_end;
  }
  if (s_.output_pixel_count >= 0) s_.output_pixel_count -= length;
  if (count == 0) s_.output_buffer_full = 1;
  write_count_ = std::max<int64_t>(count, 0);
  s_.samples_decoded += length;
  s_.bits_consumed = end;
  c.bit = end;
  c.chunks = chunks;
  c.remainder = remainder;
  c.new_scanline = new_scanline;
  return step_outcome::interval;
}

}  // namespace dalmer
