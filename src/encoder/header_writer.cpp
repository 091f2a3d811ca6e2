// header_writer.cpp - choosing and writing the stream header.
#include "header_writer.h"

namespace dalmer {
namespace enc {

namespace {

// The short form's tables: widths, block sizes and scanline multipliers, by
// index.
constexpr int32_t kShortWidths[8] = {7, 8, 9, 10, 12, 14, 15, 16};
constexpr int32_t kShortBlocks[8] = {8, 10, 12, 16, 18, 20, 24, 32};
constexpr int32_t kShortMultipliers[16] = {1, 2, 4, 6, 8, 10, 12, 16,
                                           18, 20, 24, 32, 34, 36, 40, 48};

// Scanline count of size byte 128 + i, for i from 0 to 127.
int32_t size_table_scanlines(int i) {
  // Each run restarts its shift or step at its first index: 12 gives 4096, 13 gives 3, 70 gives
  // 500 and 71 gives 550. The values do not rise with i, so a lookup has to scan.
  if (i <= 12) return int32_t(1) << i;
  if (i <= 23) return 3 << (i - 13);
  if (i <= 33) return 5 << (i - 24);
  if (i <= 42) return 9 << (i - 34);
  if (i <= 50) return 17 << (i - 43);
  if (i <= 70) return 25 * (i - 50);
  if (i <= 100) return 500 + 50 * (i - 70);
  if (i <= 120) return 2000 + 100 * (i - 100);
  return 0;
}

template <int N>
int index_of(const int32_t (&table)[N], int64_t value) {
  for (int i = 0; i < N; ++i)
    if (table[i] == value) return i;
  return -1;
}

// The plane marker in the unread low bits.
uint32_t plane_marker(const encoder_params& p) {
  return p.planes == 4 ? 1u : p.planes == 8 ? 2u : 0u;
}

}  // namespace

int write_size_field(int64_t samples, int32_t scanline, uint8_t* out) {
  // Zero is a multiple of every scanline but matches no entry up to 120, so without this case it
  // would take four bytes.
  if (samples == 0) {
    out[0] = 128 + 121;  // an entry of zero scanlines
    return 1;
  }
  if (samples % scanline == 0) {
    const int64_t lines = samples / scanline;
    // With 786432 samples and a scanline of 1024, lines is 768 = 3 << 8, found at i = 21, so the
    // byte is 149.
    for (int i = 0; i <= 120; ++i) {
      if (size_table_scanlines(i) == lines) {
        out[0] = uint8_t(128 + i);
        return 1;
      }
    }
  }
  if (samples < (int64_t(1) << 30)) {
    // Bit 30 keeps the first byte within 64 to 127, apart from the table bytes (128 and up) and
    // the 0 below. The count fills the 30 bits under it.
    const uint32_t v = uint32_t(samples) | (1u << 30);
    out[0] = uint8_t(v >> 24);
    out[1] = uint8_t(v >> 16);
    out[2] = uint8_t(v >> 8);
    out[3] = uint8_t(v);
    return 4;
  }
  out[0] = 0;  // too many to declare
  return 1;
}

int write_header(const encoder_params& p, uint8_t* out) {
  const uint32_t order = p.msb_first ? 1u : 0u;
  const uint32_t mode = p.predictive ? 1u : 0u;
  int len;

  const int wi = index_of(kShortWidths, p.bits);
  const int bi = index_of(kShortBlocks, p.block);
  // The multiplier counts blocks per scanline, so a scanline that is not a whole number of blocks
  // rules out the short form.
  const int mi = (bi >= 0 && p.scanline % p.block == 0)
                     ? index_of(kShortMultipliers, p.scanline / p.block)
                     : -1;
  if (wi >= 0 && bi >= 0 && mi >= 0) {
    // Width 8, block 16 and scanline 512 have indices 1, 3 and 11; predictive, with order and
    // marker 0, they give 0x92EC.
    const uint32_t w = (1u << 15) | (order << 14) | (mode << 12) | (uint32_t(wi) << 9) |
                       (uint32_t(bi) << 6) | (uint32_t(mi) << 2) | plane_marker(p);
    out[0] = uint8_t(w >> 8);
    out[1] = uint8_t(w);
    len = 2;
  } else {
    uint32_t t;
    // Fields are stored less one to fit: scanline 16384 becomes 16383, which just fills 14 bits. A
    // larger one would spill into the block field, so make_params must have checked the limit.
    if (p.bits <= 16) {
      t = (1u << 30) | (order << 29) | (mode << 26) | (uint32_t(p.bits - 1) << 22) |
          (uint32_t(p.block / 2 - 1) << 17) | (uint32_t(p.scanline - 1) << 3) |
          plane_marker(p);
    } else {
      // No plane marker is needed, since byte planes have p.bits 8 and take a form above.
      t = (1u << 29) | (order << 28) | (mode << 25) | (uint32_t(p.bits - 1) << 19) |
          (uint32_t(p.block / 2 - 1) << 14) | uint32_t(p.scanline - 1);
    }
    out[0] = uint8_t(t >> 24);
    out[1] = uint8_t(t >> 16);
    out[2] = uint8_t(t >> 8);
    out[3] = uint8_t(t);
    len = 4;
  }
  return len + write_size_field(p.coded_samples, p.scanline, out + len);
}

}  // namespace enc
}  // namespace dalmer
