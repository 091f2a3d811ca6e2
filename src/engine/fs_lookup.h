// fs_lookup.h - decoding several short FS codewords with one table lookup.
//
// Entry b of the table describes the codewords that lie wholly within the
// byte b read most significant bit first: their values, and for each prefix
// of them the bits it takes.  0b10110100, for instance, holds the codewords
// 1, 01, 1 and 01 (values 0, 1, 0, 1) in 7 bits, the last 0 bit starting a
// codeword that the byte does not finish.  Entry 0 holds none.  Smooth data
// has high parts of 0 to 2, so one lookup serves three or four samples.
#ifndef DALMER_ENGINE_FS_LOOKUP_H
#define DALMER_ENGINE_FS_LOOKUP_H

#include <cstdint>

namespace dalmer {

struct alignas(32) fs_byte {
  uint8_t value[8];  // the codewords' values, in order
  uint8_t end[8];    // end[i]: bits taken by codewords 0 to i
  uint8_t count;     // whole codewords in the byte, 0 to 8
  uint8_t bits;      // bits taken by all of them: end[count - 1]
};

struct fs_byte_table {
  fs_byte entry[256];
};

constexpr fs_byte_table make_fs_byte_table() {
  fs_byte_table t{};
  for (int b = 0; b < 256; ++b) {
    fs_byte e{};
    int bit = 0, zeros = 0;
    while (bit < 8) {
      if (b & (0x80 >> bit)) {
        e.value[e.count] = uint8_t(zeros);
        e.end[e.count] = uint8_t(bit + 1);
        ++e.count;
        zeros = 0;
      } else {
        ++zeros;
      }
      ++bit;
    }
    e.bits = e.count ? e.end[e.count - 1] : 0;
    t.entry[b] = e;
  }
  return t;
}

inline constexpr fs_byte_table fs_bytes = make_fs_byte_table();

}  // namespace dalmer

#endif
