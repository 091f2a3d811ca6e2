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
//
// The bytes themselves are spans: one for a whole input in memory, or the
// pieces of it that the stream decoder holds, which leaves out long runs of
// zero bytes (the bytes between two spans are zero).  The reader reads a span
// in place while a block cannot reach its end; near the end of a span that
// an elided run follows it reads a zero-padded copy of the bytes from its
// position on (the run copy), and near the end of the staged bytes the tail.
#ifndef DALMER_ENGINE_CODED_INPUT_H
#define DALMER_ENGINE_CODED_INPUT_H

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "decoder_state.h"

namespace dalmer {

// Stream bytes [pos, pos + length) held at `bytes`.
struct coded_span {
  int64_t pos;
  int64_t length;
  const uint8_t* bytes;
};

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

  // A whole input of `size` bytes at `bytes`.
  coded_input(const uint8_t* bytes, int64_t size, uint8_t* tail_storage)
      : data(bytes), size(size), tail(tail_storage), whole_{0, size, bytes} {}

  // Spans of a longer input, set with set_spans (sorted by start, apart or
  // overlapping where they hold the same bytes; the bytes between them are
  // zero); copy_storage has room for kTailBytes.  Its size
  // is not known: the staging is the caller's (set_staged).
  coded_input(uint8_t* tail_storage, uint8_t* copy_storage)
      : data(nullptr), size(-1), tail(tail_storage), run_copy(copy_storage), span_count_(0) {}
  void set_spans(const coded_span* spans, int span_count) {
    spans_ = spans;
    span_count_ = span_count;
    tail_current = false;
  }

  coded_input(const coded_input&) = delete;
  coded_input& operator=(const coded_input&) = delete;

  // Stages the next chunk of a whole input.
  void stage_next_chunk() { set_staged(std::min(size, staged + kChunkBytes)); }

  void set_staged(int64_t bytes) {
    if (bytes == staged) return;
    staged = bytes;
    tail_pos = std::max<int64_t>(0, staged - kTailBack);
    tail_current = false;
  }

  bool exhausted() const { return staged == size; }
  // The staged bytes padded to whole 16-bit words (only the last chunk can be odd).
  int64_t padded_end() const { return staged + (staged & 1); }
  // Consuming this many bits means appending a fourth guard word.
  int64_t overrun_bit() const { return 8 * padded_end() + 32; }
  // Index of the next word the format's reader would append, after `bit` bits.
  static int64_t word_position(int64_t bit) { return (bit + 32) >> 4; }

  // True when every stream bit from `bit` up to `end_bit` is zero.  Called
  // with at most 32 such bits.
  bool only_zero_bits(int64_t bit, int64_t end_bit) const {
    for (; bit < end_bit; ++bit)
      if (byte_at(bit >> 3) & (0x80u >> (bit & 7))) return false;
    return true;
  }
  bool only_zero_bits_from(int64_t bit) const { return only_zero_bits(bit, 8 * staged); }

  // The tail copy: the last kTailBack staged bytes, then zeros.  Made when
  // first needed after the staged count changes.
  const uint8_t* tail_copy() {
    if (!tail_current) {
      fill(tail_pos, kTailBytes, tail);
      tail_current = true;
    }
    return tail;
  }

  // The span that holds stream byte `byte`, else the first span after it;
  // null when there is none.
  const coded_span* span_from(int64_t byte) const {
    const coded_span* first = spans_;
    const coded_span* end = spans_ + span_count_;
    if (span_count_ > 1) {  // the last span that starts at or before byte
      const coded_span* s = std::upper_bound(first, end, byte,
                                             [](int64_t b, const coded_span& x) { return b < x.pos; });
      first = s == first ? s : s - 1;
    }
    for (; first != end; ++first)
      if (byte < first->pos + first->length) return first;
    return nullptr;
  }

  // Stream bytes [pos, pos + length) into out: the staged bytes as they are,
  // zeros past them and in the elided runs.
  void fill(int64_t pos, int64_t length, uint8_t* out) const {
    std::memset(out, 0, size_t(length));
    const int64_t end = std::min(pos + length, staged);
    for (const coded_span* s = span_from(pos); s != nullptr && s != spans_ + span_count_ && s->pos < end; ++s) {
      const int64_t from = std::max(pos, s->pos), to = std::min(end, s->pos + s->length);
      if (from < to) std::memcpy(out + (from - pos), s->bytes + (from - s->pos), size_t(to - from));
    }
  }

  uint8_t byte_at(int64_t byte) const {
    if (byte >= staged) return 0;
    const coded_span* s = span_from(byte);
    return s != nullptr && s->pos <= byte ? s->bytes[byte - s->pos] : 0;
  }

  const uint8_t* const data;  // a whole input; null for spans
  const int64_t size;         // its size; -1 for spans
  uint8_t* const tail;
  uint8_t* const run_copy = nullptr;  // spans only: the bytes near an elided run
  int64_t staged = 0;    // bytes staged so far
  int64_t tail_pos = 0;  // stream offset of tail[0]

 private:
  bool tail_current = false;
  coded_span whole_{0, 0, nullptr};
  const coded_span* spans_ = &whole_;
  int span_count_ = 1;
};

// The reader moves to the tail copy when a block starting at p could reach
// the end of the staged bytes (p + kMaxBlockBytes + 8 past it): the copy must
// reach back that far.  A block starts at most 4 bytes past the padded end
// (further is an overrun), with the reader up to 8 bytes ahead, and may read
// a whole block beyond that.  The run copy holds a block from where it
// starts.
static_assert(coded_input::kTailBack >= coded_input::kMaxBlockBytes + 16, "tail reaches back a block");
static_assert(kTailBytes >= coded_input::kTailBack + 1 + 4 + 8 + coded_input::kMaxBlockBytes + 8,
              "the tail copy must hold one block read past the overrun point");

}  // namespace dalmer

#endif
