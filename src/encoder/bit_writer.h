// bit_writer.h - the encoder's output: bits, most significant first, into a
// caller's buffer that is never written past its capacity.
//
// Bits collect in a 64-bit accumulator, left-aligned, and leave it eight
// bytes at a time.  A store that would pass the capacity is not made: the
// writer only remembers that the output did not fit, and every later put is
// then a no-op on memory (the caller looks at overflowed() once per
// reference interval and gives up).  finish() pads the last byte with zero
// bits.
#ifndef DALMER_ENCODER_BIT_WRITER_H
#define DALMER_ENCODER_BIT_WRITER_H

#include <cstdint>
#include <cstring>

#include "compiler.h"

namespace dalmer {
namespace enc {

class BitWriter {
 public:
  BitWriter(uint8_t* out, int64_t capacity, int64_t start)
      : out_(out), capacity_(capacity), pos_(start) {}

  // Appends the low `count` bits of value, 0 <= count <= 32; value must be
  // below 2^count.
  inline void put(uint32_t value, int count) {
    if (count < room_) {
      room_ -= count;
      acc_ |= uint64_t(value) << room_;
      return;
    }
    count -= room_;                      // bits that do not fit: 0 to 31
    acc_ |= uint64_t(value) >> count;
    store();
    room_ = 64 - count;
    acc_ = count ? uint64_t(value) << room_ : 0;
  }

  // Appends the low `count` bits of value, 0 <= count <= 64; value must be
  // below 2^count.  The same steps as put, on a 64-bit value.
  DALMER_ALWAYS_INLINE void put_long(uint64_t value, int count) {
    if (count < room_) {
      room_ -= count;
      acc_ |= value << room_;
      return;
    }
    count -= room_;  // bits that do not fit: 0 to 63
    acc_ |= value >> count;
    store();
    room_ = 64 - count;
    acc_ = count ? value << room_ : 0;
  }

  // Fundamental-sequence codeword: m zero bits, then a one bit.
  inline void fs(uint64_t m) {
    while (m >= 32) {
      put(0, 32);
      m -= 32;
    }
    put(1, int(m) + 1);
  }

  // Pads to a whole byte with zero bits and stores what is left.  Returns
  // the position one past the last byte written.
  int64_t finish() {
    int used = 64 - room_;
    int bytes = (used + 7) / 8;
    if (capacity_ - pos_ < bytes) {
      overflow_ = true;
    } else if (!overflow_) {
      for (int i = 0; i < bytes; ++i) out_[pos_ + i] = uint8_t(acc_ >> (56 - 8 * i));
    }
    pos_ += bytes;
    acc_ = 0;
    room_ = 64;
    return pos_;
  }

  bool overflowed() const { return overflow_; }

  // For vector writers, which store whole words themselves: the accumulator
  // and its free bits; where the next byte goes when `bytes` more bytes fit
  // (nullptr when they do not, or the output has overflowed); and, after
  // `bytes` bytes were stored there, the accumulator and free bits that
  // follow them.
  uint64_t pending() const { return acc_; }
  int free_bits() const { return room_; }
  uint8_t* next_bytes(int64_t bytes) {
    return !overflow_ && capacity_ - pos_ >= bytes ? out_ + pos_ : nullptr;
  }
  int64_t free_bytes() const { return overflow_ ? 0 : capacity_ - pos_; }
  void advance(int64_t bytes, uint64_t acc, int room) {
    pos_ += bytes;
    acc_ = acc;
    room_ = room;
  }
  // Bits written so far, counting those still in the accumulator.
  int64_t bit_position() const { return pos_ * 8 + (64 - room_); }

 private:
  inline void store() {
    if (capacity_ - pos_ >= 8 && !overflow_) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      std::memcpy(out_ + pos_, &acc_, 8);
#else
      uint64_t be = __builtin_bswap64(acc_);
      std::memcpy(out_ + pos_, &be, 8);
#endif
    } else {
      overflow_ = true;
    }
    pos_ += 8;
  }

  uint8_t* out_;
  int64_t capacity_;
  int64_t pos_;
  uint64_t acc_ = 0;
  int room_ = 64;  // free bits at the bottom of acc_, 1 to 64
  bool overflow_ = false;
};

}  // namespace enc
}  // namespace dalmer

#endif
