// fast_bit_writer.h - a bit writer without the test for a full word, for
// loops that have made sure the output has room for everything they write.
//
// Bits collect in a 64-bit accumulator, left-aligned, as in BitWriter.
// Every put stores the whole accumulator, most significant byte first, at
// the next byte to write, then moves on by the bytes it completed and keeps
// the rest: so between puts at most 7 bits wait, the store's other bytes are
// rewritten by the next one, and nothing depends on whether a word filled.
// A put moves on by at most 7 bytes and stores 8, so a loop that makes p
// puts needs 7 p + 8 bytes of room from where it starts.  Bytes past the
// last whole byte may be left holding zero bits; the output is only
// defined up to the stream's length.
#ifndef DALMER_ENCODER_FAST_BIT_WRITER_H
#define DALMER_ENCODER_FAST_BIT_WRITER_H

#include <cstdint>
#include <cstring>

#include "bit_writer.h"
#include "compiler.h"

namespace dalmer {
namespace enc {

class FastBitWriter {
 public:
  // Takes over from w where it stands; w must have room for all the puts.
  explicit FastBitWriter(BitWriter& w)
      : dst_(w.next_bytes(8)), start_(dst_), acc_(w.pending()), used_(64 - w.free_bits()) {
    flush();
  }

  // Appends the low `count` bits of value, 0 <= count <= 56; value must be
  // below 2^count.
  DALMER_ALWAYS_INLINE void put(uint64_t value, int count) {
    // used_ + count <= 63: the shift is 1 to 64 bits, done in two steps.
    acc_ |= (value << 1) << (63 - used_ - count);
    used_ += count;
    flush();
  }

  // Hands the bits back to w.
  void finish(BitWriter& w) const { w.advance(dst_ - start_, acc_, 64 - used_); }

 private:
  DALMER_ALWAYS_INLINE void flush() {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    std::memcpy(dst_, &acc_, 8);
#else
    const uint64_t be = __builtin_bswap64(acc_);
    std::memcpy(dst_, &be, 8);
#endif
    dst_ += used_ >> 3;
    acc_ <<= used_ & 56;
    used_ &= 7;
  }

  uint8_t* dst_;
  uint8_t* const start_;
  uint64_t acc_;
  int used_;  // bits in acc_, 0 to 7 between puts
};

}  // namespace enc
}  // namespace dalmer

#endif
