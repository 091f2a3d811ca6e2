// coded_input.h - the coded bytes, how much of them is staged, and the staging
// check made at the start of every reference interval.
//
// The format stages the input in chunks of 131072 bytes (the last one padded
// to an even length with a zero byte) converted to 16-bit words, followed by
// three zero guard words, and stages the next chunk only when at most
// 4 * pixels_per_scanline words (4 * J for scanlines shorter than a block)
// are left ahead of its reader.  The staging
// check is also where the end of the input is found: once everything is
// staged, the run ends at the first check where the reader has appended every
// valid word and every bit left in its 32-bit buffer is zero.
//
// With B bits consumed that reader has appended words up to (B + 32) / 16, so
// both rules reduce to arithmetic on B; the only thing kept is `staged`, the
// number of input bytes staged so far, and a zero-padded copy of the last
// staged bytes (the tail) that the bit reader reads near the end.  Bits after
// the staged bytes are zero to the reader, as the guard words are, until the
// overrun point 32 bits past the padded end, where the format's reader would
// append a fourth guard word.
#ifndef DALMER_ENGINE_CODED_INPUT_H
#define DALMER_ENGINE_CODED_INPUT_H

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "decoder_state.h"

namespace dalmer {

class coded_input {
 public:
  static constexpr int64_t kChunkBytes = 131072;

  // Most bytes one block can consume on the bit reader's fast paths: option
  // ID, selector, a 32-bit reference sample and 64 samples of 32 plain bits
  // plus an FS codeword of up to 111 bits (the FS reader hands a codeword to
  // its slow path once 56 zeros of it are pending at the end of a 56-bit
  // group, so the longest it finishes itself is 55 + 56 bits).
  static constexpr int64_t kMaxBlockBytes = (5 + 1 + 32 + 64 * (111 + 32)) / 8 + 1;

  // Staged bytes kept in the tail copy before the end; the rest of the copy
  // is zero.
  static constexpr int64_t kTailBack = kMaxBlockBytes + 64;

  coded_input(const uint8_t* bytes, int64_t size, uint8_t* tail_storage)
      : data(bytes), size(size), tail(tail_storage) {}

  // Stages the next chunk.
  void stage_next_chunk() {
    staged = std::min(size, staged + kChunkBytes);
    tail_pos = std::max<int64_t>(0, staged - kTailBack);
    const int64_t kept = staged - tail_pos;
    std::memcpy(tail, data + tail_pos, size_t(kept));
    std::memset(tail + kept, 0, size_t(kTailBytes - kept));
  }

  bool exhausted() const { return staged == size; }
  // The staged bytes padded to whole 16-bit words (only the last chunk can be odd).
  int64_t padded_end() const { return staged + (staged & 1); }
  // Consuming this many bits means appending a fourth guard word.
  int64_t overrun_bit() const { return 8 * padded_end() + 32; }
  // Index of the next word the format's reader would append, after `bit` bits.
  static int64_t word_position(int64_t bit) { return (bit + 32) >> 4; }

  // True when every stream bit from `bit` up to the end of the staged bytes
  // is zero.  Called with at most 32 such bits left.
  bool only_zero_bits_from(int64_t bit) const {
    for (; bit < 8 * staged; ++bit)
      if (data[bit >> 3] & (0x80u >> (bit & 7))) return false;
    return true;
  }

  const uint8_t* const data;
  const int64_t size;
  uint8_t* const tail;
  int64_t staged = 0;    // bytes staged so far
  int64_t tail_pos = 0;  // stream offset of tail[0]
};

// The reader moves to the tail copy when a block starting at p could reach
// the end of the staged bytes (p + kMaxBlockBytes + 8 past it): the copy must
// reach back that far.  A block starts at most 4 bytes past the padded end
// (further is an overrun), with the reader up to 8 bytes ahead, and may read
// a whole block beyond that.
static_assert(coded_input::kTailBack >= coded_input::kMaxBlockBytes + 16, "tail reaches back a block");
static_assert(kTailBytes >= coded_input::kTailBack + 1 + 4 + 8 + coded_input::kMaxBlockBytes + 8,
              "the tail copy must hold one block read past the overrun point");

}  // namespace dalmer

#endif
