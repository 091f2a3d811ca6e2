// stream_coder.h - cutting the samples into scanlines, reference intervals
// and blocks, and coding each block with its cheapest option.
//
// The layout is the decoder's: every scanline is cut into reference
// intervals of 128 blocks (the whole scanline when it is shorter) and one
// last interval with the rest; an interval of L samples is coded as
// ceil(L / J) blocks, the last of them filled up to J samples.  In
// predictive mode the first block of every interval carries the reference
// sample after its option ID.  The stream stops after the interval that
// holds the last sample; that interval is coded in full too.
//
// Filler samples are chosen so that they code as the value 0: a repeat of
// the previous sample in predictive mode, 0 otherwise.
//
// Runs of zero blocks are gathered within a segment of 64 blocks (counted
// from the start of the interval) and sent as one zero-block option: a run
// of r blocks as the FS value r - 1 up to 4 blocks and r from 5 blocks on,
// or as the remainder-of-segment value 4 when the run reaches the end of
// its segment or of the interval and is 5 blocks or longer.  A zero-block
// run costs the option ID and 2 bits for a single block, and no other option
// codes a zero block in fewer bits, except the first block of a predictive
// interval with J = 2: its single value is then a 1-bit fundamental
// sequence.
#ifndef DALMER_ENCODER_STREAM_CODER_H
#define DALMER_ENCODER_STREAM_CODER_H

#include <cstdint>

#include "bit_writer.h"
#include "block_coder_avx512.h"
#include "block_options.h"
#include "block_planner_avx2.h"
#include "encoder_cpu.h"
#include "encoder_params.h"
#include "prediction_mapper.h"

namespace dalmer {
namespace enc {

enum class coding_status { ok, sample_too_large, output_full };

// Narrow: widths up to 25 bits, whose block sums fit 32 bits and whose
// prediction errors fit 32-bit signed arithmetic.
template <class Source, bool Narrow>
class stream_coder {
 public:
  stream_coder(const encoder_params& p, const Source& source, BitWriter& out)
      : p_(p), src_(source), w_(out) {
#if DALMER_ENCODER_AVX2
    if (Source::in_place && Narrow && p.predictive) {
      const encoder_variant cpu = encoder_cpu_variant();
      if (cpu >= encoder_variant::avx512)
        block_coder_ = pick_block_coder_avx512<Source::step, Source::msb_first>(p);
      if (!block_coder_ && cpu >= encoder_variant::avx2)
        block_coder_ = pick_block_coder<Source::step, Source::msb_first>(p.block);
    }
#endif
  }

  // Codes the reference interval of `length` samples that starts at sample
  // `start` of the source (samples from p.coded_samples on are filler): the
  // stream encoder's step, one interval at a time.
  coding_status run_interval(int64_t start, int64_t length) {
    if (!code_interval(start, length)) return coding_status::sample_too_large;
    return w_.overflowed() ? coding_status::output_full : coding_status::ok;
  }

  coding_status run() {
    const int64_t total = p_.coded_samples;
    int64_t pos = 0;
    while (pos < total) {
      int64_t remaining = p_.scanline;  // of the current scanline
      while (remaining > 0 && pos < total) {
        const int64_t length = remaining > p_.pixels_per_reference ? p_.pixels_per_reference
                                                                   : remaining;
        remaining -= length;
        if (!code_interval(pos, length)) return coding_status::sample_too_large;
        if (w_.overflowed()) return coding_status::output_full;
        pos += length;
      }
    }
    return coding_status::ok;
  }

