// interval_driver.cpp - the engine: rice_decode.
//
// Every scanline is cut into reference intervals of pixels_per_reference
// samples (128 blocks, or the whole scanline when it is shorter) and one last
// shorter interval; the bit stream runs on across intervals and scanlines
// without alignment.  For each interval: the staging check (which may end the
// run at the end of the input), the blocks, then the write of the samples that
// the sample limit still allows.  Reaching the limit stops the writing, not the
// decoding: later intervals are still parsed, since the end of the input and
// the errors depend on them, but nothing of them is stored.
//
// Each block starts with its option ID (3, 4 or 5 bits by output width) and,
// after ID 0, a selector bit; in predictive mode the first block of an interval
// then carries the n-bit reference sample in slot 0.  A partial block at the
// end of a scanline is coded as a full block of J values, of which only the
// interval's own samples are written.
//
// For the host interface the loop also notes where each interval starts and
// ends in the coded bits and how many samples were decoded, can end the run
// once enough samples are decoded (stop_after), and can hand each interval's
// samples to the byte-plane scatter step instead of writing them at bptr.
#include "engine/rice_decode.h"

#include <algorithm>

#include "byte_planes.h"
#include "engine/bit_reader.h"
#include "engine/coded_input.h"
#include "engine/fundamental_sequence.h"
#include "engine/interval_step.h"
#include "engine/no_compression.h"
#include "engine/sample_writer.h"
#include "engine/sample_writer_avx2.h"
#include "engine/second_extension.h"
#include "engine/split_sample.h"
#include "engine/zero_block.h"
#include "messages.h"

