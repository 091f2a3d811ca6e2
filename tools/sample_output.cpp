// sample_output.cpp - byte order and PGM images.
#include "sample_output.h"

#include <algorithm>
#include <cstdio>

namespace kapro_cli {

// Reworks decoded samples in memory for output: one function reverses the bytes of each sample in
// place, the other builds a complete PGM image, header first and pixels after it. They share no
// state, and make_pgm reads either byte order, so its input needs no swap beforehand.
void swap_sample_bytes(uint8_t* data, int64_t size, int width) {
  for (int64_t i = 0; i + width <= size; i += width) std::reverse(data + i, data + i + width);
}

bool make_pgm(const uint8_t* samples, int64_t count, int bits, int bytes, bool msb_first,
              int64_t scanline, std::vector<uint8_t>& image, std::string& why) {
  if (bits > 16) {
    why = "--pgm writes samples of up to 16 bits, and these have " + std::to_string(bits);
    return false;
  }
  if (count == 0) {
    why = "--pgm has no samples to make an image of";
    return false;
  }
  // Rounded up, so a partial last scanline still gets a row: 10 samples at scanline 4 give (10 +
  // 3) / 4 = 3 rows. scanline is the divisor and must be above zero.
  const int64_t rows = (count + scanline - 1) / scanline;
  const int out_bytes = bits <= 8 ? 1 : 2;
  char head[64];
  const int n = std::snprintf(head, sizeof head, "P5\n%lld %lld\n%u\n", (long long)scanline,
                              (long long)rows, (1u << bits) - 1);
  // Checked before the resize: on 32-bit hosts the size may not fit in size_t.
  const int64_t image_bytes = n + rows * scanline * out_bytes;
  if (uint64_t(image_bytes) > uint64_t(image.max_size())) {
    why = "--pgm: rows of " + std::to_string(scanline) +
          " samples make an image too large for this machine's memory";
    return false;
  }
  image.assign(head, head + n);
  // The zeros appended here become the filler of the last row, since the loop below stores only
  // count samples.
  image.resize(size_t(image_bytes), 0);
  uint8_t* q = image.data() + n;
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* s = samples + i * bytes;
    const unsigned v = bytes == 1 ? s[0] : msb_first ? unsigned(s[0]) << 8 | s[1]
                                                     : unsigned(s[1]) << 8 | s[0];
    if (out_bytes == 1) {
      *q++ = uint8_t(v);
    } else {
      *q++ = uint8_t(v >> 8);  // PGM samples are most significant byte first
      *q++ = uint8_t(v);
    }
  }
  return true;
}

}  // namespace kapro_cli
