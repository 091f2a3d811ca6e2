// bit_reader.h - the one bit reader that every decoder of the engine shares.
//
// The coded stream is read most significant bit first over the bytes.  The
// format stages its input in chunks of 131072 bytes, each followed by three
// zero guard words (16 bits each); after B bits have been consumed a reader of
// 16-bit words has appended words up to the smallest multiple of 16 that is at
// least B + 17.  That model decides where a decode ends, so the reader keeps
// the count of consumed bits exact and derives everything from it
// (coded_input.h); the chunk copies themselves are never made: the reader
// loads straight from the caller's buffer.
//
// Invariant between operations:
//   buf holds stream bits [B, B + 64): its top `count` bits (count <= 63) are
//   valid; the bits below them are either the following stream bits or zero.
//   p is the next byte to load, so B = 8 * position(p) - count.
// After refill(), count >= 56, so a field of up to 32 bits or an FS codeword
// of up to 55 zeros is served without a further load.
//
// End of data without tests in the inner loops: a block consumes at most
// kMaxBlockBytes of input (coded_input.h) unless it holds a long FS codeword,
// which goes to read_long_fs.  block_start() is called before every block:
// while p is that far from the end of the staged bytes, the block reads the
// caller's buffer unchecked; closer to the end the reader moves to the tail
// copy, a zero-padded copy of the last staged bytes, where reading on over the
// zeros is what the format's guard words give and cannot leave the copy.
// Reading 32 bits or more past the end of the staged words is an overrun
// (the format's reader would need a fourth guard word): overrun() reports it,
// and the interval driver stops with an error.
#ifndef DALMER_ENGINE_BIT_READER_H
#define DALMER_ENGINE_BIT_READER_H

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "code_tables.h"
#include "compiler.h"
#include "engine/coded_input.h"
#include "engine/fs_lookup.h"

namespace dalmer {


// The 8 bytes at p as a big-endian number: the stream's bit order.
inline uint64_t load_be64(const uint8_t* p) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
#elif defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
#else
  uint64_t r = 0;
  for (int i = 0; i < 8; ++i) r = (r << 8) | p[i];
  return r;
#endif
}

inline unsigned count_leading_zeros64(uint64_t v) {  // v != 0
#if defined(__GNUC__)
  return unsigned(__builtin_clzll(v));
#else
  unsigned n = 0;
  while (!(v & (uint64_t(1) << 63))) { v <<= 1; ++n; }
  return n;
#endif
}

// Where the reader loads from: the caller's bytes or the tail copy.  Changes
// only on the reader's slow paths, so the hot state below stays in registers.
struct reader_window {
  explicit reader_window(coded_input& input) : in(&input) {}
  coded_input* in;
  const uint8_t* region = nullptr;  // a span's bytes, the run copy or in->tail
  int64_t region_pos = 0;           // stream offset of region[0]
  uintptr_t fast_limit = 0;         // a block may start unchecked at p <= this
  // The vector block loops (vector_block_loop.h) count the region's bits: in
  // the caller's bytes a block may start unchecked below this bit, as its
  // first byte is then no further on than fast_limit; in the tail copy
  // blocks start only below it, as it is the overrun point.
  uint64_t vector_limit = 0;
};

// The reader's hot state: kept in registers inside the block loops, handed
// by value to and from the slow paths so that its address never escapes.
struct reader_state {
  uint64_t buf = 0;
  uint64_t count = 0;
  const uint8_t* p = nullptr;
};

struct long_codeword {
  reader_state state;
  uint32_t value;
};

class bit_reader {
 public:
  static constexpr int64_t kMaxBlockBytes = coded_input::kMaxBlockBytes;

  explicit bit_reader(reader_window& w) : w_(&w) {}

  // Places the reader at stream bit `bit`: in the caller's buffer when the
  // next block cannot reach the end of the staged bytes from there, else in
  // the tail copy.
  void seek(int64_t bit) { set(seek_to(w_, bit)); }

  // Bits consumed since the start of the coded stream.
  int64_t position() const { return 8 * (w_->region_pos + (p_ - w_->region)) - int64_t(count_); }