namespace dalmer {
namespace {

enum class outcome { go_on, end_of_input, run_past_scanline, overrun };

// The coding parameters the block loop needs, fixed for the run.
struct block_params {
  int block_size;              // J
  unsigned width;              // n, 1 to 32
  unsigned id_bits;            // 3, 4 or 5
  uint32_t default_id;         // no compression
  int32_t blocks_per_scanline;
  bool predictive;
};

// Decodes one block whose option ID is next in the stream.  FirstPredictive:
// the first block of a predictive interval, which carries the reference
// sample.  Returns the next block number, or kRunPastScanline.
template <bool Store, bool FirstPredictive>
DALMER_ALWAYS_INLINE int64_t decode_block(bit_reader& r, uint32_t* values, int64_t block,
                            int64_t interval_slots, const block_params& b) {
  uint32_t* slots = values + (block - 1) * b.block_size;
  r.refill();
  const uint32_t id = r.peek(b.id_bits + 1);  // the ID and, after ID 0, the selector bit
  const bool low_entropy = (id >> 1) == 0;
  r.consume(low_entropy ? b.id_bits + 1 : b.id_bits);
  if (FirstPredictive) {
    const uint32_t reference = r.read(b.width);
    if (Store) values[0] = reference;
  }
  uint32_t* data = FirstPredictive ? slots + 1 : slots;
  const int count = FirstPredictive ? b.block_size - 1 : b.block_size;
  if (low_entropy) {
    if (id & 1) {
      decode_second_extension<Store, FirstPredictive>(r, slots, b.block_size);
    } else {
      return decode_zero_block<Store>(r, values, block, FirstPredictive ? 1 : (block - 1) * b.block_size,
                                      interval_slots, b.block_size, b.blocks_per_scanline);
    }
  } else {
    const uint32_t option = id >> 1;
    if (option == 1) {
      decode_fundamental_sequence<Store>(r, data, count);
    } else if (option == b.default_id) {
      decode_no_compression<Store>(r, data, count, b.width);
    } else {
      decode_split_sample<Store>(r, data, count, option - 1);
    }
  }
  return block + 1;
}

// Decodes the blocks of one interval into the value array.
template <bool Store>
DALMER_ALWAYS_INLINE outcome decode_blocks(bit_reader& r, uint32_t* values, int64_t blocks,
                                           const block_params& b) {
  const int64_t interval_slots = blocks * b.block_size;
  int64_t block = 1;
  if (b.predictive) {
    if (!r.block_start()) return outcome::overrun;
    block = decode_block<Store, true>(r, values, 1, interval_slots, b);
  }
  while (block <= blocks && block != kRunPastScanline) {
    if (!r.block_start()) return outcome::overrun;
    block = decode_block<Store, false>(r, values, block, interval_slots, b);
  }
  // An overrun comes first in the stream wherever it happened in the interval.
  if (r.overrun()) return outcome::overrun;
  return block == kRunPastScanline ? outcome::run_past_scanline : outcome::go_on;
}

// The reader works on a local copy, which the compiler keeps in registers.
template <bool Store>
outcome decode_interval(bit_reader& reader, uint32_t* values, int64_t blocks, const block_params& b) {
  bit_reader r = reader;
  const outcome o = decode_blocks<Store>(r, values, blocks, b);
  reader = r;
  return o;
}

// The staging check at the start of an interval.  A new chunk is staged
// once at most `ahead_words` 16-bit words are left ahead of the reader.
outcome staging_check(coded_input& in, bit_reader& r, int64_t ahead_words) {
  if (in.staged == 0) {  // first check of the run
    if (in.size == 0) return outcome::end_of_input;
    in.stage_next_chunk();
    r.seek(0);
    return outcome::go_on;
  }
  const int64_t bit = r.position();
  const int64_t end_word = in.padded_end() / 2;
  const int64_t word = coded_input::word_position(bit);
  if (end_word - word > ahead_words) return outcome::go_on;
  if (!in.exhausted()) {
    // The format's reader has taken guard words in place of data that was
    // not staged yet: what it decoded from them cannot be trusted.
    if (word > end_word) return outcome::overrun;
    in.stage_next_chunk();
    r.seek(bit);
    return outcome::go_on;
  }
  if (word >= end_word && in.only_zero_bits_from(bit)) return outcome::end_of_input;
  return outcome::go_on;
}

template <class Mapping>
sample_writer pick_predicted(int bytes, bool msb_first) {
  if (bytes == 1) return write_predicted<1, true, Mapping>;
  if (bytes == 2) return msb_first ? write_predicted<2, true, Mapping> : write_predicted<2, false, Mapping>;
  return msb_first ? write_predicted<4, true, Mapping> : write_predicted<4, false, Mapping>;
}

sample_writer pick_writer(const decoder_state& s) {
  const bool msb = s.msb_first != 0;
#if DALMER_HAVE_AVX2_VARIANTS
  if (s.compression_mode && s.bits_per_pixel <= 30 && cpu_has_avx2()) {
    if (s.bytes_per_pixel == 1) return write_predicted_avx2<1, true>;
    if (s.bytes_per_pixel == 2) return msb ? write_predicted_avx2<2, true> : write_predicted_avx2<2, false>;
    return msb ? write_predicted_avx2<4, true> : write_predicted_avx2<4, false>;
  }
#endif
  if (s.compression_mode) {
    return s.bits_per_pixel <= 30 ? pick_predicted<narrow_mapping>(s.bytes_per_pixel, msb)
                                  : pick_predicted<wide_mapping>(s.bytes_per_pixel, msb);
  }
  if (s.bytes_per_pixel == 1) return write_values<1, true>;
  if (s.bytes_per_pixel == 2) return msb ? write_values<2, true> : write_values<2, false>;
  return msb ? write_values<4, true> : write_values<4, false>;
}

// The run's set-up: the longest interval is 128 blocks, or the whole
// scanline when it is shorter.
int32_t set_up_intervals(decoder_state& s) {
  int32_t per_reference = s.blocks_per_reference * s.pixels_per_block;
  if (per_reference > s.pixels_per_scanline) {
    per_reference = s.pixels_per_scanline;
    s.blocks_per_reference = s.pixels_per_scanline / s.pixels_per_block;
  }
  s.pixels_per_reference = per_reference;
  return per_reference;
}

block_params params_of(const decoder_state& s) {
  return {s.pixels_per_block,
          unsigned(s.bits_per_pixel),
          s.bytes_per_pixel == 1 ? 3u : s.bytes_per_pixel == 2 ? 4u : 5u,
          uint32_t(s.default_id),
          s.blocks_per_scanline,
          s.compression_mode != 0};
}

// The format keeps 4 words (64 bits) per scanline sample staged ahead,
// which holds any well-formed interval of a scanline of J samples or more.
// A shorter scanline is coded as one full block per interval (up to
// 5 + 32 J bits, plus a reference sample): 4 J words keep it whole, where 4
// per scanline sample would make the reader take zeros for data not yet
// staged.
int64_t ahead_words_of(const decoder_state& s) {
  return 4 * int64_t(std::max(s.pixels_per_scanline, s.pixels_per_block));
}

}  // namespace

void rice_decode(decoder_state& s) {
  const int32_t J = s.pixels_per_block;
  const int32_t scanline = s.pixels_per_scanline;
  const int32_t per_reference = set_up_intervals(s);
  const block_params b = params_of(s);
  const sample_writer write = pick_writer(s);
  uint32_t* const values = s.workspace->values;
  const int64_t ahead_words = ahead_words_of(s);
  coded_input in(s.input_byte_data, s.input_byte_count, s.workspace->tail);
  reader_window window(in);
  bit_reader r(window);
  int32_t remainder = 0;
  bool new_scanline = true;
  s.samples_decoded = s.bits_consumed = 0;
  s.stopped = false;
  for (;;) {
    if (new_scanline) remainder = scanline;
    int32_t length;
    if (remainder > per_reference) {
      length = per_reference;
      remainder -= per_reference;
      new_scanline = false;
    } else {
      length = remainder;
      remainder = 0;
      new_scanline = true;
    }
    s.pixels_to_process = length;
    const int64_t blocks = (int64_t(length) + J - 1) / J;
    s.interval_bit = r.position();

    outcome o = staging_check(in, r, ahead_words);
    s.input_byte_data = in.data + in.staged;
    s.input_byte_count = in.size - in.staged;
    if (o == outcome::end_of_input) return;
    if (o == outcome::go_on) {
      const int64_t count = std::min<int64_t>(length, s.output_pixel_count);
      o = count > 0 ? decode_interval<true>(r, values, blocks, b)
                    : decode_interval<false>(r, values, blocks, b);
      if (o == outcome::go_on) {
        // Lowered by every interval's full length; once negative it only has
        // to stay negative (a limit near INT64_MIN must not wrap around).
        if (s.output_pixel_count >= 0) s.output_pixel_count -= length;
        if (count == 0) s.output_buffer_full = 1;
        if (count > 0 && s.planes) {
          write(values, count, s.planes->interval_bytes, s.xmax);
          scatter_planes(*s.planes, count);
        } else if (count > 0) {
          s.bptr = write(values, count, s.bptr, s.xmax);
        }
        s.samples_decoded += length;
        s.bits_consumed = r.position();
        if (s.samples_decoded >= s.stop_after) {
          s.stopped = true;
          return;
        }
        continue;
      }
    }
    announce(s, o == outcome::run_past_scanline ? msg::run_past_scanline : msg::read_past_end);
    return;
  }
}

interval_stepper::interval_stepper(decoder_state& s, uint8_t* tail_storage, uint8_t* copy_storage)
    : s_(s), in_(tail_storage, copy_storage), window_(in_), reader_(window_) {
  set_up_intervals(s);
  ahead_words_ = ahead_words_of(s);
  writer_ = pick_writer(s);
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
  const block_params b = params_of(s_);
  uint32_t* const values = s_.workspace->values;
  const outcome o = count > 0 ? decode_interval<true>(reader_, values, blocks, b)
                              : decode_interval<false>(reader_, values, blocks, b);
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
