// code_tables.h - the constant tables of the format, built at compile time.
//
// leading_zeros:  zero bits above the highest one bit of a byte (8 for 0).
// ext2_array1/2:  the inverse of the second-extension code.  A pair (a, b) of
//                 samples with a + b <= 7 is sent as the FS value
//                 (a + b)(a + b + 1) / 2 + b; the tables give a and b back for
//                 each of the 36 codes.
// short_header:   the lookup table of the short header form and of the
//                 one-byte size field (engine-independent; stream_header.cpp).
#ifndef DALMER_CODE_TABLES_H
#define DALMER_CODE_TABLES_H

#include <cstdint>

namespace dalmer {

struct byte_table {
  int32_t v[256];
};
constexpr byte_table make_leading_zeros() {
  byte_table t{};
  for (int b = 0; b < 256; ++b) {
    int n = 0;
    while (n < 8 && !(b & (0x80 >> n))) ++n;
    t.v[b] = n;
  }
  return t;
}
inline constexpr byte_table leading_zeros = make_leading_zeros();

struct ext2_table {
  uint8_t first[36];
  uint8_t second[36];
};
constexpr ext2_table make_ext2() {
  ext2_table t{};
  for (int sum = 0; sum <= 7; ++sum)
    for (int b = 0; b <= sum; ++b) {
      int code = sum * (sum + 1) / 2 + b;
      t.first[code] = uint8_t(sum - b);
      t.second[code] = uint8_t(b);
    }
  return t;
}
inline constexpr ext2_table ext2_arrays = make_ext2();

struct short_header_table {
  int32_t v[160];
};
constexpr short_header_table make_short_header() {
  short_header_table t{};
  const int32_t widths[8] = {7, 8, 9, 10, 12, 14, 15, 16};
  const int32_t blocks[8] = {8, 10, 12, 16, 18, 20, 24, 32};
  const int32_t multipliers[16] = {1, 2, 4, 6, 8, 10, 12, 16, 18, 20, 24, 32, 34, 36, 40, 48};
  for (int i = 0; i < 8; ++i) t.v[i] = widths[i];
  for (int i = 0; i < 8; ++i) t.v[8 + i] = blocks[i];
  for (int i = 0; i < 16; ++i) t.v[16 + i] = multipliers[i];
  // Scanline counts of the one-byte size field, by size byte - 128.
  for (int i = 0; i < 128; ++i) {
    int32_t lines = 0;
    if (i <= 12) lines = 1 << i;
    else if (i <= 23) lines = 3 << (i - 13);
    else if (i <= 33) lines = 5 << (i - 24);
    else if (i <= 42) lines = 9 << (i - 34);
    else if (i <= 50) lines = 17 << (i - 43);
    else if (i <= 70) lines = 25 * (i - 50);
    else if (i <= 100) lines = 500 + 50 * (i - 70);
    else if (i <= 120) lines = 2000 + 100 * (i - 100);
    t.v[32 + i] = lines;
  }
  return t;
}
inline constexpr short_header_table short_header = make_short_header();

}  // namespace dalmer

#endif