  // The same position counted from the start of the region the reader loads
  // from, and the reader placed at such a position in the same region.  The
  // vector block loops (vector_block_loop.h) keep only this count.
  uint64_t region_bit() const { return 8 * uint64_t(p_ - w_->region) - count_; }
  void place(uint64_t bit) {
    p_ = w_->region + (bit >> 3);
    buf_ = 0;
    count_ = 0;
    refill();
    consume(unsigned(bit & 7));
  }
  reader_window& window() const { return *w_; }

  // Called before every block.  False when the reader has overrun the data.
  bool block_start() {
    if (DALMER_LIKELY(uintptr_t(p_) <= w_->fast_limit)) return true;
    if (w_->region != w_->in->tail) seek(position());  // to the next span, a run copy or the tail
    return !overrun();
  }

  bool overrun() const { return position() >= w_->in->overrun_bit(); }

  void refill() {
    buf_ |= load_be64(p_) >> count_;
    p_ += (63 - count_) >> 3;
    count_ |= 56;
  }
  uint32_t peek(unsigned n) const { return uint32_t(buf_ >> (64 - n)); }  // 1 <= n <= 32
  void consume(unsigned n) {  // n <= count
    buf_ <<= n;
    count_ -= n;
  }
  // Reads n bits, 1 <= n <= 32, first bit most significant.
  uint32_t read(unsigned n) {
    refill();
    uint32_t v = peek(n);
    consume(n);
    return v;
  }
  // Skips n bits, any number the block budget allows.
  void skip(uint32_t n) {
    while (n > 32) {
      read(32);
      n -= 32;
    }
    if (n) read(n);
  }

  // n >= 1 FS codewords in a row, into out[0..n) when Store; out must have
  // room for 7 slots more, which may be written with values of no meaning.
  //
  // The codewords are decoded a byte at a time through the lookup table
  // (fs_lookup.h), at fixed byte positions: each byte's entry gives the
  // codewords that end within it, and the zeros after its last one bit carry
  // over to the first codeword of a later byte.  So the loads do not wait
  // for each other; only the slot index and the carried zeros run from byte
  // to byte.  A codeword with 56 zeros pending after a group of 7 bytes goes
  // to read_long_fs.
  template <bool Store>
  void read_fs_run(uint32_t* out, int n) {
    bit_reader r = *this;  // a local copy stays in registers
    int i = 0;
    uint32_t carry = 0;  // zeros of a codeword begun in earlier bytes
    for (;;) {
      r.refill();  // at least 56 valid bits: 7 bytes
      const uint64_t bits = r.buf_;
      for (int k = 0; k < 7; ++k) {
        const fs_byte& e = fs_bytes.entry[(bits >> (56 - 8 * k)) & 0xFF];
        if (Store) store_bytes(out + i, e.value, carry);
        if (e.count >= n - i) {  // the run's last codeword ends in this byte
          r.consume(unsigned(8 * k + e.end[n - i - 1]));
          *this = r;
          return;
        }
        i += e.count;
        carry = e.count ? 8u - e.bits : carry + 8;
      }
      r.consume(56);
      if (DALMER_UNLIKELY(carry >= 56)) {
        const long_codeword c = read_long_fs(r.w_, r.position() - carry);
        r.set(c.state);
        if (Store) out[i] = c.value;
        carry = 0;
        if (++i == n) break;
      }
    }
    *this = r;
  }

  // n fields of `width` bits (1 to 32; Width when it is known at compile
  // time, else 0): out[i] becomes the field, or with Append (out[i] << width)
  // OR the field.  One load serves a group of fields: the largest power of
  // two of them that fits 56 bits, so that blocks (J, mostly a multiple of
  // 8) split into whole groups.
  template <unsigned Width, bool Append, bool Store>
  void read_fields(uint32_t* out, int n, unsigned width = Width) {
    if (Width) width = Width;
    constexpr int kGroup = Width == 0 ? 1 : Width <= 7 ? 8 : Width <= 14 ? 4 : Width <= 28 ? 2 : 1;
    bit_reader r = *this;  // a local copy stays in registers
    int i = 0;
    for (; i + kGroup <= n; i += kGroup) {
      r.refill();
      for (int j = 0; j < kGroup; ++j) r.field<Append, Store>(out + i + j, width);
    }
    for (; i < n; ++i) {
      r.refill();
      r.field<Append, Store>(out + i, width);
    }
    *this = r;
  }

