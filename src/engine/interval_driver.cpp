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
// The blocks of an interval and the writing of its samples come in
// CPU-specific variants (engine_kernel.h), taken once per run.  Where every
// interval is a whole scanline, the vector variants take many of them in one
// call and write each as it is decoded (interval_run), while the staging
// check cannot change anything and every sample is stored.
//
// For the host interface the loop also notes where each interval starts and
// ends in the coded bits and how many samples were decoded, can end the run
// once enough samples are decoded (stop_after), and can hand each interval's
// samples to the byte-plane scatter step instead of writing them at bptr.
//
// The stream decoder runs the same intervals one at a time over the input
// that has arrived (interval_step.cpp).
#include "engine/rice_decode.h"

#include <algorithm>

#include "byte_planes.h"
#include "engine/bit_reader.h"
#include "engine/block_decoder.h"
#include "engine/coded_input.h"
#include "engine/engine_kernel.h"
#include "engine/interval_step.h"
#include "messages.h"

namespace dalmer {
namespace {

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

}  // namespace

void rice_decode(decoder_state& s) {
  const int32_t J = s.pixels_per_block;
  const int32_t scanline = s.pixels_per_scanline;
  const int32_t per_reference = set_up_intervals(s);
  const block_params b = block_params_of(s);
  const engine_kernel& kernel = chosen_kernel();
  const interval_decoders decode = kernel.pick_decoders(s);
  const sample_writer write = kernel.pick_writer(s);
  uint32_t* const values = s.workspace->values;
  const int64_t ahead_words = staging_ahead_words(s);
  coded_input in(s.input_byte_data, s.input_byte_count, s.workspace->tail);
  reader_window window(in);
  bit_reader r(window);
  const int64_t full_blocks = (int64_t(per_reference) + J - 1) / J;
  const int64_t xmax = s.xmax;
  const int64_t stop_after = s.stop_after;
  plane_scatter* const planes = s.planes;
  // The run's counters stay in registers; the state gets them back at
  // every return (the kernel calls could not keep them there otherwise).
  int64_t output_left = s.output_pixel_count;
  int64_t decoded = 0;
  uint8_t* out = s.bptr;
  int64_t start = r.position();  // of the interval at hand
  int64_t end = 0;                // of the last interval decoded
  int32_t length = 0;
  // Below this word position the staging check changes nothing: something
  // is staged, and more than ahead_words words lie ahead.
  int64_t settled_word = INT64_MIN;
  const auto give_back = [&] {
    s.pixels_to_process = length;
    s.interval_bit = start;
    s.output_pixel_count = output_left;
    s.samples_decoded = decoded;
    s.bits_consumed = end;
    s.bptr = out;
  };
  // The host's early stop, once an interval has been written.
  const auto stops_here = [&] {
    if (decoded < stop_after) return false;
    give_back();
    s.stopped = true;
    return true;
  };
  // Where every interval is a whole scanline of at most 256 samples and no
  // planes are scattered, the kernel takes them several at a time
  // (decode.run) and writes them.  Longer intervals lost a little that way
  // (1 to 3 % at 2048 samples).
  constexpr int64_t kMostInRun = 64;
  const int64_t most_in_run = decode.run && scanline <= per_reference && full_blocks * J <= 256 && !planes ? kMostInRun : 0;
  int32_t remainder = 0;
  bool new_scanline = true;
  s.stopped = false;
  for (;;) {
    const interval_shape shape = next_interval(new_scanline ? scanline : remainder, per_reference, full_blocks, J);
    length = shape.length;
    const int64_t blocks = shape.blocks;
    remainder = shape.remainder;
    new_scanline = shape.new_scanline;

    outcome o = outcome::go_on;
    if (DALMER_UNLIKELY(coded_input::word_position(start) >= settled_word)) {
      o = staging_check(in, r, ahead_words);
      s.input_byte_data = in.data + in.staged;
      s.input_byte_count = in.size - in.staged;
      settled_word = in.staged != 0 ? in.padded_end() / 2 - ahead_words : INT64_MIN;
      if (o == outcome::end_of_input) {
        give_back();
        return;
      }
    }
    if (most_in_run > 1 && o == outcome::go_on && coded_input::word_position(start) < settled_word) {
      // All of them stored and none past stop_after, as one at a time.
      const int64_t to_stop = stop_after - decoded;
      const int64_t n = std::min({most_in_run, output_left / length, to_stop / length + (to_stop % length != 0)});
      if (n > 1) {
        const int64_t run_pos = window.region_pos;
        interval_run run;
        run.intervals = n;
        run.last_start = uint64_t(16 * settled_word - 32 - 8 * run_pos);  // start lies below it
        run.write = write;
        run.length = length;
        run.xmax = xmax;
        run.out = out;
        o = decode.run(r, values, blocks, b, run);
        out = run.out;
        output_left -= run.done * length;
        decoded += run.done * length;
        if (run.done > 0) end = start = 8 * run_pos + int64_t(run.start);
        if (o == outcome::go_on) {
          if (run.pending) {
            out = write(values, length, out, xmax);
            output_left -= length;
            decoded += length;
            end = r.position();
          }
          if (stops_here()) return;
          start = end;
          continue;
        }
      }
    }
    if (o == outcome::go_on) {
      const int64_t count = std::min<int64_t>(length, output_left);
      o = count > 0 ? decode.stored(r, values, blocks, b) : decode.parsed(r, values, blocks, b);
      if (o == outcome::go_on) {
        // Lowered by every interval's full length; once negative it only has
        // to stay negative (a limit near INT64_MIN must not wrap around).
        if (output_left >= 0) output_left -= length;
        if (count == 0) s.output_buffer_full = 1;
        if (count > 0 && planes) {
          write(values, count, planes->interval_bytes, xmax);
          scatter_planes(*planes, count);
        } else if (count > 0) {
          out = write(values, count, out, xmax);
        }
        decoded += length;
        end = r.position();
        if (stops_here()) return;
        start = end;
        continue;
      }
    }
    give_back();
    announce(s, o == outcome::run_past_scanline ? msg::run_past_scanline : msg::read_past_end);
    return;
  }
}

}  // namespace dalmer