 private:
  // Returns false when a sample does not fit the width.
  bool code_interval(int64_t start, int64_t length) {
    const int J = p_.block;
    const int blocks = int((length + J - 1) / J);
    const int64_t end_of_data = start + length < p_.coded_samples ? start + length
                                                                  : p_.coded_samples;
    const bool predictive = p_.predictive;
    uint32_t previous = 0;
    uint32_t reference = 0;
    run_ = zero_run();

    for (int b = 0; b < blocks; ++b) {
      const int64_t block_start = start + int64_t(b) * J;
      int avail = 0;
      if (block_start < end_of_data)
        avail = end_of_data - block_start < J ? int(end_of_data - block_start) : J;
      uint32_t* const x = xs_ + 1;  // xs_[0] holds the sample before the block
      if (Source::in_place && predictive && b > 0 && avail == J) {
        // A whole block after the first: its samples and the one before it
        // are all in the caller's buffer.
#if DALMER_ENCODER_AVX2
        if (block_coder_) {
          // The AVX2 coder writes a run of whole blocks and stops at one it
          // cannot settle, which goes the portable way.
          const int whole = int((end_of_data - block_start) / J);
          const int count = whole < blocks - b ? whole : blocks - b;
          block_plan plan;
          const int done = block_coder_(src_.at(block_start), b, count, blocks, p_, v_, plan, w_,
                                        run_);
          b += done;
          if (done < count) {
            if (plan.any & ~p_.xmax) return false;
            code_block(b, blocks, v_, J, false, reference, plan.sum);
            ++b;
          }
          previous = Source::load(src_.at(start + int64_t(b) * J - 1));
          --b;  // the loop steps to the next block
          continue;
        }
#endif
        uint32_t any;
        const uint64_t sum = map_block_in_place<Narrow, Source::step>(
            src_.at(block_start), J, p_.xmax, v_, any, Source::load);
        if (any & ~p_.xmax) return false;
        previous = Source::load(src_.at(block_start + J - 1));
        code_block(b, blocks, v_, J, false, reference, sum);
        continue;
      }
      if (avail > 0) {
        const uint32_t any = src_.read(block_start, avail, x);
        if (any & ~p_.xmax) return false;
      }
      if (avail < J) {
        uint32_t fill = predictive ? (avail ? x[avail - 1] : previous) : 0;
        for (int i = avail; i < J; ++i) x[i] = fill;
      }

      const bool first_predictive = predictive && b == 0;
      const uint32_t* values = x;
      int m = J;
      uint64_t sum;
      if (predictive) {
        if (first_predictive)
          reference = x[0];
        else
          xs_[0] = previous;
        const int first = first_predictive ? 1 : 0;
        m = J - first;
        sum = map_block<Narrow>(xs_ + first, m, p_.xmax, v_);
        previous = x[J - 1];
        values = v_;
      } else {
        sum = sum_block<Narrow>(x, J);
      }

      code_block(b, blocks, values, m, first_predictive, reference, sum);
    }
    return true;
  }

  // Codes block b of an interval of `blocks` blocks from its m values (or
  // samples) and their sum, or adds it to the pending zero-block run.
  void code_block(int b, int blocks, const uint32_t* values, int m, bool first_predictive,
                  uint32_t reference, uint64_t sum) {
    if (sum == 0) {
      add_zero_block(w_, p_, run_, b, blocks, first_predictive, reference);
      return;
    }
    end_zero_run(w_, p_, run_, b, blocks);

    const block_choice c =
        choose_option<block_sum<Narrow>>(values, m, first_predictive, sum, p_);
    switch (c.kind) {
      case option_kind::second_extension:
        w_.put(0, p_.id_width);
        w_.put(1, 1);
        if (first_predictive) w_.put(reference, p_.bits);
        write_second_extension(w_, values, m, first_predictive);
        break;
      case option_kind::split:
        w_.put(uint32_t(c.k + 1), p_.id_width);
        if (first_predictive) w_.put(reference, p_.bits);
        write_split(w_, values, m, c.k, c.bits - uint64_t(m) * uint64_t(c.k));
        break;
      case option_kind::no_compression:
        w_.put(p_.default_id, p_.id_width);
        if (first_predictive) w_.put(reference, p_.bits);
        write_no_compression(w_, values, m, p_.bits);
        break;
    }
  }

  const encoder_params& p_;
  const Source& src_;
  BitWriter& w_;
#if DALMER_ENCODER_AVX2
  block_coder block_coder_ = nullptr;  // AVX-512 or AVX2, for whole blocks after the first
#endif
  zero_run run_;
  uint32_t xs_[kMaxBlock + 1];  // the sample before the block, then the block's samples
  uint32_t v_[kMaxBlock];       // their mapped values in predictive mode
};

}  // namespace enc
}  // namespace dalmer

#endif