  // One fundamental-sequence codeword: m zero bits and a one bit give m.
  uint32_t read_fs() {
    refill();
    if (DALMER_LIKELY(buf_ >= (uint64_t(1) << 8))) {  // the one bit is among the top 56
      unsigned zeros = count_leading_zeros64(buf_);
      consume(zeros + 1);
      return zeros;
    }
    const long_codeword c = read_long_fs(w_, position());
    set(c.state);
    return c.value;
  }

 private:
  // Widens 8 bytes into 8 slots, adding `first` to the first.
  static void store_bytes(uint32_t* out, const uint8_t* bytes, uint32_t first) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes)), zero);
    const __m128i low = _mm_add_epi32(_mm_unpacklo_epi16(words, zero), _mm_cvtsi32_si128(int32_t(first)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(words, zero));
#else
    for (int j = 0; j < 8; ++j) out[j] = bytes[j];
    out[0] += first;
#endif
  }

  template <bool Append, bool Store>
  void field(uint32_t* slot, unsigned width) {
    const uint32_t v = peek(width);
    consume(width);
    if (Store) *slot = Append ? (*slot << width) | v : v;
  }

  void set(const reader_state& s) {
    buf_ = s.buf;
    count_ = s.count;
    p_ = s.p;
  }

  DALMER_NOINLINE static reader_state seek_to(reader_window* w, int64_t bit) {
    coded_input& in = *w->in;
    const int64_t byte = bit >> 3;
    if (byte + kMaxBlockBytes + 8 <= in.staged) {
      const coded_span* span = in.span_from(byte);
      int64_t end = span != nullptr && span->pos <= byte ? std::min(span->pos + span->length, in.staged) : 0;
      if (byte + kMaxBlockBytes + 8 <= end) {
        w->region = span->bytes;
        w->region_pos = span->pos;
      } else {
        // Near a run of zero bytes left out of the spans: a copy of the
        // bytes from here on, whose blocks start unchecked while they cannot
        // reach its end.
        in.fill(byte, kTailBytes, in.run_copy);
        w->region = in.run_copy;
        w->region_pos = byte;
        end = std::min(byte + kTailBytes, in.staged);
      }
      const int64_t last = end - w->region_pos - kMaxBlockBytes - 8;  // the last byte a block may start on unchecked
      w->fast_limit = uintptr_t(w->region + last);
      w->vector_limit = 8 * uint64_t(last + 1);
    } else {
      w->region = in.tail_copy();
      w->region_pos = in.tail_pos;
      w->fast_limit = 0;  // every block start checks for an overrun
      w->vector_limit = uint64_t(in.overrun_bit() - 8 * in.tail_pos);
    }
    bit_reader r(*w);
    r.p_ = w->region + (byte - w->region_pos);
    r.refill();
    r.consume(unsigned(bit & 7));
    return {r.buf_, r.count_, r.p_};
  }

  // A codeword of 56 zeros or more: count them a byte at a time, as far as
  // the staged bytes go (all bits after them are zero), stepping over the
  // runs of zero bytes between spans at once.  A codeword that does not end
  // there runs into the overrun; the reader then stands at the overrun point
  // and the value is meaningless.
  DALMER_NOINLINE static long_codeword read_long_fs(reader_window* w, int64_t start) {
    const coded_input& in = *w->in;
    const int64_t end_bit = 8 * in.staged;
    int64_t bit = start;
    while (bit < end_bit) {
      const coded_span* span = in.span_from(bit >> 3);
      if (span == nullptr) break;
      bit = std::max(bit, 8 * span->pos);
      const int64_t span_end = std::min(8 * (span->pos + span->length), end_bit);
      while (bit < span_end) {
        const uint32_t byte = span->bytes[(bit >> 3) - span->pos] & (0xFFu >> (bit & 7));
        if (byte) {
          bit = (bit & ~int64_t(7)) + leading_zeros.v[byte];
          return {seek_to(w, bit + 1), uint32_t(bit - start)};  // FS values count modulo 2^32
        }
        bit = (bit & ~int64_t(7)) + 8;
      }
    }
    return {seek_to(w, in.overrun_bit()), 0};
  }

  uint64_t buf_ = 0;
  // 64 bits wide, not 32: the decoders store uint32_t slots, which the
  // compiler would otherwise have to assume may overwrite the count.
  uint64_t count_ = 0;
  const uint8_t* p_ = nullptr;
  reader_window* w_;
};

}  // namespace dalmer

#endif
